// SPDX-License-Identifier: MIT
// ReceiveTimeout over TLS: every record that reaches the socket keeps the
// connection, application bytes or none; silence loses it with 10060.

#include <chrono>
#include <iostream>

#include "tests/tls-client/TlsClientFixture.h"

namespace kestrune::testing {
namespace {

TEST_F(TlsClientTest, KeyUpdatesAloneKeepAConnectionWithAReceiveTimeout) {
    constexpr int limitMs = 400;
    TlsServerProcess server(pki.Server(), Options(ServerMode::Console));
    client->SetReceiveTimeout(limitMs);
    ConnectTo(server.Port());
    ASSERT_EQ(events, std::vector<std::string>{"OnConnected"});
    ASSERT_EQ(client->TLSProtocol(), "TLSv1.3");

    // A key update (a TLS 1.3 record with no application bytes) every
    // quarter of the limit, for four times the limit.
    for (int i = 0; i < 16; ++i) {
        server.Type("k\n");
        RunUntil([] { return false; }, std::chrono::milliseconds(limitMs / 4));
    }
    EXPECT_EQ(events, std::vector<std::string>{"OnConnected"});
    EXPECT_TRUE(received.empty()) << received;

    const auto quiet = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunUntil([&] { return Has("OnError(10060)"); }, 5s)) << ::testing::PrintToString(events);
    const auto lostMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - quiet).count();
    EXPECT_EQ(events,
              (std::vector<std::string>{"OnConnected", "OnDisconnected", "OnConnectionLost", "OnError(10060)"}));
    EXPECT_LE(lostMs, limitMs + limitMs / 10 + 50) << "the last key update came a little before the silence began";
    std::cout << "TLS, ReceiveTimeout " << limitMs << " ms: kept by key updates alone, lost " << lostMs
              << " ms after the last one was asked for\n";
}

}  // namespace
}  // namespace kestrune::testing
