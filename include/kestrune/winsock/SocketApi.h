// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// The seam between socket users and the socket layer. The free functions of
/// Winsock.h forward to the current SocketApi: the POSIX layer by default, or a
/// replacement that a test installs (for instance a scripted fake that fails
/// chosen calls and records the order and arguments of the calls made).

#include <kestrune/Export.h>

#include <cstdint>

#include <kestrune/winsock/HostAddresses.h>
#include <kestrune/winsock/Winsock.h>

namespace kestrune {

/// The socket layer behind the free functions of Winsock.h. Each call has the
/// Windows Sockets 1.1 meaning: a failure returns SOCKET_ERROR (or
/// INVALID_SOCKET, or null) and sets the error that WSAGetLastError reports.
/// Called on the thread that runs the sockets' windows.
///
/// \linkswith{net}
class KESTRUNE_API SocketApi {
public:
    virtual ~SocketApi() = default;
    /// Starts the layer for one user; every call pairs with a WSACleanup.
    /// \param versionRequested the version asked for, 0x0101 for 1.1.
    /// \param data filled with the layer's description.
    /// \return 0, or an error code (not SOCKET_ERROR).
    virtual int WSAStartup(std::uint16_t versionRequested, WSAData* data) = 0;
    /// Ends one WSAStartup.
    /// \return 0, or SOCKET_ERROR.
    virtual int WSACleanup() = 0;
    /// The error of the last call that failed on this thread.
    /// \return a Windows Sockets error code, e.g. 10035 (WSAEWOULDBLOCK).
    virtual int WSAGetLastError() = 0;
    /// Sets the error that WSAGetLastError reports.
    /// \param error a Windows Sockets error code, or 0.
    virtual void WSASetLastError(int error) = 0;
    /// Makes `s` non-blocking and posts `message` to `window` for each of
    /// `events` (FD_READ and the like) that happens on it; 0 events stops that.
    /// \param s the socket.
    /// \param window the window that gets the notifications.
    /// \param message the message number, WParam the socket and LParam
    ///        WSAMakeSelectReply(event, error).
    /// \param events the FD_ bits to report.
    /// \return 0, or SOCKET_ERROR.
    virtual int WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events) = 0;
    /// Looks up the IPv4 addresses of `name`, blocking.
    /// \param name a host name.
    /// \return the entry, owned by the layer and valid until the next call, or null.
    virtual hostent_* gethostbyname(const char* name) = 0;
    /// Reads a dotted IPv4 address.
    /// \param text e.g. `"10.0.0.7"`.
    /// \return the address in network byte order, or INADDR_NONE_.
    virtual std::uint32_t inet_addr(const char* text) = 0;
    /// Makes an IPv4 socket.
    /// \param family AF_INET_.
    /// \param type SOCK_STREAM_.
    /// \param protocol IPPROTO_TCP_, or 0.
    /// \return the socket, or INVALID_SOCKET.
    virtual SOCKET socket(int family, int type, int protocol) = 0;
    /// Connects `s` to an IPv4 address; a non-blocking socket answers
    /// WSAEWOULDBLOCK and reports FD_CONNECT later.
    /// \param s the socket.
    /// \param address the peer.
    /// \param length the size of `*address` in bytes.
    /// \return 0, or SOCKET_ERROR.
    virtual int connect(SOCKET s, const sockaddr_in_* address, int length) = 0;
    /// Sends bytes on a connected socket.
    /// \param s the socket.
    /// \param buffer the bytes.
    /// \param length how many bytes of `buffer` to send.
    /// \param flags 0.
    /// \return the count taken (maybe fewer than `length`), or SOCKET_ERROR.
    virtual int send(SOCKET s, const void* buffer, int length, int flags) = 0;
    /// Receives bytes from a connected socket.
    /// \param s the socket.
    /// \param buffer where the bytes go.
    /// \param length the room in `buffer`.
    /// \param flags 0.
    /// \return the count received, 0 after the peer closed, or SOCKET_ERROR.
    virtual int recv(SOCKET s, void* buffer, int length, int flags) = 0;
    /// Controls a socket's mode: FIONBIO sets (non-)blocking, FIONREAD reports
    /// the bytes waiting to be received.
    /// \param s the socket.
    /// \param command FIONBIO_ or FIONREAD_.
    /// \param argument the value set, or where the value reported goes.
    /// \return 0, or SOCKET_ERROR.
    virtual int ioctlsocket(SOCKET s, long command, std::uint32_t* argument) = 0;
    /// Sets a socket option.
    /// \param s the socket.
    /// \param level SOL_SOCKET_ or IPPROTO_TCP_.
    /// \param option the option at that level.
    /// \param value the option's value.
    /// \param length the size of `*value` in bytes.
    /// \return 0, or SOCKET_ERROR.
    virtual int setsockopt(SOCKET s, int level, int option, const void* value, int length) = 0;
    /// Ends receiving, sending or both on a connected socket.
    /// \param s the socket.
    /// \param how SD_RECEIVE, SD_SEND or SD_BOTH.
    /// \return 0, or SOCKET_ERROR.
    virtual int shutdown(SOCKET s, int how) = 0;
    /// Closes a socket; nothing more is posted for it.
    /// \param s the socket, invalid afterwards.
    /// \return 0, or SOCKET_ERROR.
    virtual int closesocket(SOCKET s) = 0;

    // What later versions of the platform add. A layer that lacks them fails
    // each with 10047 (address family not supported).

    /// socket of Windows Sockets 2: the 1.1 call makes IPv4 sockets only, this
    /// one IPv6 sockets too (AF_INET6_), and Unix domain ones (AF_UNIX_).
    /// \param family AF_INET_, AF_INET6_ or AF_UNIX_.
    /// \param type SOCK_STREAM_.
    /// \param protocol IPPROTO_TCP_, or 0.
    /// \return the socket, or INVALID_SOCKET.
    virtual SOCKET WSASocket(int family, int type, int protocol);
    /// connect for an IPv6 socket.
    /// \param s the socket.
    /// \param address the peer.
    /// \param length the size of `*address` in bytes.
    /// \return 0, or SOCKET_ERROR.
    virtual int connect6(SOCKET s, const sockaddr_in6_* address, int length);
    /// Looks `name` up for `family` (AF_INET_, AF_INET6_, or AF_UNSPEC_ for
    /// both) and blocks until the resolver answers.
    /// \param name a host name or a numeric address.
    /// \param family which addresses are wanted.
    /// \param reply the addresses, or the error and the resolver's words.
    virtual void GetAddrInfo(const char* name, int family, HostAddressReply& reply);
    /// The same without blocking: the answer is posted to `window` as `message`,
    /// with WParam the request and LParam WSAMakeSelectReply(0, error), and is
    /// then taken once with WSATakeAddrInfo.
    /// \param window the window that gets the answer.
    /// \param message the answer's message number.
    /// \param name a host name or a numeric address; copied.
    /// \param family which addresses are wanted.
    /// \return the request, or 0 when no look-up could start (the last error
    ///         says why).
    virtual LookupRequest WSAAsyncGetAddrInfo(HWND window, UINT message, const char* name, int family);
    /// The answer of a request whose message has come, taken once.
    /// \param request the request.
    /// \param reply the answer.
    /// \return false for an unknown request.
    virtual bool WSATakeAddrInfo(LookupRequest request, HostAddressReply& reply);
    /// Ends a request, answered or not: nothing of it is posted afterwards and
    /// all it held is released.
    /// \param request the request.
    /// \return 0, or SOCKET_ERROR with 10022 for an unknown one.
    virtual int WSACancelAsyncRequest(LookupRequest request);
    /// connect for a Unix domain socket (one that WSASocket made with
    /// AF_UNIX_): the peer is a path, or a name in Linux's abstract namespace.
    /// \param s the socket.
    /// \param address the peer.
    /// \param length the bytes of `*address` that count: the family and the
    ///        path with its NUL, or the abstract name without one.
    /// \return 0, or SOCKET_ERROR.
    virtual int connectUnix(SOCKET s, const sockaddr_un_* address, int length);
    /// Gives an IPv4 socket its local address and port before it connects
    /// (port 0: any free port).
    /// \param s the socket.
    /// \param address the local address, or 0.0.0.0 for any.
    /// \param length the size of `*address` in bytes.
    /// \return 0, or SOCKET_ERROR (10049 for an address that is not this
    ///         host's, 10048 for a port in use).
    virtual int bind(SOCKET s, const sockaddr_in_* address, int length);
    /// bind for an IPv6 socket.
    /// \param s the socket.
    /// \param address the local address, or :: for any.
    /// \param length the size of `*address` in bytes.
    /// \return 0, or SOCKET_ERROR.
    virtual int bind6(SOCKET s, const sockaddr_in6_* address, int length);
    /// What the kernel measures of the socket's TCP connection (the
    /// platform's WSAIoctl with SIO_TCP_INFO answers the like).
    /// \param s the socket.
    /// \param info filled with the figures.
    /// \return 0, or SOCKET_ERROR: 10057 for a socket that has no connection
    ///         (not yet, or no longer), 10014 for a null `info`, 10038 for a
    ///         handle that is no socket.
    virtual int SocketTcpInfo(SOCKET s, TcpConnectionInfo* info);
};

/// The POSIX-backed layer, one per process.
/// \return the layer, which lives as long as the process.
KESTRUNE_API SocketApi& PosixSocketApi();
/// The layer that the free functions of Winsock.h forward to now.
/// \return PosixSocketApi(), or the layer that a ScopedSocketApi installed.
KESTRUNE_API SocketApi& CurrentSocketApi();

/// Installs `api` as the current layer for its lifetime (and restores the previous one).
///
/// \linkswith{net}
class KESTRUNE_API ScopedSocketApi {
public:
    /// \param api the layer; it outlives this object.
    explicit ScopedSocketApi(SocketApi& api);
    ~ScopedSocketApi();
    ScopedSocketApi(const ScopedSocketApi&) = delete;
    ScopedSocketApi& operator=(const ScopedSocketApi&) = delete;

private:
    SocketApi* previous_;
};

}  // namespace kestrune
