// SPDX-License-Identifier: MIT
// Sixty-four clients on one thread, each receiving several MiB from a peer
// thread of its own in bulk writes and runs of small paused ones, half of them
// through OnRead and half through OnDataAvailable: every byte arrives, in
// order, and the peer's end, which comes with bytes still unread, is reported
// once and after the last of them. Once with the thread's own loop, once with
// a loop that waits on MessageLoopFd() from outside. A stream that stops fails
// the test with every unfinished stream's count instead of hanging it.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <kestrune/messages/WinUser.h>
#include <kestrune/net/NetworkTCP.h>
#include "platform/messages/IoWatch.h"
#include "platform/messages/UniqueFd.h"
#include "tests/support/BurstySenders.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/RunSpeed.h"

namespace kestrune::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kStreams = 64;
// What one OnDataAvailable call reads at most; the rest is offered again.
constexpr int kDataAvailableChunk = 48 * 1024;
// A stream that stops stops for good; the others end long before this.
constexpr auto kStall = 5s;

// The sanitizers and memcheck make the client's thread many times slower:
// the streams are shorter there, never fewer.
std::size_t BytesPerStream() {
    switch (CurrentRunSpeed()) {
    case RunSpeed::Sanitized:
        return std::size_t{1} << 20;
    case RunSpeed::Memcheck:
        return std::size_t{256} << 10;
    case RunSpeed::Full:
        break;
    }
    return std::size_t{4} << 20;
}

enum class Pump { OwnLoop, OutsideLoop };

// What one client saw of its stream.
struct StreamRecord {
    bool dataAvailable = false;  // read in OnDataAvailable with ReceiveBufFrom, else in OnRead
    std::uint64_t received = 0;
    std::optional<std::uint64_t> wrongAt;
    int closes = 0;
    std::uint64_t receivedAtClose = 0;
    std::vector<int> errors;
    bool ended = false;
};

// Shared with the thread that watches for a stall.
struct Progress {
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::size_t> ended{0};
};

class StreamingClients {
public:
    StreamingClients(std::uint16_t port, Progress& progress) : records_(kStreams), progress_(progress) {
        buffer_.resize(kDataAvailableChunk);
        for (std::size_t i = 0; i < kStreams; ++i) {
            clients_.push_back(MakeClient(port, records_[i], i % 2 == 1));
        }
    }

    // Runs the thread's loop until every stream has ended or `stop` becomes
    // readable, and gives what each client saw.
    std::vector<StreamRecord> Run(Pump pump, int stop) {
        bool stopped = false;
        std::optional<IoWatch> stopWatch;
        stopWatch.emplace(stop, [&](unsigned, const LoopReceipt*) {
            stopped = true;
            stopWatch->SetInterest(0);
            PostQuitMessage(0);
        });
        stopWatch->SetInterest(IoEvent::Readable);
        if (pump == Pump::OwnLoop) {
            MSG msg;
            while (!AllEnded() && GetMessageA(msg)) {
                DispatchMessageA(msg);
            }
        } else {
            // As a toolkit's loop would: wait on the descriptor, then take
            // messages until none is left.
            pollfd loop{MessageLoopFd(), POLLIN, 0};
            while (!AllEnded() && !stopped) {
                ::poll(&loop, 1, -1);
                MSG msg;
                while (!AllEnded() && PeekMessageA(msg, PM_REMOVE) && msg.message != WM_QUIT) {
                    DispatchMessageA(msg);
                }
            }
        }
        // A second end would be queued by now.
        DrainMessages();
        clients_.clear();
        return records_;
    }

private:
    bool AllEnded() const { return progress_.ended.load() == kStreams; }

    ComponentPtr<TSimpleTCPClient> MakeClient(std::uint16_t port, StreamRecord& record, bool dataAvailable) {
        ComponentPtr<TSimpleTCPClient> client = MakeComponent<TSimpleTCPClient>();
        record.dataAvailable = dataAvailable;
        if (dataAvailable) {
            client->OnDataAvailable = [this, &record, raw = client.get()](TObject*, int size) {
                const int got = raw->ReceiveBufFrom(*raw, buffer_.data(), std::min(size, kDataAvailableChunk), false);
                if (got > 0) {
                    Take(record, {buffer_.data(), static_cast<std::size_t>(got)});
                }
            };
        } else {
            client->OnRead = [this, &record](TObject*, TStream* stream) {
                buffer_.resize(static_cast<std::size_t>(stream->Size()));
                stream->ReadBuffer(buffer_.data(), stream->Size());
                Take(record, buffer_);
            };
        }
        client->OnConnectionLost = [this, &record](TObject*) {
            if (record.closes++ == 0) {
                record.receivedAtClose = record.received;
            }
            End(record);
        };
        client->OnError = [this, &record](TObject*, int, int code, const std::string&) {
            record.errors.push_back(code);
            End(record);
        };
        client->SetHost("127.0.0.1");
        client->SetPort(port);
        client->SetConnected(true);
        return client;
    }

    void Take(StreamRecord& record, std::span<const std::uint8_t> bytes) {
        if (!record.wrongAt) {
            const std::size_t wrong = FirstWrongByte(bytes, record.received);
            if (wrong < bytes.size()) {
                record.wrongAt = record.received + wrong;
            }
        }
        record.received += bytes.size();
        progress_.bytes.fetch_add(bytes.size(), std::memory_order_relaxed);
    }

    void End(StreamRecord& record) {
        if (!record.ended) {
            record.ended = true;
            ++progress_.ended;
        }
    }

    std::vector<StreamRecord> records_;
    Progress& progress_;
    std::vector<std::uint8_t> buffer_;
    std::vector<ComponentPtr<TSimpleTCPClient>> clients_;
};

// Waits while the streams make progress; tells the loop to stop, through
// `stop`, once none has had a byte for kStall.
void WatchForStall(const Progress& progress, int stop) {
    std::uint64_t seen = 0;
    auto lastProgress = Clock::now();
    while (progress.ended.load() < kStreams) {
        std::this_thread::sleep_for(20ms);
        if (const std::uint64_t bytes = progress.bytes.load(); bytes != seen) {
            seen = bytes;
            lastProgress = Clock::now();
        } else if (Clock::now() - lastProgress > kStall) {
            const std::uint64_t one = 1;
            // An eventfd takes the eight bytes whole or, full already, has
            // its stop request anyway.
            [[maybe_unused]] const ssize_t written = ::write(stop, &one, sizeof one);
            return;
        }
    }
}

std::string Unfinished(const std::vector<StreamRecord>& records, std::uint64_t total) {
    std::ostringstream text;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const StreamRecord& r = records[i];
        if (r.received == total && !r.wrongAt && r.closes == 1 && r.receivedAtClose == total && r.errors.empty()) {
            continue;
        }
        text << "  stream " << i << (r.dataAvailable ? " (OnDataAvailable)" : " (OnRead)") << ": " << r.received
             << " of " << total << " bytes, " << r.closes << " closes";
        if (r.closes > 0) {
            text << " (the first after " << r.receivedAtClose << " bytes)";
        }
        if (r.wrongAt) {
            text << ", wrong byte at " << *r.wrongAt;
        }
        for (const int error : r.errors) {
            text << ", error " << error;
        }
        text << "\n";
    }
    return text.str();
}

class ManyStreamsTest : public ::testing::TestWithParam<Pump> {};

TEST_P(ManyStreamsTest, EveryStreamArrivesWholeAndEndsOnceAfterItsLastByte) {
    const std::size_t total = BytesPerStream();
    LoopbackListener listener;
    const UniqueFd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    ASSERT_TRUE(stop.Valid());
    Progress progress;
    std::vector<StreamRecord> records;
    const auto start = Clock::now();
    {
        BurstySenders senders(listener, kStreams, total);
        // On a thread of its own: a loop waited on from outside stays so.
        std::thread loop([&] {
            if (GetParam() == Pump::OutsideLoop) {
                ReceiveThroughReadinessOnly();
            }
            StreamingClients clients(listener.Port(), progress);
            records = clients.Run(GetParam(), stop.Get());
        });
        WatchForStall(progress, stop.Get());
        loop.join();
    }
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    std::cout << kStreams << " streams of " << total << " bytes: " << spent.count() << " ms\n";
    const std::string unfinished = Unfinished(records, total);
    EXPECT_TRUE(unfinished.empty()) << "streams that did not arrive whole and end once, after their last byte:\n"
                                    << unfinished;
}

INSTANTIATE_TEST_SUITE_P(Pumps, ManyStreamsTest, ::testing::Values(Pump::OwnLoop, Pump::OutsideLoop),
                         [](const ::testing::TestParamInfo<Pump>& pump) {
                             return pump.param == Pump::OwnLoop ? "OwnLoop" : "OutsideLoop";
                         });

}  // namespace
}  // namespace kestrune::testing
