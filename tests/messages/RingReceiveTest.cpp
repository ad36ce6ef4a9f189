// SPDX-License-Identifier: MIT
// The loop's receives through its ring, as a watch sees them: what a receive
// gets reaches the watch's callback, a watch that goes takes its receive
// along, more receives than the ring's queues and buffers hold all complete,
// and a completion nested in another's callback leaves that one's bytes
// alone. Where the loop has no ring, it says so.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kestrune/messages/WinUser.h>
#include "QueueTestSupport.h"
#include "SocketPair.h"
#include "platform/messages/IoWatch.h"

namespace kestrune::test {
namespace {

bool RingTurnedOff() {
    const char* setting = std::getenv("KESTRUNE_IO_URING");
    return setting != nullptr && std::strcmp(setting, "0") == 0;
}

// One watched socket pair whose receipts are kept. Each receipt posts a
// message, so that a waiting loop returns and the test can look.
class Receiver {
public:
    explicit Receiver(HWND window) : window_(window) {
        watch_.emplace(pair.local.Get(), [this](unsigned, const LoopReceipt* received) {
            if (received != nullptr) {
                OnReceipt(*received);
            }
        });
    }
    bool Ask(std::size_t length = 64) { return watch_->ReceiveThroughLoop(length); }
    void Forget() { watch_.reset(); }

    SocketPair pair;
    std::vector<int> results;
    std::string bytes;
    // Runs inside the callback, after the receipt has been noted.
    std::function<void(const LoopReceipt&)> then;

private:
    void OnReceipt(const LoopReceipt& received) {
        results.push_back(received.result);
        bytes.append(reinterpret_cast<const char*>(received.bytes.data()), received.bytes.size());
        if (then) {
            then(received);
        }
        PostMessageA(window_, WM_USER, 0, 0);
    }

    HWND window_;
    std::optional<IoWatch> watch_;
};

class RingReceives : public QueueTest {
protected:
    void SetUp() override {
        QueueTest::SetUp();
        if (RingTurnedOff()) {
            GTEST_SKIP() << "the loop has no ring";
        }
    }
    RecordingWindow window_;
};

TEST_F(RingReceives, BytesThenTheEndOfTheStreamReachTheWatch) {
    Receiver receiver(window_.Handle());
    ASSERT_TRUE(receiver.Ask());
    ASSERT_EQ(::write(receiver.pair.remote.Get(), "abc", 3), 3);
    ASSERT_TRUE(RunUntil([&] { return !receiver.results.empty(); }));
    EXPECT_EQ(receiver.results, std::vector<int>{3});
    EXPECT_EQ(receiver.bytes, "abc");

    ASSERT_TRUE(receiver.Ask());
    receiver.pair.remote.Reset();
    ASSERT_TRUE(RunUntil([&] { return receiver.results.size() == 2; }));
    EXPECT_EQ(receiver.results.back(), 0);
}

// A receive holds the socket in the kernel: the watch's going must end it at
// once, so that closing the descriptor ends the connection, and nothing it
// might have got is reported.
TEST_F(RingReceives, AWatchThatGoesTakesItsReceiveAlong) {
    Receiver receiver(window_.Handle());
    ASSERT_TRUE(receiver.Ask());
    MSG msg;
    PeekMessageA(msg, PM_NOREMOVE);  // submitted
    receiver.pair.Send('x');
    receiver.Forget();
    receiver.pair.local.Reset();

    pollfd peer{receiver.pair.remote.Get(), POLLIN, 0};
    ASSERT_EQ(::poll(&peer, 1, 1000), 1);
    // Ended, with a reset for the byte that was never read.
    char byte = 0;
    EXPECT_EQ(::recv(receiver.pair.remote.Get(), &byte, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, ECONNRESET);
    PeekMessageA(msg, PM_NOREMOVE);
    EXPECT_TRUE(receiver.results.empty());
}

// More sockets than the ring has queue entries (256) and buffers (16) get
// their bytes at the same moment. Those that find no buffer hear so
// (ENOBUFS) and ask again; in the end each has its own bytes, once.
TEST_F(RingReceives, MoreReceivesThanTheRingHoldsAllComplete) {
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    const std::size_t count = std::min<std::size_t>(300, (files.rlim_cur - 64) / 2);

    std::vector<std::unique_ptr<Receiver>> receivers;
    for (std::size_t i = 0; i < count; ++i) {
        auto& receiver = receivers.emplace_back(std::make_unique<Receiver>(window_.Handle()));
        receiver->then = [&receiver = *receiver](const LoopReceipt& received) {
            if (received.result == -ENOBUFS) {
                receiver.Ask();
            }
        };
        ASSERT_TRUE(receiver->Ask());
    }
    MSG msg;
    PeekMessageA(msg, PM_NOREMOVE);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string own = "<" + std::to_string(i) + ">";
        ASSERT_EQ(::write(receivers[i]->pair.remote.Get(), own.data(), own.size()), static_cast<ssize_t>(own.size()));
    }
    ASSERT_TRUE(RunUntil([&] {
        return std::all_of(receivers.begin(), receivers.end(), [](const auto& r) { return !r->bytes.empty(); });
    }));
    bool someFoundNoBuffer = false;
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(receivers[i]->bytes, "<" + std::to_string(i) + ">");
        someFoundNoBuffer = someFoundNoBuffer || receivers[i]->results.front() == -ENOBUFS;
    }
    EXPECT_TRUE(someFoundNoBuffer);
}

// A callback that enters the ring again (as a socket's count of waiting
// bytes does) gets other watches' completions inside its own; the bytes it
// was handed stay its own throughout.
TEST_F(RingReceives, ACompletionNestedInAnothersCallbackLeavesItsBytesAlone) {
    Receiver outer(window_.Handle());
    Receiver inner(window_.Handle());
    std::string outerAfterNested;
    outer.then = [&](const LoopReceipt& received) {
        IoWatch settle(outer.pair.local.Get(), nullptr);
        settle.SettleReceives();
        outerAfterNested.assign(reinterpret_cast<const char*>(received.bytes.data()), received.bytes.size());
    };
    ASSERT_TRUE(outer.Ask());
    ASSERT_TRUE(inner.Ask());
    MSG msg;
    PeekMessageA(msg, PM_NOREMOVE);
    ASSERT_EQ(::write(outer.pair.remote.Get(), "outer", 5), 5);
    ASSERT_EQ(::write(inner.pair.remote.Get(), "inner", 5), 5);
    ASSERT_TRUE(RunUntil([&] { return !outer.results.empty() && !inner.results.empty(); }));
    EXPECT_EQ(outerAfterNested, "outer");
    EXPECT_EQ(inner.bytes, "inner");
}

// Without a ring (an older kernel, one that refuses it, or turned off), the
// loop says it cannot receive, and the watch uses readiness.
TEST_F(QueueTest, ALoopWithoutRingRefusesToReceive) {
    if (!RingTurnedOff()) {
        GTEST_SKIP() << "the loop has a ring";
    }
    SocketPair pair;
    IoWatch watch(pair.local.Get(), [](unsigned, const LoopReceipt*) {});
    EXPECT_FALSE(watch.ReceiveThroughLoop(64));
}

}  // namespace
}  // namespace kestrune::test
