// SPDX-License-Identifier: MIT
// The client with TLS on the testing kit's scripted sockets: the test plays a
// TLS server in memory and scripts the encrypted bytes themselves, so that a
// user's tests keep working when their client turns TLS on.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <kestrune/net/NetworkTCP.h>
#include <kestrune/testing/ScriptedNetwork.h>
#include "tests/tls/MemoryTlsServer.h"
#include "tests/tls/TestPki.h"

namespace kestrune::testing {
namespace {

std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class ScriptedTlsTest : public ::testing::Test {
protected:
    ScriptedTlsTest() {
        client->SetHost("10.0.0.7");
        client->SetPort(6379);
        client->SetTLS(true);
        client->SetTLSServerName("localhost");
        client->SetTLSCAFile(pki.Ca().certificateFile);
        client->OnConnected = [this](TObject*) {
            events.emplace_back("OnConnected");
        };
        client->OnError = [this](TObject*, int, int code, const std::string&) {
            events.push_back("OnError(" + std::to_string(code) + ")");
        };
        client->OnTLSError = [this](TObject*, const std::string& reason) {
            events.push_back("OnTLSError(" + reason + ")");
        };
        client->OnRead = [this](TObject*, TStream* stream) {
            std::string bytes(static_cast<std::size_t>(stream->Size()), '\0');
            stream->ReadBuffer(bytes.data(), stream->Size());
            received += bytes;
        };
    }

    // Hands the client's bytes to the server and the server's to the client
    // until neither has more to say.
    void Exchange() {
        for (int round = 0; round < 10; ++round) {
            const std::string sent = network.TakeSent();
            if (!sent.empty()) {
                server.Receive(Bytes(sent));
            }
            const std::vector<std::uint8_t> answer = server.TakeOutgoing();
            if (sent.empty() && answer.empty()) {
                return;
            }
            if (!answer.empty()) {
                network.Arrive(std::string_view(reinterpret_cast<const char*>(answer.data()), answer.size()));
            }
        }
    }

    TestPki pki;
    MemoryTlsServer server{pki.Server()};
    ScriptedNetwork network;
    ComponentPtr<TSimpleTCPClient> client = MakeComponent<TSimpleTCPClient>();
    std::vector<std::string> events;
    std::string received;
};

TEST_F(ScriptedTlsTest, TheTestScriptsTheEncryptedBytesAndTheClientSeesPlainOnes) {
    client->SetConnected(true);
    network.Accept();
    EXPECT_TRUE(events.empty()) << "OnConnected waits for the handshake";
    Exchange();
    ASSERT_EQ(events, std::vector<std::string>{"OnConnected"});

    client->SendBuf("PING\r\n", 6);
    Exchange();
    EXPECT_EQ(std::string(server.Received().begin(), server.Received().end()), "PING\r\n");
    server.Write(Bytes("+PONG\r\n"));
    Exchange();
    EXPECT_EQ(received, "+PONG\r\n");
}

// More than one read notification collects arrives at once and nothing
// after it: the plain bytes left in the session when the read procedure
// stops at its cap are delivered without a further socket notification.
TEST_F(ScriptedTlsTest, ABurstBeyondOneReadIsDeliveredWhole) {
    client->SetConnected(true);
    network.Accept();
    Exchange();
    ASSERT_EQ(events, std::vector<std::string>{"OnConnected"});

    std::string burst(400 * 1024, '\0');
    for (std::size_t index = 0; index < burst.size(); ++index) {
        burst[index] = static_cast<char>('a' + index % 26);
    }
    server.Write(Bytes(burst));
    Exchange();
    ASSERT_EQ(received.size(), burst.size());
    EXPECT_TRUE(received == burst);
}

TEST_F(ScriptedTlsTest, BytesThatAreNoTlsFailTheAttempt) {
    client->SetConnected(true);
    network.Accept();
    network.TakeSent();
    network.Arrive("-ERR not TLS\r\n");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].rfind("OnTLSError(", 0), 0u) << events[0];
    EXPECT_EQ(events[1], "OnError(10053)");
    EXPECT_EQ(network.OpenSockets(), 0u);
}

}  // namespace
}  // namespace kestrune::testing
