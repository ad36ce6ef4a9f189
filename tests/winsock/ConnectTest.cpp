// SPDX-License-Identifier: MIT
// Connecting with notifications over loopback: the outcome of every attempt
// comes by FD_CONNECT, never from connect itself.

#include <gtest/gtest.h>

#include "tests/winsock/LoopbackFixture.h"

namespace kestrune {
namespace {

using ConnectTest = LoopbackTest;

TEST_F(ConnectTest, SuccessArrivesByNotificationAndSendWaitsForIt) {
    ScopedSocket client(OpenRegistered(FD_READ | FD_CONNECT | FD_CLOSE));
    const sockaddr_in_ address = server_.Address();

    ASSERT_EQ(connect(client.Get(), &address, sizeof address), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    // Until FD_CONNECT has been taken, the connection does not exist for the program.
    EXPECT_EQ(send(client.Get(), "x", 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);
    EXPECT_EQ(connect(client.Get(), &address, sizeof address), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEALREADY);

    const auto note = NextNote();
    ASSERT_TRUE(note);
    EXPECT_EQ(note->socket, client.Get());
    EXPECT_EQ(note->event, FD_CONNECT);
    EXPECT_EQ(note->error, 0);

    const UniqueFd peer = server_.Accept();
    EXPECT_EQ(send(client.Get(), "hello", 5, 0), 5);
    EXPECT_EQ(PeerReceive(peer, 5), "hello");
    EXPECT_FALSE(NoteQueued());
}

TEST_F(ConnectTest, RefusedAttemptReportsRefusalOnce) {
    ScopedSocket client(OpenRegistered(FD_READ | FD_CONNECT | FD_CLOSE));
    const sockaddr_in_ address = UnusedLoopbackAddress();

    ASSERT_EQ(connect(client.Get(), &address, sizeof address), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    const auto note = NextNote();
    ASSERT_TRUE(note);
    EXPECT_EQ(note->socket, client.Get());
    EXPECT_EQ(note->event, FD_CONNECT);
    EXPECT_EQ(note->error, WSAECONNREFUSED);
    // A failed attempt leaves nothing to watch: no repeat, no FD_CLOSE.
    EXPECT_TRUE(LoopIdle());
    EXPECT_EQ(send(client.Get(), "x", 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);
}

TEST_F(ConnectTest, EmptyMaskStillMakesTheSocketNonBlocking) {
    ScopedSocket client(OpenRegistered(0));
    const sockaddr_in_ address = server_.Address();

    ASSERT_EQ(connect(client.Get(), &address, sizeof address), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    const UniqueFd peer = server_.Accept();
    EXPECT_TRUE(LoopIdle());

    // Without notifications the connection is found when it is used.
    EXPECT_EQ(send(client.Get(), "ok", 2, 0), 2);
    EXPECT_EQ(PeerReceive(peer, 2), "ok");
    char byte = 0;
    EXPECT_EQ(recv(client.Get(), &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
}

}  // namespace
}  // namespace kestrune
