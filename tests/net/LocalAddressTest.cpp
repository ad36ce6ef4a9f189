// SPDX-License-Identifier: MIT
// LocalAddress and LocalPort over real loopback sockets: the peer sees the
// source that was asked for, a fixed port serves the next connection too,
// and a source that cannot be had fails the attempt with its code.

#include <string>
#include <vector>

#include "tests/net/EndpointClientFixture.h"
#include "tests/support/LoopbackListener.h"

namespace kestrune::testing {
namespace {

using LocalAddress = EndpointClientTest;

std::pair<std::string, std::uint16_t> PeerOf(const UniqueFd& accepted) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    EXPECT_EQ(::getpeername(accepted.Get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return {text, ::ntohs(address.sin_port)};
}

TEST_F(LocalAddress, ThePeerSeesTheSourceAddressAndPortAskedForOnEachConnection) {
    LoopbackListener listener;
    const std::uint16_t localPort = UnusedLoopbackPort();
    client->SetHost("127.0.0.1");
    client->SetPort(listener.Port());
    client->SetLocalAddress("127.0.0.2");
    client->SetLocalPort(localPort);
    // The second connection takes the same port while the first's end
    // still holds it (the client closes first, into TIME_WAIT).
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        seen.clear();
        client->SetConnected(true);
        ASSERT_TRUE(WaitFor("OnConnected"));
        const UniqueFd peer = listener.Accept();
        ASSERT_TRUE(peer.Valid());
        EXPECT_EQ(PeerOf(peer), std::make_pair(std::string("127.0.0.2"), localPort));
        client->SetConnected(false);
    }
}

TEST_F(LocalAddress, ASourceThatCannotBeHadFailsTheAttemptWithItsCode) {
    LoopbackListener listener;
    LoopbackListener taken;  // holds 127.0.0.1 at its port
    struct Row {
        const char* host;
        TAddressFamily family;
        std::string localAddress;
        int localPort;
        int code;
    };
    const Row rows[] = {
        // Not this machine's: bind refuses it before any packet leaves.
        {"127.0.0.1", afIPv4, "192.0.2.1", 0, 10049}, {"127.0.0.1", afIPv4, "127.0.0.1", taken.Port(), 10048},
        {"127.0.0.1", afIPv4, "::1", 0, 10047},       {"::1", afAny, "127.0.0.1", 0, 10047},
        {"127.0.0.1", afIPv4, "localhost", 0, 10022},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.localAddress + ":" + std::to_string(row.localPort));
        seen.clear();
        client->SetHost(row.host);
        client->SetPort(listener.Port());
        client->SetAddressFamily(row.family);
        client->SetLocalAddress(row.localAddress);
        client->SetLocalPort(row.localPort);
        client->SetConnected(true);
        ASSERT_TRUE(RunUntil([&] { return !seen.empty(); }));
        EXPECT_EQ(seen.front().event, "OnError(" + std::to_string(row.code) + ")");
        client->SetConnected(true);
        client->SetConnected(false);
    }
    EXPECT_FALSE(listener.Accept(std::chrono::milliseconds(0)).Valid()) << "no attempt reached the listener";
}

}  // namespace
}  // namespace kestrune::testing
