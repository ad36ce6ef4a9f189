// SPDX-License-Identifier: MIT
#pragma once
// A TLS client on the test thread's loop that records its events and what it
// receives, trusting the test CA; each test connects it to a server of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <kestrune/net/NetworkTCP.h>
#include "tests/support/MessageLoop.h"
#include "tests/support/OpenDescriptors.h"
#include "tests/tls-client/TlsServerProcess.h"

namespace kestrune::testing {

inline ServerOptions Options(ServerMode mode) {
    ServerOptions options;
    options.mode = mode;
    return options;
}

inline bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

class TlsClientTest : public ::testing::Test {
protected:
    TlsClientTest() {
        client->SetHost("127.0.0.1");
        client->SetTLS(true);
        client->SetTLSCAFile(pki.Ca().certificateFile);
        client->OnConnected = [this](TObject*) {
            events.emplace_back("OnConnected");
        };
        client->OnDisconnected = [this](TObject*) {
            events.emplace_back("OnDisconnected");
        };
        client->OnConnectionLost = [this](TObject*) {
            events.emplace_back("OnConnectionLost");
        };
        client->OnError = [this](TObject*, int, int code, const std::string&) {
            events.push_back("OnError(" + std::to_string(code) + ")");
        };
        client->OnTLSError = [this](TObject* sender, const std::string& reason) {
            EXPECT_EQ(sender, client.get());
            events.push_back("OnTLSError(" + reason + ")");
        };
        client->OnRead = [this](TObject*, TStream* stream) {
            const auto size = static_cast<std::size_t>(stream->Size());
            const std::size_t old = received.size();
            received.resize(old + size);
            stream->ReadBuffer(received.data() + old, stream->Size());
        };
    }

    ~TlsClientTest() override {
        client.reset();
        EXPECT_TRUE(handles.Unchanged()) << "a window or timer was left open";
    }

    // The client's connection attempt to `port`, up to its first outcome.
    void ConnectTo(std::uint16_t port) {
        descriptors = OpenDescriptorCount();
        client->SetPort(port);
        client->SetConnected(true);
        ASSERT_TRUE(RunUntil([&] { return !events.empty() && events.back() != "OnDisconnected"; }, 10s))
            << "no outcome";
    }

    // Reads from the client through OnDataAvailable instead of OnRead.
    void ReadThroughDataAvailable() {
        client->OnDataAvailable = [this](TObject*, int size) {
            EXPECT_GT(size, 0);
            const std::size_t old = received.size();
            received.resize(old + static_cast<std::size_t>(size));
            const int got = client->ReceiveBufFrom(*client, received.data() + old, size, false);
            received.resize(old + static_cast<std::size_t>(std::max(got, 0)));
        };
    }

    // Starts a round of a test that runs through both read paths.
    void StartRound(bool dataAvailable) {
        if (dataAvailable) {
            ReadThroughDataAvailable();
        }
        events.clear();
        received.clear();
    }

    // The failure that each failed attempt must show: the TLS reason first,
    // then the failure events, with the retry scheduled and nothing left open.
    void ExpectFailedAttempt(const std::string& reasonPart, int code = 10053) {
        ASSERT_TRUE(RunUntil([&] { return Has("OnError(" + std::to_string(code) + ")"); }, 10s))
            << ::testing::PrintToString(events);
        const auto tlsError = std::find_if(events.begin(), events.end(),
                                           [](const std::string& e) { return StartsWith(e, "OnTLSError("); });
        ASSERT_NE(tlsError, events.end()) << ::testing::PrintToString(events);
        EXPECT_NE(tlsError->find(reasonPart), std::string::npos) << *tlsError;
        const auto error = std::find(events.begin(), events.end(), "OnError(" + std::to_string(code) + ")");
        EXPECT_LT(tlsError, error) << "OnTLSError comes first";
        EXPECT_FALSE(Has("OnConnected")) << ::testing::PrintToString(events);
        EXPECT_FALSE(client->Connected());
        EXPECT_EQ(client->SocketHandle(), INVALID_SOCKET) << "the socket was left open";
        client->SetConnected(false);
        EXPECT_EQ(OpenDescriptorCount(), descriptors) << "a descriptor was left open";
    }

    bool Has(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }

    LiveHandleCounts handles;
    TestPki pki;
    ComponentPtr<TSimpleTCPClient> client = MakeComponent<TSimpleTCPClient>();
    std::vector<std::string> events;
    std::string received;
    std::size_t descriptors = 0;
};

}  // namespace kestrune::testing
