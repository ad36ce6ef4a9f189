// SPDX-License-Identifier: MIT
// A socket that has had bytes has the loop receive its next ones (where the
// kernel offers a ring): the receive stays pending between notifications.
// What must hold then: closing lets go of the socket at once, bytes keep
// their order across the loop's receives and the program's own reads, a
// socket closed on another thread is forgotten by its loop, and a loop
// waited on from outside takes its receives back.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <kestrune/messages/WinUser.h>
#include "platform/messages/IoWatch.h"
#include "tests/support/MessageLoop.h"
#include "tests/winsock/LoopbackFixture.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;

class LoopReceiveTest : public LoopbackTest {
protected:
    // One byte there and read, and the loop polled once more: from here on
    // the loop has a receive pending for `client`.
    void Exchange(SOCKET client, const UniqueFd& peer) {
        PeerSend(peer, "x");
        ExpectNote(client, FD_READ);
        ASSERT_EQ(Receive(client, 1), "x");
        EXPECT_FALSE(NoteQueued());
    }
};

TEST_F(LoopReceiveTest, CloseReachesThePeerWithoutTheLoopRunningAgain) {
    struct Case {
        bool reset;
        const char* peerSees;
    };
    for (const Case& c : {Case{true, "reset"}, Case{false, "end of stream"}}) {
        SCOPED_TRACE(c.peerSees);
        ScopedSocket client(OpenRegistered(kComponentEvents));
        const UniqueFd peer = ConnectToServer(client.Get());
        Exchange(client.Get(), peer);
        if (c.reset) {
            SetLingerZero(client.Get());
        }
        EXPECT_EQ(client.Close(), 0);
        EXPECT_EQ(PeerSees(peer, 2s), c.peerSees);
    }
}

// More receives complete at once than the ring's completion queue holds, and
// more are asked for again than its submission queue holds: every socket
// still gets its own bytes, once.
TEST_F(LoopReceiveTest, ManySocketsReceivingAtOnceEachGetTheirOwnBytes) {
    constexpr std::size_t kSockets = 700;
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    const std::size_t count = std::min<std::size_t>(kSockets, (files.rlim_cur - 64) / 2);

    std::vector<std::unique_ptr<ScopedSocket>> clients;
    std::vector<UniqueFd> peers;
    for (std::size_t i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<ScopedSocket>(OpenRegistered(kComponentEvents)));
        peers.push_back(ConnectToServer(clients.back()->Get()));
        Exchange(clients.back()->Get(), peers.back());
    }
    std::map<SOCKET, std::string> expected;
    for (std::size_t i = 0; i < count; ++i) {
        expected[clients[i]->Get()] = "m" + std::to_string(i) + ";";
        PeerSend(peers[i], expected[clients[i]->Get()]);
    }
    std::map<SOCKET, std::string> received;
    std::size_t complete = 0;
    while (complete < count) {
        const std::optional<SocketNote> note = NextNote();
        ASSERT_TRUE(note) << complete << " of " << count << " sockets got their bytes";
        ASSERT_EQ(note->event, FD_READ);
        std::string& bytes = received[note->socket];
        const std::size_t before = bytes.size();
        char buffer[64];
        const int got = recv(note->socket, buffer, sizeof buffer, 0);
        if (got > 0) {
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        if (before < expected[note->socket].size() && bytes.size() >= expected[note->socket].size()) {
            ++complete;
        }
    }
    EXPECT_TRUE(received == expected);
}

// A socket's first bytes are announced on the readiness set's word, and the
// loop's receive then takes over; the count that follows lets that receive
// finish first. Here it cannot: busy sockets' receives, submitted before it
// in the same call, take every one of the ring's buffers, and it ends
// without bytes, to be asked again. The count must still show the bytes
// that wait in the kernel: a program told of none after FD_READ never calls
// recv, and so never hears of them, nor of any that follow.
TEST_F(LoopReceiveTest, CountShowsBytesTheLoopCouldNotReceiveYet) {
    constexpr std::size_t kBusy = 16;  // as many as the ring has buffers
    std::vector<std::unique_ptr<ScopedSocket>> busy;
    std::vector<UniqueFd> busyPeers;
    for (std::size_t i = 0; i < kBusy; ++i) {
        busy.push_back(std::make_unique<ScopedSocket>(OpenRegistered(kComponentEvents)));
        busyPeers.push_back(ConnectToServer(busy.back()->Get()));
        Exchange(busy.back()->Get(), busyPeers.back());
    }
    ScopedSocket late(OpenRegistered(kComponentEvents));
    const UniqueFd latePeer = ConnectToServer(late.Get());

    // One pass of the loop: the busy sockets' receives complete and are asked
    // again, and then the late socket's readable edge posts FD_READ and asks
    // for its first receive, behind theirs.
    const std::string chunk(1000, 'b');
    for (const UniqueFd& peer : busyPeers) {
        PeerSend(peer, chunk);
    }
    PeerSend(latePeer, "late");
    ASSERT_TRUE(WaitUntilNoteQueued());
    // Bytes for each receive asked again, so that each takes a buffer.
    for (const UniqueFd& peer : busyPeers) {
        PeerSend(peer, chunk);
    }
    for (;;) {
        const std::optional<SocketNote> note = NextNote();
        ASSERT_TRUE(note.has_value()) << "no FD_READ for the late socket";
        if (note->socket == late.Get()) {
            ASSERT_EQ(note->event, FD_READ);
            break;
        }
    }
    std::uint32_t waiting = 0;
    ASSERT_EQ(ioctlsocket(late.Get(), FIONREAD_, &waiting), 0);
    EXPECT_EQ(waiting, 4u);
    EXPECT_EQ(Receive(late.Get(), 16), "late");
}

// The end of the stream, or a reset, that the loop's receive gets ends the
// connection: FD_CLOSE follows, and recv says so too.
TEST_F(LoopReceiveTest, TheEndTheLoopReceivesEndsTheConnection) {
    struct Case {
        bool reset;
        int error;
    };
    for (const Case& c : {Case{false, 0}, Case{true, WSAECONNRESET}}) {
        SCOPED_TRACE(c.reset ? "reset" : "end of stream");
        ScopedSocket client(OpenRegistered(kComponentEvents));
        UniqueFd peer = ConnectToServer(client.Get());
        Exchange(client.Get(), peer);
        if (c.reset) {
            PeerReset(peer);
        } else {
            peer.Reset();
        }
        ExpectNote(client.Get(), FD_CLOSE, c.error);
        char byte = 0;
        EXPECT_EQ(recv(client.Get(), &byte, 1, 0), c.reset ? SOCKET_ERROR : 0);
    }
}

// Registered anew for FD_CLOSE alone, the socket takes no more receives
// from the loop, and the end of the stream still has to reach it.
TEST_F(LoopReceiveTest, CloseIsReportedAfterFdReadIsNoLongerAskedFor) {
    ScopedSocket client(OpenRegistered(kComponentEvents));
    UniqueFd peer = ConnectToServer(client.Get());
    Exchange(client.Get(), peer);

    ASSERT_EQ(WSAAsyncSelect(client.Get(), window_, kSocketMessage, FD_CLOSE), 0);
    PeerSend(peer, "y");
    EXPECT_FALSE(NoteQueued());
    peer.Reset();
    ExpectNote(client.Get(), FD_CLOSE);
}

// With its own sending side shut down, a socket hears of the peer's end as a
// hang-up, which the loop reports whatever the socket watches, also while the
// loop receives for it. The peer's last bytes may then still wait in the
// ring's receive: FD_CLOSE must come after them. The peer sends twice, the
// second time at moments spread over the loop's passes, so that its bytes and
// its end sometimes arrive while the receive that follows the first is not
// yet under way.
TEST_F(LoopReceiveTest, BytesBeforeAHangUpComeBeforeTheClose) {
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        ScopedSocket client(OpenRegistered(kComponentEvents));
        UniqueFd peer = ConnectToServer(client.Get());
        Exchange(client.Get(), peer);
        ASSERT_EQ(shutdown(client.Get(), SD_SEND), 0);
        std::thread sender([&peer, round] {
            PeerSend(peer, "next ");
            std::this_thread::sleep_for(std::chrono::microseconds(round % 50 * 2));
            PeerSend(peer, "last");
            ::shutdown(peer.Get(), SHUT_WR);
        });
        std::string received;
        std::string notes;
        bool closed = false;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!closed && std::chrono::steady_clock::now() < deadline) {
            if (!NoteQueued()) {
                // Memcheck runs one thread at a time and hands over only at
                // a blocking call or a yield; the loop's looks into the ring
                // are neither, and would keep the sender from ever running.
                std::this_thread::yield();
                continue;
            }
            const std::optional<SocketNote> note = NextNote();
            ASSERT_TRUE(note.has_value());
            notes += std::to_string(note->event) + " ";
            if (note->event == FD_READ) {
                char bytes[16];
                const int count = recv(client.Get(), bytes, sizeof bytes, 0);
                if (count > 0) {
                    received.append(bytes, static_cast<std::size_t>(count));
                }
            } else if (note->event == FD_CLOSE) {
                closed = true;
            }
        }
        sender.join();
        ASSERT_TRUE(closed) << notes;
        ASSERT_EQ(received, "next last") << notes;
        // FD_CLOSE once.
        ASSERT_FALSE(NoteQueued()) << notes;
    }
}

// Chunks from one byte to more than the read-ahead holds, read in pieces
// smaller and larger than the counts, so that the socket moves between the
// loop's receives and reads straight from the kernel while bytes arrive.
TEST_F(LoopReceiveTest, BytesKeepTheirOrderWhateverReadsThem) {
    ScopedSocket client(OpenRegistered(kComponentEvents));
    const UniqueFd peer = ConnectToServer(client.Get());
    Exchange(client.Get(), peer);

    const std::vector<std::size_t> chunks{1, 7, 64, 1000, 16384, 40000, 3, 20000, 64, 5, 70000, 2, 64, 64};
    std::string sent;
    for (const std::size_t size : chunks) {
        for (std::size_t i = 0; i < size; ++i) {
            sent.push_back(static_cast<char>('a' + (sent.size() * 7 + sent.size() / 251) % 26));
        }
    }
    std::thread writer([&] {
        std::size_t offset = 0;
        for (const std::size_t size : chunks) {
            PeerSend(peer, sent.substr(offset, size));
            offset += size;
            std::this_thread::sleep_for(1ms);
        }
    });
    std::string received;
    int round = 0;
    while (received.size() < sent.size()) {
        const std::optional<SocketNote> note = NextNote();
        if (!note) {
            break;
        }
        ASSERT_EQ(note->event, FD_READ);
        std::uint32_t waiting = 0;
        ASSERT_EQ(ioctlsocket(client.Get(), FIONREAD_, &waiting), 0);
        // A notification queued before a recv that took everything finds
        // nothing; that is all it may find.
        if (waiting == 0) {
            continue;
        }
        // A third of the count, and every other time more than what is left
        // of it.
        const int first = static_cast<int>(waiting / 3 + 1);
        received += Receive(client.Get(), first);
        if (++round % 2 == 0 && static_cast<std::uint32_t>(first) < waiting) {
            received += Receive(client.Get(), static_cast<int>(waiting) * 2);
        }
    }
    writer.join();
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
}

// The loop keeps the watch of a socket closed elsewhere until it looks again;
// the peer must hear of the close at once all the same, while the owner stays
// out of its loop, and the loop must then neither report to the socket that
// is gone nor keep hold of the connection.
TEST_F(LoopReceiveTest, SocketClosedOnAnotherThreadIsForgottenByItsLoop) {
    struct Case {
        bool reset;
        const char* peerSees;
    };
    for (const Case& c : {Case{true, "reset"}, Case{false, "end of stream"}}) {
        SCOPED_TRACE(c.peerSees);
        const SOCKET client = OpenRegistered(kComponentEvents);
        const UniqueFd peer = ConnectToServer(client);
        Exchange(client, peer);
        if (c.reset) {
            SetLingerZero(client);
        }

        int result = SOCKET_ERROR;
        std::thread([&] { result = closesocket(client); }).join();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(PeerSees(peer, 50ms), c.peerSees);
        EXPECT_FALSE(NoteQueued());
        EXPECT_TRUE(LoopIdle());
    }
}

// A thread that ends leaves its socket behind with a receive pending in its
// ring; the ring goes with the thread, and the socket is closed elsewhere.
TEST_F(LoopReceiveTest, SocketOutlivesTheThreadWhoseLoopReceivedForIt) {
    SOCKET client = INVALID_SOCKET;
    UniqueFd peer;
    bool received = false;
    std::thread([&] {
        int reads = 0;
        bool connected = false;
        const HWND window = AllocateHWnd([&](TMessage& message) {
            const int event = WSAGetSelectEvent(message.LParam);
            connected = connected || event == FD_CONNECT;
            if (event == FD_READ) {
                char byte = 0;
                reads += recv(client, &byte, 1, 0) == 1 ? 1 : 0;
            }
        });
        client = socket(AF_INET_, SOCK_STREAM_, IPPROTO_TCP_);
        ASSERT_EQ(WSAAsyncSelect(client, window, kSocketMessage, kComponentEvents), 0);
        const sockaddr_in_ address = server_.Address();
        connect(client, &address, sizeof address);
        ASSERT_TRUE(testing::RunUntil([&] { return connected; }));
        peer = server_.Accept();
        PeerSend(peer, "x");
        received = testing::RunUntil([&] { return reads == 1; });
        MSG msg;
        PeekMessageA(msg, PM_NOREMOVE);  // the next receive goes to the ring
        DeallocateHWnd(window);
    }).join();
    ASSERT_TRUE(received);

    EXPECT_EQ(closesocket(client), 0);
    EXPECT_EQ(PeerSees(peer, 2s), "end of stream");
}

// Another event loop that waits on the loop descriptor sees the readiness
// set only: it first has the thread's sockets receive through readiness
// (their pending receives hand back), and then wakes for what arrives. On a
// thread of its own, since the choice holds for that thread's loop.
TEST_F(LoopReceiveTest, LoopWaitedOnFromOutsideSeesArrivals) {
    std::thread([&] {
        SOCKET client = INVALID_SOCKET;
        bool connected = false;
        std::string received;
        const HWND window = AllocateHWnd([&](TMessage& message) {
            const int event = WSAGetSelectEvent(message.LParam);
            connected = connected || event == FD_CONNECT;
            if (event == FD_READ) {
                char bytes[16];
                const int count = recv(client, bytes, sizeof bytes, 0);
                received.append(bytes, static_cast<std::size_t>(std::max(count, 0)));
            }
        });
        client = socket(AF_INET_, SOCK_STREAM_, IPPROTO_TCP_);
        ASSERT_EQ(WSAAsyncSelect(client, window, kSocketMessage, kComponentEvents), 0);
        const sockaddr_in_ address = server_.Address();
        connect(client, &address, sizeof address);
        ASSERT_TRUE(testing::RunUntil([&] { return connected; }));
        const UniqueFd peer = server_.Accept();
        PeerSend(peer, "x");
        ASSERT_TRUE(testing::RunUntil([&] { return received == "x"; }));
        MSG msg;
        PeekMessageA(msg, PM_NOREMOVE);  // the next receive goes to the ring

        ReceiveThroughReadinessOnly();
        testing::DrainMessages();
        pollfd loop{MessageLoopFd(), POLLIN, 0};
        EXPECT_EQ(::poll(&loop, 1, 0), 0);
        PeerSend(peer, "late");
        EXPECT_EQ(::poll(&loop, 1, 50), 1);
        EXPECT_TRUE(testing::RunUntil([&] { return received == "xlate"; }));
        EXPECT_EQ(closesocket(client), 0);
        DeallocateHWnd(window);
    }).join();
}

}  // namespace
}  // namespace kestrune
