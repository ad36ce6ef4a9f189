// SPDX-License-Identifier: MIT
// The SOCKS5 handshake against scripted proxies: the bytes it sends, laid out
// as RFC 1928 and RFC 1929 have them, and how it reads each answer, whole,
// a byte at a time and split at every byte.

#include <gtest/gtest.h>

#include <kestrune/winsock/Winsock.h>

#include <ostream>
#include <string>

#include "net/proxy/ProxyHandshake.h"
#include "tests/proxy/HandshakeDriver.h"

namespace kestrune::test {
namespace {

using Progress = ProxyHandshake::Progress;

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

HandshakeFactory Socks5(std::string host, std::uint16_t port, std::string user = {}, std::string password = {}) {
    return [=] {
        return MakeSocks5Handshake({host, port}, {user, password});
    };
}

const Bytes kNoAuthenticationChosen = {0x05, 0x00};
const Bytes kSucceeded = {0x05, 0x00, 0x00, 0x01, 127, 0, 0, 1, 0x04, 0x38};

struct Conversation {
    const char* name;
    HandshakeFactory make;
    Bytes replies;  // the proxy's, up to and including its reply to CONNECT
    Bytes sent;     // the client's, in order
};

void PrintTo(const Conversation& row, std::ostream* out) {
    *out << row.name;
}

class Socks5Conversation : public ::testing::TestWithParam<Conversation> {};

TEST_P(Socks5Conversation, SendsTheRequestsLayoutAndOpensTheTunnel) {
    const Conversation& row = GetParam();
    const Bytes tunnel = ToBytes("+OK hello\r\n");
    const HandshakeOutcome outcome = DriveAtEverySplit(row.make, Join({row.replies, tunnel}));
    EXPECT_EQ(outcome.progress, Progress::Done) << outcome.reason;
    EXPECT_EQ(outcome.sent, row.sent);
    EXPECT_EQ(outcome.endedAfter, row.replies.size()) << "the reply ends at its last byte, and no later";
    EXPECT_EQ(outcome.leftover, tunnel);
}

const Bytes kGreeting = {0x05, 0x01, 0x00};
const Bytes kGreetingWithUser = {0x05, 0x02, 0x00, 0x02};

INSTANTIATE_TEST_SUITE_P(
    Row, Socks5Conversation,
    ::testing::Values(
        // The name goes to the proxy (ATYP 3), length first, then the port in network order.
        Conversation{"Name", Socks5("example.com", 443), Join({kNoAuthenticationChosen, kSucceeded}),
                     Join({kGreeting, {0x05, 0x01, 0x00, 0x03, 11}, ToBytes("example.com"), {0x01, 0xBB}})},
        Conversation{"IPv4Literal", Socks5("192.0.2.7", 6379), Join({kNoAuthenticationChosen, kSucceeded}),
                     Join({kGreeting, {0x05, 0x01, 0x00, 0x01, 192, 0, 2, 7, 0x18, 0xEB}})},
        Conversation{"IPv6Literal", Socks5("[2001:db8::1]", 80), Join({kNoAuthenticationChosen, kSucceeded}),
                     Join({kGreeting, {0x05, 0x01, 0x00, 0x04, 0x20, 0x01, 0x0D, 0xB8, 0, 0, 0,
                                       0,    0,    0,    0,    0,    0,    0,    0,    1, 0, 80}})},
        Conversation{"IPv6WithoutBrackets", Socks5("::1", 1), Join({kNoAuthenticationChosen, kSucceeded}),
                     Join({kGreeting, {0x05, 0x01, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1}})},
        // "127.1" is no strict address: the proxy reads it.
        Conversation{"ShortDottedFormIsAName", Socks5("127.1", 7), Join({kNoAuthenticationChosen, kSucceeded}),
                     Join({kGreeting, {0x05, 0x01, 0x00, 0x03, 5}, ToBytes("127.1"), {0x00, 0x07}})},
        Conversation{"UsernamePassword", Socks5("db", 5432, "alice", "s3cret"),
                     Join({{0x05, 0x02}, {0x01, 0x00}, kSucceeded}),
                     Join({kGreetingWithUser,
                           {0x01, 5},
                           ToBytes("alice"),
                           {6},
                           ToBytes("s3cret"),
                           {0x05, 0x01, 0x00, 0x03, 2},
                           ToBytes("db"),
                           {0x15, 0x38}})},
        Conversation{"EmptyPasswordIsSentAsEmpty", Socks5("db", 1, "alice", ""),
                     Join({{0x05, 0x02}, {0x05, 0x00}, kSucceeded}),
                     Join({kGreetingWithUser,
                           {0x01, 5},
                           ToBytes("alice"),
                           {0},
                           {0x05, 0x01, 0x00, 0x03, 2},
                           ToBytes("db"),
                           {0x00, 0x01}})},
        Conversation{"ProxyWithoutAuthenticationIgnoresTheUser", Socks5("db", 1, "alice", "pw"),
                     Join({kNoAuthenticationChosen, kSucceeded}),
                     Join({kGreetingWithUser, {0x05, 0x01, 0x00, 0x03, 2}, ToBytes("db"), {0x00, 0x01}})},
        // The bound address in the reply is skipped whatever its form.
        Conversation{"ReplyBoundToAName", Socks5("db", 1),
                     Join({kNoAuthenticationChosen, {0x05, 0x00, 0x00, 0x03, 4}, ToBytes("host"), {0x12, 0x34}}),
                     Join({kGreeting, {0x05, 0x01, 0x00, 0x03, 2}, ToBytes("db"), {0x00, 0x01}})},
        Conversation{"ReplyBoundToAnEmptyName", Socks5("db", 1),
                     Join({kNoAuthenticationChosen, {0x05, 0x00, 0x00, 0x03, 0, 0x12, 0x34}}),
                     Join({kGreeting, {0x05, 0x01, 0x00, 0x03, 2}, ToBytes("db"), {0x00, 0x01}})},
        Conversation{"ReplyBoundToIPv6", Socks5("db", 1),
                     Join({kNoAuthenticationChosen,
                           {0x05, 0x00, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x12, 0x34}}),
                     Join({kGreeting, {0x05, 0x01, 0x00, 0x03, 2}, ToBytes("db"), {0x00, 0x01}})}),
    [](const ::testing::TestParamInfo<Conversation>& row) { return std::string(row.param.name); });

struct Refusal {
    const char* name;
    Bytes replies;
    const char* reason;
    int code;
};

void PrintTo(const Refusal& row, std::ostream* out) {
    *out << row.name;
}

class Socks5Refusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(Socks5Refusal, FailsWithItsReasonAndCode) {
    const Refusal& row = GetParam();
    const HandshakeOutcome outcome = DriveAtEverySplit(Socks5("db", 1, "alice", "pw"), row.replies);
    EXPECT_EQ(outcome.progress, Progress::Failed);
    EXPECT_EQ(outcome.reason, row.reason);
    EXPECT_EQ(outcome.code, row.code);
}

Bytes Replying(std::uint8_t code) {
    return {0x05, 0x00, 0x05, code};
}

INSTANTIATE_TEST_SUITE_P(
    Row, Socks5Refusal,
    ::testing::Values(
        Refusal{"NoAcceptableMethod",
                {0x05, 0xFF},
                "SOCKS5 proxy: the proxy accepts none of the offered authentication methods",
                WSAEACCES},
        Refusal{"MethodNotOffered",
                {0x05, 0x01},
                "SOCKS5 proxy: the proxy chose an authentication method that was not offered: 0x01",
                WSAECONNABORTED},
        Refusal{"NotSocks5", {0x04, 0x5A}, "SOCKS5 proxy: the answer is not SOCKS5 (version 0x04)", WSAECONNABORTED},
        Refusal{"HttpProxyAnswers", ToBytes("HTTP/1.1 400 Bad Request\r\n"),
                "SOCKS5 proxy: the answer is not SOCKS5 (version 0x48)", WSAECONNABORTED},
        Refusal{"PasswordRefused",
                {0x05, 0x02, 0x01, 0x01},
                "SOCKS5 proxy: the user name or password was refused",
                WSAEACCES},
        Refusal{"AuthenticationVersionUnknown",
                {0x05, 0x02, 0x02, 0x00},
                "SOCKS5 proxy: the authentication answer has an unknown version: 0x02",
                WSAECONNABORTED},
        Refusal{"GeneralFailure", Replying(1), "SOCKS5 proxy: general SOCKS server failure", WSAECONNABORTED},
        Refusal{"NotAllowed", Replying(2), "SOCKS5 proxy: connection not allowed by the proxy's rules", WSAEACCES},
        Refusal{"NetworkUnreachable", Replying(3), "SOCKS5 proxy: the target's network is unreachable", WSAENETUNREACH},
        Refusal{"HostUnreachable", Replying(4), "SOCKS5 proxy: the target host is unreachable", WSAEHOSTUNREACH},
        Refusal{"ConnectionRefused", Replying(5), "SOCKS5 proxy: connection refused by the target host",
                WSAECONNREFUSED},
        Refusal{"TtlExpired", Replying(6), "SOCKS5 proxy: TTL expired", WSAETIMEDOUT},
        Refusal{"CommandNotSupported", Replying(7), "SOCKS5 proxy: the CONNECT command is not supported",
                WSAEOPNOTSUPP},
        Refusal{"AddressTypeNotSupported", Replying(8), "SOCKS5 proxy: the target's address type is not supported",
                WSAEAFNOSUPPORT},
        Refusal{"UnassignedReply", Replying(0x09), "SOCKS5 proxy: the proxy failed with an unassigned reply code: 0x09",
                WSAECONNABORTED},
        Refusal{"ReplyNotSocks5",
                {0x05, 0x00, 0x01, 0x00},
                "SOCKS5 proxy: the reply is not SOCKS5 (version 0x01)",
                WSAECONNABORTED},
        Refusal{"UnknownBoundAddressType",
                {0x05, 0x00, 0x05, 0x00, 0x00, 0x02, 0, 0},
                "SOCKS5 proxy: the reply has an unknown address type: 0x02",
                WSAECONNABORTED}),
    [](const ::testing::TestParamInfo<Refusal>& row) { return std::string(row.param.name); });

TEST(Socks5Handshake, AProxyThatWantsAPasswordFailsAClientWithoutAUser) {
    const HandshakeOutcome outcome = DriveAtEverySplit(Socks5("db", 1), {0x05, 0xFF});
    EXPECT_EQ(outcome.sent, kGreeting);
    EXPECT_EQ(outcome.reason, "SOCKS5 proxy: the proxy requires authentication and no user is set");
    EXPECT_EQ(outcome.code, WSAEACCES);
    // A proxy that picks username/password all the same chose what was not offered.
    EXPECT_EQ(DriveAtEverySplit(Socks5("db", 1), {0x05, 0x02}).code, WSAECONNABORTED);
}

TEST(Socks5Handshake, WhatOneByteCannotCarryFailsBeforeAnythingIsSent) {
    const std::string longest(255, 'n');
    EXPECT_EQ(Drive(Socks5(longest, 1), {}, 1).progress, Progress::NeedMore);
    EXPECT_EQ(Drive(Socks5("db", 1, std::string(255, 'u'), std::string(255, 'p')), {}, 1).progress, Progress::NeedMore);
    const struct {
        HandshakeFactory make;
        const char* reason;
    } rows[] = {
        {Socks5(longest + "n", 1), "SOCKS5 proxy: the target's name is longer than 255 bytes"},
        {Socks5("", 1), "SOCKS5 proxy: no target host"},
        {Socks5("db", 1, std::string(256, 'u'), "pw"),
         "SOCKS5 proxy: the user name or password is longer than 255 bytes"},
        {Socks5("db", 1, "alice", std::string(256, 'p')),
         "SOCKS5 proxy: the user name or password is longer than 255 bytes"},
    };
    for (const auto& row : rows) {
        const HandshakeOutcome outcome = Drive(row.make, kSucceeded, 1);
        EXPECT_EQ(outcome.progress, Progress::Failed);
        EXPECT_TRUE(outcome.sent.empty());
        EXPECT_EQ(outcome.endedAfter, 0u);
        EXPECT_EQ(outcome.reason, row.reason);
        EXPECT_EQ(outcome.code, WSAEINVAL);
    }
}

TEST(Socks5Handshake, BytesAfterTheEndAreKeptAndBytesAfterAFailureIgnored) {
    auto done = MakeSocks5Handshake({"db", 1}, {});
    done->TakeOutput();
    const Bytes replies = Join({kNoAuthenticationChosen, kSucceeded, {'a'}});
    ASSERT_EQ(done->Feed(replies.data(), replies.size()), Progress::Done);
    const Bytes more = ToBytes("bc");
    EXPECT_EQ(done->Feed(more.data(), more.size()), Progress::Done);
    EXPECT_EQ(done->TakeLeftover(), ToBytes("abc"));
    EXPECT_TRUE(done->TakeLeftover().empty());
    EXPECT_EQ(done->TakeOutput().size(), 9u) << "the request";
    EXPECT_TRUE(done->TakeOutput().empty());

    auto failed = MakeSocks5Handshake({"db", 1}, {});
    const Bytes refused = {0x05, 0xFF, 0x05, 0x00};
    ASSERT_EQ(failed->Feed(refused.data(), refused.size()), Progress::Failed);
    EXPECT_EQ(failed->Feed(kSucceeded.data(), kSucceeded.size()), Progress::Failed);
    EXPECT_TRUE(failed->TakeLeftover().empty());
}

}  // namespace
}  // namespace kestrune::test
