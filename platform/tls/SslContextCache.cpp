// SPDX-License-Identifier: MIT
#include "platform/tls/SslContextCache.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>
#include <vector>

namespace kestrune::tls {

namespace {

using Digest = std::array<unsigned char, 32>;

Digest PasswordDigest(const SecretText& password) {
    Digest digest{};
    if (!password.Empty()) {
        EVP_Digest(password.CString(), password.Size(), digest.data(), nullptr, EVP_sha256(), nullptr);
    }
    return digest;
}

// The settings that made a context, its password replaced by the digest.
struct ContextKey {
    explicit ContextKey(const TlsSettings& from) : settings(from), password(PasswordDigest(from.keyPassword)) {
        settings.keyPassword.Clear();
    }
    TlsSettings settings;
    Digest password;
    bool operator==(const ContextKey&) const = default;
};

struct CacheEntry {
    ContextKey key;
    std::weak_ptr<const SharedSslContext> context;
};

std::mutex cacheMutex;
// A few entries at most (one per distinct set of settings in use): a list
// searched in order is enough.
std::vector<CacheEntry> cache;

}  // namespace

std::shared_ptr<const SharedSslContext> SharedSslContextFor(const TlsSettings& settings) {
    ContextKey key(settings);
    const std::lock_guard lock(cacheMutex);
    std::erase_if(cache, [](const CacheEntry& entry) { return entry.context.expired(); });
    for (const CacheEntry& entry : cache) {
        if (entry.key == key) {
            if (auto held = entry.context.lock()) {
                return held;
            }
        }
    }
    // Made under the lock, so two clients asking at once read the files once.
    auto made = std::make_shared<const SharedSslContext>(settings);
    cache.push_back(CacheEntry{std::move(key), made});
    return made;
}

}  // namespace kestrune::tls
