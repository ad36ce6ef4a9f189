// SPDX-License-Identifier: MIT
// The client's TLS options against OpenSSL's test server on loopback: ALPN,
// pinned keys, a PKCS#12 client certificate and an encrypted key, the groups
// offered, TLS 1.3 alone, and the key log, which must hold the secrets the
// server logs for the same session.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/kestrune-tcp/ChildProcess.h"
#include "tests/tls-client/TlsClientFixture.h"

namespace kestrune::testing {
namespace {

// Exercises one TLS option at a time over real connections: a test starts servers, sets options on
// the fixture's client, connects, and then expects either a round trip or a failed attempt with a
// given message. Options stay set from one connection to the next within a test, so the order of
// the calls matters. ExpectRoundTrip also disconnects and empties the event list, which readies
// the client for the next attempt. The key log test goes on to compare the files both sides wrote.
ServerOptions With(std::vector<std::string> more, std::string clientCaFile = "") {
    ServerOptions options;
    options.more = std::move(more);
    options.clientCaFile = std::move(clientCaFile);
    return options;
}

// A file that cannot be opened gives an empty vector, the same as an empty file. Line ends are
// dropped and blank lines kept.
std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

class TlsOptionsClientTest : public TlsClientTest {
protected:
    // The server's key pin as curl's manual has it made, by OpenSSL's tools.
    std::string PinFromTheCommandLine(const TestCredential& identity) {
        // Each call overwrites this one file, so the pin is read back before the next call.
        const std::string pinFile = pki.Directory() + "/pin.txt";
        // The pin is the base64 of the SHA-256 of the DER public key: 32 bytes become 44
        // characters, which fit on one line of output, so the first line is the whole pin.
        const std::string command = "openssl x509 -in '" + identity.certificateFile +
                                    "' -pubkey -noout | openssl pkey -pubin -outform der"
                                    " | openssl dgst -sha256 -binary | openssl enc -base64 > '" +
                                    pinFile + "'";
        const Completed made = RunToEnd("/bin/sh", {"-c", command}, std::chrono::seconds(10));
        // A function that returns a value cannot use ASSERT, so a failure is recorded here and the
        // function goes on.
        EXPECT_EQ(made.status, 0) << made.errors;
        const std::vector<std::string> lines = Lines(pinFile);
        return lines.empty() ? std::string() : "sha256//" + lines.front();
    }

    // One line sent and its reversal received: the connection works.
    void ExpectRoundTrip() {
        ASSERT_EQ(events, std::vector<std::string>{"OnConnected"});
        // The reply to an earlier round trip would still be here and could satisfy the wait below
        // before the server had answered.
        received.clear();
        client->SendBuf("ping\n", 5);
        ASSERT_TRUE(RunUntil([&] { return received == "gnip\n"; })) << ::testing::PrintToString(events);
        // Disconnecting and then clearing the events lets the next ExpectRoundTrip find exactly
        // one OnConnected.
        client->SetConnected(false);
        events.clear();
    }
};

TEST_F(TlsOptionsClientTest, AlpnChoosesTheServersProtocolOrNone) {
    TlsServerProcess mqttServer(pki.Server(), With({"-alpn", "mqtt"}));
    TlsServerProcess noAlpnServer(pki.Server(), {});
    struct Row {
        const char* offered;
        const TlsServerProcess* server;
        const char* selected;
    };
    // In the first row the server knows only the client's second choice, so mqtt is picked over
    // h2. In the other two one side has no ALPN, and the connection must still come up with
    // nothing selected.
    const Row rows[] = {
        {"h2,mqtt", &mqttServer, "mqtt"},
        {"mqtt", &noAlpnServer, ""},
        {"", &mqttServer, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.offered);
        client->SetTLSALPN(row.offered);
        ConnectTo(row.server->Port());
        ASSERT_EQ(events, std::vector<std::string>{"OnConnected"});
        EXPECT_EQ(client->TLSALPNSelected(), row.selected);
        ExpectRoundTrip();
        EXPECT_EQ(client->TLSALPNSelected(), "") << "nothing without a connection";
    }
}

TEST_F(TlsOptionsClientTest, APinnedKeyIsCheckedBesidesTheChainOrAloneWithoutVerifying) {
    const TestCredential stranger = pki.Issue(pki.OtherCa(), {"localhost", "DNS:localhost,IP:127.0.0.1"}, "stranger");
    const std::string serverPin = PinFromTheCommandLine(pki.Server());
    const std::string strangerPin = PinFromTheCommandLine(stranger);
    // Equal pins, or two empty ones from failed commands, would make the checks below meaningless.
    ASSERT_NE(serverPin, strangerPin);
    TlsServerProcess server(pki.Server(), {});
    TlsServerProcess strangersServer(stranger, {});

    // The matching pin stands second, so this passes only if the client looks beyond the first
    // entry.
    client->SetTLSPinnedKeys(strangerPin + ";" + serverPin);
    ConnectTo(server.Port());
    ExpectRoundTrip();

    // The chain is the one that was just accepted, so the pin alone can cause this failure.
    client->SetTLSPinnedKeys(strangerPin);
    ConnectTo(server.Port());
    ExpectFailedAttempt("the server's public key matches none of the pinned keys");

    // Without verifying, the pin alone decides.
    events.clear();
    client->SetTLSVerifyPeer(false);
    // The pin still set is the stranger's, and it matches although another CA issued the
    // certificate.
    ConnectTo(strangersServer.Port());
    ExpectRoundTrip();
    client->SetTLSPinnedKeys(serverPin);
    ConnectTo(strangersServer.Port());
    ExpectFailedAttempt("the server's public key matches none of the pinned keys");
}

TEST_F(TlsOptionsClientTest, APkcs12CertificateAndAnEncryptedKeyOpenWithTheirPassword) {
    // Naming a CA file makes the server demand a client certificate, so a round trip shows that
    // the client's certificate and key were loaded and accepted.
    TlsServerProcess server(pki.Server(), With({}, pki.Ca().certificateFile));
    const std::string pkcs12 = pki.WritePkcs12(pki.Client(), "p12 secret", "client");
    const std::string encryptedKey = pki.WriteEncryptedKey(pki.Client(), "pem secret", "client-encrypted");

    client->SetTLSCertFile(pkcs12);
    client->SetTLSKeyPassword("p12 secret");
    ConnectTo(server.Port());
    ExpectRoundTrip();

    client->SetTLSKeyPassword("wrong");
    ConnectTo(server.Port());
    ExpectFailedAttempt("the PKCS#12 file cannot be opened: mac verify failure");

    events.clear();
    client->SetTLSCertFile(pki.Client().certificateFile);
    client->SetTLSKeyFile(encryptedKey);
    client->SetTLSKeyPassword("pem secret");
    ConnectTo(server.Port());
    ExpectRoundTrip();

    // Without its password an encrypted key fails at once; nothing asks on
    // the terminal.
    client->SetTLSKeyPassword("");
    ConnectTo(server.Port());
    ExpectFailedAttempt("the client key is encrypted and no key password is set");
}

TEST_F(TlsOptionsClientTest, OfferingOnlyGroupsOrVersionsTheServerLacksFailsClearly) {
    TlsServerProcess onlyP256(pki.Server(), With({"-groups", "P-256"}));
    TlsServerProcess onlyTls12(pki.Server(), With({"-tls1_2"}));

    client->SetTLSGroups("X25519");
    // The client offers X25519 alone and the server takes P-256 alone, so they share no group and
    // the server answers with an alert.
    ConnectTo(onlyP256.Port());
    ExpectFailedAttempt("handshake failure");
    // ExpectRoundTrip accepts a lone OnConnected, so whatever the failed attempt recorded has to
    // go first.
    events.clear();
    client->SetTLSGroups("P-256");
    ConnectTo(onlyP256.Port());
    ExpectRoundTrip();

    client->SetTLSGroups("");
    client->SetTLSMinVersion(tlsv1_3);
    ConnectTo(onlyTls12.Port());
    ExpectFailedAttempt("protocol version");
    events.clear();
    client->SetTLSMinVersion(tlsv1_2);
    ConnectTo(onlyTls12.Port());
    // Read before ExpectRoundTrip, which closes the connection.
    EXPECT_EQ(client->TLSProtocol(), "TLSv1.2");
    ExpectRoundTrip();
}

TEST_F(TlsOptionsClientTest, TheKeyLogHoldsTheSecretsTheServerLogsInTheNssFormat) {
    const std::string serverLog = pki.Directory() + "/server-keys.log";
    const std::string clientLog = pki.Directory() + "/client-keys.log";
    TlsServerProcess server(pki.Server(), With({"-keylogfile", serverLog}));
    client->SetTLSKeyLogFile(clientLog);
    ConnectTo(server.Port());
    ExpectRoundTrip();

    struct stat status {};
    ASSERT_EQ(::stat(clientLog.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "the secrets are the owner's alone";
    const std::vector<std::string> logged = Lines(clientLog);
    // TLS 1.3's five secrets of one session, each "LABEL <client random> <secret>".
    ASSERT_EQ(logged.size(), 5u);
    // The client random is 32 bytes, hence 64 hex digits. A secret is as long as the cipher
    // suite's hash: 64 digits for SHA-256, 96 for SHA-384.
    const std::regex nssLine(
        "(CLIENT_HANDSHAKE_TRAFFIC_SECRET|SERVER_HANDSHAKE_TRAFFIC_SECRET|"
        "CLIENT_TRAFFIC_SECRET_0|SERVER_TRAFFIC_SECRET_0|EXPORTER_SECRET) [0-9a-f]{64} "
        "[0-9a-f]{64,96}");
    for (const std::string& line : logged) {
        EXPECT_TRUE(std::regex_match(line, nssLine)) << line;
    }
    // s_server starts a new file with a comment line, which the format allows.
    std::set<std::string> serverSet;
    for (const std::string& line : Lines(serverLog)) {
        if (!line.starts_with('#')) {
            serverSet.insert(line);
        }
    }
    // Sets are compared because the two sides may write their secrets in a different order.
    EXPECT_EQ(std::set<std::string>(logged.begin(), logged.end()), serverSet);

    // The next connection appends its own.
    ConnectTo(server.Port());
    ExpectRoundTrip();
    // Five lines from each of the two sessions: had the second connection truncated the file, only
    // 5 would be left.
    EXPECT_EQ(Lines(clientLog).size(), 10u);
}

}  // namespace
}  // namespace kestrune::testing
