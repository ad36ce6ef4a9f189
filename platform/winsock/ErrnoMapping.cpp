// SPDX-License-Identifier: MIT
#include "platform/winsock/ErrnoMapping.h"

#include <array>
#include <cerrno>

#include <kestrune/winsock/Winsock.h>
#include "platform/winsock/PosixNetwork.h"

namespace kestrune {

namespace {

struct ErrorPair {
    int from;
    int to;
};

// EAGAIN and EWOULDBLOCK (like EOPNOTSUPP and ENOTSUP) are one value on Linux;
// listing both keeps the table right on systems where they differ.
constexpr std::array errnoTable{
    ErrorPair{EINTR, WSAEINTR},
    ErrorPair{EBADF, WSAENOTSOCK},
    ErrorPair{ENOTSOCK, WSAENOTSOCK},
    ErrorPair{EACCES, WSAEACCES},
    ErrorPair{EPERM, WSAEACCES},
    ErrorPair{EFAULT, WSAEFAULT},
    ErrorPair{EINVAL, WSAEINVAL},
    ErrorPair{EMFILE, WSAEMFILE},
    ErrorPair{ENFILE, WSAEMFILE},
    ErrorPair{EAGAIN, WSAEWOULDBLOCK},
    ErrorPair{EWOULDBLOCK, WSAEWOULDBLOCK},
    ErrorPair{EINPROGRESS, WSAEINPROGRESS},
    ErrorPair{EALREADY, WSAEALREADY},
    ErrorPair{EDESTADDRREQ, WSAEDESTADDRREQ},
    ErrorPair{EMSGSIZE, WSAEMSGSIZE},
    ErrorPair{EPROTOTYPE, WSAEPROTOTYPE},
    ErrorPair{ENOPROTOOPT, WSAENOPROTOOPT},
    ErrorPair{EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    ErrorPair{ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT},
    ErrorPair{EOPNOTSUPP, WSAEOPNOTSUPP},
    ErrorPair{EPFNOSUPPORT, WSAEPFNOSUPPORT},
    ErrorPair{EAFNOSUPPORT, WSAEAFNOSUPPORT},
    ErrorPair{EADDRINUSE, WSAEADDRINUSE},
    ErrorPair{EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    ErrorPair{ENETDOWN, WSAENETDOWN},
    ErrorPair{ENETUNREACH, WSAENETUNREACH},
    ErrorPair{ENETRESET, WSAENETRESET},
    ErrorPair{ECONNABORTED, WSAECONNABORTED},
    ErrorPair{ECONNRESET, WSAECONNRESET},
    ErrorPair{ENOBUFS, WSAENOBUFS},
    ErrorPair{ENOMEM, WSAENOBUFS},
    ErrorPair{EISCONN, WSAEISCONN},
    ErrorPair{ENOTCONN, WSAENOTCONN},
    ErrorPair{ESHUTDOWN, WSAESHUTDOWN},
    ErrorPair{ETOOMANYREFS, WSAETOOMANYREFS},
    ErrorPair{ETIMEDOUT, WSAETIMEDOUT},
    ErrorPair{ECONNREFUSED, WSAECONNREFUSED},
    ErrorPair{ELOOP, WSAELOOP},
    ErrorPair{ENAMETOOLONG, WSAENAMETOOLONG},
    ErrorPair{EHOSTDOWN, WSAEHOSTDOWN},
    ErrorPair{EHOSTUNREACH, WSAEHOSTUNREACH},
    ErrorPair{ENOTEMPTY, WSAENOTEMPTY},
    ErrorPair{EUSERS, WSAEUSERS},
    ErrorPair{EDQUOT, WSAEDQUOT},
    ErrorPair{ESTALE, WSAESTALE},
    ErrorPair{EREMOTE, WSAEREMOTE},
};

// The EAI_* codes are negative and the h_errno values small positive numbers,
// so one table serves both sources.
constexpr std::array resolverTable{
    ErrorPair{HOST_NOT_FOUND, WSAHOST_NOT_FOUND},
    ErrorPair{EAI_NONAME, WSAHOST_NOT_FOUND},
    ErrorPair{TRY_AGAIN, WSATRY_AGAIN},
    ErrorPair{EAI_AGAIN, WSATRY_AGAIN},
    ErrorPair{NO_RECOVERY, WSANO_RECOVERY},
    ErrorPair{EAI_FAIL, WSANO_RECOVERY},
    ErrorPair{NO_DATA, WSANO_DATA},
    ErrorPair{EAI_NODATA, WSANO_DATA},
    // The name exists but has no IPv4 address: as good as no data.
    ErrorPair{EAI_ADDRFAMILY, WSANO_DATA},
    ErrorPair{EAI_MEMORY, WSAENOBUFS},
};

template <std::size_t N>
int Translate(const std::array<ErrorPair, N>& table, int error, int fallback) {
    for (const ErrorPair& pair : table) {
        if (pair.from == error) {
            return pair.to;
        }
    }
    return fallback;
}

}  // namespace

int WinsockErrorFromErrno(int error) {
    return Translate(errnoTable, error, WSAEOPNOTSUPP);
}

int WinsockErrorFromResolver(int error) {
    return Translate(resolverTable, error, WSANO_RECOVERY);
}

int WinsockErrorFromLostConnection(int error) {
    return WinsockErrorFromErrno(error == EPIPE ? ECONNRESET : error);
}

TransferFailure SortTransferFailure(int error) {
    switch (error) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
        return TransferFailure::WouldBlock;
    case EINTR:
        return TransferFailure::Interrupted;
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN:
    case ENETRESET:
        return TransferFailure::EndsConnection;
    default:
        return TransferFailure::CallOnly;
    }
}

ConnectStart SortConnectStart(int error) {
    switch (error) {
    case 0:
        return ConnectStart::Connected;
    case EINPROGRESS:
    case EINTR:  // the attempt goes on in the kernel
        return ConnectStart::Pending;
    case ECONNREFUSED:
    case ECONNRESET:
    case ETIMEDOUT:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
        return ConnectStart::Decided;
    default:
        return ConnectStart::Refused;
    }
}

int WinsockErrorFromConnect(int error) {
    // Linux answers EAGAIN when no local port is left (and, for a Unix
    // domain socket, when the listener's queue is full). No socket at a Unix
    // domain path is as good as nobody listening there.
    if (error == ENOENT) {
        return WSAECONNREFUSED;
    }
    return error == EAGAIN ? WSAENOBUFS : WinsockErrorFromErrno(error);
}

}  // namespace kestrune
