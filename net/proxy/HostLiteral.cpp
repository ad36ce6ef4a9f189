// SPDX-License-Identifier: MIT
#include "net/proxy/HostLiteral.h"

#include <arpa/inet.h>

namespace kestrune {

// Classifies a host by trying it as bracketed IPv6, then as plain IPv4, then as plain IPv6; what
// none of these accepts stays a name, with its text as given.
HostLiteral ReadHostLiteral(std::string_view host) {
    HostLiteral literal;
    literal.text = std::string(host);
    // inet_pton reads C text: a NUL inside would cut the host short.
    if (host.find('\0') != std::string_view::npos) {
        return literal;
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        const std::string inner(host.substr(1, host.size() - 2));
        if (inet_pton(AF_INET6, inner.c_str(), literal.bytes.data()) == 1) {
            literal.kind = HostLiteral::Kind::IPv6;
            literal.text = inner;
            return literal;
        }
    }
    if (inet_pton(AF_INET, literal.text.c_str(), literal.bytes.data()) == 1) {
        literal.kind = HostLiteral::Kind::IPv4;
    } else if (inet_pton(AF_INET6, literal.text.c_str(), literal.bytes.data()) == 1) {
        literal.kind = HostLiteral::Kind::IPv6;
    } else {
        literal.bytes = {};
    }
    return literal;
}

}  // namespace kestrune
