// SPDX-License-Identifier: MIT
#pragma once
// The handshakes that open a tunnel through a proxy, as codecs over bytes:
// the connection's owner sends what TakeOutput() gives, feeds back what the
// proxy answers, and carries on with the tunnel once Feed() says Done. They
// open no socket and wait for nothing, so that the same code serves the
// client's connection, the unit tests' scripted replies and the fuzzer.
//
// A handshake that cannot begin (a name or a credential that cannot be sent)
// is Failed from the start and offers no output: Feed(nullptr, 0) tells where
// a handshake stands without giving it bytes. A handshake knows nothing of
// time or of the connection's end: a proxy that never answers, or closes
// before Done, is the connection owner's failure to report.
//
// What a failure is reported with (FailureCode(), a Windows Sockets code):
//
//   SOCKS5 (RFC 1928, 1929)                          code
//   the target's name or a credential is too long    10022 WSAEINVAL
//   the proxy accepts none of the offered methods    10013 WSAEACCES
//   the user name or password was refused            10013 WSAEACCES
//   reply 1: general SOCKS server failure            10053 WSAECONNABORTED
//   reply 2: not allowed by the proxy's rules        10013 WSAEACCES
//   reply 3: network unreachable                     10051 WSAENETUNREACH
//   reply 4: host unreachable                        10065 WSAEHOSTUNREACH
//   reply 5: connection refused                      10061 WSAECONNREFUSED
//   reply 6: TTL expired                             10060 WSAETIMEDOUT
//   reply 7: command not supported                   10045 WSAEOPNOTSUPP
//   reply 8: address type not supported              10047 WSAEAFNOSUPPORT
//   an unassigned reply code                         10053 WSAECONNABORTED
//   bytes that break the protocol                    10053 WSAECONNABORTED
//
//   HTTP CONNECT (RFC 9110, 7617)                    code
//   a host or credential that would change the request  10022 WSAEINVAL
//   401, 403, 407                                    10013 WSAEACCES
//   504 Gateway Timeout                              10060 WSAETIMEDOUT
//   any other status that is not 1xx or 2xx          10061 WSAECONNREFUSED
//   a response that is not HTTP, or a head over 16 KiB  10053 WSAECONNABORTED
//
// The output may carry the credentials (SOCKS5's username/password message,
// HTTP's Proxy-Authorization header): the handshake wipes every buffer of its
// own that held them, and the caller wipes what TakeOutput() gave it
// (WipeProxyBytes) once it is sent.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrune {

/// Where the tunnel leads: a DNS name, or an IPv4 or IPv6 literal (with or without brackets).
struct ProxyTarget {
    std::string host;
    std::uint16_t port = 0;
};

/// Who the client is to the proxy; an empty user offers no authentication.
struct ProxyCredentials {
    std::string user;
    std::string password;
};

class ProxyHandshake {
public:
    enum class Progress : std::uint8_t { NeedMore, Done, Failed };

    virtual ~ProxyHandshake() = default;

    /// Bytes to send to the proxy now (empty when none); each call takes what is pending.
    virtual std::vector<std::uint8_t> TakeOutput() = 0;
    /// Bytes the proxy sent; returns where the handshake stands. After Done,
    /// bytes past the handshake's end are in TakeLeftover(); after Failed,
    /// further bytes are ignored.
    virtual Progress Feed(const std::uint8_t* bytes, std::size_t count) = 0;
    /// The bytes that followed the proxy's last answer: the start of the tunnel's stream.
    virtual std::vector<std::uint8_t> TakeLeftover() = 0;
    /// After Failed: the reason in the user's words, starting with the proxy's kind.
    virtual std::string FailureReason() const = 0;
    /// After Failed: the Windows Sockets code judged closest (the table above).
    virtual int FailureCode() const = 0;
};

std::unique_ptr<ProxyHandshake> MakeSocks5Handshake(const ProxyTarget& target, const ProxyCredentials& credentials);
std::unique_ptr<ProxyHandshake> MakeHttpConnectHandshake(const ProxyTarget& target,
                                                         const ProxyCredentials& credentials);

/// Overwrites bytes that may have held a secret, then empties the vector.
void WipeProxyBytes(std::vector<std::uint8_t>& bytes);

}  // namespace kestrune
