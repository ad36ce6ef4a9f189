// SPDX-License-Identifier: MIT
#include "platform/tls/ClientCertificate.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/tls/OpenSslHandles.h"
#include "platform/tls/TlsError.h"

namespace kestrune::tls {

namespace {

using UniquePkcs12 = std::unique_ptr<PKCS12, OpenSslFree<PKCS12, PKCS12_free>>;
using UniqueBio = std::unique_ptr<BIO, OpenSslFree<BIO, BIO_free_all>>;

void FreeCertificates(STACK_OF(X509) * certificates) {
    sk_X509_pop_free(certificates, X509_free);
}
using UniqueCertificates = std::unique_ptr<STACK_OF(X509), OpenSslFree<STACK_OF(X509), FreeCertificates>>;

// Hands the password to OpenSSL when a key turns out to be encrypted. Without
// one the key cannot be opened: OpenSSL's own default would ask on the
// terminal, holding the thread.
int GivePassword(char* buffer, int size, int /*writing*/, void* userData) {
    const auto* password = static_cast<const SecretText*>(userData);
    if (password == nullptr || password->Empty() || size <= 0) {
        return 0;
    }
    const std::size_t length = std::min(password->Size(), static_cast<std::size_t>(size));
    std::memcpy(buffer, password->CString(), length);
    return static_cast<int>(length);
}

// The file as PKCS#12, or null when it is not one (a PEM file).
UniquePkcs12 ReadPkcs12(const std::string& file) {
    UniqueBio bio(BIO_new_file(file.c_str(), "rb"));
    UniquePkcs12 pkcs12(bio ? d2i_PKCS12_bio(bio.get(), nullptr) : nullptr);
    ERR_clear_error();
    return pkcs12;
}

void LoadPkcs12(SSL_CTX* context, PKCS12* pkcs12, const TlsSettings& settings) {
    EVP_PKEY* parsedKey = nullptr;
    X509* parsedCertificate = nullptr;
    STACK_OF(X509)* parsedChain = nullptr;
    const int parsed =
        PKCS12_parse(pkcs12, settings.keyPassword.CString(), &parsedKey, &parsedCertificate, &parsedChain);
    UniqueKey key(parsedKey);
    UniqueX509 certificate(parsedCertificate);
    UniqueCertificates chain(parsedChain);
    if (parsed != 1) {
        throw TlsError("the PKCS#12 file cannot be opened: " + TakeOpenSslReason("wrong password or damaged file"));
    }
    if (!certificate || SSL_CTX_use_certificate(context, certificate.get()) != 1) {
        throw TlsError(TakeOpenSslReason("the PKCS#12 file holds no usable certificate"));
    }
    for (int i = 0; chain && i < sk_X509_num(chain.get()); ++i) {
        if (SSL_CTX_add1_chain_cert(context, sk_X509_value(chain.get(), i)) != 1) {
            throw TlsError(TakeOpenSslReason("the PKCS#12 file's chain cannot be used"));
        }
    }
    if (key) {
        if (SSL_CTX_use_PrivateKey(context, key.get()) != 1) {
            throw TlsError(TakeOpenSslReason("the PKCS#12 file's key cannot be used"));
        }
    } else if (settings.keyFile.empty() ||
               SSL_CTX_use_PrivateKey_file(context, settings.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        throw TlsError(TakeOpenSslReason("the client key cannot be read"));
    }
}

// Whether a PEM file holds an encrypted key: PKCS#8's "ENCRYPTED PRIVATE
// KEY", or the traditional form's "Proc-Type: 4,ENCRYPTED" header.
bool HoldsEncryptedKey(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("-----BEGIN ENCRYPTED PRIVATE KEY-----") || line.starts_with("Proc-Type: 4,ENCRYPTED")) {
            return true;
        }
    }
    return false;
}

void LoadPem(SSL_CTX* context, const TlsSettings& settings) {
    const std::string& keyFile = settings.keyFile.empty() ? settings.certFile : settings.keyFile;
    if (SSL_CTX_use_certificate_chain_file(context, settings.certFile.c_str()) != 1) {
        throw TlsError(TakeOpenSslReason("the client certificate cannot be read"));
    }
    // Told here, not by OpenSSL: which of its decoders' failures comes first
    // in its error queue is not always the same.
    if (settings.keyPassword.Empty() && HoldsEncryptedKey(keyFile)) {
        throw TlsError("the client key is encrypted and no key password is set");
    }
    if (SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        throw TlsError(TakeOpenSslReason("the client key cannot be read"));
    }
}

}  // namespace

void LoadClientCertificate(SSL_CTX* context, const TlsSettings& settings) {
    if (settings.certFile.empty()) {
        return;
    }
    // The callback reads the password where the settings keep it, only while
    // the files are read.
    SSL_CTX_set_default_passwd_cb(context, &GivePassword);
    SSL_CTX_set_default_passwd_cb_userdata(context, const_cast<SecretText*>(&settings.keyPassword));
    try {
        if (const UniquePkcs12 pkcs12 = ReadPkcs12(settings.certFile)) {
            LoadPkcs12(context, pkcs12.get(), settings);
        } else {
            LoadPem(context, settings);
        }
    } catch (...) {
        SSL_CTX_set_default_passwd_cb_userdata(context, nullptr);
        throw;
    }
    SSL_CTX_set_default_passwd_cb_userdata(context, nullptr);
    if (SSL_CTX_check_private_key(context) != 1) {
        throw TlsError(TakeOpenSslReason("the client key does not match its certificate"));
    }
}

}  // namespace kestrune::tls
