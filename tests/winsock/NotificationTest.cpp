// SPDX-License-Identifier: MIT
// Read and close notifications over loopback: FD_READ re-enabling by recv,
// FD_CLOSE only after the last received byte, resets, and what a cancelled
// registration or a closed socket leaves behind.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/winsock/LoopbackFixture.h"

namespace kestrune {
namespace {

using NotificationTest = LoopbackTest;

TEST_F(NotificationTest, ReadIsReenabledOnlyByRecv) {
    ScopedSocket client(OpenRegistered(kComponentEvents));
    const UniqueFd peer = ConnectToServer(client.Get());

    PeerSend(peer, "abcde");
    ExpectNote(client.Get(), FD_READ);
    std::uint32_t waiting = 0;
    ASSERT_EQ(ioctlsocket(client.Get(), FIONREAD_, &waiting), 0);
    EXPECT_EQ(waiting, 5u);
    // Counting the bytes does not re-enable; the unread bytes post nothing new.
    EXPECT_FALSE(NoteQueued());

    // Reading part of them brings a new FD_READ at once.
    EXPECT_EQ(Receive(client.Get(), 2), "ab");
    ExpectNotePostedAtOnce(client.Get(), FD_READ);
    // Reading the last byte brings none...
    EXPECT_EQ(Receive(client.Get(), 3), "cde");
    EXPECT_FALSE(NoteQueued());

    // ...until new data arrives.
    PeerSend(peer, "f");
    ExpectNote(client.Get(), FD_READ);
    EXPECT_EQ(Receive(client.Get(), 10), "f");
    EXPECT_FALSE(NoteQueued());
}

TEST_F(NotificationTest, FailingRecvAlsoReenablesRead) {
    ScopedSocket client(OpenRegistered(kComponentEvents));
    const UniqueFd peer = ConnectToServer(client.Get());

    PeerSend(peer, "a");
    ExpectNote(client.Get(), FD_READ);
    EXPECT_EQ(recv(client.Get(), nullptr, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    ExpectNote(client.Get(), FD_READ);
    EXPECT_EQ(Receive(client.Get(), 1), "a");
}

TEST_F(NotificationTest, OrderlyCloseComesAfterTheLastByteIsRead) {
    ScopedSocket client(OpenRegistered(kComponentEvents));
    UniqueFd peer = ConnectToServer(client.Get());

    PeerSend(peer, "hello");
    peer.Reset();

    std::string received;
    std::vector<int> events;
    for (int step = 0; step < 10; ++step) {
        const auto note = NextNote();
        ASSERT_TRUE(note);
        events.push_back(note->event);
        if (note->event == FD_CLOSE) {
            EXPECT_EQ(note->error, 0);
            break;
        }
        ASSERT_EQ(note->event, FD_READ);
        received += Receive(client.Get(), 2);
    }
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), FD_READ);
    EXPECT_EQ(events.back(), FD_CLOSE);
    // Nothing lost: FD_CLOSE came only once every byte had been read.
    EXPECT_EQ(received, "hello");
    std::uint32_t waiting = 1;
    EXPECT_EQ(ioctlsocket(client.Get(), FIONREAD_, &waiting), 0);
    EXPECT_EQ(waiting, 0u);
    char byte = 0;
    EXPECT_EQ(recv(client.Get(), &byte, 1, 0), 0);
    // FD_CLOSE is posted once, and the ended stream does not keep the loop busy.
    EXPECT_TRUE(LoopIdle());
}

TEST_F(NotificationTest, OrderlyCloseWithNothingUnreadIsReportedAtOnce) {
    ScopedSocket client(OpenRegistered(kComponentEvents));
    UniqueFd peer = ConnectToServer(client.Get());

    peer.Reset();
    ExpectNote(client.Get(), FD_CLOSE, 0);
    EXPECT_TRUE(LoopIdle());
}

TEST_F(NotificationTest, ResetByPeerReportsConnectionReset) {
    ScopedSocket client(OpenRegistered(kComponentEvents));
    UniqueFd peer = ConnectToServer(client.Get());

    PeerReset(peer);
    ExpectNote(client.Get(), FD_CLOSE, WSAECONNRESET);
    EXPECT_TRUE(LoopIdle());

    char byte = 0;
    EXPECT_EQ(recv(client.Get(), &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    EXPECT_EQ(send(client.Get(), "x", 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    EXPECT_TRUE(LoopIdle());
}

TEST_F(NotificationTest, EmptyMaskStopsNewNotificationsButKeepsQueuedOnes) {
    ScopedSocket client(OpenRegistered(kComponentEvents));
    UniqueFd peer = ConnectToServer(client.Get());

    PeerSend(peer, "a");
    ASSERT_TRUE(WaitUntilNoteQueued());
    ASSERT_EQ(WSAAsyncSelect(client.Get(), window_, kSocketMessage, 0), 0);

    PeerSend(peer, "b");
    peer.Reset();
    ASSERT_TRUE(WaitForWaitingBytes(client.Get(), 2));

    ExpectNote(client.Get(), FD_READ);
    EXPECT_EQ(Receive(client.Get(), 10), "ab");
    // Neither a new FD_READ for "b" nor FD_CLOSE for the ended stream.
    EXPECT_FALSE(NoteQueued());
}

TEST_F(NotificationTest, QueuedReadForAClosedSocketFindsNoSocket) {
    ScopedSocket client(OpenRegistered(kComponentEvents));
    const UniqueFd peer = ConnectToServer(client.Get());
    const SOCKET closed = client.Get();

    PeerSend(peer, "a");
    ASSERT_TRUE(WaitUntilNoteQueued());
    ASSERT_EQ(client.Close(), 0);

    ExpectNote(closed, FD_READ);
    std::uint32_t waiting = 0;
    EXPECT_EQ(ioctlsocket(closed, FIONREAD_, &waiting), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    char byte = 0;
    EXPECT_EQ(recv(closed, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_FALSE(NoteQueued());
}

}  // namespace
}  // namespace kestrune
