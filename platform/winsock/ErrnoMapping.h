// SPDX-License-Identifier: MIT
#pragma once
// Translation of POSIX failures into Windows Sockets error codes, and what each
// failure means for the call and the connection. Every call of the layer sorts
// its errors here, so the Windows Sockets codes live in one place.

namespace kestrune {

// A Linux errno value as the Windows Sockets code Windows would report;
// anything without a counterpart becomes WSAEOPNOTSUPP (10045).
int WinsockErrorFromErrno(int error);

// A resolver failure (an EAI_* code of getaddrinfo, or an h_errno value) as
// 11001..11004; other resolver failures are non-recoverable (11003). EAI_SYSTEM
// is not handled here: its cause is in errno.
int WinsockErrorFromResolver(int error);

// The code that a connection ended by `error` is lost with. As
// WinsockErrorFromErrno, but EPIPE is a reset: Linux leaves it as the pending
// error of a connection that the peer reset after closing its own side (a
// socket in CLOSE_WAIT), which Windows Sockets reports as 10054.
int WinsockErrorFromLostConnection(int error);

// What a failed send or recv means.
enum class TransferFailure {
    WouldBlock,      // nothing could be done now; try again on the next notification
    Interrupted,     // a signal came first: the call is simply repeated
    EndsConnection,  // the connection itself is gone
    CallOnly,        // this call failed; the connection may still be fine
};
TransferFailure SortTransferFailure(int error);

// How a non-blocking connect started. Windows answers every attempt with
// "would block" and reports the outcome by FD_CONNECT, even when Linux has
// decided at once.
enum class ConnectStart {
    Connected,  // established already
    Pending,    // the attempt goes on in the kernel
    Decided,    // already failed: the outcome is reported by FD_CONNECT
    Refused,    // the call itself fails, with WinsockErrorFromConnect
};
ConnectStart SortConnectStart(int error);
// The code of a connect call that fails at once.
int WinsockErrorFromConnect(int error);

}  // namespace kestrune
