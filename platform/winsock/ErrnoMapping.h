#pragma once
// Translation of POSIX failures into Windows Sockets error codes. Every call of
// the layer sorts its errors here, so the platform's codes live in one place.

namespace kestrune {

// A Linux errno value as the Windows Sockets code the platform would report;
// anything without a counterpart becomes WSAEOPNOTSUPP (10045).
int WinsockErrorFromErrno(int error);

// A resolver failure (an EAI_* code of getaddrinfo, or an h_errno value) as
// 11001..11004; other resolver failures are non-recoverable (11003). EAI_SYSTEM
// is not handled here: its cause is in errno.
int WinsockErrorFromResolver(int error);

}  // namespace kestrune
