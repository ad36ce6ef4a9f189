// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// Public keys trusted by their digest, as curl's `--pinnedpubkey sha256//…`.

#include <openssl/x509.h>

#include <string>
#include <string_view>
#include <vector>

namespace kestrune::tls {

/// The reason a session fails with when the peer's key is none of the pins.
inline constexpr const char* kPinMismatchReason = "the server's public key matches none of the pinned keys";

/// The SHA-256 digests (base64) of the subject public key infos trusted.
class PinnedKeys {
public:
    /// Reads "sha256//<base64>" entries separated by semicolons; spaces around
    /// an entry are ignored.
    /// \throws TlsError naming the first entry that is not in that form.
    explicit PinnedKeys(std::string_view list);

    bool Empty() const { return digests_.empty(); }
    /// Whether `certificate`'s public key is one of the pinned ones.
    bool Match(X509* certificate) const;

private:
    std::vector<std::string> digests_;
};

}  // namespace kestrune::tls
