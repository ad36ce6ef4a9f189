// SPDX-License-Identifier: MIT
#include "net/proxy/NoProxyList.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <optional>
#include <string>

#include "net/proxy/HostLiteral.h"

namespace kestrune {

namespace {

// Decides whether a list of exemptions covers a host and port. The host is classified once; then
// each entry is cut out of the list, split into host and port, and compared as a name or as an
// address range, depending on what the host is. The first match ends the search. Entries are views
// into the caller's list, so nothing of it is copied while splitting.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsSeparator(char c) {
    return c == ',' || IsBlank(c);
}

// Folds ASCII letters only, whatever the locale. The sizes are compared first because std::equal
// is given no end for `b`.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

std::string_view WithoutTrailingDot(std::string_view name) {
    if (!name.empty() && name.back() == '.') {
        name.remove_suffix(1);
    }
    return name;
}

// The whole text must be digits: a sign, a blank, trailing characters, an overflow or an empty
// text gives nullopt, as does a value above `largest`.
std::optional<unsigned> Number(std::string_view digits, unsigned largest) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value > largest) {
        return std::nullopt;
    }
    return value;
}

// An entry, and its port when it ends in one: "name:port", "1.2.3.4:port",
// "[v6]:port" (an IPv6 address without brackets has no port). An entry
// whose port cannot be read matches nothing.
struct Entry {
    std::string_view host;
    std::optional<unsigned> port;
    bool readable = true;
};

// Splits at the last colon. "[::1]:6379" gives "::1" and 6379; "2001:db8::/32" has another colon
// before the last one and no brackets around that part, so it stays whole, without a port.
Entry ReadEntry(std::string_view entry) {
    const std::size_t colon = entry.rfind(':');
    if (colon == std::string_view::npos) {
        return {entry, std::nullopt};
    }
    const std::string_view before = entry.substr(0, colon);
    const bool bracketed = before.size() >= 2 && before.front() == '[' && before.back() == ']';
    if (before.find(':') != std::string_view::npos && !bracketed) {
        return {entry, std::nullopt};
    }
    const std::optional<unsigned> port = Number(entry.substr(colon + 1), 65535);
    return {bracketed ? before.substr(1, before.size() - 2) : before, port, port.has_value()};
}

bool NameMatches(std::string_view entry, std::string_view name) {
    entry = WithoutTrailingDot(entry);
    if (!entry.empty() && entry.front() == '.') {
        entry.remove_prefix(1);
    }
    if (entry.empty() || entry.size() > name.size()) {
        return false;
    }
    // Equal lengths must be settled here: below, `start` would be 0 and `start - 1` would wrap
    // around.
    if (entry.size() == name.size()) {
        return EqualIgnoringCase(entry, name);
    }
    const std::size_t start = name.size() - entry.size();
    return name[start - 1] == '.' && EqualIgnoringCase(entry, name.substr(start));
}

bool AddressMatches(std::string_view entry, const HostLiteral& address) {
    const std::size_t slash = entry.find('/');
    const unsigned width = address.kind == HostLiteral::Kind::IPv4 ? 32 : 128;
    std::optional<unsigned> bits = width;
    if (slash != std::string_view::npos) {
        bits = Number(entry.substr(slash + 1), width);
        entry = entry.substr(0, slash);
    }
    const HostLiteral network = ReadHostLiteral(entry);
    // An entry that is a name, or an address of the other family, never matches; nor does a prefix
    // longer than the address, such as "/33" for IPv4.
    if (!bits || network.kind != address.kind) {
        return false;
    }
    const unsigned wholeBytes = *bits / 8;
    const unsigned restBits = *bits % 8;
    if (!std::equal(address.bytes.begin(), address.bytes.begin() + wholeBytes, network.bytes.begin())) {
        return false;
    }
    // Returning here also keeps a full-length IPv6 prefix from reading bytes[16], past the end of
    // the array.
    if (restBits == 0) {
        return true;
    }
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - restBits));
    return ((address.bytes[wholeBytes] ^ network.bytes[wholeBytes]) & mask) == 0;
}

}  // namespace

bool NoProxyListExempts(std::string_view noProxy, std::string_view host, std::uint16_t port) {
    if (noProxy == "*") {
        return true;
    }
    const HostLiteral target = ReadHostLiteral(host);
    const std::string_view name = WithoutTrailingDot(target.text);
    if (name.empty()) {
        return false;
    }
    std::size_t position = 0;
    while (position < noProxy.size()) {
        while (position < noProxy.size() && IsSeparator(noProxy[position])) {
            ++position;
        }
        std::size_t end = position;
        while (end < noProxy.size() && !IsSeparator(noProxy[end])) {
            ++end;
        }
        // Separators at the end of the list leave an empty entry here, which the check on the host
        // below skips.
        const Entry entry = ReadEntry(noProxy.substr(position, end - position));
        position = end;
        if (!entry.readable || entry.host.empty() || (entry.port && *entry.port != port)) {
            continue;
        }
        const bool matches =
            target.kind == HostLiteral::Kind::Name ? NameMatches(entry.host, name) : AddressMatches(entry.host, target);
        if (matches) {
            return true;
        }
    }
    return false;
}

}  // namespace kestrune
