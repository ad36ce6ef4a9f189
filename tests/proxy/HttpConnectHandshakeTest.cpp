// SPDX-License-Identifier: MIT
// The HTTP CONNECT handshake against scripted proxies: the request it sends,
// how it reads each response, whole, a byte at a time and split at every
// byte, and the hosts and credentials it refuses to put in a request.

#include <gtest/gtest.h>

#include <kestrune/winsock/Winsock.h>

#include <ostream>
#include <string>

#include "net/proxy/ProxyHandshake.h"
#include "tests/proxy/HandshakeDriver.h"

namespace kestrune::test {
namespace {

using Progress = ProxyHandshake::Progress;

HandshakeFactory Http(std::string host, std::uint16_t port, std::string user = {}, std::string password = {}) {
    return [=] {
        return MakeHttpConnectHandshake({host, port}, {user, password});
    };
}

constexpr const char* kEstablished = "HTTP/1.1 200 Connection established\r\n\r\n";

TEST(HttpConnectHandshake, SendsTheRequestWithBasicAuthenticationWhenAUserIsSet) {
    const struct {
        HandshakeFactory make;
        const char* request;
    } rows[] = {
        {Http("example.com", 443), "CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\n\r\n"},
        {Http("192.0.2.7", 80), "CONNECT 192.0.2.7:80 HTTP/1.1\r\nHost: 192.0.2.7:80\r\n\r\n"},
        {Http("2001:db8::1", 6379), "CONNECT [2001:db8::1]:6379 HTTP/1.1\r\nHost: [2001:db8::1]:6379\r\n\r\n"},
        {Http("[::1]", 1), "CONNECT [::1]:1 HTTP/1.1\r\nHost: [::1]:1\r\n\r\n"},
        // RFC 7617's own example, and the three lengths of padding.
        {Http("db", 1, "Aladdin", "open sesame"),
         "CONNECT db:1 HTTP/1.1\r\nHost: db:1\r\nProxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n"},
        {Http("db", 1, "a", "b"), "CONNECT db:1 HTTP/1.1\r\nHost: db:1\r\nProxy-Authorization: Basic YTpi\r\n\r\n"},
        {Http("db", 1, "a", ""), "CONNECT db:1 HTTP/1.1\r\nHost: db:1\r\nProxy-Authorization: Basic YTo=\r\n\r\n"},
        {Http("db", 1, "\xC3\xA9t\xC3\xA9", "p:w"),
         "CONNECT db:1 HTTP/1.1\r\nHost: db:1\r\nProxy-Authorization: Basic w6l0w6k6cDp3\r\n\r\n"},
    };
    for (const auto& row : rows) {
        const HandshakeOutcome outcome = DriveAtEverySplit(row.make, ToBytes(kEstablished));
        EXPECT_EQ(outcome.progress, Progress::Done) << outcome.reason;
        EXPECT_EQ(std::string(outcome.sent.begin(), outcome.sent.end()), row.request);
    }
}

struct Response {
    const char* name;
    const char* head;  // up to and including the blank line
};

void PrintTo(const Response& row, std::ostream* out) {
    *out << row.name;
}

class HttpTunnel : public ::testing::TestWithParam<Response> {};

TEST_P(HttpTunnel, OpensAfterTheHeadAndKeepsWhatFollows) {
    const std::string head = GetParam().head;
    const Bytes tunnel = ToBytes("\r\n\r\nSSH-2.0-after the head\n");
    Bytes replies = ToBytes(head);
    replies.insert(replies.end(), tunnel.begin(), tunnel.end());
    const HandshakeOutcome outcome = DriveAtEverySplit(Http("db", 22), replies);
    EXPECT_EQ(outcome.progress, Progress::Done) << outcome.reason;
    EXPECT_EQ(outcome.endedAfter, head.size());
    EXPECT_EQ(outcome.leftover, tunnel);
}

INSTANTIATE_TEST_SUITE_P(
    Row, HttpTunnel,
    ::testing::Values(
        Response{"Squid", "HTTP/1.1 200 Connection established\r\n\r\n"},
        Response{"Tinyproxy", "HTTP/1.0 200 Connection established\r\nProxy-agent: tinyproxy/1.11.1\r\n\r\n"},
        Response{"NoReasonPhrase", "HTTP/1.1 200\r\n\r\n"}, Response{"EmptyReasonPhrase", "HTTP/1.1 204 \r\n\r\n"},
        Response{"BareLineFeeds", "HTTP/1.1 200 OK\nVia: 1.1 proxy\n\n"},
        Response{"FoldedHeader", "HTTP/1.1 200 OK\r\nX-Note: one\r\n\ttwo\r\n\r\n"},
        // A 2xx to CONNECT has no body, whatever it says.
        Response{"LengthIsIgnored", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n"},
        Response{"InterimResponsesFirst",
                 "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nA: b\r\n\r\nHTTP/1.1 200 OK\r\n\r\n"}),
    [](const ::testing::TestParamInfo<Response>& row) { return std::string(row.param.name); });

struct Refusal {
    const char* name;
    const char* replies;
    const char* reason;
    int code;
};

void PrintTo(const Refusal& row, std::ostream* out) {
    *out << row.name;
}

class HttpRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(HttpRefusal, FailsWithTheStatusAndReason) {
    const Refusal& row = GetParam();
    const HandshakeOutcome outcome = DriveAtEverySplit(Http("db", 1, "alice", "pw"), ToBytes(row.replies));
    EXPECT_EQ(outcome.progress, Progress::Failed);
    EXPECT_EQ(outcome.reason, row.reason);
    EXPECT_EQ(outcome.code, row.code);
}

INSTANTIATE_TEST_SUITE_P(
    Row, HttpRefusal,
    ::testing::Values(
        Refusal{"AuthenticationRequired",
                "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
                "realm=\"x\"\r\nContent-Length: 3\r\n\r\nabc",
                "HTTP proxy: 407 Proxy Authentication Required", WSAEACCES},
        Refusal{"Forbidden", "HTTP/1.0 403 Access violation\r\n\r\n", "HTTP proxy: 403 Access violation", WSAEACCES},
        Refusal{"Unauthorized", "HTTP/1.1 401 Unauthorized\r\n\r\n", "HTTP proxy: 401 Unauthorized", WSAEACCES},
        Refusal{"TargetRefused", "HTTP/1.1 503 Service Unavailable\r\n\r\n", "HTTP proxy: 503 Service Unavailable",
                WSAECONNREFUSED},
        Refusal{"BadGateway", "HTTP/1.1 502 Bad Gateway\r\n\r\n", "HTTP proxy: 502 Bad Gateway", WSAECONNREFUSED},
        Refusal{"GatewayTimeout", "HTTP/1.1 504 Gateway Timeout\r\n\r\n", "HTTP proxy: 504 Gateway Timeout",
                WSAETIMEDOUT},
        Refusal{"RedirectIsNotFollowed", "HTTP/1.1 302 Found\r\nLocation: http://elsewhere/\r\n\r\n",
                "HTTP proxy: 302 Found", WSAECONNREFUSED},
        Refusal{"NoReasonPhrase", "HTTP/1.1 500\r\n\r\n", "HTTP proxy: 500", WSAECONNREFUSED},
        Refusal{"ReasonShownPrintable", "HTTP/1.1 500 Erreur g\xC3\xA9n\xC3\xA9rale\r\n\r\n",
                "HTTP proxy: 500 Erreur g??n??rale", WSAECONNREFUSED},
        Refusal{"NotHttp", "SSH-2.0-OpenSSH_9.2\r\n", "HTTP proxy: the answer is not an HTTP response",
                WSAECONNABORTED},
        Refusal{"Socks5Answers", "\x05\xFF\n", "HTTP proxy: the answer is not an HTTP response", WSAECONNABORTED},
        Refusal{"FourDigitStatus", "HTTP/1.1 2000 OK\r\n\r\n", "HTTP proxy: the answer is not an HTTP response",
                WSAECONNABORTED},
        Refusal{"StatusOutOfRange", "HTTP/1.1 600 Odd\r\n\r\n", "HTTP proxy: the answer is not an HTTP response",
                WSAECONNABORTED},
        Refusal{"EscapeInTheReason", "HTTP/1.1 500 \x1B[2J\r\n\r\n", "HTTP proxy: the answer is not an HTTP response",
                WSAECONNABORTED},
        Refusal{"HeaderWithoutAColon", "HTTP/1.1 200 OK\r\nnot a header\r\n\r\n",
                "HTTP proxy: the response's head is malformed", WSAECONNABORTED},
        Refusal{"HeaderWithAControlCharacter", "HTTP/1.1 200 OK\r\nA: \x01\r\n\r\n",
                "HTTP proxy: the response's head is malformed", WSAECONNABORTED}),
    [](const ::testing::TestParamInfo<Refusal>& row) { return std::string(row.param.name); });

TEST(HttpConnectHandshake, AHeadLongerThanTheCapFailsAsSoonAsItIsOver) {
    const std::string status = "HTTP/1.1 200 OK\r\n";
    const std::string longLine = "X-Filler: " + std::string(20000, 'x');
    Bytes replies = ToBytes(status + longLine);
    const HandshakeOutcome outcome = Drive(Http("db", 1), replies, 1);
    EXPECT_EQ(outcome.progress, Progress::Failed);
    EXPECT_EQ(outcome.reason, "HTTP proxy: the response's head is longer than 16384 bytes");
    EXPECT_EQ(outcome.code, WSAECONNABORTED);
    EXPECT_EQ(outcome.endedAfter, 16385u);
    // Many short lines count as much as one long one, interim responses included.
    std::string many = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n";
    while (many.size() <= 16384) {
        many += "A: b\r\n";
    }
    EXPECT_EQ(Drive(Http("db", 1), ToBytes(many + "\r\n"), 4096).code, WSAECONNABORTED);
    // Up to the cap, a head is read.
    std::string fits = "HTTP/1.1 200 OK\r\nX: ";
    fits += std::string(16384 - fits.size() - 4, 'x') + "\r\n\r\n";
    ASSERT_EQ(fits.size(), 16384u);
    EXPECT_EQ(Drive(Http("db", 1), ToBytes(fits), 1000).progress, Progress::Done);
}

TEST(HttpConnectHandshake, WhatWouldChangeTheRequestFailsBeforeAnythingIsSent) {
    const struct {
        HandshakeFactory make;
        const char* reason;
    } rows[] = {
        {Http("db\r\nX-Injected: 1", 1),
         "HTTP proxy: the target's name holds a character that cannot go in a request: 0x0d"},
        {Http("db\nX: 1", 1), "HTTP proxy: the target's name holds a character that cannot go in a request: 0x0a"},
        {Http("db HTTP/1.0", 1), "HTTP proxy: the target's name holds a character that cannot go in a request: 0x20"},
        {Http("user@db", 1), "HTTP proxy: the target's name holds a character that cannot go in a request: 0x40"},
        {Http("db/path", 1), "HTTP proxy: the target's name holds a character that cannot go in a request: 0x2f"},
        {Http("db:2", 1), "HTTP proxy: the target's name holds a character that cannot go in a request: 0x3a"},
        {Http("[db]", 1), "HTTP proxy: the target's name holds a character that cannot go in a request: 0x5b"},
        {Http(std::string("db\0x", 4), 1),
         "HTTP proxy: the target's name holds a character that cannot go in a request: 0x00"},
        {Http("\xC3\xA9t\xC3\xA9", 1),
         "HTTP proxy: the target's name holds a character that cannot go in a request: 0xc3"},
        {Http("", 1), "HTTP proxy: no target host"},
        {Http("db", 1, "alice\r\nX: 1", "pw"), "HTTP proxy: the user name or password holds a control character"},
        {Http("db", 1, "alice", "pw\n"), "HTTP proxy: the user name or password holds a control character"},
        {Http("db", 1, "alice", "p\x7Fw"), "HTTP proxy: the user name or password holds a control character"},
        {Http("db", 1, "al:ice", "pw"),
         "HTTP proxy: the user name holds a colon, which Basic authentication cannot carry"},
    };
    for (const auto& row : rows) {
        const HandshakeOutcome outcome = Drive(row.make, ToBytes(kEstablished), 1);
        EXPECT_EQ(outcome.progress, Progress::Failed) << row.reason;
        EXPECT_TRUE(outcome.sent.empty()) << row.reason;
        EXPECT_EQ(outcome.endedAfter, 0u);
        EXPECT_EQ(outcome.reason, row.reason);
        EXPECT_EQ(outcome.code, WSAEINVAL);
    }
}

}  // namespace
}  // namespace kestrune::test
