// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// Text that must not linger in memory, such as a key's password.

#include <cstddef>
#include <string>

namespace kestrune::tls {

/// A secret held as text. Every buffer it has held is overwritten before it
/// is given back (when the text is replaced, and on destruction), and the
/// text it is made from is overwritten in its caller's string too, so that no
/// copy is left behind in freed memory. Copies are deep and wiped the same way.
class SecretText {
public:
    SecretText() = default;
    /// Takes `text`, leaving it empty and overwritten.
    explicit SecretText(std::string& text) { Take(text); }
    SecretText(const SecretText& other) { CopyFrom(other); }
    SecretText& operator=(const SecretText& other);
    ~SecretText() { Wipe(); }

    /// Replaces the secret with `text`, leaving `text` empty and overwritten.
    void Take(std::string& text);
    void Clear() { Wipe(); }

    bool Empty() const { return text_.empty(); }
    std::size_t Size() const { return text_.size(); }
    const char* CString() const { return text_.c_str(); }

    bool operator==(const SecretText& other) const { return text_ == other.text_; }

    /// Overwrites the whole buffer of `text`, then empties it.
    static void WipeString(std::string& text);

private:
    void CopyFrom(const SecretText& other);
    void Wipe() { WipeString(text_); }

    std::string text_;
};

}  // namespace kestrune::tls
