// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// The certificate and key a client presents, from PEM files or a PKCS#12 file.

#include <openssl/ssl.h>

#include "platform/tls/TlsSettings.h"

namespace kestrune::tls {

/// Loads settings.certFile into `context`: a PKCS#12 file (certificate, key
/// and chain, opened with keyPassword) or a PEM chain with its key in keyFile
/// or in certFile itself (decrypted with keyPassword when encrypted). Nothing
/// is loaded when certFile is empty.
/// \throws TlsError with the TLS library's reason when a file cannot be used.
void LoadClientCertificate(SSL_CTX* context, const TlsSettings& settings);

}  // namespace kestrune::tls
