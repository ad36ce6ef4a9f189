// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// Windows Sockets 1.1 over POSIX sockets, with notifications posted to a
/// window of the calling thread's message queue (WSAAsyncSelect).
///
/// Socket handles are the layer's own 32-bit values, never reused while the
/// program runs. Every call goes through the current SocketApi (SocketApi.h), so
/// tests can replace the whole layer.

#include <kestrune/Export.h>

#include <cstdint>

#include <kestrune/messages/Message.h>

namespace kestrune {

/// A socket handle of the layer: never reused while the program runs.
using SOCKET = std::uint32_t;
/// The handle that no socket has; what a failed socket() returns.
inline constexpr SOCKET INVALID_SOCKET = ~SOCKET{0};
/// What a failed call returns; WSAGetLastError() then says why.
inline constexpr int SOCKET_ERROR = -1;

/// \name Families, types, levels and options
/// The values of the socket layer, whatever the host's are; the trailing
/// underscore keeps them apart from the host's own macros.
///@{
inline constexpr int AF_UNSPEC_ = 0;          ///< either family (look-ups only)
inline constexpr int AF_UNIX_ = 1;            ///< a Unix domain socket, named by a path
inline constexpr int AF_INET_ = 2;            ///< IPv4
inline constexpr int AF_INET6_ = 23;          ///< IPv6
inline constexpr int SOCK_STREAM_ = 1;        ///< a stream socket (TCP)
inline constexpr int IPPROTO_TCP_ = 6;        ///< TCP, as protocol and as option level
inline constexpr int SOL_SOCKET_ = 0xFFFF;    ///< the socket's own option level
inline constexpr int SO_REUSEADDR_ = 0x0004;  ///< bind() may take a local address still held by a closed connection
inline constexpr int SO_KEEPALIVE_ = 0x0008;  ///< keepalive probes on (an int, nonzero)
inline constexpr int SO_LINGER_ = 0x0080;     ///< what closesocket does with unsent bytes (a linger_)
inline constexpr int SO_SNDBUF_ = 0x1001;     ///< the send buffer's size in bytes
inline constexpr int SO_RCVBUF_ = 0x1002;     ///< the receive buffer's size in bytes
inline constexpr int TCP_NODELAY_ = 0x0001;   ///< at level IPPROTO_TCP_: Nagle's algorithm off (an int, nonzero)
// Keepalive timings at level IPPROTO_TCP_, as later Windows Sockets versions
// number them: idle time and probe interval in seconds, and the probe count.
inline constexpr int TCP_KEEPIDLE_ = 3;    ///< seconds idle before the first probe
inline constexpr int TCP_KEEPCNT_ = 16;    ///< unanswered probes that end the connection
inline constexpr int TCP_KEEPINTVL_ = 17;  ///< seconds between unanswered probes
// How long, in milliseconds, sent bytes may stay unacknowledged before the
// connection is dropped: Windows' TCP_MAXRTMS, Linux's TCP_USER_TIMEOUT.
inline constexpr int TCP_USER_TIMEOUT_ = 40;  ///< milliseconds sent bytes may stay unacknowledged
///@}

/// \name How shutdown() ends a connection
///@{
inline constexpr int SD_RECEIVE = 0;  ///< no more receiving
inline constexpr int SD_SEND = 1;     ///< no more sending; the peer sees the end of the stream
inline constexpr int SD_BOTH = 2;     ///< neither
///@}

/// \name ioctlsocket() commands
///@{
inline constexpr long FIONREAD_ = 0x4004667F;  ///< reports the bytes waiting to be received
inline constexpr long FIONBIO_ =
    static_cast<long>(0x8004667Eu);  ///< sets non-blocking mode (nonzero) or blocking mode (0)
///@}
/// What inet_addr() answers for text that is no dotted address.
inline constexpr std::uint32_t INADDR_NONE_ = 0xFFFFFFFFu;

/// \name Notifications that WSAAsyncSelect() asks for and posts
///@{
inline constexpr long FD_READ = 0x01;     ///< bytes can be received
inline constexpr long FD_WRITE = 0x02;    ///< bytes can be sent again
inline constexpr long FD_OOB = 0x04;      ///< urgent data arrived
inline constexpr long FD_ACCEPT = 0x08;   ///< a connection waits to be accepted
inline constexpr long FD_CONNECT = 0x10;  ///< a connect attempt ended; the error says how
inline constexpr long FD_CLOSE = 0x20;    ///< the connection ended; the error says how
///@}

/// \name Windows Sockets error codes
/// What WSAGetLastError() and the notifications report; 11001 to 11004 are
/// the look-ups' own.
///@{
inline constexpr int WSAEINTR = 10004;            ///< "Interrupted system call"
inline constexpr int WSAEBADF = 10009;            ///< "Bad file number"
inline constexpr int WSAEACCES = 10013;           ///< "Permission denied"
inline constexpr int WSAEFAULT = 10014;           ///< "Bad address"
inline constexpr int WSAEINVAL = 10022;           ///< "Invalid argument"
inline constexpr int WSAEMFILE = 10024;           ///< "Too many open files"
inline constexpr int WSAEWOULDBLOCK = 10035;      ///< "Operation would block"
inline constexpr int WSAEINPROGRESS = 10036;      ///< "Operation now in progress"
inline constexpr int WSAEALREADY = 10037;         ///< "Operation already in progress"
inline constexpr int WSAENOTSOCK = 10038;         ///< "Socket operation on non-socket"
inline constexpr int WSAEDESTADDRREQ = 10039;     ///< "Destination address required"
inline constexpr int WSAEMSGSIZE = 10040;         ///< "Message too long"
inline constexpr int WSAEPROTOTYPE = 10041;       ///< "Protocol wrong type for socket"
inline constexpr int WSAENOPROTOOPT = 10042;      ///< "Protocol not available"
inline constexpr int WSAEPROTONOSUPPORT = 10043;  ///< "Protocol not supported"
inline constexpr int WSAESOCKTNOSUPPORT = 10044;  ///< "Socket type not supported"
inline constexpr int WSAEOPNOTSUPP = 10045;       ///< "Operation not supported on socket"
inline constexpr int WSAEPFNOSUPPORT = 10046;     ///< "Protocol family not supported"
inline constexpr int WSAEAFNOSUPPORT = 10047;     ///< "Address family not supported by protocol family"
inline constexpr int WSAEADDRINUSE = 10048;       ///< "Address already in use"
inline constexpr int WSAEADDRNOTAVAIL = 10049;    ///< "Can't assign requested address"
inline constexpr int WSAENETDOWN = 10050;         ///< "Network is down"
inline constexpr int WSAENETUNREACH = 10051;      ///< "Network is unreachable"
inline constexpr int WSAENETRESET = 10052;        ///< "Network dropped connection on reset"
inline constexpr int WSAECONNABORTED = 10053;     ///< "Software caused connection abort"
inline constexpr int WSAECONNRESET = 10054;       ///< "Connection reset by peer"
inline constexpr int WSAENOBUFS = 10055;          ///< "No buffer space available"
inline constexpr int WSAEISCONN = 10056;          ///< "Socket is already connected"
inline constexpr int WSAENOTCONN = 10057;         ///< "Socket is not connected"
inline constexpr int WSAESHUTDOWN = 10058;        ///< "Can't send after socket shutdown"
inline constexpr int WSAETIMEDOUT = 10060;        ///< "Connection timed out"
inline constexpr int WSAETOOMANYREFS = 10059;     ///< "Too many references: can't splice"
inline constexpr int WSAECONNREFUSED = 10061;     ///< "Connection refused"
inline constexpr int WSAELOOP = 10062;            ///< "Too many levels of symbolic links"
inline constexpr int WSAENAMETOOLONG = 10063;     ///< "File name too long"
inline constexpr int WSAEHOSTDOWN = 10064;        ///< "Host is down"
inline constexpr int WSAEHOSTUNREACH = 10065;     ///< "No route to host"
inline constexpr int WSAENOTEMPTY = 10066;        ///< "Directory not empty"
inline constexpr int WSAEPROCLIM = 10067;         ///< "Too many processes"
inline constexpr int WSAEUSERS = 10068;           ///< "Too many users"
inline constexpr int WSAEDQUOT = 10069;           ///< "Disk quota exceeded"
inline constexpr int WSAESTALE = 10070;           ///< "Stale NFS file handle"
inline constexpr int WSAEREMOTE = 10071;          ///< "Too many levels of remote in path"
inline constexpr int WSASYSNOTREADY = 10091;      ///< "Network sub-system is unusable"
inline constexpr int WSAVERNOTSUPPORTED = 10092;  ///< "WinSock DLL cannot support this application"
inline constexpr int WSANOTINITIALISED = 10093;   ///< "WinSock not initialized"
inline constexpr int WSAHOST_NOT_FOUND = 11001;   ///< "Host not found"
inline constexpr int WSATRY_AGAIN = 11002;        ///< "Non-authoritative host not found"
inline constexpr int WSANO_RECOVERY = 11003;      ///< "Non-recoverable error"
inline constexpr int WSANO_DATA = 11004;          ///< "No Data"
///@}

/// A WSAAsyncSelect notification's LParam, as the layer posts it.
/// \param event one FD_ bit.
/// \param error the notification's error, or 0.
/// \return the LParam: the event in the low 16 bits, the error in the high.
constexpr LPARAM WSAMakeSelectReply(long event, int error) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(error) << 16) |
                               (static_cast<std::uint32_t>(event) & 0xFFFFu));
}
/// The event of a WSAAsyncSelect notification.
/// \param lParam the notification's LParam.
/// \return one FD_ bit.
constexpr int WSAGetSelectEvent(LPARAM lParam) {
    return static_cast<int>(static_cast<std::uint32_t>(lParam) & 0xFFFFu);
}
/// The error of a WSAAsyncSelect notification.
/// \param lParam the notification's LParam.
/// \return the error, or 0.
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

/// The Unix domain socket address: 110 bytes, as on both platforms.
struct sockaddr_un_ {
    std::uint16_t sun_family = 0;  ///< AF_UNIX_
    /// The path, NUL-terminated unless it fills the field; a first byte of 0
    /// names the abstract namespace (Linux), the length given to connect()
    /// then telling where the name ends.
    char sun_path[108] = {};
};
static_assert(sizeof(sockaddr_un_) == 110);

/// Windows' form of SO_LINGER: two 16-bit values, 4 bytes.
struct KESTRUNE_API linger_ {
    std::uint16_t l_onoff = 0;   ///< nonzero: closesocket lingers
    std::uint16_t l_linger = 0;  ///< seconds to linger; 0 resets the connection on close
};
static_assert(sizeof(linger_) == 4);

/// What the kernel measures of a TCP connection's transmission, as
/// SocketTcpInfo() reads it (Linux's TCP_INFO).
struct KESTRUNE_API TcpConnectionInfo {
    std::uint32_t roundTripUs = 0;          ///< the smoothed round-trip time, microseconds
    std::uint32_t roundTripVarianceUs = 0;  ///< its mean deviation, microseconds
    std::uint32_t retransmits = 0;          ///< segments sent again over the connection's life
    std::uint32_t congestionWindow = 0;     ///< segments that may be in flight
    std::uint32_t unacknowledged = 0;       ///< segments sent and not yet acknowledged
};

/// A host entry: owned by the socket layer, one per thread, valid until that
/// thread's next gethostbyname.
struct KESTRUNE_API hostent_ {
    char* h_name = nullptr;        ///< the host's official name
    char** h_aliases = nullptr;    ///< other names, ending with null
    std::int16_t h_addrtype = 0;   ///< AF_INET_
    std::int16_t h_length = 0;     ///< bytes per address, 4
    char** h_addr_list = nullptr;  ///< each entry points at 4 bytes in network byte order; ends with null
};

/// \copydoc kestrune::SocketApi::WSAStartup
KESTRUNE_API int WSAStartup(std::uint16_t versionRequested, WSAData* data);
/// \copydoc kestrune::SocketApi::WSACleanup
KESTRUNE_API int WSACleanup();
/// \copydoc kestrune::SocketApi::WSAGetLastError
KESTRUNE_API int WSAGetLastError();
/// \copydoc kestrune::SocketApi::WSASetLastError
KESTRUNE_API void WSASetLastError(int error);
/// \copydoc kestrune::SocketApi::WSAAsyncSelect
KESTRUNE_API int WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events);
/// \copydoc kestrune::SocketApi::gethostbyname
KESTRUNE_API hostent_* gethostbyname(const char* name);
/// \copydoc kestrune::SocketApi::inet_addr
KESTRUNE_API std::uint32_t inet_addr(const char* text);
/// An address in the standard text form of `family` (AF_INET_: four decimal
/// parts; AF_INET6_: colon-hexadecimal, without brackets) into `address`, in
/// network byte order. A pure conversion: it needs no started layer.
/// \param family AF_INET_ or AF_INET6_.
/// \param text the address's text.
/// \param address room for 4 (AF_INET_) or 16 (AF_INET6_) bytes.
/// \return 1 when parsed, 0 when not, -1 with 10047 for another family.
KESTRUNE_API int inet_pton(int family, const char* text, void* address);
/// A 16-bit value from host to network byte order.
/// \param value in host byte order.
/// \return in network byte order.
KESTRUNE_API std::uint16_t htons(std::uint16_t value);
/// A 16-bit value from network to host byte order.
/// \param value in network byte order.
/// \return in host byte order.
KESTRUNE_API std::uint16_t ntohs(std::uint16_t value);
/// \copydoc kestrune::SocketApi::socket
KESTRUNE_API SOCKET socket(int family, int type, int protocol);
/// Windows Sockets 2's socket, in its short form (no protocol information,
/// group or flags): the one that makes AF_INET6_ and AF_UNIX_ sockets as well.
/// \param family AF_INET_, AF_INET6_ or AF_UNIX_.
/// \param type SOCK_STREAM_.
/// \param protocol IPPROTO_TCP_, or 0.
/// \return the socket, or INVALID_SOCKET.
KESTRUNE_API SOCKET WSASocket(int family, int type, int protocol);
/// \copydoc kestrune::SocketApi::connect
KESTRUNE_API int connect(SOCKET s, const sockaddr_in_* address, int length);
/// \copydoc kestrune::SocketApi::connect6
KESTRUNE_API int connect(SOCKET s, const sockaddr_in6_* address, int length);
/// \copydoc kestrune::SocketApi::connectUnix
KESTRUNE_API int connect(SOCKET s, const sockaddr_un_* address, int length);
/// \copydoc kestrune::SocketApi::bind
KESTRUNE_API int bind(SOCKET s, const sockaddr_in_* address, int length);
/// \copydoc kestrune::SocketApi::bind6
KESTRUNE_API int bind(SOCKET s, const sockaddr_in6_* address, int length);
/// \copydoc kestrune::SocketApi::send
KESTRUNE_API int send(SOCKET s, const void* buffer, int length, int flags);
/// \copydoc kestrune::SocketApi::recv
KESTRUNE_API int recv(SOCKET s, void* buffer, int length, int flags);
/// \copydoc kestrune::SocketApi::ioctlsocket
KESTRUNE_API int ioctlsocket(SOCKET s, long command, std::uint32_t* argument);
/// \copydoc kestrune::SocketApi::setsockopt
KESTRUNE_API int setsockopt(SOCKET s, int level, int option, const void* value, int length);
/// \copydoc kestrune::SocketApi::SocketTcpInfo
KESTRUNE_API int SocketTcpInfo(SOCKET s, TcpConnectionInfo* info);
/// \copydoc kestrune::SocketApi::shutdown
KESTRUNE_API int shutdown(SOCKET s, int how);
/// \copydoc kestrune::SocketApi::closesocket
KESTRUNE_API int closesocket(SOCKET s);

}  // namespace kestrune
