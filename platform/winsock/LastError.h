// SPDX-License-Identifier: MIT
#pragma once
// The calling thread's last socket error (what WSAGetLastError answers).

namespace kestrune {

int LastSocketError();
void SetLastSocketError(int error);

// Records `error` as the thread's last error and returns SOCKET_ERROR, so that
// a failing call can end with `return SocketCallFailed(code);`.
int SocketCallFailed(int error);

}  // namespace kestrune
