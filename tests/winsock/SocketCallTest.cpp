// SPDX-License-Identifier: MIT
// Argument checks of the socket calls and calls on a socket that was never
// connected; none of these needs a peer.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <kestrune/winsock/Winsock.h>
#include "platform/winsock/PosixSocketApi.h"

namespace kestrune {
namespace {

// Runs the socket calls on one fresh, unconnected TCP socket and compares each result and last
// error with the platform's codes. SetUp starts the layer and makes the socket; TearDown closes
// it, checks that no other is left open, and cleans up. The rejected calls are rows of a table
// worked through on that same socket, so a row must leave it unconnected and unbound for the rows
// after it. The remaining tests cover accepted options, Unix domain sockets and the blocking mode.
class SocketCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        WSAData data;
        ASSERT_EQ(WSAStartup(0x0101, &data), 0);
        socket_ = socket(AF_INET_, SOCK_STREAM_, IPPROTO_TCP_);
        ASSERT_NE(socket_, INVALID_SOCKET);
    }
    void TearDown() override {
        // A test must not close this socket itself, and must close any other it opens, or the
        // checks here fail.
        EXPECT_EQ(closesocket(socket_), 0);
        EXPECT_EQ(PosixOpenSocketCount(), 0u);
        EXPECT_EQ(WSACleanup(), 0);
    }

    SOCKET socket_ = INVALID_SOCKET;
};

// One row of the table: the call has to return SOCKET_ERROR and leave this error behind. The name
// only labels a failure.
struct FailingCall {
    const char* name;
    std::function<int(SOCKET)> call;
    int error;
};

TEST_F(SocketCallTest, RejectedCallsAnswerThePlatformCodes) {
    // Static, so that the lambdas can use these values without capturing them.
    static const linger_ linger{1, 0};
    static const int one = 1;
    // Port and address are in network byte order. On a little-endian host 0x5000 is stored as 00
    // 50, port 80, and 0x0100007F as 7F 00 00 01, which is 127.0.0.1.
    static const sockaddr_in_ loopback{AF_INET_, 0x5000, {0x0100007Fu}, {}};
    // Only the family differs from the address above, so the size is right and the refusal must
    // come from the family.
    static const sockaddr_in_ ipv6{23, 0x5000, {0x0100007Fu}, {}};
    // Each row spoils one argument or lacks one condition. For linger, sizes 0, 2 and 8 are all
    // refused, so a larger buffer is no more welcome than a short one.
    const std::vector<FailingCall> calls{
        {"linger of 0 bytes", [](SOCKET s) { return setsockopt(s, SOL_SOCKET_, SO_LINGER_, &linger, 0); }, WSAEFAULT},
        {"linger of 2 bytes", [](SOCKET s) { return setsockopt(s, SOL_SOCKET_, SO_LINGER_, &linger, 2); }, WSAEFAULT},
        {"linger of 8 bytes", [](SOCKET s) { return setsockopt(s, SOL_SOCKET_, SO_LINGER_, &linger, 8); }, WSAEFAULT},
        {"linger without value", [](SOCKET s) { return setsockopt(s, SOL_SOCKET_, SO_LINGER_, nullptr, 4); },
         WSAEFAULT},
        {"short int option", [](SOCKET s) { return setsockopt(s, SOL_SOCKET_, SO_KEEPALIVE_, &one, 2); }, WSAEFAULT},
        {"unknown option", [](SOCKET s) { return setsockopt(s, SOL_SOCKET_, 0x7777, &one, 4); }, WSAENOPROTOOPT},
        {"unknown level", [](SOCKET s) { return setsockopt(s, 0x4242, SO_LINGER_, &linger, 4); }, WSAEINVAL},
        {"unknown ioctl",
         [](SOCKET s) {
             // A valid argument leaves the unknown command as the sole reason to fail.
             std::uint32_t value = 0;
             return ioctlsocket(s, 0x12345, &value);
         },
         WSAEINVAL},
        {"ioctl without argument", [](SOCKET s) { return ioctlsocket(s, FIONREAD_, nullptr); }, WSAEFAULT},
        {"connect without address", [](SOCKET s) { return connect(s, static_cast<const sockaddr_in_*>(nullptr), 16); },
         WSAEFAULT},
        {"connect with short address", [](SOCKET s) { return connect(s, &loopback, 8); }, WSAEFAULT},
        {"connect to another family", [](SOCKET s) { return connect(s, &ipv6, sizeof ipv6); }, WSAEAFNOSUPPORT},
        {"bind without address", [](SOCKET s) { return bind(s, static_cast<const sockaddr_in_*>(nullptr), 16); },
         WSAEFAULT},
        {"bind to another family", [](SOCKET s) { return bind(s, &ipv6, sizeof ipv6); }, WSAEAFNOSUPPORT},
        {"bind to an address not this host's",
         [](SOCKET s) {
             // This address belongs to a range reserved for documentation, so no host should own
             // it. Port 0 rules out a clash with a port in use.
             const sockaddr_in_ elsewhere{AF_INET_, 0, {inet_addr("192.0.2.1")}, {}};
             return bind(s, &elsewhere, sizeof elsewhere);
         },
         WSAEADDRNOTAVAIL},
        {"send unconnected", [](SOCKET s) { return send(s, "x", 1, 0); }, WSAENOTCONN},
        {"recv unconnected",
         [](SOCKET s) {
             char byte = 0;
             return recv(s, &byte, 1, 0);
         },
         WSAENOTCONN},
        {"send negative length", [](SOCKET s) { return send(s, "x", -1, 0); }, WSAEINVAL},
        {"shutdown unconnected", [](SOCKET s) { return shutdown(s, SD_BOTH); }, WSAENOTCONN},
        {"shutdown bad direction", [](SOCKET s) { return shutdown(s, 7); }, WSAEINVAL},
        {"unknown event bit", [](SOCKET s) { return WSAAsyncSelect(s, 1, 0x0401, 0x4000); }, WSAEINVAL},
        {"tcp info unconnected",
         [](SOCKET s) {
             TcpConnectionInfo info;
             return SocketTcpInfo(s, &info);
         },
         WSAENOTCONN},
        {"tcp info without room", [](SOCKET s) { return SocketTcpInfo(s, nullptr); }, WSAEFAULT},
        {"tcp info of no socket",
         [](SOCKET s) {
             TcpConnectionInfo info;
             // The offset gives a handle that was not handed out in this test.
             return SocketTcpInfo(s + 1000, &info);
         },
         WSAENOTSOCK},
    };
    for (const FailingCall& c : calls) {
        // Cleared for each row, so a code left by the row before cannot pass for this one's.
        WSASetLastError(0);
        EXPECT_EQ(c.call(socket_), SOCKET_ERROR) << c.name;
        EXPECT_EQ(WSAGetLastError(), c.error) << c.name;
    }
}

TEST_F(SocketCallTest, AcceptedOptionsAndCounts) {
    const linger_ linger{1, 0};
    EXPECT_EQ(setsockopt(socket_, SOL_SOCKET_, SO_LINGER_, &linger, sizeof linger), 0);
    const int on = 1;
    EXPECT_EQ(setsockopt(socket_, IPPROTO_TCP_, TCP_NODELAY_, &on, sizeof on), 0);
    EXPECT_EQ(setsockopt(socket_, SOL_SOCKET_, SO_KEEPALIVE_, &on, sizeof on), 0);

    // Starting at 99 shows that the call really writes the 0.
    std::uint32_t waiting = 99;
    EXPECT_EQ(ioctlsocket(socket_, FIONREAD_, &waiting), 0);
    EXPECT_EQ(waiting, 0u);
    std::uint32_t nonBlocking = 1;
    EXPECT_EQ(ioctlsocket(socket_, FIONBIO_, &nonBlocking), 0);
}

TEST_F(SocketCallTest, AUnixDomainSocketTakesTcpsOptionsAsNothingAndConnectsToAPath) {
    // The protocol is 0 here, so the family alone causes the refusal. WSASocket accepts the family
    // but refuses TCP as its protocol, and works with 0.
    EXPECT_EQ(socket(AF_UNIX_, SOCK_STREAM_, 0), INVALID_SOCKET) << "the 1.1 call makes IPv4 sockets only";
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
    EXPECT_EQ(WSASocket(AF_UNIX_, SOCK_STREAM_, IPPROTO_TCP_), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEPROTONOSUPPORT);
    const SOCKET s = WSASocket(AF_UNIX_, SOCK_STREAM_, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    // TCP options have no meaning on a Unix domain socket, yet setting them must succeed, so a
    // caller can treat both kinds of socket alike.
    const int on = 1;
    EXPECT_EQ(setsockopt(s, IPPROTO_TCP_, TCP_NODELAY_, &on, sizeof on), 0);
    EXPECT_EQ(setsockopt(s, IPPROTO_TCP_, TCP_KEEPIDLE_, &on, sizeof on), 0);
    EXPECT_EQ(setsockopt(s, SOL_SOCKET_, SO_KEEPALIVE_, &on, sizeof on), 0);

    sockaddr_un_ path;
    path.sun_family = AF_UNIX_;
    // The length of 2 covers just the family field.
    EXPECT_EQ(connect(s, &path, 2), SOCKET_ERROR) << "no path at all";
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    // One byte more than the structure would reach past its end, so it is refused as a bad
    // address.
    EXPECT_EQ(connect(s, &path, static_cast<int>(sizeof path) + 1), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    const std::string missing = "/nonexistent/kestrune.sock";
    missing.copy(path.sun_path, sizeof path.sun_path - 1);
    // The length counts 2 bytes of family, 26 of path and 1 for the terminator, 29 in all.
    EXPECT_EQ(connect(s, &path, static_cast<int>(2 + missing.size() + 1)), SOCKET_ERROR);
    // POSIX reports ENOENT for a missing path; the caller must see a refused connection.
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    EXPECT_EQ(closesocket(s), 0);
}

TEST_F(SocketCallTest, BlockingModeIsRefusedWhileNotificationsAreRegistered) {
    ASSERT_EQ(WSAAsyncSelect(socket_, 1, 0x0401, FD_READ), 0);
    // Zero asks for blocking mode, which would clash with the notifications registered above.
    std::uint32_t blocking = 0;
    EXPECT_EQ(ioctlsocket(socket_, FIONBIO_, &blocking), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    // An event mask of 0 cancels the registration, after which the same request is accepted.
    ASSERT_EQ(WSAAsyncSelect(socket_, 1, 0x0401, 0), 0);
    EXPECT_EQ(ioctlsocket(socket_, FIONBIO_, &blocking), 0);
}

}  // namespace
}  // namespace kestrune
