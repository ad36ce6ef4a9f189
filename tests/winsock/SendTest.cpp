// SPDX-License-Identifier: MIT
// Sending over loopback: the platform's errors for a full buffer, a gone peer
// and a local shutdown, no SIGPIPE, and an abortive close through SO_LINGER.

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <string>
#include <vector>

#include "platform/winsock/PosixNetwork.h"
#include "tests/winsock/LoopbackFixture.h"

namespace kestrune {
namespace {

// Opens client sockets on a loopback connection and checks what send, shutdown and close report,
// at the caller's end and at the peer's. A test connects a socket, takes its queued notes in
// order, then brings about one condition and compares the last error with the platform code. The
// counter's signal handler cannot reach an object, so it adds to this shared atomic, which the
// counter zeroes and reads back.
std::atomic<int> brokenPipeSignals{0};

// Counts SIGPIPE instead of letting it end the test program, for the time of one test.
class SigpipeCounter {
public:
    // The count is zeroed before the handler goes in, and the old action is kept for the
    // destructor. Two counters alive at once would share and reset the same count.
    SigpipeCounter() {
        brokenPipeSignals = 0;
        struct sigaction counting {};
        counting.sa_handler = [](int) {
            ++brokenPipeSignals;
        };
        sigemptyset(&counting.sa_mask);
        ::sigaction(SIGPIPE, &counting, &previous_);
    }
    ~SigpipeCounter() { ::sigaction(SIGPIPE, &previous_, nullptr); }
    SigpipeCounter(const SigpipeCounter&) = delete;
    SigpipeCounter& operator=(const SigpipeCounter&) = delete;
    int Count() const { return brokenPipeSignals; }

private:
    struct sigaction previous_ {};
};

using SendTest = LoopbackTest;

TEST_F(SendTest, SendToAGonePeerFailsWithResetAndRaisesNoSignal) {
    // Declared first and so destroyed last: the handler is still installed while the sockets are
    // being closed.
    const SigpipeCounter sigpipe;
    ScopedSocket client(OpenRegistered(FD_READ | FD_CONNECT | FD_CLOSE));
    UniqueFd peer = ConnectToServer(client.Get());

    peer.Reset();
    const auto note = NextNote();
    ASSERT_TRUE(note);
    EXPECT_EQ(note->event, FD_CLOSE);

    // The first bytes may still leave before the peer's reset comes back.
    int result = 0;
    // The bound keeps a send that never fails from hanging the test; the loop then ends with
    // result 1 and the assertion below reports it.
    for (int attempt = 0; attempt < 100000 && result != SOCKET_ERROR; ++attempt) {
        result = send(client.Get(), "x", 1, 0);
    }
    ASSERT_EQ(result, SOCKET_ERROR);
    // POSIX may answer a send on a reset connection with EPIPE and SIGPIPE; the caller must get
    // the reset code and no signal.
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    EXPECT_EQ(sigpipe.Count(), 0);
}

TEST_F(SendTest, SendAfterLocalShutdownFailsWithShutdown) {
    const SigpipeCounter sigpipe;
    ScopedSocket client(OpenRegistered(FD_READ | FD_CONNECT | FD_CLOSE));
    const UniqueFd peer = ConnectToServer(client.Get());

    ASSERT_EQ(shutdown(client.Get(), SD_SEND), 0);
    EXPECT_EQ(send(client.Get(), "x", 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAESHUTDOWN);
    EXPECT_EQ(PeerReceive(peer, 1), "");  // the peer sees the end of the stream
    EXPECT_EQ(sigpipe.Count(), 0);
}

TEST_F(SendTest, FullSendBufferWouldBlockAndWriteFollowsWhenItDrains) {
    LoopbackServer smallServer(4096);
    ScopedSocket client(OpenRegistered(FD_CONNECT | FD_WRITE));
    const int smallBuffer = 4096;
    // A small send buffer lets the loop below fill the connection well within its 1000 attempts.
    ASSERT_EQ(setsockopt(client.Get(), SOL_SOCKET_, SO_SNDBUF_, &smallBuffer, sizeof smallBuffer), 0);

    const sockaddr_in_ address = smallServer.Address();
    ASSERT_EQ(connect(client.Get(), &address, sizeof address), SOCKET_ERROR);
    const auto connected = NextNote();
    ASSERT_TRUE(connected);
    EXPECT_EQ(connected->event, FD_CONNECT);
    const UniqueFd peer = smallServer.Accept();
    // This first FD_WRITE has to be taken here, or the later checks for a silent queue and a fresh
    // note would meet it instead.
    const auto writable = NextNote();
    ASSERT_TRUE(writable);
    EXPECT_EQ(writable->event, FD_WRITE);

    const std::vector<char> chunk(64 * 1024, 'z');
    std::size_t sent = 0;
    int result = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        result = send(client.Get(), chunk.data(), static_cast<int>(chunk.size()), 0);
        if (result == SOCKET_ERROR) {
            break;
        }
        // A send may take only part of the 65536 bytes, so the accepted count is added up, not the
        // chunk size.
        sent += static_cast<std::size_t>(result);
    }
    ASSERT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    EXPECT_GT(sent, 0u);
    // No FD_WRITE may be queued while the buffer is full; it comes only after the peer has read.
    EXPECT_FALSE(NoteQueued());

    EXPECT_EQ(PeerReceive(peer, sent).size(), sent);
    const auto drained = NextNote();
    ASSERT_TRUE(drained);
    EXPECT_EQ(drained->event, FD_WRITE);
    EXPECT_EQ(drained->error, 0);
}

TEST_F(SendTest, LingerOfZeroMakesCloseAReset) {
    ScopedSocket client(OpenRegistered(FD_READ | FD_CONNECT | FD_CLOSE));
    const UniqueFd peer = ConnectToServer(client.Get());

    // Linger switched on with a timeout of 0 seconds makes close drop the connection instead of
    // ending it in order.
    const linger_ abortive{1, 0};
    ASSERT_EQ(setsockopt(client.Get(), SOL_SOCKET_, SO_LINGER_, &abortive, sizeof abortive), 0);
    ASSERT_EQ(client.Close(), 0);

    char byte = 0;
    pollfd entry{};
    entry.fd = peer.Get();
    entry.events = POLLIN;
    // The reset may take a moment to arrive. A result of 1 means the peer's descriptor became
    // ready; 0 would be a timeout.
    ASSERT_EQ(::poll(&entry, 1, static_cast<int>(kDeadline.count())), 1);
    // An orderly close would return 0 here, so -1 tells the reset apart.
    EXPECT_EQ(::recv(peer.Get(), &byte, 1, 0), -1);
    EXPECT_EQ(errno, ECONNRESET);
}

}  // namespace
}  // namespace kestrune
