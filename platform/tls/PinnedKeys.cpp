// SPDX-License-Identifier: MIT
#include "platform/tls/PinnedKeys.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

#include "platform/tls/SettingList.h"
#include "platform/tls/TlsError.h"

namespace kestrune::tls {

namespace {

constexpr std::string_view kPrefix = "sha256//";
// A SHA-256 digest in base64: 43 characters and one '=' of padding.
constexpr std::size_t kDigestTextSize = 44;

bool IsDigestText(std::string_view text) {
    if (text.size() != kDigestTextSize || text.back() != '=') {
        return false;
    }
    std::array<unsigned char, 33> decoded{};
    return EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(text.data()),
                           static_cast<int>(text.size())) == 33;
}

std::string DigestText(X509* certificate) {
    unsigned char* encodedKey = nullptr;
    const int encodedSize = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &encodedKey);
    if (encodedSize <= 0) {
        return {};
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digestSize = 0;
    const int digested = EVP_Digest(encodedKey, static_cast<std::size_t>(encodedSize), digest.data(), &digestSize,
                                    EVP_sha256(), nullptr);
    OPENSSL_free(encodedKey);
    if (digested != 1) {
        return {};
    }
    std::array<unsigned char, kDigestTextSize + 1> text{};
    EVP_EncodeBlock(text.data(), digest.data(), static_cast<int>(digestSize));
    return std::string(reinterpret_cast<const char*>(text.data()), kDigestTextSize);
}

}  // namespace

PinnedKeys::PinnedKeys(std::string_view list) {
    for (const std::string_view entry : SettingList(list, ';')) {
        if (entry.empty()) {
            continue;
        }
        if (!entry.starts_with(kPrefix) || !IsDigestText(entry.substr(kPrefix.size()))) {
            throw TlsError("a pinned key is not in the sha256//<base64> form: " + std::string(entry));
        }
        digests_.emplace_back(entry.substr(kPrefix.size()));
    }
}

bool PinnedKeys::Match(X509* certificate) const {
    if (certificate == nullptr) {
        return false;
    }
    const std::string digest = DigestText(certificate);
    return !digest.empty() && std::find(digests_.begin(), digests_.end(), digest) != digests_.end();
}

}  // namespace kestrune::tls
