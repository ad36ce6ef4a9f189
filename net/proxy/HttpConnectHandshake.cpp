// SPDX-License-Identifier: MIT
// An HTTP proxy's CONNECT tunnel (RFC 9110, section 9.3.6) with Basic
// authentication (RFC 7617). The response's head is read line by line up to
// its blank line; a 2xx opens the tunnel and whatever follows the head is the
// tunnel's first bytes (a 2xx to CONNECT has no body, whatever its headers
// say). Interim 1xx responses are skipped. Anything else ends the handshake
// with its status and reason: a 407 is a failure, not an invitation to try
// again.

#include <kestrune/winsock/Winsock.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "net/proxy/Base64.h"
#include "net/proxy/BufferedHandshake.h"
#include "net/proxy/HostLiteral.h"
#include "platform/tls/SecretText.h"

namespace kestrune {

namespace {

// The whole response head, interim responses included.
constexpr std::size_t kLongestHead = 16 * 1024;
// What of the proxy's reason phrase reaches the user.
constexpr std::size_t kLongestReason = 200;

bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// RFC 3986's reg-name: unreserved, sub-delims and percent signs; nothing that
// could end the request line or the authority early.
bool IsNameCharacter(char c) {
    static constexpr std::string_view kOthers = "-._~!$&'()*+,;=%";
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           kOthers.find(c) != std::string_view::npos;
}

std::string Hex(char c) {
    std::array<char, 8> hex{};
    std::snprintf(hex.data(), hex.size(), "0x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
    return hex.data();
}

// What the proxy's words may show of themselves in a reason the user reads:
// printable ASCII, the rest as '?', cut short.
std::string Printable(std::string_view text) {
    std::string shown(text.substr(0, kLongestReason));
    std::replace_if(
        shown.begin(), shown.end(), [](char c) { return IsControl(c) || static_cast<unsigned char>(c) >= 0x80; }, '?');
    return shown;
}

int CodeOfStatus(int status) {
    switch (status) {
    case 401:
    case 403:
    case 407:
        return WSAEACCES;
    case 504:
        return WSAETIMEDOUT;
    default:
        return WSAECONNREFUSED;
    }
}

class HttpConnectHandshake final : public BufferedHandshake {
public:
    HttpConnectHandshake(const ProxyTarget& target, const ProxyCredentials& credentials);

private:
    enum class Stage : std::uint8_t { AwaitingStatusLine, AwaitingHeaders };

    std::size_t Consume(std::span<const std::uint8_t> received) override;
    void ReadStatusLine(std::string_view line);
    void ReadHeaderLine(std::string_view line);
    void EndOfHead();
    bool CheckCredentials(const ProxyCredentials& credentials);
    void SendRequest(const std::string& authority, const ProxyCredentials& credentials);

    Stage stage_ = Stage::AwaitingStatusLine;
    std::size_t headBytes_ = 0;
    int status_ = 0;
    std::string reason_;
};

HttpConnectHandshake::HttpConnectHandshake(const ProxyTarget& target, const ProxyCredentials& credentials) {
    const HostLiteral host = ReadHostLiteral(target.host);
    std::string authority = host.text;
    if (host.kind == HostLiteral::Kind::IPv6) {
        authority = "[" + host.text + "]";
    } else if (host.kind == HostLiteral::Kind::Name) {
        if (host.text.empty()) {
            Fail("HTTP proxy: no target host", WSAEINVAL);
            return;
        }
        const auto wrong = std::find_if_not(host.text.begin(), host.text.end(), IsNameCharacter);
        if (wrong != host.text.end()) {
            Fail("HTTP proxy: the target's name holds a character that cannot go in a request: " + Hex(*wrong),
                 WSAEINVAL);
            return;
        }
    }
    if (!CheckCredentials(credentials)) {
        return;
    }
    SendRequest(authority + ":" + std::to_string(target.port), credentials);
}

bool HttpConnectHandshake::CheckCredentials(const ProxyCredentials& credentials) {
    // RFC 7617: neither may hold a control character, and the user no colon,
    // which would move the split between the two.
    if (std::any_of(credentials.user.begin(), credentials.user.end(), IsControl) ||
        std::any_of(credentials.password.begin(), credentials.password.end(), IsControl)) {
        Fail("HTTP proxy: the user name or password holds a control character", WSAEINVAL);
        return false;
    }
    if (credentials.user.find(':') != std::string::npos) {
        Fail("HTTP proxy: the user name holds a colon, which Basic authentication cannot carry", WSAEINVAL);
        return false;
    }
    return true;
}

void HttpConnectHandshake::SendRequest(const std::string& authority, const ProxyCredentials& credentials) {
    const std::string head = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    static constexpr std::string_view kAuthorization = "Proxy-Authorization: Basic ";
    static constexpr std::string_view kEnd = "\r\n";
    std::string pair;
    std::size_t size = head.size() + kEnd.size();
    if (!credentials.user.empty()) {
        pair.reserve(credentials.user.size() + 1 + credentials.password.size());
        pair.append(credentials.user).append(":").append(credentials.password);
        size += kAuthorization.size() + Base64Length(pair.size()) + kEnd.size();
    }
    // Sized once, so that growth leaves no copy of the credentials behind.
    std::vector<std::uint8_t> request;
    request.reserve(size);
    request.insert(request.end(), head.begin(), head.end());
    if (!pair.empty()) {
        request.insert(request.end(), kAuthorization.begin(), kAuthorization.end());
        AppendBase64(pair, request);
        request.insert(request.end(), kEnd.begin(), kEnd.end());
        tls::SecretText::WipeString(pair);
    }
    request.insert(request.end(), kEnd.begin(), kEnd.end());
    Send(request);
}

std::size_t HttpConnectHandshake::Consume(std::span<const std::uint8_t> received) {
    const auto newline = std::find(received.begin(), received.end(), std::uint8_t{'\n'});
    const std::size_t length =
        newline == received.end() ? received.size() : static_cast<std::size_t>(newline - received.begin()) + 1;
    if (headBytes_ + length > kLongestHead) {
        Fail("HTTP proxy: the response's head is longer than 16384 bytes", WSAECONNABORTED);
        return 0;
    }
    if (newline == received.end()) {
        return 0;
    }
    headBytes_ += length;
    std::string_view line(reinterpret_cast<const char*>(received.data()), length - 1);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    if (stage_ == Stage::AwaitingStatusLine) {
        ReadStatusLine(line);
    } else {
        ReadHeaderLine(line);
    }
    return length;
}

void HttpConnectHandshake::ReadStatusLine(std::string_view line) {
    // HTTP-version SP 3DIGIT SP reason-phrase (RFC 9112, section 4); the
    // space before an empty reason is often left out.
    const bool versionWellFormed = line.size() >= 12 && line.starts_with("HTTP/") && line[5] >= '0' && line[5] <= '9' &&
                                   line[6] == '.' && line[7] >= '0' && line[7] <= '9' && line[8] == ' ';
    const bool statusWellFormed =
        versionWellFormed &&
        std::all_of(line.begin() + 9, line.begin() + 12, [](char c) { return c >= '0' && c <= '9'; }) &&
        (line.size() == 12 || line[12] == ' ');
    const bool printable = std::none_of(line.begin(), line.end(), [](char c) { return IsControl(c) && c != '\t'; });
    if (!statusWellFormed || !printable || line[9] < '1' || line[9] > '5') {
        Fail("HTTP proxy: the answer is not an HTTP response", WSAECONNABORTED);
        return;
    }
    status_ = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    reason_ = line.size() > 13 ? Printable(line.substr(13)) : std::string();
    stage_ = Stage::AwaitingHeaders;
}

void HttpConnectHandshake::ReadHeaderLine(std::string_view line) {
    if (line.empty()) {
        EndOfHead();
        return;
    }
    // A field line is a name, a colon and a value, or the continuation of one
    // (obsolete line folding, which starts with white space).
    const bool folded = line.front() == ' ' || line.front() == '\t';
    const std::size_t colon = line.find(':');
    const bool named = colon != std::string_view::npos && colon > 0;
    const bool printable = std::none_of(line.begin(), line.end(), [](char c) { return IsControl(c) && c != '\t'; });
    if (!(folded || named) || !printable) {
        Fail("HTTP proxy: the response's head is malformed", WSAECONNABORTED);
    }
}

void HttpConnectHandshake::EndOfHead() {
    if (status_ < 200) {
        stage_ = Stage::AwaitingStatusLine;
        return;
    }
    if (status_ < 300) {
        Finish();
        return;
    }
    std::string reason = "HTTP proxy: " + std::to_string(status_);
    if (!reason_.empty()) {
        reason += " " + reason_;
    }
    Fail(reason, CodeOfStatus(status_));
}

}  // namespace

std::unique_ptr<ProxyHandshake> MakeHttpConnectHandshake(const ProxyTarget& target,
                                                         const ProxyCredentials& credentials) {
    return std::make_unique<HttpConnectHandshake>(target, credentials);
}

}  // namespace kestrune
