// SPDX-License-Identifier: MIT
// The errno and resolver tables: spot rows of each, and the defaults.

#include <gtest/gtest.h>

#include <cerrno>

#include <kestrune/winsock/Winsock.h>
#include "platform/winsock/ErrnoMapping.h"
#include "platform/winsock/PosixNetwork.h"

namespace kestrune {
namespace {

// Feeds pairs of codes to the functions that turn Linux errno values and resolver results into
// Winsock codes. The tests share this row type; the expected side is written as plain numbers, so
// it does not lean on the constants in the Winsock header.
struct Row {
    int from;
    int to;
};

// Several errno values may share one code, as EBADF and ENOTSOCK share 10038. The default, 10045,
// is also the code for EOPNOTSUPP, and 0 gets it as well, so a caller cannot learn from the result
// that there was no error.
TEST(ErrnoMappingTest, ErrnoRows) {
    const Row rows[] = {
        {EINTR, 10004},
        {EBADF, 10038},
        {ENOTSOCK, 10038},
        {EACCES, 10013},
        {EPERM, 10013},
        {EFAULT, 10014},
        {EINVAL, 10022},
        {EMFILE, 10024},
        {ENFILE, 10024},
        {EAGAIN, 10035},
        {EWOULDBLOCK, 10035},
        {EINPROGRESS, 10036},
        {EALREADY, 10037},
        {EMSGSIZE, 10040},
        {ENOPROTOOPT, 10042},
        {EPROTONOSUPPORT, 10043},
        {ESOCKTNOSUPPORT, 10044},
        {EOPNOTSUPP, 10045},
        {EAFNOSUPPORT, 10047},
        {EADDRINUSE, 10048},
        {ENETUNREACH, 10051},
        {ECONNABORTED, 10053},
        {ECONNRESET, 10054},
        {ENOBUFS, 10055},
        {ENOMEM, 10055},
        {EISCONN, 10056},
        {ENOTCONN, 10057},
        {ESHUTDOWN, 10058},
        {ETIMEDOUT, 10060},
        {ECONNREFUSED, 10061},
        {EHOSTDOWN, 10064},
        {EHOSTUNREACH, 10065},
        {EDQUOT, 10069},
        {EREMOTE, 10071},
        // Anything without a counterpart.
        {EIO, 10045},
        {ENOENT, 10045},
        {EPIPE, 10045},
        {0, 10045},
        {-1, 10045},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(WinsockErrorFromErrno(row.from), row.to) << "errno " << row.from;
    }
}

// A lost connection's code: EPIPE, which Linux leaves pending when the peer
// resets a connection after closing its side, is a reset.
TEST(ErrnoMappingTest, LostConnectionRows) {
    const Row rows[] = {
        {EPIPE, 10054}, {ECONNRESET, 10054}, {ECONNABORTED, 10053}, {ETIMEDOUT, 10060}, {EHOSTUNREACH, 10065}};
    for (const Row& row : rows) {
        EXPECT_EQ(WinsockErrorFromLostConnection(row.from), row.to) << "errno " << row.from;
    }
}

// One function takes both getaddrinfo's EAI_ codes and the h_errno ones; glibc gives the first
// negative values and the second positive ones, so they do not collide. EAI_SERVICE and
// EAI_BADFLAGS come out as 11003, like EAI_FAIL.
TEST(ErrnoMappingTest, ResolverRows) {
    const Row rows[] = {
        {EAI_NONAME, 11001},  {HOST_NOT_FOUND, 11001}, {EAI_AGAIN, 11002}, {TRY_AGAIN, 11002},   {EAI_FAIL, 11003},
        {NO_RECOVERY, 11003}, {EAI_NODATA, 11004},     {NO_DATA, 11004},   {EAI_SERVICE, 11003}, {EAI_BADFLAGS, 11003},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(WinsockErrorFromResolver(row.from), row.to) << "resolver code " << row.from;
    }
}

}  // namespace
}  // namespace kestrune
