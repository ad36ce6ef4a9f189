// SPDX-License-Identifier: MIT
#pragma once
// Windows Sockets 1.1 over POSIX sockets, with notifications posted to a
// window of the calling thread's message queue (WSAAsyncSelect).
//
// Socket handles are the layer's own 32-bit values, never reused while the
// program runs. Every call goes through the current SocketApi (SocketApi.h), so
// tests can replace the whole layer.

#include <kestrune/Export.h>

#include <cstdint>

#include <kestrune/messages/Message.h>

namespace kestrune {

using SOCKET = std::uint32_t;
inline constexpr SOCKET INVALID_SOCKET = ~SOCKET{0};
inline constexpr int SOCKET_ERROR = -1;

inline constexpr int AF_UNSPEC_ = 0;  // the values of the socket layer, whatever the host's are
inline constexpr int AF_INET_ = 2;
inline constexpr int AF_INET6_ = 23;
inline constexpr int SOCK_STREAM_ = 1;
inline constexpr int IPPROTO_TCP_ = 6;
inline constexpr int SOL_SOCKET_ = 0xFFFF;
inline constexpr int SO_KEEPALIVE_ = 0x0008;
inline constexpr int SO_LINGER_ = 0x0080;
inline constexpr int SO_SNDBUF_ = 0x1001;
inline constexpr int SO_RCVBUF_ = 0x1002;
inline constexpr int TCP_NODELAY_ = 0x0001;  // at level IPPROTO_TCP_
// Keepalive timings at level IPPROTO_TCP_, as later Windows Sockets versions
// number them: idle time and probe interval in seconds, and the probe count.
inline constexpr int TCP_KEEPIDLE_ = 3;
inline constexpr int TCP_KEEPCNT_ = 16;
inline constexpr int TCP_KEEPINTVL_ = 17;
// How long, in milliseconds, sent bytes may stay unacknowledged before the
// connection is dropped: Windows' TCP_MAXRTMS, Linux's TCP_USER_TIMEOUT.
inline constexpr int TCP_USER_TIMEOUT_ = 40;
inline constexpr int SD_RECEIVE = 0;
inline constexpr int SD_SEND = 1;
inline constexpr int SD_BOTH = 2;
inline constexpr long FIONREAD_ = 0x4004667F;
inline constexpr long FIONBIO_ = static_cast<long>(0x8004667Eu);
inline constexpr std::uint32_t INADDR_NONE_ = 0xFFFFFFFFu;

inline constexpr long FD_READ = 0x01;
inline constexpr long FD_WRITE = 0x02;
inline constexpr long FD_OOB = 0x04;
inline constexpr long FD_ACCEPT = 0x08;
inline constexpr long FD_CONNECT = 0x10;
inline constexpr long FD_CLOSE = 0x20;

inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEDESTADDRREQ = 10039;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEPROTOTYPE = 10041;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAESOCKTNOSUPPORT = 10044;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEPFNOSUPPORT = 10046;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAETOOMANYREFS = 10059;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAELOOP = 10062;
inline constexpr int WSAENAMETOOLONG = 10063;
inline constexpr int WSAEHOSTDOWN = 10064;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSAENOTEMPTY = 10066;
inline constexpr int WSAEPROCLIM = 10067;
inline constexpr int WSAEUSERS = 10068;
inline constexpr int WSAEDQUOT = 10069;
inline constexpr int WSAESTALE = 10070;
inline constexpr int WSAEREMOTE = 10071;
inline constexpr int WSASYSNOTREADY = 10091;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
inline constexpr int WSANO_DATA = 11004;

// Event and error of a WSAAsyncSelect notification's LParam.
constexpr LPARAM WSAMakeSelectReply(long event, int error) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(error) << 16) |
                               (static_cast<std::uint32_t>(event) & 0xFFFFu));
}
constexpr int WSAGetSelectEvent(LPARAM lParam) {
    return static_cast<int>(static_cast<std::uint32_t>(lParam) & 0xFFFFu);
}
constexpr int WSAGetSelectError(LPARAM lParam) {
    return static_cast<int>(static_cast<std::uint32_t>(lParam) >> 16);
}

/// What WSAStartup tells about the layer.
struct KESTRUNE_API WSAData {
    std::uint16_t wVersion = 0;      ///< the version the caller is to use, 0x0101
    std::uint16_t wHighVersion = 0;  ///< the highest version the layer offers
    char szDescription[257] = {};    ///< the layer's name, NUL-terminated
    char szSystemStatus[129] = {};   ///< the layer's state in words, NUL-terminated
    std::uint16_t iMaxSockets = 0;   ///< the most sockets one process may open
    std::uint16_t iMaxUdpDg = 0;     ///< the largest datagram, in bytes
};

/// An IPv4 address.
struct KESTRUNE_API in_addr_ {
    std::uint32_t s_addr = 0;  ///< network byte order
};

/// The IPv4 socket address: 16 bytes.
struct KESTRUNE_API sockaddr_in_ {
    std::int16_t sin_family = 0;  ///< AF_INET_
    std::uint16_t sin_port = 0;   ///< network byte order
    in_addr_ sin_addr;            ///< the host
    char sin_zero[8] = {};        ///< padding, zero
};
static_assert(sizeof(sockaddr_in_) == 16);

/// An IPv6 address.
struct in6_addr_ {
    /// Network byte order; the platform spells it u.Byte, and glibc takes the
    /// name s6_addr for a macro.
    std::uint8_t bytes[16] = {};
};

/// The IPv6 socket address: 28 bytes, as on the platform.
struct sockaddr_in6_ {
    std::int16_t sin6_family = 0;     ///< AF_INET6_
    std::uint16_t sin6_port = 0;      ///< network byte order
    std::uint32_t sin6_flowinfo = 0;  ///< the flow label, 0
    in6_addr_ sin6_addr;              ///< the host
    std::uint32_t sin6_scope_id = 0;  ///< the interface of a link-local address, or 0
};
static_assert(sizeof(sockaddr_in6_) == 28);

/// Windows' form of SO_LINGER: two 16-bit values, 4 bytes.
struct KESTRUNE_API linger_ {
    std::uint16_t l_onoff = 0;   ///< nonzero: closesocket lingers
    std::uint16_t l_linger = 0;  ///< seconds to linger; 0 resets the connection on close
};
static_assert(sizeof(linger_) == 4);

/// A host entry: owned by the socket layer, one per thread, valid until that
/// thread's next gethostbyname.
struct KESTRUNE_API hostent_ {
    char* h_name = nullptr;        ///< the host's official name
    char** h_aliases = nullptr;    ///< other names, ending with null
    std::int16_t h_addrtype = 0;   ///< AF_INET_
    std::int16_t h_length = 0;     ///< bytes per address, 4
    char** h_addr_list = nullptr;  ///< each entry points at 4 bytes in network byte order; ends with null
};

KESTRUNE_API int WSAStartup(std::uint16_t versionRequested, WSAData* data);
KESTRUNE_API int WSACleanup();
KESTRUNE_API int WSAGetLastError();
KESTRUNE_API void WSASetLastError(int error);
KESTRUNE_API int WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events);
KESTRUNE_API hostent_* gethostbyname(const char* name);
KESTRUNE_API std::uint32_t inet_addr(const char* text);
// An address in the standard text form of `family` (AF_INET_: four decimal
// parts; AF_INET6_: colon-hexadecimal, without brackets) into `address`, in
// network byte order. 1 when parsed, 0 when not, -1 with 10047 for another
// family. A pure conversion: it needs no started layer.
KESTRUNE_API int inet_pton(int family, const char* text, void* address);
KESTRUNE_API std::uint16_t htons(std::uint16_t value);
KESTRUNE_API std::uint16_t ntohs(std::uint16_t value);
KESTRUNE_API SOCKET socket(int family, int type, int protocol);
// Windows Sockets 2's socket, in its short form (no protocol information,
// group or flags): the one that makes AF_INET6_ sockets as well.
KESTRUNE_API SOCKET WSASocket(int family, int type, int protocol);
KESTRUNE_API int connect(SOCKET s, const sockaddr_in_* address, int length);
KESTRUNE_API int connect(SOCKET s, const sockaddr_in6_* address, int length);
KESTRUNE_API int send(SOCKET s, const void* buffer, int length, int flags);
KESTRUNE_API int recv(SOCKET s, void* buffer, int length, int flags);
KESTRUNE_API int ioctlsocket(SOCKET s, long command, std::uint32_t* argument);
KESTRUNE_API int setsockopt(SOCKET s, int level, int option, const void* value, int length);
KESTRUNE_API int shutdown(SOCKET s, int how);
KESTRUNE_API int closesocket(SOCKET s);

}  // namespace kestrune
