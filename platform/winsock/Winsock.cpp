// SPDX-License-Identifier: MIT
// The socket functions of the program: each forwards to the current layer.
// No system network header is included here, because glibc defines htons and
// ntohs as macros, which would rewrite the functions defined below.

#include <kestrune/winsock/Winsock.h>

#include <bit>

#include <kestrune/winsock/HostAddresses.h>
#include <kestrune/winsock/SocketApi.h>

namespace kestrune {

namespace {
constexpr std::uint16_t NetworkOrder16(std::uint16_t value) {
    if constexpr (std::endian::native == std::endian::big) {
        return value;
    } else {
        // The operands widen to int, so the cast must drop the bits above 16: 0x1F90 gives
        // 0x1F9000 | 0x1F = 0x1F901F, cut to 0x901F.
        return static_cast<std::uint16_t>((value << 8) | (value >> 8));
    }
}
}  // namespace

// The layer is looked up anew on each call, so a ScopedSocketApi takes effect from the next call
// on, also for code that already holds sockets.
int WSAStartup(std::uint16_t versionRequested, WSAData* data) {
    return CurrentSocketApi().WSAStartup(versionRequested, data);
}
int WSACleanup() {
    return CurrentSocketApi().WSACleanup();
}
// The last error belongs to a layer: read it before a ScopedSocketApi begins or ends, or the
// answer comes from a different one.
int WSAGetLastError() {
    return CurrentSocketApi().WSAGetLastError();
}
void WSASetLastError(int error) {
    CurrentSocketApi().WSASetLastError(error);
}
int WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events) {
    return CurrentSocketApi().WSAAsyncSelect(s, window, message, events);
}
hostent_* gethostbyname(const char* name) {
    return CurrentSocketApi().gethostbyname(name);
}
std::uint32_t inet_addr(const char* text) {
    return CurrentSocketApi().inet_addr(text);
}
// Pure arithmetic that asks no layer, so it gives the same result whichever one is installed.
std::uint16_t htons(std::uint16_t value) {
    return NetworkOrder16(value);
}
// Swapping two bytes undoes itself, so the same helper serves both directions.
std::uint16_t ntohs(std::uint16_t value) {
    return NetworkOrder16(value);
}
// The handle means something only to the layer that made it; the calls that use it must run while
// that layer is current.
SOCKET socket(int family, int type, int protocol) {
    return CurrentSocketApi().socket(family, type, protocol);
}
SOCKET WSASocket(int family, int type, int protocol) {
    return CurrentSocketApi().WSASocket(family, type, protocol);
}
// The type of the address picks the overload, and each overload has a layer function of its own
// name. A bare nullptr fits all three equally and does not compile.
int connect(SOCKET s, const sockaddr_in_* address, int length) {
    return CurrentSocketApi().connect(s, address, length);
}
int connect(SOCKET s, const sockaddr_in6_* address, int length) {
    return CurrentSocketApi().connect6(s, address, length);
}
int connect(SOCKET s, const sockaddr_un_* address, int length) {
    return CurrentSocketApi().connectUnix(s, address, length);
}
// Chosen by address type like connect, but there is no overload for Unix domain addresses.
int bind(SOCKET s, const sockaddr_in_* address, int length) {
    return CurrentSocketApi().bind(s, address, length);
}
int bind(SOCKET s, const sockaddr_in6_* address, int length) {
    return CurrentSocketApi().bind6(s, address, length);
}
int send(SOCKET s, const void* buffer, int length, int flags) {
    return CurrentSocketApi().send(s, buffer, length, flags);
}
int recv(SOCKET s, void* buffer, int length, int flags) {
    return CurrentSocketApi().recv(s, buffer, length, flags);
}
int ioctlsocket(SOCKET s, long command, std::uint32_t* argument) {
    return CurrentSocketApi().ioctlsocket(s, command, argument);
}
int setsockopt(SOCKET s, int level, int option, const void* value, int length) {
    return CurrentSocketApi().setsockopt(s, level, option, value, length);
}
int SocketTcpInfo(SOCKET s, TcpConnectionInfo* info) {
    return CurrentSocketApi().SocketTcpInfo(s, info);
}
int shutdown(SOCKET s, int how) {
    return CurrentSocketApi().shutdown(s, how);
}
int closesocket(SOCKET s) {
    return CurrentSocketApi().closesocket(s);
}
void GetAddrInfo(const char* name, int family, HostAddressReply& reply) {
    CurrentSocketApi().GetAddrInfo(name, family, reply);
}
// The number returned is known to the layer that issued it, so WSATakeAddrInfo and
// WSACancelAsyncRequest have to reach that same layer.
LookupRequest WSAAsyncGetAddrInfo(HWND window, UINT message, const char* name, int family) {
    return CurrentSocketApi().WSAAsyncGetAddrInfo(window, message, name, family);
}
bool WSATakeAddrInfo(LookupRequest request, HostAddressReply& reply) {
    return CurrentSocketApi().WSATakeAddrInfo(request, reply);
}
int WSACancelAsyncRequest(LookupRequest request) {
    return CurrentSocketApi().WSACancelAsyncRequest(request);
}

}  // namespace kestrune
