// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// What a TLS client checks, offers and presents: the trust anchors for the
/// peer's chain, whether the peer is verified at all, the peer's keys it
/// trusts alone, the protocols and key exchanges it offers, an optional
/// client certificate, and where the session keys are logged.

#include <cstdint>
#include <string>

#include "platform/tls/SecretText.h"

namespace kestrune::tls {

/// The lowest protocol version a client offers.
enum class TlsVersion : std::uint8_t {
    Tls1_2,
    Tls1_3,
};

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
    /// The password of a PKCS#12 certFile or of an encrypted PEM key; empty
    /// for none.
    SecretText keyPassword;
    /// The protocols offered by ALPN, in order of preference, separated by
    /// commas ("h2,http/1.1"); empty offers none.
    std::string alpn;
    /// The SHA-256 digests of the subject public keys trusted for the peer, in
    /// curl's form ("sha256//<base64>", several separated by semicolons); the
    /// peer's key must be one of them, besides its chain being verified when
    /// verifyPeer is on. Empty pins nothing.
    std::string pinnedKeys;
    /// The key-exchange groups offered, in OpenSSL's list form
    /// ("X25519:P-256"); empty for OpenSSL's default.
    std::string groups;
    TlsVersion minVersion = TlsVersion::Tls1_2;
    /// A file that each connection's secrets are appended to, in the NSS key
    /// log format that Wireshark reads; empty logs nothing.
    std::string keyLogFile;

    bool operator==(const TlsSettings&) const = default;
};

}  // namespace kestrune::tls
