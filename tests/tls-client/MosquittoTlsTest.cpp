// SPDX-License-Identifier: MIT
// The client as an MQTT client of mosquitto on a TLS listener that requires
// a client certificate, presented from a PKCS#12 file, with "mqtt" offered by
// ALPN as cloud brokers on port 443 want it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tls-client/TlsClientFixture.h"

namespace kestrune::testing {
namespace {

class MosquittoTlsTest : public TlsClientTest {
protected:
    void SetUp() override {
        if (!MosquittoAvailable()) {
            GTEST_SKIP() << "mosquitto is not installed (apt-get install mosquitto)";
        }
    }
};

// MQTT 3.1.1: CONNECT with a clean session, a keep-alive of 60 s and the
// client id "kestrune"; the broker's CONNACK accepts it (return code 0).
const std::string kConnect{"\x10\x14\x00\x04MQTT\x04\x02\x00\x3c\x00\x08kestrune", 22};
const std::string kConnectionAccepted{"\x20\x02\x00\x00", 4};

TEST_F(MosquittoTlsTest, AConnectOverTlsWithAPkcs12CertificateIsAccepted) {
    const auto broker = TlsServerProcess::Mosquitto(pki.Server(), pki.Ca().certificateFile, pki.Directory());
    client->SetTLSCertFile(pki.WritePkcs12(pki.Client(), "broker secret", "mqtt-client"));
    client->SetTLSKeyPassword("broker secret");
    client->SetTLSALPN("mqtt");
    ConnectTo(broker->Port());
    ASSERT_EQ(events, std::vector<std::string>{"OnConnected"});
    ASSERT_EQ(client->SendBuf(kConnect.data(), static_cast<int>(kConnect.size())), static_cast<int>(kConnect.size()));
    ASSERT_TRUE(RunUntil([&] { return received.size() >= kConnectionAccepted.size(); }))
        << ::testing::PrintToString(events);
    EXPECT_EQ(received, kConnectionAccepted);
    client->SetConnected(false);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);

    // Without the certificate the broker refuses the client: under TLS 1.3
    // after the client's side of the handshake, so the CONNECT may leave.
    events.clear();
    received.clear();
    client->SetTLSCertFile("");
    client->OnConnected = [this](TObject*) {
        events.emplace_back("OnConnected");
        client->SendBuf(kConnect.data(), static_cast<int>(kConnect.size()));
    };
    ConnectTo(broker->Port());
    ASSERT_TRUE(RunUntil([&] { return !events.empty() && events.back().starts_with("OnError("); }, 10s))
        << ::testing::PrintToString(events);
    EXPECT_EQ(received, "") << "no CONNACK";
    client->SetConnected(false);
}

}  // namespace
}  // namespace kestrune::testing
