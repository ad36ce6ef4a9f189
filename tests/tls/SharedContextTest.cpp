// SPDX-License-Identifier: MIT
// Configurations with the same settings share one OpenSSL context, read from
// disk once while any of them holds it, and each keeps its own session.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/tls/TlsContext.h"
#include "platform/tls/TlsSession.h"
#include "tests/tls/MemoryTlsServer.h"
#include "tests/tls/TestPki.h"

namespace kestrune::testing {
namespace {

using tls::TlsContext;
using tls::TlsSession;
using tls::TlsSettings;
using tls::TlsState;

// Builds TlsContext objects from equal or slightly changed settings and compares their handles,
// then runs in-memory handshakes to see which CA and which session a configuration really uses.
// The order and scope of the contexts matter: a test depends on which of them are still alive when
// the next one is made. The fixture's certificates and its temporary folder are made anew for each
// test.
class SharedContextTest : public ::testing::Test {
protected:
    TlsSettings Trusting() const {
        TlsSettings settings;
        settings.caFile = pki.Ca().certificateFile;
        return settings;
    }

    TestPki pki;
};

// Reads until nothing is left and drops the data; what counts is that the client processes the
// records that follow the handshake.
void ReadAll(TlsSession& client) {
    std::uint8_t buffer[5000];
    while (client.Read(buffer) != 0) {
    }
}

TEST_F(SharedContextTest, EverySettingThatShapesTheContextParts) {
    std::string password = "one";
    TlsSettings withKey = Trusting();
    withKey.certFile = pki.Client().certificateFile;
    withKey.keyFile = pki.Client().keyFile;
    withKey.keyPassword.Take(password);

    const struct {
        const char* label;
        std::function<void(TlsSettings&)> change;
    } rows[] = {
        {"CA file",
         [&](TlsSettings& s) {
             s.caFile = pki.OtherCa().certificateFile;
         }},
        {"CA path",
         [&](TlsSettings& s) {
             s.caPath = pki.Directory();
         }},
        {"verify",
         [](TlsSettings& s) {
             s.verifyPeer = false;
         }},
        {"certificate",
         [&](TlsSettings& s) {
             // Certificate and key change together, because a key that does not belong to the
             // certificate could not be loaded with it.
             const TestCredential other = pki.Issue(pki.Ca(), {"other", ""}, "other");
             s.certFile = other.certificateFile;
             s.keyFile = other.keyFile;
         }},
        {"key",
         [&](TlsSettings& s) {
             // This is the same private key, encrypted with the password that withKey already
             // carries, so it still loads and only the file differs.
             s.keyFile = pki.WriteEncryptedKey(pki.Client(), "one", "encrypted");
         }},
        {"password",
         [](TlsSettings& s) {
             // The key file of withKey is not encrypted, so a different password does not keep the
             // context from being built.
             std::string other = "two";
             s.keyPassword.Take(other);
         }},
        {"groups",
         [](TlsSettings& s) {
             s.groups = "P-256";
         }},
        {"lowest version",
         [](TlsSettings& s) {
             s.minVersion = tls::TlsVersion::Tls1_3;
         }},
        {"ALPN",
         [](TlsSettings& s) {
             s.alpn = "h2";
         }},
        {"pinned keys",
         [](TlsSettings& s) {
             s.pinnedKeys = "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
         }},
        {"key log",
         [&](TlsSettings& s) {
             s.keyLogFile = pki.Directory() + "/keys.log";
         }},
    };
    // This context stays alive through the loop, so its address cannot be reused and an unequal
    // handle really means a separate context.
    const TlsContext first(withKey);
    const TlsContext same(withKey);
    EXPECT_EQ(same.Handle(), first.Handle());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        TlsSettings changed = withKey;
        row.change(changed);
        const TlsContext other(changed);
        EXPECT_NE(other.Handle(), first.Handle());
        // Made while `other` is still held: the changed settings must be shared among themselves
        // too.
        const TlsContext otherAgain(changed);
        EXPECT_EQ(otherAgain.Handle(), other.Handle());
    }
}

TEST_F(SharedContextTest, TheCaFileIsReadAgainOnlyOnceNoClientHoldsItsContext) {
    const std::string caFile = pki.Directory() + "/trusted.pem";
    // Replaces the contents under an unchanged path, so the settings stay equal while the trusted
    // CA changes.
    const auto trust = [&](const TestCredential& ca) {
        std::filesystem::copy_file(ca.certificateFile, caFile, std::filesystem::copy_options::overwrite_existing);
    };
    const auto handshake = [&](TlsContext& context) {
        MemoryTlsServer server(pki.Server());
        TlsSession client(context, "localhost");
        server.Exchange(client);
        return client.State();
    };
    TlsSettings settings;
    settings.caFile = caFile;
    trust(pki.Ca());
    {
        // Takes part in no handshake; it only keeps alive the context that was read while the file
        // held Ca().
        TlsContext held(settings);
        trust(pki.OtherCa());
        TlsContext joining(settings);
        // The file now holds OtherCa(), yet the server's certificate from Ca() is accepted, so the
        // file was not read again.
        EXPECT_EQ(handshake(joining), TlsState::Established);
    }
    // Both holders ended with the block, so the file is read anew and the server's issuer is no
    // longer trusted.
    TlsContext fresh(settings);
    EXPECT_EQ(handshake(fresh), TlsState::Failed);
}

TEST_F(SharedContextTest, EachConfigurationKeepsTheSessionsOfItsOwnConnections) {
    MemoryTlsServer server(pki.Server());
    TlsContext mine(Trusting());
    TlsContext theirs(Trusting());
    ASSERT_EQ(mine.Handle(), theirs.Handle());
    {
        TlsSession first(mine, "localhost");
        server.Exchange(first);
        ASSERT_EQ(first.State(), TlsState::Established) << first.FailureReason();
        ReadAll(first);  // a TLS 1.3 server's tickets come after the handshake
        first.Close();
    }
    EXPECT_NE(mine.SessionFor("localhost"), nullptr);
    // The handle is shared, but the session stored by `mine` must not show up here.
    EXPECT_EQ(theirs.SessionFor("localhost"), nullptr);

    // Restart() keeps the server's context and with it what is needed to recognise the ticket; a
    // new server object could not resume the session.
    server.Restart();
    TlsSession again(mine, "localhost");
    server.Exchange(again);
    ASSERT_EQ(again.State(), TlsState::Established) << again.FailureReason();
    EXPECT_TRUE(again.Resumed());
}

}  // namespace
}  // namespace kestrune::testing
