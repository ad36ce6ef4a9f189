// SPDX-License-Identifier: MIT
#pragma once
// A connected pair of local stream sockets for watch tests.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/messages/UniqueFd.h"

namespace kestrune::test {

struct SocketPair {
    SocketPair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
        local = UniqueFd(fds[0]);
        remote = UniqueFd(fds[1]);
    }
    void Send(char byte = 'x') const { ASSERT_EQ(::write(remote.Get(), &byte, 1), 1); }

    UniqueFd local;
    UniqueFd remote;
};

}  // namespace kestrune::test
