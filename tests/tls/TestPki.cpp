// SPDX-License-Identifier: MIT
#include "tests/tls/TestPki.h"

#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace kestrune::testing {

namespace {

// Makes throwaway certificates with OpenSSL and keeps them both in memory and as PEM files. A
// certificate is built in a fixed order: MakeCertificate() fills in the names, dates and key,
// AddExtension() adds to it, Sign() seals it, and Write() stores it and records the paths. The
// constructor needs the temporary folder first, then the CAs, then the certificates they issue.
// Failures that are checked are thrown as std::runtime_error.
void Check(int result, const char* what) {
    if (result != 1) {
        throw std::runtime_error(std::string("test PKI: ") + what);
    }
}

// Builds the extension from OpenSSL's configuration text, such as "critical,CA:TRUE". The context
// names issuer and subject, because "hash" is computed from the subject's public key and
// "keyid:always" is copied from the issuer's key identifier.
void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (extension == nullptr) {
        throw std::runtime_error("test PKI: bad extension " + value);
    }
    X509_add_ext(certificate, extension, -1);
    // X509_add_ext stored a copy, so this one is still ours to free.
    X509_EXTENSION_free(extension);
}

// Returns an unsigned certificate with a fresh P-256 key. `from` and `to` are seconds relative to
// now, and a null issuer makes the certificate its own issuer.
TestCredential MakeCertificate(const std::string& commonName, long from, long to, X509* issuer) {
    TestCredential made;
    made.key.reset(EVP_EC_gen("P-256"));
    made.certificate.reset(X509_new());
    if (!made.key || !made.certificate) {
        throw std::runtime_error("test PKI: out of memory");
    }
    X509* certificate = made.certificate.get();
    // Counts on across all certificates of the process, so those of one CA get different serial
    // numbers.
    static long serial = 1;
    // Versions count from zero: 2 means X.509 version 3, the one that has extensions.
    Check(X509_set_version(certificate, 2), "version");
    Check(ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++), "serial");
    X509_gmtime_adj(X509_getm_notBefore(certificate), from);
    X509_gmtime_adj(X509_getm_notAfter(certificate), to);
    Check(X509_set_pubkey(certificate, made.key.get()), "public key");
    X509_NAME* name = X509_get_subject_name(certificate);
    Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0),
          "name");
    // Must follow the subject name, which a CA copies here as its own issuer name.
    Check(X509_set_issuer_name(certificate, X509_get_subject_name(issuer != nullptr ? issuer : certificate)), "issuer");
    return made;
}

// Comes after the last change to the certificate, since the signature covers the extensions too.
// X509_sign returns the signature's size, not 1, so Check() does not fit.
void Sign(TestCredential& credential, EVP_PKEY* key) {
    if (X509_sign(credential.certificate.get(), key, EVP_sha256()) == 0) {
        throw std::runtime_error("test PKI: cannot sign");
    }
}

}  // namespace

TestPki::TestPki() {
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/kestrune-pki-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("test PKI: no temporary directory");
    }
    directory_ = pattern;
    ca_ = MakeCa("Kestrune Test CA");
    otherCa_ = MakeCa("Untrusted Test CA");
    server_ = Issue(ca_, {"localhost", "DNS:localhost,IP:127.0.0.1,IP:::1"}, "server");
    CertificateRequest client{"test client", ""};
    client.forClient = true;
    client_ = Issue(ca_, client, "client");
}

TestPki::~TestPki() {
    // With an error code remove_all reports a failure there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

TestCredential TestPki::MakeCa(const std::string& name) const {
    // Valid from a day ago for ten days ahead, which encloses the default span of an issued
    // certificate: an hour ago to one day ahead.
    TestCredential ca = MakeCertificate(name, -86400, 10 * 86400, nullptr);
    AddExtension(ca.certificate.get(), ca.certificate.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(ca.certificate.get(), ca.certificate.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Issue() needs this identifier in the CA, as its "keyid:always" fails without one.
    AddExtension(ca.certificate.get(), ca.certificate.get(), NID_subject_key_identifier, "hash");
    Sign(ca, ca.key.get());
    // Any name but the first CA's goes to "other-ca", so a third CA would overwrite the second
    // one's files.
    std::string file = name == "Kestrune Test CA" ? "ca" : "other-ca";
    Write(ca, file);
    return ca;
}

TestCredential TestPki::Issue(const TestCredential& issuer, const CertificateRequest& request,
                              const std::string& name) const {
    TestCredential made =
        MakeCertificate(request.commonName, request.validFromSeconds, request.validToSeconds, issuer.certificate.get());
    X509* certificate = made.certificate.get();
    X509* issuing = issuer.certificate.get();
    AddExtension(certificate, issuing, NID_basic_constraints, "critical,CA:FALSE");
    // The usage decides the role: OpenSSL's purpose check refuses a serverAuth certificate from a
    // client, and the reverse.
    AddExtension(certificate, issuing, NID_ext_key_usage, request.forClient ? "clientAuth" : "serverAuth");
    AddExtension(certificate, issuing, NID_authority_key_identifier, "keyid:always");
    if (!request.subjectAltNames.empty()) {
        AddExtension(certificate, issuing, NID_subject_alt_name, request.subjectAltNames);
    }
    Sign(made, issuer.key.get());
    Write(made, name);
    return made;
}

// Fills in the credential's two paths as well as writing the files. A name used twice overwrites
// the earlier pair.
void TestPki::Write(TestCredential& credential, const std::string& name) const {
    credential.certificateFile = directory_ + "/" + name + ".pem";
    credential.keyFile = directory_ + "/" + name + ".key";
    using UniqueFile = std::unique_ptr<FILE, int (*)(FILE*)>;
    UniqueFile certificate(std::fopen(credential.certificateFile.c_str(), "w"), &std::fclose);
    UniqueFile key(std::fopen(credential.keyFile.c_str(), "w"), &std::fclose);
    // The null cipher leaves the private key unencrypted, so it can be read without a password.
    if (!certificate || !key || PEM_write_X509(certificate.get(), credential.certificate.get()) != 1 ||
        PEM_write_PrivateKey(key.get(), credential.key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        throw std::runtime_error("test PKI: cannot write " + name);
    }
}

std::string TestPki::WritePkcs12(const TestCredential& credential, const std::string& password,
                                 const std::string& name) const {
    const std::string path = directory_ + "/" + name + ".p12";
    STACK_OF(X509)* chain = sk_X509_new_null();
    sk_X509_push(chain, ca_.certificate.get());
    // The defaults of OpenSSL 3: AES-256-CBC under PBKDF2, and a SHA-256 MAC.
    PKCS12* pkcs12 = PKCS12_create(password.c_str(), name.c_str(), credential.key.get(), credential.certificate.get(),
                                   chain, 0, 0, 0, 0, 0);
    // Frees only the stack; the CA certificate in it was borrowed and still belongs to ca_.
    sk_X509_free(chain);
    using UniqueFile = std::unique_ptr<FILE, int (*)(FILE*)>;
    UniqueFile file(std::fopen(path.c_str(), "wb"), &std::fclose);
    const bool written = pkcs12 != nullptr && file && i2d_PKCS12_fp(file.get(), pkcs12) == 1;
    // Accepts null, so it can run before the check and the structure is released on the failing
    // path too.
    PKCS12_free(pkcs12);
    if (!written) {
        throw std::runtime_error("test PKI: cannot write " + path);
    }
    return path;
}

// Shares the ".key" ending with Write(): given the name of an issued certificate, it would replace
// that one's plain key file.
std::string TestPki::WriteEncryptedKey(const TestCredential& credential, const std::string& password,
                                       const std::string& name) const {
    const std::string path = directory_ + "/" + name + ".key";
    using UniqueFile = std::unique_ptr<FILE, int (*)(FILE*)>;
    UniqueFile file(std::fopen(path.c_str(), "w"), &std::fclose);
    // The password is passed with its length, so OpenSSL neither prompts for it nor looks for a
    // terminating null.
    if (!file || PEM_write_PrivateKey(file.get(), credential.key.get(), EVP_aes_256_cbc(),
                                      reinterpret_cast<const unsigned char*>(password.data()),
                                      static_cast<int>(password.size()), nullptr, nullptr) != 1) {
        throw std::runtime_error("test PKI: cannot write " + path);
    }
    return path;
}

}  // namespace kestrune::testing
