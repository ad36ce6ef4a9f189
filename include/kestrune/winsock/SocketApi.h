// SPDX-License-Identifier: MIT
#pragma once
// The seam between socket users and the socket layer. The free functions of
// Winsock.h forward to the current SocketApi: the POSIX layer by default, or a
// replacement that a test installs (for instance a scripted fake that fails
// chosen calls and records the order and arguments of the calls made).

#include <kestrune/Export.h>

#include <cstdint>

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
