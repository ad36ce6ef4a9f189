// SPDX-License-Identifier: MIT
#pragma once
// A small certificate authority for tests: a CA, a second CA that nobody
// trusts, and certificates issued by them, written as PEM files into a
// temporary directory that is removed again.

#include <string>

#include "platform/tls/OpenSslHandles.h"

namespace kestrune::testing {

// A certificate with its key, and the PEM files that hold them.
struct TestCredential {
    tls::UniqueKey key;
    tls::UniqueX509 certificate;
    std::string certificateFile;
    std::string keyFile;
};

// What a certificate is issued for.
struct CertificateRequest {
    std::string commonName;
    std::string subjectAltNames;    // "DNS:localhost,IP:127.0.0.1", or empty
    long validFromSeconds = -3600;  // relative to now
    long validToSeconds = 86400;
    bool forClient = false;
};

class TestPki {
public:
    TestPki();
    ~TestPki();
    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;

    const std::string& Directory() const { return directory_; }
    // The CA that the tests trust, and one that they do not.
    const TestCredential& Ca() const { return ca_; }
    const TestCredential& OtherCa() const { return otherCa_; }
    // "localhost", 127.0.0.1 and ::1, issued by Ca().
    const TestCredential& Server() const { return server_; }
    // A client certificate issued by Ca().
    const TestCredential& Client() const { return client_; }

    // Issues a certificate from `issuer` and writes it as `name`.pem/.key.
    TestCredential Issue(const TestCredential& issuer, const CertificateRequest& request,
                         const std::string& name) const;

    // Writes `credential` with Ca() as its chain into a PKCS#12 file that
    // `password` opens, as `openssl pkcs12 -export` makes it; returns its path.
    std::string WritePkcs12(const TestCredential& credential, const std::string& password,
                            const std::string& name) const;
    // Writes `credential`'s key as PEM encrypted with `password`; returns its path.
    std::string WriteEncryptedKey(const TestCredential& credential, const std::string& password,
                                  const std::string& name) const;

private:
    TestCredential MakeCa(const std::string& name) const;
    void Write(TestCredential& credential, const std::string& name) const;

    std::string directory_;
    TestCredential ca_;
    TestCredential otherCa_;
    TestCredential server_;
    TestCredential client_;
};

}  // namespace kestrune::testing
