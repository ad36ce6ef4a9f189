// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// What a TLS client checks and presents: the trust anchors for the peer's
/// chain, whether the peer is verified at all, and an optional client
/// certificate.

#include <string>

namespace kestrune::tls {

/// The settings one TlsContext is made from.
struct TlsSettings {
    /// Whether the peer's chain and name are verified. Turning it off accepts
    /// any peer, including an attacker in the middle.
    bool verifyPeer = true;
    /// A PEM file of trusted certificates; with caPath empty too, the system's
    /// trust store is used.
    std::string caFile;
    /// A directory of trusted certificates in OpenSSL's hashed layout.
    std::string caPath;
    /// A PEM file with the client's certificate (and its chain), or empty.
    std::string certFile;
    /// The PEM file with the client certificate's private key; empty means
    /// certFile holds the key too.
    std::string keyFile;

    bool operator==(const TlsSettings&) const = default;
};

}  // namespace kestrune::tls
