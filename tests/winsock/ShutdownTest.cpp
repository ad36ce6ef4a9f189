// SPDX-License-Identifier: MIT
// Shutting down both directions of an open connection: what the program sees
// at once, and what the peer sees of each way of closing after it.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <kestrune/messages/WinUser.h>
#include "tests/winsock/LoopbackFixture.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;

class ShutdownTest : public LoopbackTest {};

// The usual closing sequence ends in a reset, and the peer sees only that:
// no end of stream comes ahead of it.
TEST_F(ShutdownTest, ShutdownThenLingerZeroCloseIsOnlyAReset) {
    ScopedSocket client(OpenRegistered(kComponentEvents));
    const UniqueFd peer = ConnectToServer(client.Get());

    ASSERT_EQ(shutdown(client.Get(), SD_BOTH), 0);
    SetLingerZero(client.Get());
    ASSERT_EQ(client.Close(), 0);
    EXPECT_EQ(PeerSees(peer, 2s), "reset");
}

// A shutdown that is not followed by a close is done at once for the program
// and reaches the peer as soon as the loop looks at the kernel.
TEST_F(ShutdownTest, ShutdownAloneReachesThePeerWhenTheLoopLooks) {
    ScopedSocket client(OpenRegistered(kComponentEvents));
    const UniqueFd peer = ConnectToServer(client.Get());

    ASSERT_EQ(shutdown(client.Get(), SD_BOTH), 0);
    char byte = 'x';
    EXPECT_EQ(send(client.Get(), &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAESHUTDOWN);
    EXPECT_EQ(recv(client.Get(), &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAESHUTDOWN);
    EXPECT_EQ(shutdown(client.Get(), SD_BOTH), 0);

    MSG msg;
    PeekMessageA(msg, PM_NOREMOVE);
    EXPECT_EQ(PeerSees(peer, 2s), "end of stream");
    EXPECT_EQ(client.Close(), 0);
}

// Closed without a reset, before the loop has looked: the stream still ends
// in order.
TEST_F(ShutdownTest, ShutdownThenOrderlyCloseEndsTheStream) {
    ScopedSocket client(OpenRegistered(kComponentEvents));
    const UniqueFd peer = ConnectToServer(client.Get());

    ASSERT_EQ(shutdown(client.Get(), SD_BOTH), 0);
    ASSERT_EQ(client.Close(), 0);
    EXPECT_EQ(PeerSees(peer, 2s), "end of stream");
    MSG msg;
    PeekMessageA(msg, PM_NOREMOVE);  // the deferred call finds its socket gone
}

// Another thread's loop does not hold the socket's watch, so nothing would
// hand its shutdown to the kernel later: it goes at once.
TEST_F(ShutdownTest, ShutdownFromAnotherThreadReachesThePeerAtOnce) {
    ScopedSocket client(OpenRegistered(kComponentEvents));
    const UniqueFd peer = ConnectToServer(client.Get());

    int result = SOCKET_ERROR;
    std::thread([&] {
        MSG msg;
        PeekMessageA(msg, PM_NOREMOVE);  // this thread's own loop
        result = shutdown(client.Get(), SD_BOTH);
    }).join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(PeerSees(peer, 2s), "end of stream");
    EXPECT_EQ(shutdown(client.Get(), SD_BOTH), 0);
    EXPECT_EQ(client.Close(), 0);
}

// The deferred shutdown is due in the loop of the socket's thread; closed on
// another thread first, the socket ends the stream itself, and the loop must
// not come back to it.
TEST_F(ShutdownTest, SocketClosedOnAnotherThreadBeforeItsDeferredShutdown) {
    const SOCKET client = OpenRegistered(kComponentEvents);
    const UniqueFd peer = ConnectToServer(client);
    ASSERT_EQ(shutdown(client, SD_BOTH), 0);

    int result = SOCKET_ERROR;
    std::thread([&] { result = closesocket(client); }).join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(PeerSees(peer, 2s), "end of stream");
    EXPECT_FALSE(NoteQueued());
    EXPECT_TRUE(LoopIdle());
}

}  // namespace
}  // namespace kestrune
