// SPDX-License-Identifier: MIT
// Starting and cleaning up the socket layer, and the life of socket handles.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <kestrune/winsock/Winsock.h>
#include "platform/winsock/PosixSocketApi.h"

namespace kestrune {
namespace {

// A call on a socket handle, reduced to "did it fail".
struct HandleCall {
    const char* name;
    // True when the call returned its error value. The error code is not looked at here but read
    // by the caller afterwards.
    std::function<bool(SOCKET)> fails;
};

// Builds one call for each function that takes a handle. The other arguments are well formed, so a
// failure comes from the handle or the state of the layer.
std::vector<HandleCall> CallsOnAHandle() {
    // Static because the returned lambdas still use these values after this function has ended.
    static const linger_ linger{1, 0};
    static const sockaddr_in_ address{AF_INET_, 0x5000, {0x0100007Fu}, {}};
    return {
        {"WSAAsyncSelect",
         [](SOCKET s) {
             return WSAAsyncSelect(s, 1, 0x0401, FD_READ) == SOCKET_ERROR;
         }},
        {"connect",
         [](SOCKET s) {
             return connect(s, &address, sizeof address) == SOCKET_ERROR;
         }},
        {"send",
         [](SOCKET s) {
             return send(s, "x", 1, 0) == SOCKET_ERROR;
         }},
        {"recv",
         [](SOCKET s) {
             char byte = 0;
             return recv(s, &byte, 1, 0) == SOCKET_ERROR;
         }},
        {"ioctlsocket",
         [](SOCKET s) {
             std::uint32_t count = 0;
             return ioctlsocket(s, FIONREAD_, &count) == SOCKET_ERROR;
         }},
        {"setsockopt",
         [](SOCKET s) {
             return setsockopt(s, SOL_SOCKET_, SO_LINGER_, &linger, 4) == SOCKET_ERROR;
         }},
        {"shutdown",
         [](SOCKET s) {
             return shutdown(s, SD_BOTH) == SOCKET_ERROR;
         }},
        {"closesocket",
         [](SOCKET s) {
             return closesocket(s) == SOCKET_ERROR;
         }},
    };
}

// Checks both the failure and its code. Clearing the last error before each call keeps an earlier
// code from counting as this one's.
void ExpectEveryCallFailsWith(SOCKET s, int error) {
    for (const HandleCall& call : CallsOnAHandle()) {
        WSASetLastError(0);
        EXPECT_TRUE(call.fails(s)) << call.name;
        EXPECT_EQ(WSAGetLastError(), error) << call.name;
    }
}

void ExpectLayerNotStarted() {
    // The handle 1 need not exist: an unstarted layer must be reported ahead of a bad handle.
    ExpectEveryCallFailsWith(1, WSANOTINITIALISED);
    WSASetLastError(0);
    EXPECT_EQ(socket(AF_INET_, SOCK_STREAM_, IPPROTO_TCP_), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    WSASetLastError(0);
    // A dotted address needs no name service, so the result does not depend on the network.
    EXPECT_EQ(gethostbyname("127.0.0.1"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    WSASetLastError(0);
    // A cleanup without a startup must fail and not take the count below zero, since a later
    // startup has to work normally.
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    // The pure helpers need no started layer.
    EXPECT_NE(inet_addr("10.0.0.1"), INADDR_NONE_);
    // On a little-endian host 0x1234 becomes 0x3412 and then 0x1234 again.
    EXPECT_EQ(ntohs(htons(0x1234)), 0x1234);
}

// The startup count goes 0, 1, 2, 1, 0, and the layer must work until the last step.
TEST(StartupTest, EveryCallFailsBeforeStartupAndAfterTheLastCleanup) {
    ExpectLayerNotStarted();

    WSAData data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    ASSERT_EQ(WSACleanup(), 0);
    // One startup is still counted.
    const SOCKET s = socket(AF_INET_, SOCK_STREAM_, IPPROTO_TCP_);
    // The socket is left open on purpose of the count: the last cleanup below has to cope with it.
    EXPECT_NE(s, INVALID_SOCKET);
    ASSERT_EQ(WSACleanup(), 0);

    ExpectLayerNotStarted();
}

TEST(StartupTest, VersionRequests) {
    struct Case {
        std::uint16_t requested;
        int result;
    };
    // The low byte is the major version and the high byte the minor one: 0x0202 asks for 2.2,
    // 0x0001 for 1.0 and 0x0100 for 0.1. Requests below 1.1 are refused.
    for (const Case& c : {Case{0x0101, 0}, Case{0x0202, 0}, Case{0x0001, WSAVERNOTSUPPORTED},
                          Case{0x0100, WSAVERNOTSUPPORTED}, Case{0x0000, WSAVERNOTSUPPORTED}}) {
        WSAData data;
        EXPECT_EQ(WSAStartup(c.requested, &data), c.result) << std::hex << c.requested;
        if (c.result == 0) {
            // A request for 2.2 is accepted too, but answered with 1.1, so a caller has to read
            // the version it was given.
            EXPECT_EQ(data.wVersion, 0x0101);
            EXPECT_EQ(data.wHighVersion, 0x0101);
            EXPECT_NE(std::string(data.szDescription), "");
            // Balances the accepted startup, so that the final cleanup finds a count of zero.
            EXPECT_EQ(WSACleanup(), 0);
        }
    }
    // A refused startup is not counted.
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
}

TEST(StartupTest, LastCleanupClosesTheSocketsStillOpen) {
    WSAData data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    const SOCKET s = socket(AF_INET_, SOCK_STREAM_, IPPROTO_TCP_);
    ASSERT_NE(s, INVALID_SOCKET);
    ASSERT_EQ(WSACleanup(), 0);
    EXPECT_EQ(PosixOpenSocketCount(), 0u);

    // The layer is started again so that the old handle is judged by itself; otherwise each call
    // would stop at WSANOTINITIALISED. The new start must not bring the handle back to life.
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    ExpectEveryCallFailsWith(s, WSAENOTSOCK);
    EXPECT_EQ(WSACleanup(), 0);
}

class StartedTest : public ::testing::Test {
protected:
    void SetUp() override {
        WSAData data;
        ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    }
    void TearDown() override {
        // Checked before the cleanup, which would close leftover sockets and hide a test that
        // forgot one.
        EXPECT_EQ(PosixOpenSocketCount(), 0u);
        EXPECT_EQ(WSACleanup(), 0);
    }
};

TEST_F(StartedTest, ClosedAndUnknownHandlesAreNotSockets) {
    const SOCKET s = socket(AF_INET_, SOCK_STREAM_, IPPROTO_TCP_);
    ASSERT_NE(s, INVALID_SOCKET);
    ASSERT_EQ(closesocket(s), 0);

    // The list includes closesocket, so this also covers closing a handle twice.
    ExpectEveryCallFailsWith(s, WSAENOTSOCK);
    ExpectEveryCallFailsWith(INVALID_SOCKET, WSAENOTSOCK);
    ExpectEveryCallFailsWith(0, WSAENOTSOCK);
}

TEST_F(StartedTest, HandlesAreNeverHandedOutTwice) {
    // POSIX gives the same descriptor back each time; the handles must differ.
    std::set<SOCKET> seen;
    // Closing in each round frees the descriptor for the next one, which is what would expose
    // handles taken straight from descriptors.
    for (int round = 0; round < 8; ++round) {
        const SOCKET s = socket(AF_INET_, SOCK_STREAM_, IPPROTO_TCP_);
        ASSERT_NE(s, INVALID_SOCKET);
        // The insertion reports false when the handle is already in the set.
        EXPECT_TRUE(seen.insert(s).second) << "handle " << s << " reused";
        ASSERT_EQ(closesocket(s), 0);
    }
}

TEST_F(StartedTest, OnlyIpv4StreamSocketsAreMade) {
    struct Case {
        int family;
        int type;
        int protocol;
        int error;
    };
    // The middle row has both type and protocol wrong for a TCP stream, and the type must be the
    // one reported.
    for (const Case& c :
         {Case{23, SOCK_STREAM_, IPPROTO_TCP_, WSAEAFNOSUPPORT}, Case{AF_INET_, 2, 17, WSAESOCKTNOSUPPORT},
          Case{AF_INET_, SOCK_STREAM_, 17, WSAEPROTONOSUPPORT}}) {
        WSASetLastError(0);
        EXPECT_EQ(socket(c.family, c.type, c.protocol), INVALID_SOCKET);
        EXPECT_EQ(WSAGetLastError(), c.error) << c.family << "/" << c.type << "/" << c.protocol;
    }
    // Protocol 0 leaves the choice to the layer and is accepted for a stream socket.
    const SOCKET s = socket(AF_INET_, SOCK_STREAM_, 0);
    EXPECT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(closesocket(s), 0);
}

TEST_F(StartedTest, LastErrorBelongsToTheThread) {
    WSASetLastError(WSAECONNRESET);
    // Starts at -1 so that a thread that never stored its value is not mistaken for one that saw
    // 0.
    int otherThreadSaw = -1;
    std::thread other([&otherThreadSaw] {
        otherThreadSaw = WSAGetLastError();
        WSASetLastError(WSAEINVAL);
    });
    // Joining first makes the other thread's result readable and ensures its WSAEINVAL was set
    // before this thread checks that its own code survived.
    other.join();
    EXPECT_EQ(otherThreadSaw, 0);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
}

}  // namespace
}  // namespace kestrune
