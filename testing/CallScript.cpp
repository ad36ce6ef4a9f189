// SPDX-License-Identifier: MIT
#include <kestrune/testing/CallScript.h>

namespace kestrune::testing {

// Hands each step to the fake at once under one function name and returns the script itself, so
// that a chain reads in the order its steps were given.
CallScript& CallScript::Take(int bytes) {
    fake_.ScriptNext(function_, FakeSocketApi::Outcome{bytes, 0});
    return *this;
}

CallScript& CallScript::WouldBlock() {
    return Fail(WSAEWOULDBLOCK);
}

CallScript& CallScript::Fail(int code) {
    fake_.FailNext(function_, code);
    return *this;
}

CallScript& CallScript::Return(int result) {
    fake_.ScriptNext(function_, FakeSocketApi::Outcome{result, 0});
    return *this;
}

}  // namespace kestrune::testing
