// SPDX-License-Identifier: MIT
#include <kestrune/net/SocketErrorText.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace kestrune {

namespace {

// Turns a Windows Sockets error code into fixed English text by a binary search over a table built
// at compile time. The table pairs codes with texts in ascending order of code, and a compile-time
// check stops the build if that order is broken, because the search relies on it. A code with no
// entry ends in one fallback text, so every int gets an answer. Nothing here changes at run time,
// so calls share no mutable state.
struct ErrorText {
    int code;
    // Views a string literal, which lives as long as the program, so the table owns no memory.
    std::string_view text;
};

// Sorted by code, for a binary search.
constexpr std::array kErrorTexts{
    ErrorText{10004, "Interrupted system call"},
    ErrorText{10009, "Bad file number"},
    ErrorText{10013, "Permission denied"},
    ErrorText{10014, "Bad address"},
    ErrorText{10022, "Invalid argument"},
    ErrorText{10024, "Too many open files"},
    ErrorText{10035, "Operation would block"},
    ErrorText{10036, "Operation now in progress"},
    ErrorText{10037, "Operation already in progress"},
    ErrorText{10038, "Socket operation on non-socket"},
    ErrorText{10039, "Destination address required"},
    ErrorText{10040, "Message too long"},
    ErrorText{10041, "Protocol wrong type for socket"},
    ErrorText{10042, "Protocol not available"},
    ErrorText{10043, "Protocol not supported"},
    ErrorText{10044, "Socket type not supported"},
    ErrorText{10045, "Operation not supported on socket"},
    ErrorText{10046, "Protocol family not supported"},
    ErrorText{10047, "Address family not supported by protocol family"},
    ErrorText{10048, "Address already in use"},
    ErrorText{10049, "Can't assign requested address"},
    ErrorText{10050, "Network is down"},
    ErrorText{10051, "Network is unreachable"},
    ErrorText{10052, "Network dropped connection on reset"},
    ErrorText{10053, "Software caused connection abort"},
    ErrorText{10054, "Connection reset by peer"},
    ErrorText{10055, "No buffer space available"},
    ErrorText{10056, "Socket is already connected"},
    ErrorText{10057, "Socket is not connected"},
    ErrorText{10058, "Can't send after socket shutdown"},
    ErrorText{10059, "Too many references: can't splice"},
    ErrorText{10060, "Connection timed out"},
    ErrorText{10061, "Connection refused"},
    ErrorText{10062, "Too many levels of symbolic links"},
    ErrorText{10063, "File name too long"},
    ErrorText{10064, "Host is down"},
    ErrorText{10065, "No route to host"},
    ErrorText{10066, "Directory not empty"},
    ErrorText{10067, "Too many processes"},
    ErrorText{10068, "Too many users"},
    ErrorText{10069, "Disk quota exceeded"},
    ErrorText{10070, "Stale NFS file handle"},
    ErrorText{10071, "Too many levels of remote in path"},
    ErrorText{10091, "Network sub-system is unusable"},
    ErrorText{10092, "WinSock DLL cannot support this application"},
    ErrorText{10093, "WinSock not initialized"},
    ErrorText{11001, "Host not found"},
    ErrorText{11002, "Non-authoritative host not found"},
    ErrorText{11003, "Non-recoverable error"},
    ErrorText{11004, "No Data"},
};

// Two entries with the same code would still pass, since neither is less than the other; the
// lookup would then give the first.
static_assert(std::is_sorted(kErrorTexts.begin(), kErrorTexts.end(),
                             [](const ErrorText& a, const ErrorText& b) { return a.code < b.code; }));

}  // namespace

std::string SocketErrorText(int errorCode) {
    // Finds the first entry whose code is not less than errorCode, which need not be a match:
    // 10010 lands on 10013.
    const auto found = std::lower_bound(kErrorTexts.begin(), kErrorTexts.end(), errorCode,
                                        [](const ErrorText& entry, int code) { return entry.code < code; });
    // The end test comes first because end must not be dereferenced: 11005 lies past the last
    // code, 11004, and stops there, while 10010 is turned away by the second test.
    if (found == kErrorTexts.end() || found->code != errorCode) {
        return "Not a WinSock error ?";
    }
    return std::string(found->text);
}

}  // namespace kestrune
