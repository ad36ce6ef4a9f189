// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// The answers of the next calls of one socket function, written in the order
/// the calls will get them:
///
/// \code
///   network.SendCalls().Take(3).WouldBlock();   // "abc" of "abcdef", then a full buffer
///   network.SocketCalls().Fail(WSAEMFILE);      // no descriptor left
/// \endcode
///
/// Calls beyond the script behave as the fake's socket model says.

#include <string>

#include <kestrune/testing/FakeSocketApi.h>

namespace kestrune::testing {

/// Appends answers for the next calls of one function of a FakeSocketApi;
/// each method scripts one call and returns the script for the next.
///
/// \linkswith{testing}
class CallScript {
public:
    /// A script for `function`'s calls on `fake`, which must outlive it.
    /// \param fake the fake whose calls are scripted.
    /// \param function the socket function's name, e.g. `"send"`.
    CallScript(FakeSocketApi& fake, std::string function) : fake_(fake), function_(std::move(function)) {}

    /// The call succeeds but moves at most `bytes` (send and recv).
    /// \param bytes the most the call moves.
    /// \return this script, for the next call.
    CallScript& Take(int bytes);
    /// The call fails with WSAEWOULDBLOCK: for send, the socket's buffer is full.
    /// \return this script, for the next call.
    CallScript& WouldBlock();
    /// The call fails with the Windows Sockets error `code`.
    /// \param code the error that WSAGetLastError then reports.
    /// \return this script, for the next call.
    CallScript& Fail(int code);
    /// The call succeeds and returns `result`.
    /// \param result what the call returns.
    /// \return this script, for the next call.
    CallScript& Return(int result);

private:
    FakeSocketApi& fake_;
    std::string function_;
};

}  // namespace kestrune::testing
