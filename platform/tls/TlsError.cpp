// SPDX-License-Identifier: MIT
#include "platform/tls/TlsError.h"

#include <openssl/err.h>

namespace kestrune::tls {

// Takes the oldest queued code before clearing the queue, which would lose it; a code without text
// also gives the fallback.
std::string TakeOpenSslReason(const char* fallback) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return fallback;
    }
    const char* reason = ERR_reason_error_string(code);
    return reason != nullptr ? reason : fallback;
}

}  // namespace kestrune::tls
