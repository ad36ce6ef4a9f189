// SPDX-License-Identifier: MIT
// The socket layer's free functions on loopback, its look-ups of numeric
// addresses (no name server is asked), its seam and its error texts.

#include <gtest/gtest.h>

#include <netinet/in.h>

#include <cstring>
#include <string>
#include <vector>

#include <kestrune/messages/WinUser.h>
#include <kestrune/net/SocketErrorText.h>
#include <kestrune/testing/FakeSocketApi.h>
#include <kestrune/winsock/HostAddresses.h>
#include <kestrune/winsock/SocketApi.h>
#include <kestrune/winsock/Winsock.h>

#include "Loop.h"

namespace {

namespace ks = kestrune;

// Checked by the compiler, so a wrong packing stops the build. WinSock puts the event in the low
// word and the error in the high one: FD_CLOSE, 0x20, with 10054, 0x2746, gives 0x27460020. The
// two lines check that each half comes back unmixed with the other.
static_assert(ks::WSAGetSelectEvent(ks::WSAMakeSelectReply(ks::FD_CLOSE, ks::WSAECONNRESET)) == ks::FD_CLOSE);
static_assert(ks::WSAGetSelectError(ks::WSAMakeSelectReply(ks::FD_CLOSE, ks::WSAECONNRESET)) == ks::WSAECONNRESET);

TEST(Winsock, StartsConvertsAndKeepsTheLastError) {
    ks::WSAData data;
    ASSERT_EQ(ks::WSAStartup(0x0101, &data), 0);
    EXPECT_EQ(data.wVersion, 0x0101);
    ks::WSASetLastError(ks::WSAEINVAL);
    EXPECT_EQ(ks::WSAGetLastError(), ks::WSAEINVAL);
    // The result is in network byte order, so the system's constant has to go through htonl before
    // they are compared.
    EXPECT_EQ(ks::inet_addr("127.0.0.1"), htonl(INADDR_LOOPBACK));
    EXPECT_EQ(ks::inet_addr("no address"), ks::INADDR_NONE_);
    std::uint8_t bytes[16];
    EXPECT_EQ(ks::inet_pton(ks::AF_INET6_, "::1", bytes), 1);
    EXPECT_EQ(bytes[15], 1);
    // Three results are told apart: 1 for a converted address, 0 for text that is no address of
    // the family, and -1 for a family it does not know. The last error is checked only for -1.
    EXPECT_EQ(ks::inet_pton(ks::AF_INET_, "300.1.1.1", bytes), 0);
    EXPECT_EQ(ks::inet_pton(99, "1.2.3.4", bytes), -1);
    EXPECT_EQ(ks::WSAGetLastError(), ks::WSAEAFNOSUPPORT);
    EXPECT_EQ(ks::ntohs(ks::htons(0x1234)), 0x1234);
    // The round trip above would also succeed if neither function swapped anything, so the result
    // is compared with the system's htons too.
    EXPECT_EQ(ks::htons(0x1234), htons(0x1234));
    const ks::hostent_* entry = ks::gethostbyname("127.0.0.1");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->h_length, 4);
    // Compared as four raw bytes, since the address has zeros in it at which a string comparison
    // would stop.
    EXPECT_EQ(std::memcmp(entry->h_addr_list[0], "\x7f\0\0\x01", 4), 0);
    EXPECT_EQ(ks::WSACleanup(), 0);
}

// A real connection within this machine: the listener plays the server, and the window receives
// the notifications. Sending, receiving and closing follow in the order of a connection's life,
// each step using the state of the one before.
TEST(Winsock, ASocketConnectsSendsReceivesAndShutsDownOnLoopback) {
    ks::WSAData data;
    ASSERT_EQ(ks::WSAStartup(0x0101, &data), 0);
    consumer::Listener listener;
    std::vector<long> events;
    const ks::HWND window = ks::AllocateHWnd([&](ks::TMessage& message) {
        // The window can get other messages too; only the one registered with WSAAsyncSelect below
        // carries a socket event.
        if (message.Msg == ks::WM_USER) {
            events.push_back(ks::WSAGetSelectEvent(message.LParam));
        }
    });
    const ks::SOCKET s = ks::socket(ks::AF_INET_, ks::SOCK_STREAM_, ks::IPPROTO_TCP_);
    ASSERT_NE(s, ks::INVALID_SOCKET);
    const int on = 1;
    EXPECT_EQ(ks::setsockopt(s, ks::IPPROTO_TCP_, ks::TCP_NODELAY_, &on, sizeof on), 0);
    // Registered before connect, so that FD_CONNECT is not missed. As in WinSock, this also makes
    // the socket non-blocking.
    ASSERT_EQ(ks::WSAAsyncSelect(s, window, ks::WM_USER, ks::FD_CONNECT | ks::FD_READ | ks::FD_CLOSE), 0);
    ks::sockaddr_in_ address;
    address.sin_family = ks::AF_INET_;
    address.sin_port = ks::htons(listener.Port());
    address.sin_addr.s_addr = ks::inet_addr("127.0.0.1");
    // Loopback may connect at once or later; a non-blocking connect that is still under way
    // reports WSAEWOULDBLOCK, which is no failure.
    if (ks::connect(s, &address, sizeof address) != 0) {
        EXPECT_EQ(ks::WSAGetLastError(), ks::WSAEWOULDBLOCK);
    }
    consumer::Descriptor peer;
    // Both ends are waited for in one loop: the listener is asked until it has a connection, and
    // the messages are pumped until the first event has come.
    ASSERT_TRUE(consumer::PumpUntil([&] {
        if (peer.Get() < 0) {
            peer = listener.TryAccept();
        }
        return peer.Get() >= 0 && !events.empty();
    }));
    EXPECT_EQ(events.front(), ks::FD_CONNECT);

    EXPECT_EQ(ks::send(s, "ping", 4, 0), 4);
    std::string received;
    // TCP keeps no message boundaries, so "ping" may come in pieces; they are added up until the
    // whole is there.
    ASSERT_TRUE(consumer::PumpUntil([&] { return (received += consumer::ReceiveWaiting(peer.Get())) == "ping"; }));
    consumer::SendAll(peer.Get(), "pong!");
    std::uint32_t waiting = 0;
    // Waits until all five bytes are there, so that the single recv below must return 5 and not a
    // part of them.
    ASSERT_TRUE(consumer::PumpUntil([&] { return ks::ioctlsocket(s, ks::FIONREAD_, &waiting) == 0 && waiting == 5; }));
    // Eight zeros, of which five are overwritten, so the text is terminated for the string
    // comparison.
    char buffer[8] = {};
    EXPECT_EQ(ks::recv(s, buffer, sizeof buffer, 0), 5);
    EXPECT_STREQ(buffer, "pong!");
    ks::TcpConnectionInfo info;
    ASSERT_EQ(ks::SocketTcpInfo(s, &info), 0);
    EXPECT_GT(info.congestionWindow, 0u);

    EXPECT_EQ(ks::shutdown(s, ks::SD_SEND), 0);
    ASSERT_TRUE(consumer::PumpUntil([&] {
        char byte;
        // Gives -1 while nothing has arrived, which keeps the loop going, and 0 only once the peer
        // sees that no more will be sent.
        return ::recv(peer.Get(), &byte, 1, MSG_DONTWAIT) == 0;  // the end of the stream
    }));
    EXPECT_EQ(ks::send(s, "x", 1, 0), ks::SOCKET_ERROR);
    EXPECT_EQ(ks::WSAGetLastError(), ks::WSAESHUTDOWN);
    EXPECT_EQ(ks::closesocket(s), 0);
    // The handle is no longer a socket after the first close. No socket is opened in between, so
    // its number has not been given out again.
    EXPECT_EQ(ks::closesocket(s), ks::SOCKET_ERROR);
    EXPECT_EQ(ks::WSAGetLastError(), ks::WSAENOTSOCK);
    EXPECT_EQ(ks::SocketTcpInfo(s, &info), ks::SOCKET_ERROR);
    ks::DeallocateHWnd(window);
    ks::WSACleanup();
}

TEST(Winsock, AnIPv6SocketConnectsTooWhereLoopbackHasIPv6) {
    ks::WSAData data;
    ASSERT_EQ(ks::WSAStartup(0x0101, &data), 0);
    // No WSAAsyncSelect follows, so this socket stays blocking and connect returns with the final
    // result.
    const ks::SOCKET s = ks::WSASocket(ks::AF_INET6_, ks::SOCK_STREAM_, 0);
    ASSERT_NE(s, ks::INVALID_SOCKET);
    ks::sockaddr_in6_ address;
    address.sin6_family = ks::AF_INET6_;
    address.sin6_port = ks::htons(1);  // nobody listens there
    ks::inet_pton(ks::AF_INET6_, "::1", address.sin6_addr.bytes);
    const int result = ks::connect(s, &address, sizeof address);
    // Blocking: refused at once, or no IPv6 on this machine's loopback.
    EXPECT_EQ(result, ks::SOCKET_ERROR);
    // Read before closesocket, as a later call may change the last error.
    const int error = ks::WSAGetLastError();
    EXPECT_TRUE(error == ks::WSAECONNREFUSED || error == ks::WSAEADDRNOTAVAIL || error == ks::WSAENETUNREACH) << error;
    ks::closesocket(s);
    ks::WSACleanup();
}

TEST(Winsock, SocketsAreBoundAndUnixDomainOnesConnectToPaths) {
    ks::WSAData data;
    ASSERT_EQ(ks::WSAStartup(0x0101, &data), 0);
    const ks::SOCKET version4 = ks::socket(ks::AF_INET_, ks::SOCK_STREAM_, 0);
    ks::sockaddr_in_ local4;
    local4.sin_family = ks::AF_INET_;
    local4.sin_addr.s_addr = ks::inet_addr("127.0.0.2");
    EXPECT_EQ(ks::bind(version4, &local4, sizeof local4), 0) << ks::WSAGetLastError();
    ks::closesocket(version4);

    const ks::SOCKET version6 = ks::WSASocket(ks::AF_INET6_, ks::SOCK_STREAM_, 0);
    ks::sockaddr_in6_ local6;
    local6.sin6_family = ks::AF_INET6_;
    // An address from the range reserved for documentation, so no machine should have it and bind
    // must fail.
    ks::inet_pton(ks::AF_INET6_, "2001:db8::1", local6.sin6_addr.bytes);  // not this machine's
    EXPECT_EQ(ks::bind(version6, &local6, sizeof local6), ks::SOCKET_ERROR);
    EXPECT_EQ(ks::WSAGetLastError(), ks::WSAEADDRNOTAVAIL);
    ks::closesocket(version6);

    const ks::SOCKET local = ks::WSASocket(ks::AF_UNIX_, ks::SOCK_STREAM_, 0);
    ASSERT_NE(local, ks::INVALID_SOCKET);
    ks::sockaddr_un_ path;
    path.sun_family = ks::AF_UNIX_;
    // Nothing exists at this path. The layer reports that as a refused connection, so callers need
    // no special code for a missing socket file.
    std::strcpy(path.sun_path, "/nonexistent/kestrune.sock");
    EXPECT_EQ(ks::connect(local, &path, sizeof path), ks::SOCKET_ERROR);
    EXPECT_EQ(ks::WSAGetLastError(), ks::WSAECONNREFUSED);
    ks::closesocket(local);
    ks::WSACleanup();
}

TEST(HostAddresses, NumericAddressesAreReadWrittenAndLookedUp) {
    ks::HostAddress address;
    // The brackets, used around IPv6 addresses where a port may follow, are accepted but do not
    // come back in the text. A host name is refused further down, as only a look-up can resolve
    // it.
    ASSERT_TRUE(ks::ParseHostAddress("[::1]", address));
    EXPECT_EQ(address.family, ks::AF_INET6_);
    EXPECT_EQ(ks::HostAddressText(address), "::1");
    EXPECT_FALSE(ks::ParseHostAddress("db.example.test", address));

    ks::HostAddressReply reply;
    ks::GetAddrInfo("127.0.0.1", ks::AF_UNSPEC_, reply);
    EXPECT_EQ(reply.error, 0);
    ASSERT_EQ(reply.addresses.size(), 1u);
    EXPECT_EQ(ks::HostAddressText(reply.addresses[0]), "127.0.0.1");

    sockaddr_in system{};
    system.sin_family = AF_INET;
    system.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<ks::HostAddress> list;
    ks::AppendHostAddress(reinterpret_cast<const sockaddr*>(&system), list);
    // The same address a second time is dropped: the list must equal the reply above, which has
    // exactly one entry.
    ks::AppendHostAddress(reinterpret_cast<const sockaddr*>(&system), list);
    EXPECT_EQ(list, reply.addresses);
}

TEST(HostAddresses, AnAsynchronousLookUpIsPostedAndTakenOnce) {
    ks::LookupRequest answered = 0;
    const ks::HWND window = ks::AllocateHWnd([&](ks::TMessage& message) {
        if (message.Msg == ks::WM_USER + 5) {
            // The request's number comes back in WParam, so several look-ups could share one
            // message. Here it is only noted; the pump loop compares it.
            answered = message.WParam;
        }
    });
    const ks::LookupRequest request = ks::WSAAsyncGetAddrInfo(window, ks::WM_USER + 5, "::1", ks::AF_UNSPEC_);
    ASSERT_NE(request, 0u);
    ASSERT_TRUE(consumer::PumpUntil([&] { return answered == request; }));
    ks::HostAddressReply reply;
    ASSERT_TRUE(ks::WSATakeAddrInfo(request, reply));
    ASSERT_EQ(reply.addresses.size(), 1u);
    EXPECT_EQ(ks::HostAddressText(reply.addresses[0]), "::1");
    // The reply was handed over by the first call, so the same number no longer gives one.
    EXPECT_FALSE(ks::WSATakeAddrInfo(request, reply));
    // A number that was not handed out here, to show that cancelling an unknown request is an
    // error.
    EXPECT_EQ(ks::WSACancelAsyncRequest(request + 1000), ks::SOCKET_ERROR);
    EXPECT_EQ(ks::WSAGetLastError(), ks::WSAEINVAL);
    const ks::LookupRequest cancelled = ks::WSAAsyncGetAddrInfo(window, ks::WM_USER + 5, "127.0.0.1", ks::AF_INET_);
    // No messages are pumped between the start and this call, so the reply has not been taken and
    // the request can still be cancelled.
    EXPECT_EQ(ks::WSACancelAsyncRequest(cancelled), 0);
    ks::DeallocateHWnd(window);
}

// A layer with the 1.1 calls only: the later ones are the base's.
class OldLayer : public ks::SocketApi {
public:
    int WSAStartup(std::uint16_t, ks::WSAData*) override { return 0; }
    int WSACleanup() override { return 0; }
    // These two need real storage: when the base refuses one of its own calls, the error it sets
    // is read back through here, as the test below does after WSASocket.
    int WSAGetLastError() override { return error_; }
    void WSASetLastError(int error) override { error_ = error; }
    int WSAAsyncSelect(ks::SOCKET, ks::HWND, ks::UINT, long) override { return 0; }
    ks::hostent_* gethostbyname(const char*) override { return nullptr; }
    std::uint32_t inet_addr(const char*) override { return ks::INADDR_NONE_; }
    // This and the calls below fail without setting an error. An error seen in the test therefore
    // comes from the base, not from this layer.
    ks::SOCKET socket(int, int, int) override { return ks::INVALID_SOCKET; }
    int connect(ks::SOCKET, const ks::sockaddr_in_*, int) override { return ks::SOCKET_ERROR; }
    int send(ks::SOCKET, const void*, int, int) override { return ks::SOCKET_ERROR; }
    int recv(ks::SOCKET, void*, int, int) override { return ks::SOCKET_ERROR; }
    int ioctlsocket(ks::SOCKET, long, std::uint32_t*) override { return ks::SOCKET_ERROR; }
    int setsockopt(ks::SOCKET, int, int, const void*, int) override { return ks::SOCKET_ERROR; }
    int shutdown(ks::SOCKET, int) override { return ks::SOCKET_ERROR; }
    int closesocket(ks::SOCKET) override { return ks::SOCKET_ERROR; }

private:
    int error_ = 0;
};

TEST(SocketApi, AReplacementLayerIsCurrentWhileInstalled) {
    EXPECT_EQ(&ks::CurrentSocketApi(), &ks::PosixSocketApi());
    // Declared outside the block, so it still exists when the installation ends and the former
    // layer is put back.
    OldLayer old;
    {
        const ks::ScopedSocketApi installed(old);
        EXPECT_EQ(&ks::CurrentSocketApi(), &old);
        EXPECT_EQ(ks::WSASocket(ks::AF_INET6_, ks::SOCK_STREAM_, 0), ks::INVALID_SOCKET);
        EXPECT_EQ(ks::WSAGetLastError(), ks::WSAEAFNOSUPPORT);
        ks::sockaddr_in6_ address;
        // An IPv6 address does not fit the connect that OldLayer has, which takes a sockaddr_in_,
        // so it must be refused.
        EXPECT_EQ(ks::connect(1, &address, sizeof address), ks::SOCKET_ERROR);
        ks::HostAddressReply reply;
        ks::GetAddrInfo("::1", ks::AF_UNSPEC_, reply);
        // A look-up reports its failure in the reply and not through its return value. The
        // asynchronous form has no reply yet, and returns 0 as the sign that no request was
        // started.
        EXPECT_EQ(reply.error, ks::WSAEAFNOSUPPORT);
        EXPECT_EQ(ks::WSAAsyncGetAddrInfo(1, ks::WM_USER, "::1", ks::AF_UNSPEC_), 0u);
        EXPECT_FALSE(ks::WSATakeAddrInfo(1, reply));
        EXPECT_EQ(ks::WSACancelAsyncRequest(1), ks::SOCKET_ERROR);
    }
    EXPECT_EQ(&ks::CurrentSocketApi(), &ks::PosixSocketApi());
}

TEST(SocketErrorText, NamesEveryCodeAndOwnsUpToTheRest) {
    EXPECT_EQ(ks::SocketErrorText(ks::WSAECONNREFUSED), "Connection refused");
    EXPECT_EQ(ks::SocketErrorText(ks::WSAETIMEDOUT), "Connection timed out");
    EXPECT_EQ(ks::SocketErrorText(ks::WSAHOST_NOT_FOUND), "Host not found");
    // A code without a text of its own still gets a string, so callers can show the result without
    // checking it first.
    EXPECT_EQ(ks::SocketErrorText(1), "Not a WinSock error ?");
}

}  // namespace
