// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// The protocols a client offers by ALPN (RFC 7301).

#include <string>
#include <string_view>
#include <vector>

namespace kestrune::tls {

/// A list of protocol names such as "h2,http/1.1", in order of preference.
class AlpnProtocols {
public:
    /// Reads names separated by commas; spaces around a name are ignored.
    /// \throws TlsError when a name is empty or longer than 255 bytes.
    explicit AlpnProtocols(std::string_view list);

    bool Empty() const { return wire_.empty(); }
    /// The list as the extension carries it: each name after its length byte.
    const std::vector<unsigned char>& Wire() const { return wire_; }
    /// Whether the server's choice is one of the names offered.
    bool Offered(std::string_view protocol) const;

private:
    std::vector<std::string> names_;
    std::vector<unsigned char> wire_;
};

}  // namespace kestrune::tls
