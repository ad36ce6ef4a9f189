// SPDX-License-Identifier: MIT
#include "net/proxy/ProxyEnvironment.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "net/proxy/HostLiteral.h"
#include "net/proxy/NoProxyList.h"
#include "platform/tls/SecretText.h"

namespace kestrune {

namespace {

// Turns the environment's proxy variables into a proxy description for one connection.
// ReadEnvironmentProxy() finds the URL, asks the exemption list about the target, and only then
// has ReadProxyUrl() parse the URL from left to right: scheme, credentials, host, port. Each
// parsing failure goes through Unusable(), which wipes the credentials read so far and returns a
// description holding nothing but the problem, so a caller never sees a half-read proxy.
constexpr std::uint16_t kDefaultPort = 1080;

// The variable that supplied the value, kept for error messages, and a view of its text. The view
// does not own the text, which must stay in place while the URL is being read.
struct Variable {
    const char* name = nullptr;
    std::string_view value;
};

// A variable's value, lower case first; an empty one counts as unset, so
// that ALL_PROXY still applies under an empty all_proxy, as in curl.
Variable ReadVariable(const EnvironmentReader& getenv, const char* lower, const char* upper) {
    for (const char* name : {lower, upper}) {
        const char* value = getenv(name);
        if (value != nullptr && *value != '\0') {
            return {name, value};
        }
    }
    return {};
}

// Percent-decodes `text` into `out`, sized once; false on a broken escape.
bool PercentDecode(std::string_view text, std::string& out) {
    // Decoding never lengthens the text, so this one reservation is enough and no growth leaves a
    // copy of a password behind.
    out.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] != '%') {
            out.push_back(text[index]);
            continue;
        }
        // Exactly two hex digits must follow: "p%40ss" becomes "p@ss", while "%4" at the end or
        // "%zz" is refused. On refusal `out` keeps what was decoded before, which the caller has
        // to wipe.
        const std::string_view escape = text.substr(index + 1, 2);
        unsigned char byte = 0;
        const auto [end, error] = std::from_chars(escape.data(), escape.data() + escape.size(), byte, 16);
        if (escape.size() != 2 || error != std::errc() || end != escape.data() + 2) {
            return false;
        }
        out.push_back(static_cast<char>(byte));
        index += 2;
    }
    return true;
}

// Only the letters of `text` are folded, so `prefix` must be given in lower case.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
               return p == (t >= 'A' && t <= 'Z' ? static_cast<char>(t - 'A' + 'a') : t);
           });
}

// Gives up on `proxy`, wiping the credentials it may have read.
EnvironmentProxy Unusable(EnvironmentProxy& proxy, std::string problem) {
    tls::SecretText::WipeString(proxy.user);
    tls::SecretText::WipeString(proxy.password);
    EnvironmentProxy unusable;
    unusable.problem = std::move(problem);
    return unusable;
}

}  // namespace

EnvironmentProxy ReadProxyUrl(std::string_view url) {
    EnvironmentProxy proxy;
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos || StartsWithIgnoringCase(url, "http://")) {
        proxy.type = ptHttpConnect;
    } else if (StartsWithIgnoringCase(url, "socks5://") || StartsWithIgnoringCase(url, "socks5h://")) {
        proxy.type = ptSocks5;
    } else {
        return Unusable(proxy, "the proxy's scheme " + std::string(url.substr(0, schemeEnd)) +
                                   ":// is not one of socks5://, socks5h://, http://");
    }
    std::string_view authority = schemeEnd == std::string_view::npos ? url : url.substr(schemeEnd + 3);
    // The authority ends at the first slash, so a slash within a password has to be written as
    // %2F.
    authority = authority.substr(0, std::min(authority.find('/'), authority.size()));
    // The last '@' ends the credentials and the first colon in them ends the user: "u:a:b@c@host"
    // gives the user "u" and the password "a:b@c".
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        const std::size_t colon = userInfo.find(':');
        // The split comes before the decoding, so an escaped colon (%3A) can be part of the user
        // name.
        const bool decoded =
            PercentDecode(userInfo.substr(0, colon), proxy.user) &&
            (colon == std::string_view::npos || PercentDecode(userInfo.substr(colon + 1), proxy.password));
        if (!decoded) {
            return Unusable(proxy, "the proxy's user or password has a broken percent escape");
        }
        authority.remove_prefix(at + 1);
    }
    std::string_view portText;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        // The brackets are passed along with the address, so that only a valid IPv6 address is
        // accepted between them; the host is then stored without them.
        if (close == std::string_view::npos ||
            ReadHostLiteral(authority.substr(0, close + 1)).kind != HostLiteral::Kind::IPv6) {
            return Unusable(proxy, "the proxy's IPv6 address is malformed");
        }
        proxy.host = std::string(authority.substr(1, close - 1));
        authority.remove_prefix(close + 1);
        if (!authority.empty() && authority.front() != ':') {
            return Unusable(proxy, "the proxy's IPv6 address is malformed");
        }
        portText = authority.empty() ? std::string_view() : authority.substr(1);
    } else {
        // An IPv6 address without brackets is not accepted: "fe80::1" splits into the host "fe80"
        // and the port text ":1", which fails as a number below.
        const std::size_t colon = authority.find(':');
        proxy.host = std::string(authority.substr(0, colon));
        portText = colon == std::string_view::npos ? std::string_view() : authority.substr(colon + 1);
    }
    if (proxy.host.empty()) {
        return Unusable(proxy, "the proxy's URL names no host");
    }
    proxy.port = kDefaultPort;
    // A colon with nothing after it, as in "host:", keeps the default port.
    if (!portText.empty()) {
        // Parsing straight into the 16-bit port makes 65536 an out-of-range error; 0 does parse,
        // and so needs its own check.
        const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), proxy.port);
        if (error != std::errc() || end != portText.data() + portText.size() || proxy.port == 0) {
            return Unusable(proxy, "the proxy's port is not a number from 1 to 65535");
        }
    }
    return proxy;
}

EnvironmentProxy ReadEnvironmentProxy(std::string_view host, std::uint16_t port, const EnvironmentReader& getenv) {
    const Variable url = ReadVariable(getenv, "all_proxy", "ALL_PROXY");
    // The exemption is settled before the URL is parsed, so a malformed proxy URL raises no
    // problem for an exempt host.
    if (url.value.empty() || NoProxyListExempts(ReadVariable(getenv, "no_proxy", "NO_PROXY").value, host, port)) {
        return {};
    }
    EnvironmentProxy proxy = ReadProxyUrl(url.value);
    if (!proxy.problem.empty()) {
        // Names the variable that was actually read, as in "ALL_PROXY: the proxy's URL names no
        // host".
        proxy.problem = std::string(url.name) + ": " + proxy.problem;
    }
    return proxy;
}

}  // namespace kestrune
