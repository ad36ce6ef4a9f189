// SPDX-License-Identifier: MIT
// The TLS client session against an in-memory server: verification outcomes,
// application bytes both ways, orderly and cut-short ends, resumption, client
// certificates and bytes that are not TLS at all.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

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

// Runs a TLS client session with no socket: tests carry bytes between it and an in-memory server
// by calling Exchange, or hand bytes and the end of the stream to the session themselves. The
// fixture's certificates feed both sides, the client's through the settings a TlsContext is made
// from. The outcome is then read from State and FailureReason. Where messages can follow the
// handshake, ReadAll comes before the state is checked, because reading is what brings them to
// light.
class TlsSessionTest : public ::testing::Test {
protected:
    // Names the CA behind the server's usual certificate and leaves the other fields at their
    // defaults; tests that need more change the returned copy.
    TlsSettings Trusting() const {
        TlsSettings settings;
        settings.caFile = pki.Ca().certificateFile;
        return settings;
    }
    static MemoryServerOptions UpTo(int version) {
        MemoryServerOptions options;
        options.maxVersion = version;
        return options;
    }

    TestPki pki;
};

// One handshake: the certificate the server shows, the name the client expects, and how it must
// end. The label becomes part of the test's name, so it must be unique and hold only letters,
// digits or underscores.
struct VerifyCase {
    const char* label;
    const char* serverName;
    enum Identity { Good, Expired, NotYetValid, Untrusted, SelfSigned } identity;
    bool verify;
    const char* reason;  // null: the handshake completes
};

class VerifyTest : public TlsSessionTest, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifyTest, HandshakeEndsAsTheCertificateDeserves) {
    const VerifyCase& row = GetParam();
    std::optional<TestCredential> identity;
    switch (row.identity) {
    case VerifyCase::Good:
        break;
    case VerifyCase::Expired:
        // Trusted issuer and matching name, so the dates alone can fail: both bounds lie before
        // now.
        identity = pki.Issue(pki.Ca(), {"localhost", "DNS:localhost", -7200, -3600}, "expired");
        break;
    case VerifyCase::NotYetValid:
        identity = pki.Issue(pki.Ca(), {"localhost", "DNS:localhost", 3600, 7200}, "future");
        break;
    case VerifyCase::Untrusted:
        // The name matches; what fails is an issuer that caFile does not hold.
        identity = pki.Issue(pki.OtherCa(), {"localhost", "DNS:localhost"}, "untrusted");
        break;
    case VerifyCase::SelfSigned:
        break;
    }
    // SelfSigned has to be asked about first: like Good it leaves identity empty, and would
    // otherwise get the usual server certificate. It shows the other CA's own certificate instead.
    const TestCredential& serverIdentity = row.identity == VerifyCase::SelfSigned ? pki.OtherCa()
                                           : identity                             ? *identity
                                                                                  : pki.Server();
    MemoryTlsServer server(serverIdentity);
    TlsSettings settings = Trusting();
    settings.verifyPeer = row.verify;
    TlsContext context(settings);
    TlsSession client(context, row.serverName);
    server.Exchange(client);

    if (row.reason == nullptr) {
        EXPECT_EQ(client.State(), TlsState::Established) << client.FailureReason();
        EXPECT_EQ(client.Protocol(), "TLSv1.3");
    } else {
        EXPECT_EQ(client.State(), TlsState::Failed);
        EXPECT_EQ(client.FailureReason(), row.reason);
        EXPECT_FALSE(client.Write(std::vector<std::uint8_t>{1, 2, 3}));
    }
}

// A literal address is checked as an address, as its own mismatch text shows, and brackets around
// an IPv6 one make no difference. The two rows without verifying repeat faults from the rows above
// and must complete.
INSTANTIATE_TEST_SUITE_P(
    Certificates, VerifyTest,
    ::testing::Values(
        VerifyCase{"Name", "localhost", VerifyCase::Good, true, nullptr},
        VerifyCase{"IPv4", "127.0.0.1", VerifyCase::Good, true, nullptr},
        VerifyCase{"IPv6", "::1", VerifyCase::Good, true, nullptr},
        VerifyCase{"IPv6InBrackets", "[::1]", VerifyCase::Good, true, nullptr},
        VerifyCase{"WrongName", "example.org", VerifyCase::Good, true, "hostname mismatch"},
        VerifyCase{"WrongAddress", "127.0.0.2", VerifyCase::Good, true, "IP address mismatch"},
        VerifyCase{"NoName", "", VerifyCase::Good, true, "no server name to check the certificate against"},
        VerifyCase{"Expired", "localhost", VerifyCase::Expired, true, "certificate has expired"},
        VerifyCase{"NotYetValid", "localhost", VerifyCase::NotYetValid, true, "certificate is not yet valid"},
        VerifyCase{"UntrustedIssuer", "localhost", VerifyCase::Untrusted, true,
                   "unable to get local issuer certificate"},
        VerifyCase{"SelfSigned", "localhost", VerifyCase::SelfSigned, true, "self-signed certificate"},
        VerifyCase{"UntrustedWithoutVerifying", "localhost", VerifyCase::Untrusted, false, nullptr},
        VerifyCase{"WrongNameWithoutVerifying", "example.org", VerifyCase::Good, false, nullptr}),
    [](const auto& test) { return std::string(test.param.label); });

// The i / 251 term keeps the bytes from repeating every 256: byte 0 is 0, while byte 256 is 7936 +
// 1, cut to 8 bits, which is 1. A lost or repeated 16 KiB record therefore shows in the
// comparison.
std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 251);
    }
    return bytes;
}

// Zero from Read ends the loop, whether nothing more has arrived, the peer has closed or the
// session has failed, so callers look at State to tell these apart. The buffer is smaller than a
// full TLS record of 16384 bytes, so one record may take several reads.
std::vector<std::uint8_t> ReadAll(TlsSession& client) {
    std::vector<std::uint8_t> got;
    std::uint8_t buffer[5000];
    while (std::size_t count = client.Read(buffer)) {
        got.insert(got.end(), buffer, buffer + count);
    }
    return got;
}

TEST_F(TlsSessionTest, BytesPassBothWaysAndTheEndIsOrderly) {
    MemoryTlsServer server(pki.Server());
    TlsContext context(Trusting());
    TlsSession client(context, "localhost");
    server.Exchange(client);
    ASSERT_EQ(client.State(), TlsState::Established) << client.FailureReason();

    const std::vector<std::uint8_t> up = Pattern(1 << 20);
    ASSERT_TRUE(client.Write(up));
    server.Exchange(client);
    EXPECT_EQ(server.Received(), up);

    const std::vector<std::uint8_t> down = Pattern(300000);
    server.Write(down);
    // Closing before the exchange lets the end arrive along with the data; all 300000 bytes must
    // still come out.
    server.Close();
    server.Exchange(client);
    EXPECT_EQ(ReadAll(client), down);
    EXPECT_EQ(client.State(), TlsState::PeerClosed);

    client.Close();
    server.Exchange(client);
    EXPECT_TRUE(server.SawCloseNotify());
}

TEST_F(TlsSessionTest, BytesReceivedInPlaceCountAsReceived) {
    MemoryTlsServer server(pki.Server());
    TlsContext context(Trusting());
    TlsSession client(context, "localhost");
    server.Exchange(client);
    const std::vector<std::uint8_t> down = Pattern(1000);
    server.Write(down);

    // The server's records, received one byte at a time into the session's
    // own buffer, as a slow network and an in-place receive would hand them.
    for (std::uint8_t byte : server.TakeOutgoing()) {
        client.ReceiveSpace(1)[0] = byte;
        // Received also has a form that takes bytes, as the plaintext test uses; this count form
        // takes over bytes already written into ReceiveSpace.
        client.Received(std::size_t{1});
    }
    EXPECT_EQ(ReadAll(client), down);
}

TEST_F(TlsSessionTest, AStreamCutShortIsAFailureAfterTheBytesBeforeIt) {
    MemoryTlsServer server(pki.Server());
    TlsContext context(Trusting());
    TlsSession client(context, "localhost");
    server.Exchange(client);
    const std::vector<std::uint8_t> down = Pattern(5000);
    server.Write(down);
    server.Exchange(client);
    // The transport ends with no close_notify before it. The state must become Failed, not
    // PeerClosed, so that a truncated stream can be told from a complete one.
    client.ReceivedEnd();

    EXPECT_EQ(ReadAll(client), down);
    EXPECT_EQ(client.State(), TlsState::Failed);
    EXPECT_EQ(client.FailureReason(), "unexpected eof while reading");
}

// No server is needed, since a new session has its first message waiting in Outgoing. Unlike the
// cut after the handshake above, the failure must show without a read.
TEST_F(TlsSessionTest, AnEndDuringTheHandshakeFails) {
    TlsContext context(Trusting());
    TlsSession client(context, "localhost");
    ASSERT_FALSE(client.Outgoing().empty());  // the ClientHello
    client.ReceivedEnd();
    EXPECT_EQ(client.State(), TlsState::Failed);
    EXPECT_EQ(client.FailureReason(), "unexpected eof while reading");
}

TEST_F(TlsSessionTest, APlaintextServerFailsTheHandshake) {
    TlsContext context(Trusting());
    TlsSession client(context, "localhost");
    const char reply[] = "HTTP/1.0 400 Bad Request\r\n\r\n";
    // The first five bytes are taken as a record header: H as the type, TT as the version, P/ as
    // the length. No TLS version matches TT, hence the reason. The size leaves out the literal's
    // closing null.
    client.Received({reinterpret_cast<const std::uint8_t*>(reply), sizeof reply - 1});
    EXPECT_EQ(client.State(), TlsState::Failed);
    EXPECT_EQ(client.FailureReason(), "wrong version number");
}

TEST_F(TlsSessionTest, ASecondConnectionResumesTheSession) {
    for (int version : {TLS1_3_VERSION, TLS1_2_VERSION}) {
        SCOPED_TRACE(version);
        MemoryTlsServer server(pki.Server(), UpTo(version));
        // Both connections must share this context, since it is all the client side carries from
        // one to the next. A new one for each version keeps the other version's sessions out.
        TlsContext context(Trusting());
        {
            TlsSession first(context, "localhost");
            server.Exchange(first);
            ASSERT_EQ(first.State(), TlsState::Established) << first.FailureReason();
            ReadAll(first);  // a TLS 1.3 server's tickets come after the handshake
            EXPECT_FALSE(first.Resumed());
            first.Close();  // a session ended without close_notify is not offered again
        }
        server.Restart();
        TlsSession second(context, "localhost");
        server.Exchange(second);
        ASSERT_EQ(second.State(), TlsState::Established) << second.FailureReason();
        EXPECT_TRUE(second.Resumed());

        server.Restart();
        // The server and the context are the same and the certificate covers this address too, so
        // only the name differs: a session must not be resumed under another one.
        TlsSession otherName(context, "127.0.0.1");
        server.Exchange(otherName);
        EXPECT_FALSE(otherName.Resumed());
    }
}

TEST_F(TlsSessionTest, AClientCertificateIsGivenWhenAskedFor) {
    MemoryServerOptions asking;
    asking.clientCaFile = pki.Ca().certificateFile;
    {
        MemoryTlsServer server(pki.Server(), asking);
        TlsSettings settings = Trusting();
        settings.certFile = pki.Client().certificateFile;
        settings.keyFile = pki.Client().keyFile;
        TlsContext context(settings);
        TlsSession client(context, "localhost");
        server.Exchange(client);
        // A refusal would reach the client only after its side of the handshake, so the read comes
        // first; still Established afterwards means the server took the certificate.
        ReadAll(client);
        EXPECT_EQ(client.State(), TlsState::Established) << client.FailureReason();
        EXPECT_TRUE(server.HandshakeDone());
    }
    {
        // Under TLS 1.3 the client's side completes first; the server's alert
        // ends the connection on the next read.
        MemoryTlsServer server(pki.Server(), asking);
        TlsContext context(Trusting());
        TlsSession client(context, "localhost");
        server.Exchange(client);
        ReadAll(client);
        EXPECT_EQ(client.State(), TlsState::Failed);
        EXPECT_EQ(client.FailureReason(), "tlsv13 alert certificate required");
    }
}

TEST_F(TlsSessionTest, OldProtocolsAreRefused) {
    MemoryTlsServer server(pki.Server(), UpTo(TLS1_1_VERSION));
    TlsContext context(Trusting());
    TlsSession client(context, "localhost");
    server.Exchange(client);
    EXPECT_EQ(client.State(), TlsState::Failed);
    EXPECT_FALSE(client.FailureReason().empty());
}

TEST_F(TlsSessionTest, UnusableFilesAreReportedWithTheLibrarysReason) {
    const std::string missing = pki.Directory() + "/missing.pem";
    struct Files {
        std::string ca, cert, key;
    };
    // Each row breaks one file and keeps those before it good: the CA, then the certificate, then
    // a key that belongs to another certificate.
    const Files rows[] = {
        {missing, "", ""},
        {pki.Ca().certificateFile, missing, ""},
        {pki.Ca().certificateFile, pki.Client().certificateFile, pki.Ca().keyFile},  // not the certificate's key
    };
    for (const Files& row : rows) {
        TlsSettings settings;
        settings.caFile = row.ca;
        settings.certFile = row.cert;
        settings.keyFile = row.key;
        try {
            TlsContext context(settings);
            ADD_FAILURE() << "accepted " << settings.caFile << " " << settings.certFile;
        } catch (const tls::TlsError& error) {
            EXPECT_STRNE(error.what(), "");
        }
    }
}

}  // namespace
}  // namespace kestrune::testing
