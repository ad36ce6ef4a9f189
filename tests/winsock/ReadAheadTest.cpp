// SPDX-License-Identifier: MIT
// What the layer keeps in user space instead of asking the kernel each time:
// bytes read ahead to answer FIONREAD, edges remembered while FD_READ waits
// for a recv, and watches that leave with their descriptors. Each case is one
// the layer could get wrong while every plain read-and-notify test passes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages/IoWatch.h"
#include "platform/winsock/PosixNetwork.h"
#include "tests/winsock/LoopbackFixture.h"

namespace kestrune {
namespace {

// `size` bytes running through the first `period` letters, so that a byte
// out of place shows.
std::string Lettered(std::size_t size, int period) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>('a' + i % static_cast<std::size_t>(period));
    }
    return bytes;
}

class ReadAheadTest : public LoopbackTest {
protected:
    std::uint32_t Waiting(SOCKET s) {
        std::uint32_t waiting = 0;
        EXPECT_EQ(ioctlsocket(s, FIONREAD_, &waiting), 0);
        return waiting;
    }

    // Lets the loop see the descriptors' readiness without taking a message.
    void PollOnce() {
        MSG msg;
        PeekMessageA(msg, PM_NOREMOVE);
    }
};

// Bytes that arrive after a count was answered are counted by a program that
// keeps asking, without any message being pumped in between, and a recv of
// more or fewer bytes than the count keeps count and recv in agreement.
TEST_F(ReadAheadTest, CountFollowsBytesArrivingBetweenCalls) {
    ScopedSocket client(OpenRegistered(kComponentEvents));
    const UniqueFd peer = ConnectToServer(client.Get());

    PeerSend(peer, "abc");
    ExpectNote(client.Get(), FD_READ);
    EXPECT_EQ(Waiting(client.Get()), 3u);
    PeerSend(peer, "defg");
    ASSERT_TRUE(WaitForWaitingBytes(client.Get(), 7));
    EXPECT_EQ(Waiting(client.Get()), 7u);

    // Fewer than the count: the rest is counted and announced at once.
    EXPECT_EQ(Receive(client.Get(), 2), "ab");
    EXPECT_EQ(Waiting(client.Get()), 5u);
    ExpectNotePostedAtOnce(client.Get(), FD_READ);
    // More than the count: everything that waits, and nothing is left.
    EXPECT_EQ(Receive(client.Get(), 100), "cdefg");
    EXPECT_EQ(Waiting(client.Get()), 0u);

    // A count of 0 turns into the new bytes as soon as they are there.
    PeerSend(peer, "h");
    ASSERT_TRUE(WaitForWaitingBytes(client.Get(), 1));
    PeerSend(peer, "ij");
    ASSERT_TRUE(WaitForWaitingBytes(client.Get(), 3));
    EXPECT_EQ(Receive(client.Get(), 3), "hij");
}

// After the kernel's queue was found empty, the next counts are answered from
// the read-ahead alone. Bytes arriving in between are left out of them but
// never lost: count and recv agree, the loop announces the bytes with FD_READ
// as soon as it looks, and the third count asks the kernel again.
TEST_F(ReadAheadTest, CountAnsweredWithoutTheKernelTurnsStaleSafely) {
    ScopedSocket client(OpenRegistered(kComponentEvents));
    const UniqueFd peer = ConnectToServer(client.Get());

    PeerSend(peer, "abc");
    ExpectNote(client.Get(), FD_READ);
    EXPECT_EQ(Waiting(client.Get()), 3u);  // reads ahead and finds the kernel empty
    PeerSend(peer, "de");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Waiting(client.Get()), 3u);
    EXPECT_EQ(Receive(client.Get(), 100), "abc");
    ExpectNote(client.Get(), FD_READ);
    EXPECT_EQ(Waiting(client.Get()), 2u);
    EXPECT_EQ(Receive(client.Get(), 2), "de");

    // Polling the count alone: the first two answers may be old, the third is not.
    PeerSend(peer, "f");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Waiting(client.Get()) + Waiting(client.Get()) + Waiting(client.Get()), 1u);
    EXPECT_EQ(Receive(client.Get(), 1), "f");
}

// The rule for the count, whatever the program and the peer do in between:
// a count is never more than a recv of that many bytes then returns, and no
// byte is lost or reordered. Sends of every size, counts, recvs of other
// sizes and looks at the loop come in a shuffled order, with the ring taking
// part where there is one.
TEST_F(ReadAheadTest, CountIsNeverMoreThanRecvReturnsAndNothingIsLost) {
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        while (NextNote(std::chrono::milliseconds(0))) {
            // the notes left for the previous round's socket
        }
        ScopedSocket client(OpenRegistered(kComponentEvents));
        const UniqueFd peer = ConnectToServer(client.Get());
        std::mt19937 random(seed);
        std::string sent;
        std::string received;
        const auto take = [&](std::uint32_t length) {
            std::string bytes(length, '\0');
            const int count = recv(client.Get(), bytes.data(), static_cast<int>(length), 0);
            bytes.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
            received += bytes;
            return count;
        };
        for (int step = 0; step < 80; ++step) {
            switch (random() % 4) {
            case 0: {
                const std::size_t size = std::size_t{1} << (random() % 16);
                std::string chunk;
                for (std::size_t i = 0; i < size; ++i) {
                    chunk.push_back(static_cast<char>('a' + (sent.size() + i) % 23));
                }
                PeerSend(peer, chunk);
                sent += chunk;
                break;
            }
            case 1:
                if (const std::uint32_t count = Waiting(client.Get()); count > 0) {
                    EXPECT_EQ(take(count), static_cast<int>(count));
                }
                break;
            case 2:
                take(static_cast<std::uint32_t>(1 + random() % 20000));
                break;
            case 3:
                PollOnce();
                break;
            }
        }
        // What is left is announced and read.
        while (received.size() < sent.size()) {
            const std::optional<SocketNote> note = NextNote();
            if (!note) {
                break;
            }
            if (const std::uint32_t count = Waiting(client.Get()); count > 0) {
                EXPECT_EQ(take(count), static_cast<int>(count));
            }
        }
        EXPECT_EQ(received.size(), sent.size());
        EXPECT_TRUE(received == sent);
    }
}

// More bytes than the read-ahead holds: the count covers what the kernel
// still holds, and one recv of that count gets all of it, in order.
TEST_F(ReadAheadTest, CountBeyondTheReadAheadIsWhole) {
    ScopedSocket client(OpenRegistered(kComponentEvents));
    const UniqueFd peer = ConnectToServer(client.Get());

    const std::string bytes = Lettered(100 * 1024, 23);
    PeerSend(peer, bytes);
    ASSERT_TRUE(WaitForWaitingBytes(client.Get(), static_cast<std::uint32_t>(bytes.size())));
    const std::uint32_t waiting = Waiting(client.Get());
    EXPECT_EQ(waiting, bytes.size());
    EXPECT_EQ(Receive(client.Get(), static_cast<int>(waiting)), bytes);
    EXPECT_EQ(Waiting(client.Get()), 0u);

    // After a stream that read past the read-ahead, small messages are
    // counted and read as before.
    PeerSend(peer, "xyz");
    ASSERT_TRUE(WaitForWaitingBytes(client.Get(), 3));
    EXPECT_EQ(Receive(client.Get(), 2), "xy");
    EXPECT_EQ(Waiting(client.Get()), 1u);
    EXPECT_EQ(Receive(client.Get(), 10), "z");
}

// A stream that slows down: once fewer bytes wait than the read-ahead holds,
// the socket reads ahead again. The count stays exact across the change, for
// the tail of the stream read straight from the kernel and for bytes that
// arrive after it.
TEST_F(ReadAheadTest, StreamThatSlowsDownIsCountedExactly) {
    ScopedSocket client(OpenRegistered(kComponentEvents));
    const UniqueFd peer = ConnectToServer(client.Get());

    const std::string bytes = Lettered(64 * 1024, 19);
    PeerSend(peer, bytes);
    ASSERT_TRUE(WaitForWaitingBytes(client.Get(), static_cast<std::uint32_t>(bytes.size())));
    const int head = static_cast<int>(bytes.size()) - 5;
    EXPECT_EQ(Receive(client.Get(), head), bytes.substr(0, static_cast<std::size_t>(head)));
    EXPECT_EQ(Waiting(client.Get()), 5u);

    PeerSend(peer, "123");
    ASSERT_TRUE(WaitForWaitingBytes(client.Get(), 8));
    EXPECT_EQ(Waiting(client.Get()), 8u);
    EXPECT_EQ(Receive(client.Get(), 6), bytes.substr(static_cast<std::size_t>(head)) + "1");
    EXPECT_EQ(Waiting(client.Get()), 2u);
    EXPECT_EQ(Receive(client.Get(), 10), "23");
    EXPECT_EQ(Waiting(client.Get()), 0u);
}

// The edge for bytes that arrive while FD_READ waits for its recv is taken by
// the loop and not reported again by the kernel: the socket must remember it,
// and the recv that re-enables FD_READ must post it.
TEST_F(ReadAheadTest, ArrivalWhileReadIsDisabledIsPostedByTheReenablingRecv) {
    ScopedSocket client(OpenRegistered(kComponentEvents));
    const UniqueFd peer = ConnectToServer(client.Get());

    PeerSend(peer, "ab");
    ExpectNote(client.Get(), FD_READ);
    EXPECT_EQ(Waiting(client.Get()), 2u);  // now in the read-ahead
    PeerSend(peer, "cd");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(NoteQueued());  // the edge is seen, FD_READ stays disabled

    EXPECT_EQ(Receive(client.Get(), 2), "ab");
    ExpectNotePostedAtOnce(client.Get(), FD_READ);
    EXPECT_EQ(Receive(client.Get(), 10), "cd");
    EXPECT_FALSE(NoteQueued());
}

// A recv made while an FD_READ is still queued re-enables it; bytes that come
// afterwards get an FD_READ of their own, behind the queued one.
TEST_F(ReadAheadTest, ReadReenabledWhileItsNotificationIsStillQueued) {
    ScopedSocket client(OpenRegistered(kComponentEvents));
    const UniqueFd peer = ConnectToServer(client.Get());

    PeerSend(peer, "ab");
    ASSERT_TRUE(WaitUntilNoteQueued());
    EXPECT_EQ(Receive(client.Get(), 10), "ab");
    PeerSend(peer, "c");

    ExpectNote(client.Get(), FD_READ);
    ExpectNote(client.Get(), FD_READ);
    EXPECT_EQ(Receive(client.Get(), 10), "c");
    EXPECT_FALSE(NoteQueued());
}

// The peer's close arrives while the read-ahead still holds bytes: FD_CLOSE
// waits until the program has read them, and comes once.
TEST_F(ReadAheadTest, CloseWaitsForTheBytesHeldInReadAhead) {
    ScopedSocket client(OpenRegistered(kComponentEvents));
    UniqueFd peer = ConnectToServer(client.Get());

    PeerSend(peer, "hello");
    ExpectNote(client.Get(), FD_READ);
    EXPECT_EQ(Waiting(client.Get()), 5u);
    peer.Reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(NoteQueued());
    EXPECT_EQ(Waiting(client.Get()), 5u);

    EXPECT_EQ(Receive(client.Get(), 2), "he");
    ExpectNotePostedAtOnce(client.Get(), FD_READ);
    EXPECT_EQ(Receive(client.Get(), 10), "llo");
    ExpectNote(client.Get(), FD_CLOSE, 0);
    EXPECT_EQ(Waiting(client.Get()), 0u);
    char byte = 0;
    EXPECT_EQ(recv(client.Get(), &byte, 1, 0), 0);
    EXPECT_FALSE(NoteQueued());
    EXPECT_TRUE(LoopIdle());
}

// Sockets closed by a watch callback while their own descriptors are ready
// in the same batch: their events are dropped, and new sockets that get the
// freed descriptor numbers at once hear nothing of them.
TEST_F(ReadAheadTest, SocketsClosedWhileReadyInTheSameBatchReportNothing) {
    ScopedSocket first(OpenRegistered(kComponentEvents));
    const UniqueFd firstPeer = ConnectToServer(first.Get());
    ScopedSocket second(OpenRegistered(kComponentEvents));
    const UniqueFd secondPeer = ConnectToServer(second.Get());

    int pipe[2] = {-1, -1};
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC | O_NONBLOCK), 0);
    const UniqueFd pipeRead(pipe[0]);
    const UniqueFd pipeWrite(pipe[1]);
    std::vector<SOCKET> reopened;
    IoWatch closer(pipeRead.Get(), [&](unsigned, const LoopReceipt*) {
        first.Close();
        second.Close();
        for (int i = 0; i < 2; ++i) {
            const SOCKET s = socket(AF_INET_, SOCK_STREAM_, IPPROTO_TCP_);
            WSAAsyncSelect(s, window_, kSocketMessage, kComponentEvents);
            reopened.push_back(s);
        }
        char drained = 0;
        [[maybe_unused]] const ssize_t read = ::read(pipeRead.Get(), &drained, 1);
    });
    closer.SetInterest(IoEvent::Readable);

    // The ready list keeps the order in which descriptors became ready: the
    // pipe comes first in the batch, the two sockets after it.
    ASSERT_EQ(::write(pipeWrite.Get(), "x", 1), 1);
    PeerSend(firstPeer, "late");
    PeerSend(secondPeer, "late");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    PollOnce();
    EXPECT_EQ(reopened.size(), 2u);
    EXPECT_FALSE(NoteQueued());
    for (const SOCKET s : reopened) {
        EXPECT_EQ(closesocket(s), 0);
    }
}

}  // namespace
}  // namespace kestrune
