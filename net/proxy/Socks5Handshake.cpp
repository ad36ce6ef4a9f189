// SPDX-License-Identifier: MIT
// SOCKS5 (RFC 1928) with the no-authentication method and, when a user is
// set, username/password (RFC 1929). The target's name goes to the proxy,
// which looks it up: the client's own resolver never sees it.

#include <kestrune/winsock/Winsock.h>

#include <array>
#include <cstdio>
#include <string>

#include "net/proxy/BufferedHandshake.h"
#include "net/proxy/HostLiteral.h"
#include "platform/tls/SecretText.h"

namespace kestrune {

namespace {

// Carries out the client's side of the negotiation in stages: the constructor checks the target
// and credentials and sends the greeting, and Consume then passes the proxy's bytes to the handler
// of the current stage. The method answer leads either straight to the CONNECT request or first
// through the username/password message; a successful reply finishes the handshake. A handler
// returns 0 and changes nothing while its message is incomplete, and otherwise returns the number
// of bytes it used. The copied credentials are wiped as soon as they have been put in a message or
// prove unnecessary, and at the latest on destruction.
constexpr std::uint8_t kVersion = 0x05;
constexpr std::uint8_t kNoAuthentication = 0x00;
constexpr std::uint8_t kUsernamePassword = 0x02;
constexpr std::uint8_t kNoAcceptableMethod = 0xFF;
constexpr std::uint8_t kConnect = 0x01;
constexpr std::uint8_t kAddressIPv4 = 0x01;
constexpr std::uint8_t kAddressName = 0x03;
constexpr std::uint8_t kAddressIPv6 = 0x04;
// Each length travels in one byte.
constexpr std::size_t kLongestField = 255;

// The reasons point to string literals, so an entry owns nothing. Entry 0 only keeps the indexes
// equal to the REP values: ConsumeReply treats 0 as success and does not look it up.
struct ReplyMeaning {
    const char* reason;
    int code;
};

// Indexed by the reply's REP field, 1 to 8.
constexpr std::array<ReplyMeaning, 9> kReplies = {{
    {"", 0},
    {"SOCKS5 proxy: general SOCKS server failure", WSAECONNABORTED},
    {"SOCKS5 proxy: connection not allowed by the proxy's rules", WSAEACCES},
    {"SOCKS5 proxy: the target's network is unreachable", WSAENETUNREACH},
    {"SOCKS5 proxy: the target host is unreachable", WSAEHOSTUNREACH},
    {"SOCKS5 proxy: connection refused by the target host", WSAECONNREFUSED},
    {"SOCKS5 proxy: TTL expired", WSAETIMEDOUT},
    {"SOCKS5 proxy: the CONNECT command is not supported", WSAEOPNOTSUPP},
    {"SOCKS5 proxy: the target's address type is not supported", WSAEAFNOSUPPORT},
}};

// Appends the byte as two hex digits, so 5 becomes "0x05": four characters and a terminator, which
// fit the buffer. Callers whose text opens a parenthesis close it themselves.
std::string WithByte(const char* text, std::uint8_t value) {
    std::array<char, 8> hex{};
    std::snprintf(hex.data(), hex.size(), "0x%02x", value);
    return std::string(text) + hex.data();
}

class Socks5Handshake final : public BufferedHandshake {
public:
    Socks5Handshake(const ProxyTarget& target, const ProxyCredentials& credentials);
    // Covers a handshake that ends before SendAuthentication or SendRequest has run, for example
    // when the proxy accepts no method.
    ~Socks5Handshake() override { ForgetCredentials(); }

private:
    // Names the answer expected next. SendAuthentication and SendRequest advance it, each after
    // handing over the message which that answer belongs to.
    enum class Stage : std::uint8_t { AwaitingMethod, AwaitingAuthentication, AwaitingReply };

    std::size_t Consume(std::span<const std::uint8_t> received) override;
    std::size_t ConsumeMethod(std::span<const std::uint8_t> received);
    std::size_t ConsumeAuthentication(std::span<const std::uint8_t> received);
    std::size_t ConsumeReply(std::span<const std::uint8_t> received);
    void SendAuthentication();
    void SendRequest();
    void ForgetCredentials();

    Stage stage_ = Stage::AwaitingMethod;
    HostLiteral host_;
    std::uint16_t port_ = 0;
    // Empty means that only the no-authentication method was offered. ConsumeMethod relies on
    // this, so the name must not be wiped before the method answer has been judged.
    std::string user_;
    std::string password_;
};

Socks5Handshake::Socks5Handshake(const ProxyTarget& target, const ProxyCredentials& credentials)
    : host_(ReadHostLiteral(target.host)), port_(target.port) {
    // Only names have a length limit, since literals travel as 4 or 16 raw bytes. SendRequest
    // narrows the length to one byte: 255 still fits, but 256 would be sent as 0.
    if (host_.kind == HostLiteral::Kind::Name && (host_.text.empty() || host_.text.size() > kLongestField)) {
        Fail(host_.text.empty() ? "SOCKS5 proxy: no target host"
                                : "SOCKS5 proxy: the target's name is longer than 255 bytes",
             WSAEINVAL);
        return;
    }
    // The password is checked even when the user is empty and neither would be sent.
    // SendAuthentication needs this limit for its one-byte lengths.
    if (credentials.user.size() > kLongestField || credentials.password.size() > kLongestField) {
        Fail("SOCKS5 proxy: the user name or password is longer than 255 bytes", WSAEINVAL);
        return;
    }
    const bool authenticate = !credentials.user.empty();
    if (authenticate) {
        // Room for the whole text is reserved before any of it is copied, so the copy does not
        // pass through a smaller buffer that would be released unwiped.
        user_.reserve(credentials.user.size());
        user_.assign(credentials.user);
        password_.reserve(credentials.password.size());
        password_.assign(credentials.password);
    }
    // The second byte counts the methods after it: 05 01 00 without a user, 05 02 00 02 with one.
    std::vector<std::uint8_t> greeting = {kVersion, 1, kNoAuthentication};
    if (authenticate) {
        greeting = {kVersion, 2, kNoAuthentication, kUsernamePassword};
    }
    Send(greeting);
}

std::size_t Socks5Handshake::Consume(std::span<const std::uint8_t> received) {
    switch (stage_) {
    case Stage::AwaitingMethod:
        return ConsumeMethod(received);
    case Stage::AwaitingAuthentication:
        return ConsumeAuthentication(received);
    case Stage::AwaitingReply:
        return ConsumeReply(received);
    }
    // Reached only if stage_ holds a value outside the enumeration, as each case returns.
    return 0;
}

// The version is judged before the method, because the second byte means nothing in another
// protocol. Username/password is accepted only if it was offered; otherwise it falls through to
// the last branch as a protocol error.
std::size_t Socks5Handshake::ConsumeMethod(std::span<const std::uint8_t> received) {
    if (received.size() < 2) {
        return 0;
    }
    const std::uint8_t method = received[1];
    if (received[0] != kVersion) {
        Fail(WithByte("SOCKS5 proxy: the answer is not SOCKS5 (version ", received[0]) + ")", WSAECONNABORTED);
    } else if (method == kNoAuthentication) {
        SendRequest();
    } else if (method == kUsernamePassword && !user_.empty()) {
        SendAuthentication();
    } else if (method == kNoAcceptableMethod) {
        Fail(user_.empty() ? "SOCKS5 proxy: the proxy requires authentication and no user is set"
                           : "SOCKS5 proxy: the proxy accepts none of the offered authentication methods",
             WSAEACCES);
    } else {
        Fail(WithByte("SOCKS5 proxy: the proxy chose an authentication method that was not offered: ", method),
             WSAECONNABORTED);
    }
    // The answer is two bytes long whatever it says, so bytes that arrived with it are not counted
    // as used.
    return 2;
}

// The answer is a version and a status. Any status but 0 is a refusal, and the CONNECT request
// goes out only after a 0.
std::size_t Socks5Handshake::ConsumeAuthentication(std::span<const std::uint8_t> received) {
    if (received.size() < 2) {
        return 0;
    }
    // RFC 1929's version is 1; some servers answer with SOCKS's 5 there, which
    // says as much.
    if (received[0] != 0x01 && received[0] != kVersion) {
        Fail(WithByte("SOCKS5 proxy: the authentication answer has an unknown version: ", received[0]),
             WSAECONNABORTED);
    } else if (received[1] != 0x00) {
        Fail("SOCKS5 proxy: the user name or password was refused", WSAEACCES);
    } else {
        SendRequest();
    }
    return 2;
}

// Judges a failure from the first two bytes, so a proxy that sends no address after its error code
// still gets its reason reported. Only success needs the full length.
std::size_t Socks5Handshake::ConsumeReply(std::span<const std::uint8_t> received) {
    // VER REP RSV ATYP BND.ADDR BND.PORT; a failure is told by REP, whatever follows.
    if (received.size() < 2) {
        return 0;
    }
    if (received[0] != kVersion) {
        Fail(WithByte("SOCKS5 proxy: the reply is not SOCKS5 (version ", received[0]) + ")", WSAECONNABORTED);
        return received.size();
    }
    const std::uint8_t reply = received[1];
    if (reply != 0x00) {
        // The table has nine entries, so reply 8 is the last one looked up and 9 takes the other
        // branch.
        if (reply < kReplies.size()) {
            Fail(kReplies[reply].reason, kReplies[reply].code);
        } else {
            Fail(WithByte("SOCKS5 proxy: the proxy failed with an unassigned reply code: ", reply), WSAECONNABORTED);
        }
        return received.size();
    }
    // The fifth byte is a name's length, or the first byte of an IPv4 or IPv6 address. Waiting for
    // it cannot stall a valid reply: the shortest, with an empty name, has 4 + 1 + 2 = 7 bytes.
    if (received.size() < 5) {
        return 0;
    }
    std::size_t addressLength = 0;
    switch (received[3]) {
    case kAddressIPv4:
        addressLength = 4;
        break;
    case kAddressIPv6:
        addressLength = 16;
        break;
    case kAddressName:
        addressLength = 1 + std::size_t{received[4]};
        break;
    default:
        Fail(WithByte("SOCKS5 proxy: the reply has an unknown address type: ", received[3]), WSAECONNABORTED);
        return received.size();
    }
    // Four header bytes, the address and a two-byte port: 10 for IPv4, 22 for IPv6, and 4 + 12 + 2
    // = 18 for a name of 11 bytes. The bound address is measured but not used.
    const std::size_t length = 4 + addressLength + 2;
    if (received.size() < length) {
        return 0;
    }
    Finish();
    // Must end exactly after the port, since whatever follows already belongs to the tunnel.
    return length;
}

void Socks5Handshake::SendAuthentication() {
    // VER ULEN UNAME PLEN PASSWD, sized once so that the secret is never copied by growth.
    std::vector<std::uint8_t> message;
    // The 3 stands for the version and the two length bytes: user "ab" with password "xyz" takes 8
    // bytes.
    message.reserve(3 + user_.size() + password_.size());
    message.push_back(0x01);
    message.push_back(static_cast<std::uint8_t>(user_.size()));
    message.insert(message.end(), user_.begin(), user_.end());
    message.push_back(static_cast<std::uint8_t>(password_.size()));
    message.insert(message.end(), password_.begin(), password_.end());
    // Has to follow both inserts, which read the strings being wiped here.
    ForgetCredentials();
    Send(message);
    stage_ = Stage::AwaitingAuthentication;
}

void Socks5Handshake::SendRequest() {
    // Needed when the proxy chose no authentication, as the credentials are then still held; after
    // SendAuthentication they are already gone.
    ForgetCredentials();
    // VER CMD RSV ATYP DST.ADDR DST.PORT
    std::vector<std::uint8_t> request = {kVersion, kConnect, 0x00};
    switch (host_.kind) {
    case HostLiteral::Kind::IPv4:
        request.push_back(kAddressIPv4);
        // An IPv4 address occupies only the first four bytes of the array, while IPv6 sends all of
        // it.
        request.insert(request.end(), host_.bytes.begin(), host_.bytes.begin() + 4);
        break;
    case HostLiteral::Kind::IPv6:
        request.push_back(kAddressIPv6);
        request.insert(request.end(), host_.bytes.begin(), host_.bytes.end());
        break;
    case HostLiteral::Kind::Name:
        request.push_back(kAddressName);
        request.push_back(static_cast<std::uint8_t>(host_.text.size()));
        request.insert(request.end(), host_.text.begin(), host_.text.end());
        break;
    }
    // The port goes high byte first: 443 is 0x01BB and is sent as 01 BB.
    request.push_back(static_cast<std::uint8_t>(port_ >> 8));
    request.push_back(static_cast<std::uint8_t>(port_ & 0xFF));
    Send(request);
    stage_ = Stage::AwaitingReply;
}

void Socks5Handshake::ForgetCredentials() {
    tls::SecretText::WipeString(user_);
    tls::SecretText::WipeString(password_);
}

}  // namespace

std::unique_ptr<ProxyHandshake> MakeSocks5Handshake(const ProxyTarget& target, const ProxyCredentials& credentials) {
    return std::make_unique<Socks5Handshake>(target, credentials);
}

}  // namespace kestrune
