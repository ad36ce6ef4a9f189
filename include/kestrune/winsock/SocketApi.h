// SPDX-License-Identifier: MIT
#pragma once
// The seam between socket users and the socket layer. The free functions of
// Winsock.h forward to the current SocketApi: the POSIX layer by default, or a
// replacement that a test installs (for instance a scripted fake that fails
// chosen calls and records the order and arguments of the calls made).

#include <kestrune/Export.h>

#include <cstdint>

#include <kestrune/winsock/HostAddresses.h>
#include <kestrune/winsock/Winsock.h>

namespace kestrune {

class KESTRUNE_API SocketApi {
public:
    virtual ~SocketApi() = default;
    virtual int WSAStartup(std::uint16_t versionRequested, WSAData* data) = 0;
    virtual int WSACleanup() = 0;
    virtual int WSAGetLastError() = 0;
    virtual void WSASetLastError(int error) = 0;
    virtual int WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events) = 0;
    virtual hostent_* gethostbyname(const char* name) = 0;
    virtual std::uint32_t inet_addr(const char* text) = 0;
    virtual SOCKET socket(int family, int type, int protocol) = 0;
    virtual int connect(SOCKET s, const sockaddr_in_* address, int length) = 0;
    virtual int send(SOCKET s, const void* buffer, int length, int flags) = 0;
    virtual int recv(SOCKET s, void* buffer, int length, int flags) = 0;
    virtual int ioctlsocket(SOCKET s, long command, std::uint32_t* argument) = 0;
    virtual int setsockopt(SOCKET s, int level, int option, const void* value, int length) = 0;
    virtual int shutdown(SOCKET s, int how) = 0;
    virtual int closesocket(SOCKET s) = 0;

    // What later versions of the platform add. A layer that lacks them fails
    // each with 10047 (address family not supported).

    // socket of Windows Sockets 2: the 1.1 call makes IPv4 sockets only, this
    // one IPv6 sockets too (AF_INET6_).
    virtual SOCKET WSASocket(int family, int type, int protocol);
    // connect for an IPv6 socket.
    virtual int connect6(SOCKET s, const sockaddr_in6_* address, int length);
    // Looks `name` up for `family` (AF_INET_, AF_INET6_, or AF_UNSPEC_ for
    // both) and blocks until the resolver answers.
    virtual void GetAddrInfo(const char* name, int family, HostAddressReply& reply);
    // The same without blocking: the answer is posted to `window` as `message`,
    // with WParam the request and LParam WSAMakeSelectReply(0, error), and is
    // then taken once with WSATakeAddrInfo. 0 when no look-up could start
    // (the last error says why).
    virtual LookupRequest WSAAsyncGetAddrInfo(HWND window, UINT message, const char* name, int family);
    // The answer of a request whose message has come; false for an unknown one.
    virtual bool WSATakeAddrInfo(LookupRequest request, HostAddressReply& reply);
    // Ends a request, answered or not: nothing of it is posted afterwards and
    // all it held is released. SOCKET_ERROR with 10022 for an unknown one.
    virtual int WSACancelAsyncRequest(LookupRequest request);
};

// The POSIX-backed layer, one per process.
KESTRUNE_API SocketApi& PosixSocketApi();
KESTRUNE_API SocketApi& CurrentSocketApi();

// Installs `api` as the current layer for its lifetime (and restores the previous one).
class KESTRUNE_API ScopedSocketApi {
public:
    explicit ScopedSocketApi(SocketApi& api);
    ~ScopedSocketApi();
    ScopedSocketApi(const ScopedSocketApi&) = delete;
    ScopedSocketApi& operator=(const ScopedSocketApi&) = delete;

private:
    SocketApi* previous_;
};

}  // namespace kestrune
