// SPDX-License-Identifier: MIT
#include "platform/winsock/LastError.h"

#include <kestrune/winsock/Winsock.h>

namespace kestrune {

namespace {
// Keeps one error code per thread, 0 until first set, so a failure on one thread leaves the
// others' codes untouched.
thread_local int lastSocketError = 0;
}  // namespace

int LastSocketError() {
    return lastSocketError;
}

void SetLastSocketError(int error) {
    lastSocketError = error;
}

int SocketCallFailed(int error) {
    lastSocketError = error;
    return SOCKET_ERROR;
}

}  // namespace kestrune
