// SPDX-License-Identifier: MIT
// The client over real loopback TCP connections, against a peer that the test
// runs itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <kestrune/net/NetworkTCP.h>
#include "tests/net/LoopbackPeer.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/MessageLoop.h"

namespace kestrune::testing {
namespace {

// Drives a TSimpleTCPClient through its message loop while the test plays the server, on the same
// thread or on a second one when both sides must move at once. The fixture's handlers log events
// and collect received bytes, and Connect() opens a connection and then clears the log, so a test
// lists just what follows. Client events come only while the loop runs, which is why the tests
// wait in RunUntil() before they look. The bulk tests send a pattern computed from the stream
// offset, so a lost, repeated or misplaced block shows up in the comparison.
std::string Pattern(std::size_t size, std::size_t offset = 0) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // Offsets 0, 1, 2 give 0, 7, 14, and offset 36 gives 252 % 251 = 1. As 251 is prime, the
        // pattern repeats every 251 bytes, which no power of two is a multiple of: a missing block
        // of 65536 bytes shifts it by 25 places.
        bytes[i] = static_cast<char>((offset + i) * 7 % 251);
    }
    return bytes;
}

class LoopbackTest : public ::testing::Test {
protected:
    LoopbackTest() {
        client->OnConnected = [this](TObject*) {
            events.emplace_back("OnConnected");
        };
        client->OnDisconnected = [this](TObject*) {
            events.emplace_back("OnDisconnected");
        };
        client->OnConnectionLost = [this](TObject*) {
            events.emplace_back("OnConnectionLost");
        };
        client->OnError = [this](TObject*, int, int code, const std::string& text) {
            events.push_back("OnError(" + std::to_string(code) + "," + text + ")");
        };
        client->OnRead = [this](TObject*, TStream* stream) {
            const std::size_t size = static_cast<std::size_t>(stream->Size());
            const std::size_t old = received.size();
            // Appends, because TCP may deliver one send in several reads; a test compares the
            // joined bytes.
            received.resize(old + size);
            stream->ReadBuffer(received.data() + old, stream->Size());
        };
        client->SetHost("127.0.0.1");
    }

    ~LoopbackTest() override {
        // Destroyed by hand for two reasons: the handles can be compared only once the client's
        // own are gone, and the handlers write to members that would otherwise be destroyed before
        // the client.
        client.reset();
        EXPECT_TRUE(handles.Unchanged()) << "a window or timer was left open";
    }

public:
    // Public for WriteToSlowReader(), which is not a member and cannot see the log.
    bool HasNoEvents() const { return events.empty(); }

protected:
    std::size_t Count(const std::string& event) const {
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
    }

    // Connects the client to `listener` and returns the accepted connection.
    LoopbackPeer Connect(LoopbackListener& listener) {
        client->SetPort(listener.Port());
        client->SetConnected(true);
        // SetConnected() only starts the attempt; Connected() turns true once the loop has handled
        // the connect notification.
        EXPECT_FALSE(client->Connected());
        EXPECT_TRUE(RunUntil([&] { return client->Connected(); }));
        UniqueFd connection = listener.Accept();
        if (!connection.Valid()) {
            // ASSERT macros need a function that returns void, so the failure leaves as an
            // exception, which ends the test.
            throw std::runtime_error("no connection to accept");
        }
        events.clear();
        return LoopbackPeer(std::move(connection));
    }

    // Declared before the client so that the counts are taken before the client's window exists.
    LiveHandleCounts handles;
    ComponentPtr<TSimpleTCPClient> client = MakeComponent<TSimpleTCPClient>();
    std::vector<std::string> events;
    std::string received;
};

TEST_F(LoopbackTest, SendsAndReceives) {
    LoopbackListener listener;
    LoopbackPeer peer = Connect(listener);

    EXPECT_EQ(client->SendBuf("ping", 4), 4);
    EXPECT_EQ(peer.Receive(4), "ping");
    ASSERT_TRUE(peer.SendAll("pong"));
    EXPECT_TRUE(RunUntil([&] { return received.size() >= 4; }));
    EXPECT_EQ(received, "pong");
    EXPECT_TRUE(events.empty());
}

TEST_F(LoopbackTest, GracefulCloseByThePeer) {
    LoopbackListener listener;
    LoopbackPeer peer = Connect(listener);
    peer.Close();
    EXPECT_TRUE(RunUntil([&] { return Count("OnConnectionLost") == 1; }));
    // Handles whatever is still queued, so that an event too many would appear in the list below.
    DrainMessages();
    // An orderly close gives OnDisconnected twice and no OnError; the reset in the next test gives
    // it once and ends with the error.
    EXPECT_EQ(events, (std::vector<std::string>{"OnDisconnected", "OnDisconnected", "OnConnectionLost"}));
    EXPECT_FALSE(client->SocketActive());
    EXPECT_FALSE(client->TimerEnabled());
}

TEST_F(LoopbackTest, ResetByThePeer) {
    LoopbackListener listener;
    LoopbackPeer peer = Connect(listener);
    peer.Reset();
    EXPECT_TRUE(RunUntil([&] { return Count("OnError(10054,Connection reset by peer)") == 1; }));
    DrainMessages();
    EXPECT_EQ(events, (std::vector<std::string>{"OnDisconnected", "OnConnectionLost",
                                                "OnError(10054,Connection reset by peer)"}));
    EXPECT_FALSE(client->SocketActive());
}

TEST_F(LoopbackTest, RefusedConnectionIsRetriedOnTheTimer) {
    client->SetAutoReconnectInterval(50);
    client->SetPort(UnusedLoopbackPort());
    client->SetConnected(true);
    const std::string refused = "OnError(10061,Connection refused)";
    // The first refusal answers SetConnected(true); the others can come only from retries.
    EXPECT_TRUE(RunUntil([&] { return Count(refused) >= 3; }));
    EXPECT_EQ(Count("OnDisconnected"), Count(refused));
    EXPECT_EQ(Count("OnConnected"), 0u);

    // True then False ends the retries; False alone would not.
    client->SetConnected(true);
    client->SetConnected(false);
    EXPECT_FALSE(client->TimerEnabled());
    // Checked apart from TimerEnabled(): the timer itself must be gone, not just the client's
    // flag.
    EXPECT_EQ(handles.ExtraTimers(), 0);
}

TEST_F(LoopbackTest, AutoReconnectFindsTheServerBack) {
    client->SetAutoReconnect(true);
    client->SetAutoReconnectInterval(50);
    // Optional, so that the server can vanish and later come back within one test.
    std::optional<LoopbackListener> listener(std::in_place);
    const std::uint16_t port = listener->Port();
    {
        LoopbackPeer peer = Connect(*listener);
        // The listener goes first and the accepted connection at the end of this block, so the
        // client notices the loss when nothing is listening any more.
        listener.reset();
    }
    EXPECT_TRUE(RunUntil([&] { return Count("OnError(10061,Connection refused)") >= 2; }));
    // Refused retries are not losses: the event belongs to the one connection that was
    // established.
    EXPECT_EQ(Count("OnConnectionLost"), 1u);

    // The same port again, since the client goes on trying the one it was given.
    listener.emplace(port);
    EXPECT_TRUE(RunUntil([&] { return client->Connected(); }));
    EXPECT_TRUE(listener->Accept().Valid());
    EXPECT_FALSE(client->TimerEnabled());
}

// A reset by a server that then refuses: every event of the loss, of each
// refused attempt and of the give-up, in order, and none after the give-up.
TEST_F(LoopbackTest, ALossAndTheRefusalsAfterItEndInAGiveUp) {
    client->SetAutoReconnect(true);
    client->SetAutoReconnectInterval(20);
    client->SetMaxReconnectAttempts(2);
    client->OnReconnecting = [this](TObject*, int attempt, int delayMs) {
        events.push_back("OnReconnecting(" + std::to_string(attempt) + "," + std::to_string(delayMs) + ")");
    };
    client->OnReconnectGiveUp = [this](TObject*) {
        events.emplace_back("OnReconnectGiveUp");
    };
    std::optional<LoopbackListener> listener(std::in_place);
    LoopbackPeer peer = Connect(*listener);
    // Closed before the reset; otherwise the immediate first retry could still be accepted.
    listener.reset();
    peer.Reset();
    EXPECT_TRUE(RunUntil([&] { return Count("OnReconnectGiveUp") == 1; }));
    RunUntil([] { return false; }, 100ms);  // anything after the give-up would come now
    const std::string refused = "OnError(10061,Connection refused)";
    // The first attempt after the loss has a delay of 0, the second waits the interval of 20 ms.
    // Its refusal uses up the two attempts allowed, so the give-up follows in place of an
    // OnReconnecting(3,...).
    EXPECT_EQ(events,
              (std::vector<std::string>{"OnDisconnected", "OnConnectionLost", "OnError(10054,Connection reset by peer)",
                                        "OnReconnecting(1,0)", "OnDisconnected", refused, "OnReconnecting(2,20)",
                                        "OnDisconnected", refused, "OnReconnectGiveUp"}));
    EXPECT_FALSE(client->SocketActive());
    EXPECT_FALSE(client->TimerEnabled());
}

TEST_F(LoopbackTest, FullSendBufferLosesNoConnection) {
    LoopbackListener listener;
    LoopbackPeer peer = Connect(listener);

    // Send without the peer reading until the socket layer takes less.
    constexpr int chunk = 65536;
    std::string sent;
    // The bound of 4096 rounds, 256 MiB in all, keeps the test finite if the buffer never fills.
    for (int round = 0; round < 4096; ++round) {
        const std::string bytes = Pattern(chunk, sent.size());
        const int taken = client->SendBuf(bytes.data(), chunk);
        ASSERT_GE(taken, 0);
        // Keeps just the part that was taken, so that `sent` is exactly what the peer has to
        // receive.
        sent.append(bytes, 0, static_cast<std::size_t>(taken));
        if (taken < chunk) {
            break;
        }
    }
    ASSERT_LT(sent.size(), std::size_t{4096} * chunk) << "the send buffer never filled";
    // Taking less than asked is a normal result, not an error that would cost the connection.
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(client->Connected());

    const std::string arrived = peer.Receive(sent.size());
    EXPECT_EQ(arrived.size(), sent.size());
    EXPECT_TRUE(arrived == sent);
    // With the backlog read, the same connection must take new data again.
    EXPECT_EQ(client->SendBuf("more", 4), 4);
    EXPECT_EQ(peer.Receive(4), "more");
}

// A reader slower than the writer: the writer sends until SendBuf takes less
// than asked and goes on only when OnSendBufferFree says so, with the client
// keeping what the kernel could not take (`queueLimit`) or not (0).
void WriteToSlowReader(LoopbackTest& test, TSimpleTCPClient& client, LoopbackPeer& peer, int queueLimit) {
    // 8 MiB, or 128 full chunks of 64 KiB.
    constexpr std::size_t total = std::size_t{8} << 20;
    constexpr int chunk = 65536;
    client.SetSendQueueLimit(queueLimit);
    // Changed only by the handler, which runs on this thread inside RunUntil(), so it needs no
    // atomic; `reading` is shared with the reader and does.
    int freed = 0;
    client.OnSendBufferFree = [&](TObject*) {
        ++freed;
    };
    std::string arrived;
    // The reader starts once the writer has fallen short (or has finished), so
    // that a shortfall is shown however slowly a sanitizer makes the writer run.
    std::atomic<bool> reading{false};
    std::thread reader([&] {
        while (!reading.load()) {
            std::this_thread::sleep_for(1ms);
        }
        while (arrived.size() < total) {
            const std::string piece = peer.Receive(std::min<std::size_t>(16384, total - arrived.size()));
            // An empty piece means that the connection ended or the wait ran out; stopping here
            // lets the join return.
            if (piece.empty()) {
                return;
            }
            arrived += piece;
            std::this_thread::sleep_for(200us);
        }
    });
    std::size_t offset = 0;
    int shortfalls = 0;
    while (offset < total) {
        const std::string bytes = Pattern(std::min<std::size_t>(chunk, total - offset), offset);
        const int taken = client.SendBuf(bytes.data(), static_cast<int>(bytes.size()));
        if (taken < 0) {
            // Leaves the loop rather than the function, because the reader must still be joined:
            // destroying a joinable std::thread terminates the program.
            ADD_FAILURE() << "SendBuf failed";
            break;
        }
        // Counts only what was taken. If 40000 of 65536 bytes went, the next pattern starts 40000
        // further on and so resends the rest.
        offset += static_cast<std::size_t>(taken);
        if (static_cast<std::size_t>(taken) < bytes.size()) {
            ++shortfalls;
            reading = true;
            // Equality, not at least: an extra event would leave the counts apart and fail the
            // wait.
            const bool told = RunUntil([&] { return freed == shortfalls; }, 20s);
            if (!told) {
                reading = true;
                reader.join();
                FAIL() << "no OnSendBufferFree";
            }
        }
    }
    // Releases the reader if no send fell short; without this the join would never return.
    reading = true;
    // Bytes still queued after the last SendBuf are announced once they have gone.
    const int queuedAtEnd = client.SendQueueSize() > 0 ? 1 : 0;
    EXPECT_TRUE(RunUntil([&] { return client.SendQueueSize() == 0 && freed == shortfalls + queuedAtEnd; }, 20s));
    reader.join();
    EXPECT_GT(shortfalls, 0) << "the reader kept up: nothing was shown";
    EXPECT_EQ(freed, shortfalls + queuedAtEnd) << "one event per wait";
    // Read only after the join, since until then the string belongs to the reader thread.
    EXPECT_EQ(arrived.size(), total);
    EXPECT_TRUE(arrived == Pattern(total)) << "every byte, in order";
    EXPECT_TRUE(test.HasNoEvents());
}

// The reader's small receive buffer keeps the kernel from holding most of the
// stream, so that the writer falls short however slowly it runs.
constexpr int kSlowReaderBuffer = 64 * 1024;

TEST_F(LoopbackTest, SlowReaderGetsEveryByteThroughTheSendQueue) {
    LoopbackListener listener(0, kSlowReaderBuffer);
    LoopbackPeer peer = Connect(listener);
    // The stream is 32 times this limit of 256 KiB, so the queue is sure to fill if the reader
    // lags.
    WriteToSlowReader(*this, *client, peer, 256 * 1024);
}

// One send far larger than the kernel's buffers, taken whole by the queue: the
// client says once, with the queue empty, that every byte has gone out.
TEST_F(LoopbackTest, ASendThatTheQueueTookWholeIsAnnouncedOnceItHasDrained) {
    constexpr std::size_t total = std::size_t{4} << 20;
    LoopbackListener listener(0, kSlowReaderBuffer);
    LoopbackPeer peer = Connect(listener);
    // Room for the whole block, so SendBuf() can accept it all even if the socket takes little.
    client->SetSendQueueLimit(static_cast<int>(total));
    std::vector<std::int32_t> queuedWhenFreed;
    client->OnSendBufferFree = [&](TObject*) {
        // Records the queue size at the moment of the event: one entry of 0 proves both that it
        // came once and that it did not come early.
        queuedWhenFreed.push_back(client->SendQueueSize());
    };
    const std::string bytes = Pattern(total);
    ASSERT_EQ(client->SendBuf(bytes.data(), static_cast<int>(total)), static_cast<int>(total));
    ASSERT_GT(client->SendQueueSize(), 0) << "the socket took everything: nothing was queued";
    std::string arrived;
    std::thread reader([&] {
        while (arrived.size() < total) {
            const std::string piece = peer.Receive(std::min<std::size_t>(65536, total - arrived.size()));
            if (piece.empty()) {
                return;
            }
            arrived += piece;
        }
    });
    const bool freed = RunUntil([&] { return !queuedWhenFreed.empty(); }, 20s);
    // Joined before any ASSERT, which would return with the thread still running.
    reader.join();
    ASSERT_TRUE(freed) << "no OnSendBufferFree";
    RunUntil([] { return false; }, 50ms);  // a second event would come now
    EXPECT_EQ(queuedWhenFreed, std::vector<std::int32_t>{0}) << "once, after the queue has drained";
    EXPECT_TRUE(arrived == bytes) << "every byte, in order";
    EXPECT_TRUE(HasNoEvents());
}

// ShutdownSending with bytes still queued: the end of the stream goes after
// them, so a slow reader gets every byte and then the end, and the client
// stays connected for the answer.
TEST_F(LoopbackTest, ShutdownSendingEndsTheStreamAfterTheQueuedBytes) {
    constexpr std::size_t total = std::size_t{4} << 20;
    LoopbackListener listener(0, kSlowReaderBuffer);
    LoopbackPeer peer = Connect(listener);
    client->SetSendQueueLimit(static_cast<int>(total));
    const std::string bytes = Pattern(total);
    ASSERT_EQ(client->SendBuf(bytes.data(), static_cast<int>(total)), static_cast<int>(total));
    ASSERT_GT(client->SendQueueSize(), 0) << "the socket took everything: nothing was queued";
    // Called while bytes are known to be queued; with an empty queue the order of data and end
    // would not be tested.
    client->ShutdownSending();

    std::string arrived;
    std::string end;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (arrived.size() < total) {
            const std::string piece = peer.Receive(std::min<std::size_t>(16384, total - arrived.size()));
            if (piece.empty()) {
                break;
            }
            arrived += piece;
            std::this_thread::sleep_for(100us);
        }
        end = peer.WaitForEnd();
        // Set last, so that `end` is complete once the main thread sees the flag.
        done = true;
    });
    // The reader's progress does not wake the loop: it is looked at between
    // short runs.
    bool finished = false;
    // At most 1500 slices of 20 ms, about 30 s. The loop has to keep running here because the
    // client sends its queued bytes from it.
    for (int slice = 0; slice < 1500 && !finished; ++slice) {
        RunUntil([] { return false; }, 20ms);
        finished = done.load();
    }
    if (!finished) {
        peer.Close();  // lets a reader stuck in its wait go
    }
    reader.join();
    ASSERT_TRUE(finished) << "the reader never finished";
    EXPECT_EQ(arrived.size(), total);
    EXPECT_TRUE(arrived == bytes) << "every byte, in order";
    EXPECT_EQ(end, "eof") << "the end comes after the last byte";
    EXPECT_EQ(client->SendQueueSize(), 0);
    EXPECT_TRUE(client->Connected());
    // Only the client's sending side has ended; the peer may still write and the client must still
    // read.
    EXPECT_TRUE(peer.SendAll("answer"));
    EXPECT_TRUE(RunUntil([&] { return received.size() == 6; }, 5s)) << "the other direction stays open";
    EXPECT_EQ(std::string(received.begin(), received.end()), "answer");
    EXPECT_TRUE(HasNoEvents());
}

TEST_F(LoopbackTest, SlowReaderWithoutQueueIsToldWhenToSendTheRest) {
    LoopbackListener listener(0, kSlowReaderBuffer);
    LoopbackPeer peer = Connect(listener);
    // With a limit of 0 a shortfall is whatever the socket did not take, and the writer has to
    // offer those bytes again.
    WriteToSlowReader(*this, *client, peer, 0);
}

TEST_F(LoopbackTest, LargeBlockThenCloseLosesNoByte) {
    LoopbackListener listener;
    LoopbackPeer peer = Connect(listener);
    const std::string block = Pattern(std::size_t{4} << 20);
    bool sentAll = false;
    // The peer writes on its own thread because 4 MiB may not fit the socket buffers: its send
    // needs the client's loop to read meanwhile.
    std::thread writer([&] {
        sentAll = peer.SendAll(block);
        // The end follows right behind the data, so the client can learn of the close with bytes
        // still unread.
        peer.Close();
    });
    const bool lost = RunUntil([&] { return Count("OnConnectionLost") == 1; }, 30s);
    writer.join();
    EXPECT_TRUE(lost);
    EXPECT_TRUE(sentAll);
    // The loop is not run again after OnConnectionLost, so every byte must have reached OnRead
    // before that event.
    EXPECT_EQ(received.size(), block.size());
    EXPECT_TRUE(received == block);
}

TEST_F(LoopbackTest, DestroyedClientEndsTheConnectionQuietly) {
    LoopbackListener listener;
    LoopbackPeer peer = Connect(listener);
    client.reset();
    const std::string end = peer.WaitForEnd();
    // Either ending will do; a timeout would mean that the socket outlived its client.
    EXPECT_TRUE(end == "reset" || end == "eof") << end;
    // Destruction raises no event, not even OnDisconnected, though the handlers were still set.
    EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace kestrune::testing
