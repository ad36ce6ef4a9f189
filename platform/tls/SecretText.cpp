// SPDX-License-Identifier: MIT
#include "platform/tls/SecretText.h"

#include <openssl/crypto.h>

namespace kestrune::tls {

void SecretText::WipeString(std::string& text) {
    // The whole capacity: a shorter text may have replaced a longer one in
    // the same buffer, and a short text lives inside the string object.
    OPENSSL_cleanse(text.data(), text.capacity());
    text.clear();
}

SecretText& SecretText::operator=(const SecretText& other) {
    if (this != &other) {
        Wipe();
        CopyFrom(other);
    }
    return *this;
}

void SecretText::Take(std::string& text) {
    Wipe();
    // Sized once, so that no growth leaves a copy in a buffer given back.
    text_.reserve(text.size());
    text_.assign(text);
    WipeString(text);
}

void SecretText::CopyFrom(const SecretText& other) {
    text_.reserve(other.text_.size());
    text_.assign(other.text_);
}

}  // namespace kestrune::tls
