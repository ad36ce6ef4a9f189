// SPDX-License-Identifier: MIT
// What the client offers and checks beyond a verified chain: ALPN, pinned
// keys, key-exchange groups and the lowest version, as the ClientHello and an
// in-memory server see them; the lists refused with their reasons; and the
// password's wiping.

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "platform/tls/SecretText.h"
#include "platform/tls/TlsContext.h"
#include "platform/tls/TlsError.h"
#include "platform/tls/TlsSession.h"
#include "tests/tls/MemoryTlsServer.h"
#include "tests/tls/TestPki.h"

namespace kestrune::testing {
namespace {

using tls::TlsContext;
using tls::TlsSession;
using tls::TlsSettings;
using tls::TlsState;

// The extension types of a ClientHello record, in their order.
std::vector<int> ExtensionTypes(std::span<const std::uint8_t> record) {
    // The sum is 43, the index of the session id's length byte.
    std::size_t at = 5 + 4 + 2 + 32;  // record and handshake headers, version, random
    // Reads a big-endian number and steps over it.
    auto take16 = [&] {
        const int value = record[at] << 8 | record[at + 1];
        at += 2;
        return value;
    };
    // A length byte and then the id: with a 32-byte id this moves from 43 to 76.
    at += 1u + record[at];  // session id
    // The cipher suites. The right side is evaluated first, so the two length bytes that take16()
    // steps over are counted before the list's own length is added.
    at += static_cast<std::size_t>(take16());
    at += 1u + record[at];  // compression methods
    // The end of the extensions, taken from their two-byte total while `at` still stands on it.
    const std::size_t end = at + 2 + static_cast<std::size_t>(record[at] << 8 | record[at + 1]);
    at += 2;
    std::vector<int> types;
    // Each extension needs at least its 4-byte header. A total that reaches beyond the record
    // gives an empty list instead of a read past its end.
    while (at + 4 <= end && end <= record.size()) {
        types.push_back(take16());
        // Skips the extension's body; only its type is kept.
        at += static_cast<std::size_t>(take16());
    }
    return types;
}

// SHA-256 of the certificate's subject public key info, in curl's pin form.
std::string PinOf(X509* certificate) {
    // Null makes OpenSSL allocate the buffer, which is why OPENSSL_free releases it.
    unsigned char* encoded = nullptr;
    const int size = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &encoded);
    unsigned char digest[32];
    EVP_Digest(encoded, static_cast<std::size_t>(size), digest, nullptr, EVP_sha256(), nullptr);
    OPENSSL_free(encoded);
    // Base64 turns 32 bytes into 44 characters, and EVP_EncodeBlock adds a terminating null: 45.
    unsigned char text[45];
    EVP_EncodeBlock(text, digest, sizeof digest);
    return "sha256//" + std::string(reinterpret_cast<char*>(text));
}

// Holds the certificates of one test, and runs a handshake from settings to a final state. The
// client's context and session live only inside Handshake(), so reason and protocol are copied out
// before they end.
class TlsOptionsTest : public ::testing::Test {
protected:
    TlsSettings Trusting() const {
        TlsSettings settings;
        settings.caFile = pki.Ca().certificateFile;
        return settings;
    }

    // The state a session with `settings` reaches against `server`.
    TlsState Handshake(const TlsSettings& settings, MemoryTlsServer& server, std::string* reason = nullptr,
                       std::string* alpn = nullptr) {
        TlsContext context(settings);
        TlsSession client(context, "localhost");
        server.Exchange(client);
        if (reason != nullptr) {
            *reason = client.FailureReason();
        }
        if (alpn != nullptr) {
            *alpn = client.AlpnSelected();
        }
        return client.State();
    }

    TestPki pki;
};

TEST_F(TlsOptionsTest, DefaultsOfferTheSameClientHelloAsAPlainOpenSslClient) {
    TlsContext context(Trusting());
    TlsSession client(context, "localhost");
    // The session has its ClientHello ready before it gets any byte, so no server is needed here.
    const std::vector<std::uint8_t> hello(client.Outgoing().begin(), client.Outgoing().end());

    // The configuration the client had before any of these settings existed.
    tls::UniqueSslContext plain(SSL_CTX_new(TLS_client_method()));
    SSL_CTX_set_min_proto_version(plain.get(), TLS1_2_VERSION);
    SSL_CTX_set_options(plain.get(), SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_session_cache_mode(plain.get(), SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    tls::UniqueSsl ssl(SSL_new(plain.get()));
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    // The SSL now owns both BIOs, so `out` may be read only as long as `ssl` lives.
    SSL_set_bio(ssl.get(), in, out);
    std::string name = "localhost";
    // Sets the server name, as the session under test is given one; without it the reference would
    // lack an extension and be shorter.
    SSL_ctrl(ssl.get(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, name.data());
    // Writes the ClientHello and then stops, as there is no answer to read; the result is
    // therefore not an error to check.
    SSL_connect(ssl.get());
    char* data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    // A view into the BIO's own memory, not a copy.
    const std::span<const std::uint8_t> reference(reinterpret_cast<const std::uint8_t*>(data),
                                                  static_cast<std::size_t>(size));

    // Sizes and extension order are compared instead of the bytes, because the random and the key
    // share differ in every ClientHello.
    EXPECT_EQ(hello.size(), reference.size());
    EXPECT_EQ(ExtensionTypes(hello), ExtensionTypes(reference));
    const std::vector<int> types = ExtensionTypes(hello);
    EXPECT_EQ(std::count(types.begin(), types.end(), 16), 0) << "no ALPN unless asked for";
}

TEST_F(TlsOptionsTest, TheClientHelloGrowsOrShrinksWithTheGroupsAndProtocolsOffered) {
    struct Row {
        const char* groups;
        const char* alpn;
    };
    // The row without groups and ALPN has to come first: its size becomes the base for the ALPN
    // rows, which leave the groups at their default too.
    const Row rows[] = {{"", ""},     {"X25519", ""},     {"P-256", ""}, {"X25519:P-256", ""},
                        {"", "mqtt"}, {"", "h2,http/1.1"}};
    std::size_t defaultSize = 0;
    for (const Row& row : rows) {
        TlsSettings settings = Trusting();
        settings.groups = row.groups;
        settings.alpn = row.alpn;
        TlsContext context(settings);
        TlsSession client(context, "localhost");
        const std::size_t size = client.Outgoing().size();
        std::cout << "ClientHello with groups '" << row.groups << "', ALPN '" << row.alpn << "': " << size
                  << " bytes\n";
        if (defaultSize == 0) {
            defaultSize = size;
        }
        if (*row.alpn != '\0') {
            // The extension's 4-byte header, the list's length, and each
            // name after its length byte.
            const std::string names = row.alpn;
            // The names' string has one comma fewer than there are names, and each comma stands in
            // for a length byte, hence the final 1. "mqtt" adds 4 + 2 + 4 + 1 = 11 bytes;
            // "h2,http/1.1" adds 4 + 2 + 11 + 1 = 18.
            EXPECT_EQ(size, defaultSize + 4 + 2 + names.size() + 1) << row.alpn;
        }
    }
    // A single P-256 share is 33 bytes longer than a single X25519 one.
    auto sizeWith = [&](const char* groups) {
        TlsSettings settings = Trusting();
        settings.groups = groups;
        TlsContext context(settings);
        // The temporary session lives until the end of this statement, long enough for its
        // outgoing bytes to be measured.
        return TlsSession(context, "localhost").Outgoing().size();
    };
    // An uncompressed P-256 point takes 1 + 32 + 32 = 65 bytes and an X25519 key 32. The rest is
    // equally long, as both offer exactly one group.
    EXPECT_EQ(sizeWith("P-256"), sizeWith("X25519") + 33);
}

// The server answers its configured protocol whatever the client offers, which makes the last row
// possible: "h2" comes back to a client that offered only "mqtt".
TEST_F(TlsOptionsTest, AlpnAcceptsTheOfferedChoiceOrNoneAndRefusesAnotherOne) {
    struct Row {
        const char* offered;
        const char* answered;
        TlsState state;
        const char* selected;
    };
    const Row rows[] = {
        {"mqtt", "mqtt", TlsState::Established, "mqtt"},
        {"h2,http/1.1", "http/1.1", TlsState::Established, "http/1.1"},
        {"mqtt", "", TlsState::Established, ""},
        {"", "", TlsState::Established, ""},
        {"mqtt", "h2", TlsState::Failed, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.offered) + " answered by " + row.answered);
        MemoryServerOptions options;
        // An empty answer installs no callback, so the server ignores the offer and the client
        // must accept a connection without ALPN.
        options.alpnAnswer = row.answered;
        MemoryTlsServer server(pki.Server(), options);
        TlsSettings settings = Trusting();
        settings.alpn = row.offered;
        std::string reason;
        std::string selected;
        EXPECT_EQ(Handshake(settings, server, &reason, &selected), row.state) << reason;
        if (row.state == TlsState::Failed) {
            // OpenSSL 3 refuses it itself ("bad extension"); the session's
            // own check is there for a library that does not.
            EXPECT_TRUE(reason == "bad extension" || reason.find("not offered") != std::string::npos) << reason;
        } else {
            EXPECT_EQ(selected, row.selected);
        }
    }
}

TEST_F(TlsOptionsTest, APinIsCheckedBesidesTheChainOrAloneWithoutVerifying) {
    // Has the right host name but the wrong issuer, so only the chain can fail for it, not the
    // name.
    const TestCredential stranger = pki.Issue(pki.OtherCa(), {"localhost", "DNS:localhost"}, "stranger");
    const std::string serverPin = PinOf(pki.Server().certificate.get());
    const std::string strangerPin = PinOf(stranger.certificate.get());
    // The client's key serves as a well-formed pin that no server here matches.
    const std::string otherPin = PinOf(pki.Client().certificate.get());
    struct Row {
        const char* label;
        // Points to the fixture's or the local credential, since a TestCredential owns its key and
        // cannot be copied.
        const TestCredential* identity;
        bool verify;
        std::string pins;
        const char* reason;  // null: established
    };
    // Pins are separated by a semicolon, and one match is enough. The fourth row shows that a
    // matching pin does not replace the chain check, the last two that the pin still counts when
    // that check is off.
    const Row rows[] = {
        {"the right pin", &pki.Server(), true, serverPin, nullptr},
        {"the right one of two", &pki.Server(), true, otherPin + "; " + serverPin, nullptr},
        {"a wrong pin", &pki.Server(), true, otherPin, "matches none of the pinned keys"},
        {"the right pin, an untrusted chain", &stranger, true, strangerPin, "unable to get local issuer"},
        {"the right pin without verifying", &stranger, false, strangerPin, nullptr},
        {"a wrong pin without verifying", &stranger, false, serverPin, "matches none of the pinned keys"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        MemoryTlsServer server(*row.identity);
        TlsSettings settings = Trusting();
        settings.verifyPeer = row.verify;
        settings.pinnedKeys = row.pins;
        std::string reason;
        const TlsState state = Handshake(settings, server, &reason);
        if (row.reason == nullptr) {
            EXPECT_EQ(state, TlsState::Established) << reason;
        } else {
            EXPECT_EQ(state, TlsState::Failed);
            EXPECT_NE(reason.find(row.reason), std::string::npos) << reason;
            // The server is done only once it has read the client's Finished, so this proves the
            // refusal came before the server could take the client as connected.
            EXPECT_FALSE(server.HandshakeDone()) << "the client failed before its Finished";
        }
    }
}

TEST_F(TlsOptionsTest, AServerWithoutTheOnlyGroupOfferedFailsTheHandshake) {
    TlsSettings settings = Trusting();
    settings.groups = "X25519";
    MemoryTlsServer both(pki.Server());
    // The same settings succeed with a server that keeps its default groups, so the failure below
    // comes from the missing group alone.
    EXPECT_EQ(Handshake(settings, both), TlsState::Established);

    MemoryServerOptions onlyP256;
    onlyP256.groups = "P-256";
    MemoryTlsServer server(pki.Server(), onlyP256);
    std::string reason;
    EXPECT_EQ(Handshake(settings, server, &reason), TlsState::Failed);
    // The server finds no common group and sends an alert; Exchange() carries it to the client,
    // whose reason names it.
    EXPECT_NE(reason.find("handshake failure"), std::string::npos) << reason;
}

TEST_F(TlsOptionsTest, TlsOneThreeOnlyRefusesATlsOneTwoServer) {
    TlsSettings settings = Trusting();
    settings.minVersion = tls::TlsVersion::Tls1_3;
    MemoryServerOptions upToTls12;
    upToTls12.maxVersion = TLS1_2_VERSION;
    MemoryTlsServer server(pki.Server(), upToTls12);
    std::string reason;
    EXPECT_EQ(Handshake(settings, server, &reason), TlsState::Failed);
    // Only asks for some reason, without fixing its wording.
    EXPECT_FALSE(reason.empty());

    // Lowering the client's minimum is the only change, so the refusal above was due to the
    // version.
    settings.minVersion = tls::TlsVersion::Tls1_2;
    MemoryTlsServer again(pki.Server(), upToTls12);
    EXPECT_EQ(Handshake(settings, again), TlsState::Established);
}

TEST_F(TlsOptionsTest, ListsThatCannotBeUsedAreRefusedWithTheirReason) {
    struct Row {
        // A pointer to member lets each row name the setting it spoils; the others stay as
        // Trusting() gives them.
        std::string TlsSettings::*setting;
        const char* value;
        const char* reason;
    };
    // An empty ALPN name is refused in the middle and after a trailing comma. Pins fail by length
    // or by algorithm, and one unknown group refuses the whole list although X25519 is known.
    const Row rows[] = {
        {&TlsSettings::alpn, "h2,,http/1.1", "ALPN protocol name"},
        {&TlsSettings::alpn, "mqtt,", "ALPN protocol name"},
        {&TlsSettings::pinnedKeys, "sha256//tooshort=", "sha256//<base64>"},
        {&TlsSettings::pinnedKeys, "md5//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "sha256//<base64>"},
        {&TlsSettings::groups, "X25519:NoSuchGroup", "key exchange groups"},
        {&TlsSettings::keyLogFile, "/nonexistent-folder/keys.log", "key log file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        TlsSettings settings = Trusting();
        settings.*row.setting = row.value;
        try {
            // The constructor itself must throw, before any session exists; reaching the next line
            // is the failure.
            TlsContext context(settings);
            ADD_FAILURE() << "accepted";
        } catch (const tls::TlsError& error) {
            EXPECT_NE(std::string(error.what()).find(row.reason), std::string::npos) << error.what();
        }
    }
}

TEST(SecretTextTest, TheTextTakenIsOverwrittenInItsCallersBuffer) {
    // The short text fits inside the std::string object of the common standard libraries, the long
    // one lies on the heap, so both kinds of storage are covered.
    for (const std::size_t length : {std::size_t{6}, std::size_t{200}}) {
        std::string password(length, 'p');
        // Buffer and capacity are noted before the text is taken, as they are needed afterwards to
        // look at the same memory.
        const char* buffer = password.data();
        const std::size_t capacity = password.capacity();
        tls::SecretText secret(password);
        EXPECT_EQ(secret.Size(), length);
        EXPECT_EQ(std::string(secret.CString()), std::string(length, 'p'));
        EXPECT_TRUE(password.empty());
        // Stops the test if the buffer changed, because the next check would otherwise read memory
        // the string no longer owns.
        ASSERT_EQ(password.data(), buffer) << "the caller keeps its buffer, overwritten";
        // Searches the whole capacity: an empty string alone would only show that the length was
        // reset, not that the characters are gone.
        EXPECT_EQ(std::string(buffer, capacity).find('p'), std::string::npos) << length;

        // The copy must hold its own text, so clearing the original leaves it filled.
        const tls::SecretText copy = secret;
        EXPECT_EQ(copy, secret);
        secret.Clear();
        EXPECT_TRUE(secret.Empty());
        EXPECT_FALSE(copy.Empty());
    }
}

}  // namespace
}  // namespace kestrune::testing
