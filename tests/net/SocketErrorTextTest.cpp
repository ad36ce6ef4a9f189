// SPDX-License-Identifier: MIT
// The fixed text of every socket error code, and the text of every other code.

#include <gtest/gtest.h>

#include <utility>

#include <kestrune/net/SocketErrorText.h>

namespace kestrune {
namespace {

// Pins the text of SocketErrorText for two sets of codes: those with a text of their own, and
// those that must share one fallback. The lookup depends on nothing but the code, so no socket is
// needed. The wording matters beyond this test, as the same text appears in the client's OnError
// event and in the exception SendBuf throws.
TEST(SocketErrorText, EveryCodeHasItsText) {
    // The codes are plain numbers instead of WSAE names, so a wrong constant in a header cannot
    // hide a wrong entry. The texts must match exactly, down to the capital in "No Data".
    const std::pair<int, const char*> table[] = {
        {10004, "Interrupted system call"},
        {10009, "Bad file number"},
        {10013, "Permission denied"},
        {10014, "Bad address"},
        {10022, "Invalid argument"},
        {10024, "Too many open files"},
        {10035, "Operation would block"},
        {10036, "Operation now in progress"},
        {10037, "Operation already in progress"},
        {10038, "Socket operation on non-socket"},
        {10039, "Destination address required"},
        {10040, "Message too long"},
        {10041, "Protocol wrong type for socket"},
        {10042, "Protocol not available"},
        {10043, "Protocol not supported"},
        {10044, "Socket type not supported"},
        {10045, "Operation not supported on socket"},
        {10046, "Protocol family not supported"},
        {10047, "Address family not supported by protocol family"},
        {10048, "Address already in use"},
        {10049, "Can't assign requested address"},
        {10050, "Network is down"},
        {10051, "Network is unreachable"},
        {10052, "Network dropped connection on reset"},
        {10053, "Software caused connection abort"},
        {10054, "Connection reset by peer"},
        {10055, "No buffer space available"},
        {10056, "Socket is already connected"},
        {10057, "Socket is not connected"},
        {10058, "Can't send after socket shutdown"},
        {10059, "Too many references: can't splice"},
        {10060, "Connection timed out"},
        {10061, "Connection refused"},
        {10062, "Too many levels of symbolic links"},
        {10063, "File name too long"},
        {10064, "Host is down"},
        {10065, "No route to host"},
        {10066, "Directory not empty"},
        {10067, "Too many processes"},
        {10068, "Too many users"},
        {10069, "Disk quota exceeded"},
        {10070, "Stale NFS file handle"},
        {10071, "Too many levels of remote in path"},
        {10091, "Network sub-system is unusable"},
        {10092, "WinSock DLL cannot support this application"},
        {10093, "WinSock not initialized"},
        {11001, "Host not found"},
        {11002, "Non-authoritative host not found"},
        {11003, "Non-recoverable error"},
        {11004, "No Data"},
    };
    for (const auto& [code, text] : table) {
        // The expected text is a plain char pointer, so this compares contents only as long as
        // SocketErrorText returns a string class; with two char pointers EXPECT_EQ would compare
        // addresses.
        EXPECT_EQ(SocketErrorText(code), text) << code;
    }
}

TEST(SocketErrorText, OtherCodesAreNoWinSockError) {
    // Many of these sit right beside a known code, where a range check off by one would show:
    // 10003 and 10005 enclose 10004, while 10072 and 10090 are the two ends of the gap between
    // 10071 and 10091. Zero gets the fallback too, not a text for success.
    for (const int code : {0, -1, 1, 10000, 10001, 10003, 10005, 10072, 10090, 10094, 11000, 11005, 65535}) {
        EXPECT_EQ(SocketErrorText(code), "Not a WinSock error ?") << code;
    }
}

}  // namespace
}  // namespace kestrune
