// SPDX-License-Identifier: MIT
#pragma once
// The answers of the next calls of one socket function, written in the order
// the calls will get them:
//
//   network.SendCalls().Take(3).WouldBlock();   // "abc" of "abcdef", then a full buffer
//   network.SocketCalls().Fail(WSAEMFILE);      // no descriptor left
//
// Calls beyond the script behave as the fake's socket model says.

#include <string>

#include <kestrune/testing/FakeSocketApi.h>

namespace kestrune::testing {

class CallScript {
public:
    CallScript(FakeSocketApi& fake, std::string function) : fake_(fake), function_(std::move(function)) {}

    // The call succeeds but moves at most `bytes` (send and recv).
    CallScript& Take(int bytes);
    // The call fails with WSAEWOULDBLOCK: for send, the socket's buffer is full.
    CallScript& WouldBlock();
    // The call fails with the Windows Sockets error `code`.
    CallScript& Fail(int code);
    // The call succeeds and returns `result`.
    CallScript& Return(int result);

private:
    FakeSocketApi& fake_;
    std::string function_;
};

}  // namespace kestrune::testing
