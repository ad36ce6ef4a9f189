// SPDX-License-Identifier: MIT
#include "platform/winsock/PosixSocketApi.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <kestrune/winsock/SocketApi.h>

#include "platform/resolver/AresLookup.h"
#include "platform/resolver/HostLookup.h"
#include "platform/winsock/AsyncSocket.h"
#include "platform/winsock/ErrnoMapping.h"
#include "platform/winsock/InetAddr.h"
#include "platform/winsock/LastError.h"
#include "platform/winsock/PosixNetwork.h"
#include "platform/winsock/SocketTable.h"

namespace kestrune {

namespace {

// Implements the SocketApi interface on POSIX sockets through a single layer object that lives as
// long as the program. WSAStartup must succeed before sockets can be made or used; calls that need
// it check the startup count and fail with WSANOTINITIALISED while it is zero. MakeSocket opens a
// descriptor and files it in the socket table, and later calls turn the handle back into an
// AsyncSocket through Find and leave the work to it. Name lookups go to the resolver functions
// instead. The WSACleanup that brings the count to zero clears the table.
constexpr std::uint16_t supportedVersion = 0x0101;  // 1.1: major in the low byte

// Windows Sockets over POSIX. The startup count and the socket table are the
// program's, shared by its threads (a socket's notifications come from the
// loop of the thread that registered it); the last error and the host entry
// are per thread, as on Windows.
class PosixSocketLayer final : public SocketApi {
public:
    // Failures are told by the return value alone; the last error is left as it was.
    int WSAStartup(std::uint16_t versionRequested, WSAData* data) override {
        const unsigned major = versionRequested & 0xFFu;
        const unsigned minor = versionRequested >> 8;
        // With the major number in the low byte, 0x0001 asks for 1.0 and is refused, while 0x0202
        // asks for 2.2 and is accepted.
        if (major < 1 || (major == 1 && minor < 1)) {
            return WSAVERNOTSUPPORTED;
        }
        if (data == nullptr) {
            return WSAEFAULT;
        }
        // A request for a later version gets 1.1; the program decides whether
        // that is enough.
        *data = WSAData{};
        data->wVersion = supportedVersion;
        data->wHighVersion = supportedVersion;
        // Copying at most one byte less than the field holds keeps the final zero from the reset
        // above, which strncpy would not add to a text that fills the field.
        std::strncpy(data->szDescription, "Kestrune Windows Sockets 1.1 over POSIX", sizeof data->szDescription - 1);
        std::strncpy(data->szSystemStatus, "Running", sizeof data->szSystemStatus - 1);
        data->iMaxSockets = 0x7FFF;
        data->iMaxUdpDg = 0;
        // Counted only once every check has passed, so a failed startup must not be paired with a
        // WSACleanup.
        ++startups_;
        return 0;
    }

    int WSACleanup() override {
        int count = startups_.load();
        // A failed exchange reloads count, so the zero test runs again on the fresh value and
        // threads cleaning up together cannot take the count below zero.
        do {
            if (count == 0) {
                return SocketCallFailed(WSANOTINITIALISED);
            }
        } while (!startups_.compare_exchange_weak(count, count - 1));
        // After the exchange count still holds the value before the decrement, so 1 means this
        // call ended the last startup; going from 2 to 1 leaves the sockets open.
        if (count == 1) {
            sockets_.Clear();
        }
        return 0;
    }

    int WSAGetLastError() override { return LastSocketError(); }
    void WSASetLastError(int error) override { SetLastSocketError(error); }

    int WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events) override {
        // The shared pointer keeps the socket object alive during the call even if another thread
        // closes the handle meanwhile. Find has already set the last error when it returns null,
        // so a bare SOCKET_ERROR is enough. The other calls that forward to a socket follow the
        // same pattern.
        const auto socket = Find(s);
        return socket == nullptr ? SOCKET_ERROR : socket->AsyncSelect(window, message, events);
    }

    hostent_* gethostbyname(const char* name) override {
        if (startups_ == 0) {
            SocketCallFailed(WSANOTINITIALISED);
            return nullptr;
        }
        return LookUpHost(name);
    }

    // Needs no startup, and a failure shows only in the returned value.
    std::uint32_t inet_addr(const char* text) override { return ParseInetAddr(text); }

    SOCKET socket(int family, int type, int protocol) override { return MakeSocket(family, type, protocol, false); }

    SOCKET WSASocket(int family, int type, int protocol) override { return MakeSocket(family, type, protocol, true); }

    // Serves both socket and WSASocket; the flag alone decides whether IPv6 and Unix domain
    // sockets are allowed. The first check that fails names the error, so a missing startup hides
    // a bad family, type or protocol.
    SOCKET MakeSocket(int family, int type, int protocol, bool withLaterFamilies) {
        int error = 0;
        if (startups_ == 0) {
            error = WSANOTINITIALISED;
        } else if (family != AF_INET_ && !(withLaterFamilies && (family == AF_INET6_ || family == AF_UNIX_))) {
            error = WSAEAFNOSUPPORT;
        } else if (type != SOCK_STREAM_) {
            // Protocol 0 is accepted for every allowed family; TCP may also be named outright,
            // except for a Unix domain socket.
            error = WSAESOCKTNOSUPPORT;
        } else if (protocol != 0 && (protocol != IPPROTO_TCP_ || family == AF_UNIX_)) {
            error = WSAEPROTONOSUPPORT;
        }
        if (error != 0) {
            SocketCallFailed(error);
            return INVALID_SOCKET;
        }
        const int posixFamily = family == AF_INET6_ ? AF_INET6 : family == AF_UNIX_ ? AF_UNIX : AF_INET;
        const int posixProtocol = family == AF_UNIX_ ? 0 : IPPROTO_TCP;
        // Setting close-on-exec at creation leaves no gap in which another thread's fork and exec
        // could pass the descriptor on. Non-blocking mode means a call that cannot proceed returns
        // at once.
        UniqueFd descriptor(::socket(posixFamily, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, posixProtocol));
        if (!descriptor.Valid()) {
            SocketCallFailed(WinsockErrorFromErrno(errno));
            return INVALID_SOCKET;
        }
        const SOCKET handle = sockets_.Add(std::move(descriptor));
        // A table that yields no handle is reported like running out of descriptors.
        if (handle == INVALID_SOCKET) {
            SocketCallFailed(WSAEMFILE);
        }
        return handle;
    }

    int connect(SOCKET s, const sockaddr_in_* address, int length) override {
        const auto socket = Find(s);
        return socket == nullptr ? SOCKET_ERROR : socket->Connect(address, length);
    }

    int connect6(SOCKET s, const sockaddr_in6_* address, int length) override {
        const auto socket = Find(s);
        return socket == nullptr ? SOCKET_ERROR : socket->Connect(address, length);
    }

    int connectUnix(SOCKET s, const sockaddr_un_* address, int length) override {
        const auto socket = Find(s);
        return socket == nullptr ? SOCKET_ERROR : socket->Connect(address, length);
    }

    int bind(SOCKET s, const sockaddr_in_* address, int length) override {
        const auto socket = Find(s);
        return socket == nullptr ? SOCKET_ERROR : socket->Bind(address, length);
    }

    int bind6(SOCKET s, const sockaddr_in6_* address, int length) override {
        const auto socket = Find(s);
        return socket == nullptr ? SOCKET_ERROR : socket->Bind(address, length);
    }

    void GetAddrInfo(const char* name, int family, HostAddressReply& reply) override {
        if (startups_ == 0) {
            // This call reports through the reply, so the last error is not set here.
            reply = HostAddressReply{WSANOTINITIALISED, "WinSock not initialized", {}};
            return;
        }
        LookUpAddresses(name, family, reply);
    }

    LookupRequest WSAAsyncGetAddrInfo(HWND window, UINT message, const char* name, int family) override {
        if (startups_ == 0) {
            SocketCallFailed(WSANOTINITIALISED);
            // Zero stands for no request; the reason is in the last error.
            return 0;
        }
        return StartAresLookup(window, message, name, family);
    }

    bool WSATakeAddrInfo(LookupRequest request, HostAddressReply& reply) override {
        // Neither this nor the cancel call looks at the startup count, unlike the call that starts
        // the lookup.
        return TakeAresAnswer(request, reply);
    }

    int WSACancelAsyncRequest(LookupRequest request) override {
        return CancelAresLookup(request) ? 0 : SocketCallFailed(WSAEINVAL);
    }

    int send(SOCKET s, const void* buffer, int length, int flags) override {
        const auto socket = Find(s);
        return socket == nullptr ? SOCKET_ERROR : socket->Send(buffer, length, flags);
    }

    int recv(SOCKET s, void* buffer, int length, int flags) override {
        const auto socket = Find(s);
        return socket == nullptr ? SOCKET_ERROR : socket->Recv(buffer, length, flags);
    }

    int ioctlsocket(SOCKET s, long command, std::uint32_t* argument) override {
        const auto socket = Find(s);
        return socket == nullptr ? SOCKET_ERROR : socket->IoctlSocket(command, argument);
    }

    int setsockopt(SOCKET s, int level, int option, const void* value, int length) override {
        const auto socket = Find(s);
        return socket == nullptr ? SOCKET_ERROR : socket->SetOption(level, option, value, length);
    }

    int SocketTcpInfo(SOCKET s, TcpConnectionInfo* info) override {
        const auto socket = Find(s);
        return socket == nullptr ? SOCKET_ERROR : socket->TcpInfo(info);
    }

    int shutdown(SOCKET s, int how) override {
        const auto socket = Find(s);
        return socket == nullptr ? SOCKET_ERROR : socket->Shutdown(how);
    }

    int closesocket(SOCKET s) override {
        if (startups_ == 0) {
            return SocketCallFailed(WSANOTINITIALISED);
        }
        // Remove does its own lookup, so Find is not needed first; a handle that is not in the
        // table ends as WSAENOTSOCK.
        if (!sockets_.Remove(s)) {
            return SocketCallFailed(WSAENOTSOCK);
        }
        return 0;
    }

    std::size_t OpenSockets() const { return sockets_.Size(); }

private:
    // The socket behind a handle, or null with the reason set as the last error.
    std::shared_ptr<AsyncSocket> Find(SOCKET handle) {
        // Tested before the table, so that without a startup any handle gives WSANOTINITIALISED
        // instead of WSAENOTSOCK.
        if (startups_ == 0) {
            SocketCallFailed(WSANOTINITIALISED);
            return nullptr;
        }
        auto socket = sockets_.Find(handle);
        if (socket == nullptr) {
            SocketCallFailed(WSAENOTSOCK);
        }
        return socket;
    }

    std::atomic<int> startups_{0};
    SocketTable sockets_;
};

// Sockets still open when the program ends are closed with the layer; their
// watches then find the thread's loop gone and do nothing.
PosixSocketLayer& Layer() {
    // Built on the first call, which the language makes safe between threads; PosixSocketApi and
    // PosixOpenSocketCount therefore see the same table.
    static PosixSocketLayer layer;
    return layer;
}

}  // namespace

SocketApi& PosixSocketApi() {
    return Layer();
}

std::size_t PosixOpenSocketCount() {
    return Layer().OpenSockets();
}

}  // namespace kestrune
