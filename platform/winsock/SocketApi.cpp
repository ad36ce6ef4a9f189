// SPDX-License-Identifier: MIT
#include <kestrune/winsock/SocketApi.h>

#include <atomic>

namespace kestrune {

namespace {
// Null means the POSIX layer.
std::atomic<SocketApi*> installedApi{nullptr};
}  // namespace

// Fails without reading its arguments. WSASetLastError is this class's own member here, so the
// error lands in the layer that was asked.
SOCKET SocketApi::WSASocket(int /*family*/, int /*type*/, int /*protocol*/) {
    WSASetLastError(WSAEAFNOSUPPORT);
    return INVALID_SOCKET;
}

int SocketApi::connect6(SOCKET /*s*/, const sockaddr_in6_* /*address*/, int /*length*/) {
    WSASetLastError(WSAEAFNOSUPPORT);
    return SOCKET_ERROR;
}

// The error travels in the reply, not in the last error. The whole reply is replaced, so no
// addresses from an earlier look-up survive.
void SocketApi::GetAddrInfo(const char* /*name*/, int /*family*/, HostAddressReply& reply) {
    reply = HostAddressReply{WSAEAFNOSUPPORT, "Address family not supported by protocol family", {}};
}

// 0 stands for no request. Nothing is started here, which is why WSATakeAddrInfo below has no
// reply to give and WSACancelAsyncRequest finds every request invalid.
LookupRequest SocketApi::WSAAsyncGetAddrInfo(HWND /*window*/, UINT /*message*/, const char* /*name*/, int /*family*/) {
    WSASetLastError(WSAEAFNOSUPPORT);
    return 0;
}

bool SocketApi::WSATakeAddrInfo(LookupRequest /*request*/, HostAddressReply& /*reply*/) {
    return false;
}

int SocketApi::WSACancelAsyncRequest(LookupRequest /*request*/) {
    WSASetLastError(WSAEINVAL);
    return SOCKET_ERROR;
}

int SocketApi::connectUnix(SOCKET /*s*/, const sockaddr_un_* /*address*/, int /*length*/) {
    WSASetLastError(WSAEAFNOSUPPORT);
    return SOCKET_ERROR;
}

int SocketApi::bind(SOCKET /*s*/, const sockaddr_in_* /*address*/, int /*length*/) {
    WSASetLastError(WSAEAFNOSUPPORT);
    return SOCKET_ERROR;
}

int SocketApi::bind6(SOCKET /*s*/, const sockaddr_in6_* /*address*/, int /*length*/) {
    WSASetLastError(WSAEAFNOSUPPORT);
    return SOCKET_ERROR;
}

int SocketApi::SocketTcpInfo(SOCKET /*s*/, TcpConnectionInfo* /*info*/) {
    WSASetLastError(WSAEAFNOSUPPORT);
    return SOCKET_ERROR;
}

SocketApi& CurrentSocketApi() {
    // Acquire pairs with the release in ScopedSocketApi: a thread that sees the pointer also sees
    // the object built behind it.
    SocketApi* api = installedApi.load(std::memory_order_acquire);
    return api != nullptr ? *api : PosixSocketApi();
}

// The replacement holds for the whole process, not one thread. Scopes must end in reverse order,
// and `api` must outlive its scope.
ScopedSocketApi::ScopedSocketApi(SocketApi& api) : previous_(installedApi.exchange(&api, std::memory_order_acq_rel)) {}

ScopedSocketApi::~ScopedSocketApi() {
    installedApi.store(previous_, std::memory_order_release);
}

}  // namespace kestrune
