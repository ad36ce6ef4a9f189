// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// The failure of a TLS set-up step, with the TLS library's own reason.

#include <stdexcept>
#include <string>

namespace kestrune::tls {

/// Thrown when a context cannot be made from its settings (an unreadable CA
/// or certificate file, a key that does not match the certificate).
class TlsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The reason of the oldest error in this thread's OpenSSL error queue (its
/// library's own words, such as "no such file"), or `fallback` when the queue
/// is empty; the queue is emptied.
std::string TakeOpenSslReason(const char* fallback);

}  // namespace kestrune::tls
