// SPDX-License-Identifier: MIT
// The client on loopback, as a program drives it: connected by name, bytes
// both ways through every receive and send call and counted, a refused
// server given up on (with the client's trace of it), a lost connection
// replaced, and a TLS failure reported.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <kestrune/components/ClassInfo.h>
#include <kestrune/net/NetworkTCP.h>

#include "Loop.h"

namespace {

using kestrune::Identifier;
using kestrune::TObject;
using kestrune::TSimpleTCPClient;

// Drives the TCP client against sockets held by the test itself, all on one thread. Handlers
// record what happens in local variables, and PumpUntil runs the loop until a condition on them
// holds. Its conditions often play the server as well: they accept the connection or read from the
// peer on each pass, since nothing else would. Properties are reached both through the typed
// setters and, with Write and Read, by name through the class information.
void Write(TSimpleTCPClient& client, const std::string& name, const kestrune::PropertyValue& value) {
    client.GetClassInfo().FindProperty(name)->set(client, value, client);
}

kestrune::PropertyValue Read(const TSimpleTCPClient& client, const std::string& name) {
    return client.GetClassInfo().FindProperty(name)->get(client);
}

// A port that nobody listens on.
std::uint16_t ClosedPort() {
    // The listener obtains a free port and gives it up on return, so a connection to that port is
    // refused.
    const consumer::Listener gone;
    return gone.Port();
}

TEST(Client, ConnectsByNameAndMovesBytesThroughEveryCall) {
    consumer::Listener listener;
    auto client = kestrune::MakeComponent<TSimpleTCPClient>();
    std::vector<std::string> events;
    std::string read;
    client->OnConnected = [&](TObject*) {
        events.push_back("connected");
    };
    client->OnDisconnected = [&](TObject*) {
        events.push_back("disconnected");
    };
    client->OnError = [&](TObject*, int, int code, const std::string&) {
        events.push_back("error " + std::to_string(code));
    };
    client->OnRead = [&](TObject*, kestrune::TStream* stream) {
        // Each call brings whatever has arrived so far, so the pieces are joined in read.
        std::string bytes(static_cast<std::size_t>(stream->Size()), '\0');
        stream->ReadBuffer(bytes.data(), stream->Size());
        read += bytes;
    };
    Write(*client, "Host", std::string("127.0.0.1"));
    Write(*client, "Port", std::int64_t{listener.Port()});
    // Written last, because this starts the attempt and the host and port must be in place by
    // then. The boolean is passed as an identifier, the way it also reads back below.
    Write(*client, "Connected", Identifier{"True"});
    // True as soon as the attempt starts; Connected() has to be waited for.
    EXPECT_TRUE(client->SocketActive());
    consumer::Descriptor peer;
    ASSERT_TRUE(consumer::PumpUntil([&] {
        // Accepts only while there is no peer, so that a later pass does not replace the
        // descriptor already held. The wait needs both ends: the accepted socket and the client's
        // own report.
        if (peer.Get() < 0) {
            peer = listener.TryAccept();
        }
        return peer.Get() >= 0 && client->Connected();
    }));
    EXPECT_EQ(Read(*client, "Connected"), kestrune::PropertyValue(Identifier{"True"}));
    EXPECT_NE(client->SocketHandle(), kestrune::INVALID_SOCKET);
    EXPECT_EQ(client->Host(), "127.0.0.1");
    EXPECT_EQ(client->Port(), listener.Port());
    EXPECT_THROW(client->SetPort(1), std::exception);  // not while active
    EXPECT_FALSE(client->TLSSessionResumed());
    EXPECT_EQ(client->TLSProtocol(), "");

    EXPECT_EQ(client->SendBuf("one,", 4), 4);
    EXPECT_EQ(client->SendBufTo(*client, "two", 3), 3);
    std::string atPeer;
    // The two sends have no boundary between them in the stream and may arrive in any number of
    // pieces, so each pass appends what is there and compares the whole.
    ASSERT_TRUE(consumer::PumpUntil([&] { return (atPeer += consumer::ReceiveWaiting(peer.Get())) == "one,two"; }));

    consumer::SendAll(peer.Get(), "first");
    ASSERT_TRUE(consumer::PumpUntil([&] { return read == "first"; }));
    const kestrune::ClientStatistics statistics = client->Statistics();
    // "one," and "two" make 4 + 3 = 7 bytes sent, and "first" makes the 5 received.
    EXPECT_EQ(statistics.bytesSent, 7u);
    EXPECT_EQ(statistics.bytesReceived, 5u);
    EXPECT_EQ(statistics.attempts, 1u);
    EXPECT_EQ(statistics.connections, 1u);
    EXPECT_EQ(statistics.state, TSimpleTCPClient::ConnectionState::Established);
    const std::optional<kestrune::TcpConnectionInfo> info = client->TcpInfo();
    ASSERT_TRUE(info);
    EXPECT_GT(info->congestionWindow, 0u);

    // A handler of OnDataAvailable reads for itself, through both receive calls.
    std::string collected;
    client->OnDataAvailable = [&](TObject*, int size) {
        // Smaller than the message on purpose: when "second" arrives whole, the first call takes
        // "sec" and the stream call the remaining "ond". Both calls are therefore needed to
        // collect it.
        char buffer[3];
        const int count = client->ReceiveBufFrom(*client, buffer, std::min(size, 3), false);
        // A negative result means failure and must not become a huge length.
        collected.append(buffer, static_cast<std::size_t>(std::max(count, 0)));
        kestrune::TMemoryStream stream;
        if (client->ReceiveToStream(*client, stream, 64, false) > 0) {
            collected.append(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
        }
    };
    consumer::SendAll(peer.Get(), "second");
    ASSERT_TRUE(consumer::PumpUntil([&] { return collected == "second"; }));
    client->OnDataAvailable.Clear();

    client->ShutdownSending();
    ASSERT_TRUE(consumer::PumpUntil([&] {
        char byte;
        // Zero is the end of the stream. While nothing has arrived, MSG_DONTWAIT makes this -1 and
        // the loop goes on, where a blocking call would stop the client, which runs on the same
        // thread.
        return ::recv(peer.Get(), &byte, 1, MSG_DONTWAIT) == 0;
    }));
    // Only the sending half is closed: sending now fails, while the connection lasts until the
    // peer closes too.
    EXPECT_EQ(client->SendBuf("late", 4), -1);
    peer = consumer::Descriptor();
    ASSERT_TRUE(consumer::PumpUntil([&] { return !client->Connected(); }));
    EXPECT_EQ(events.front(), "connected");
    // Searched for anywhere in the list, so the test does not depend on what else is reported
    // around the disconnect.
    EXPECT_NE(std::find(events.begin(), events.end(), "disconnected"), events.end());
    // Still only "first": the bytes of "second" went to the OnDataAvailable handler and did not
    // reach OnRead.
    EXPECT_EQ(read, "first");
    Write(*client, "Connected", Identifier{"False"});
    EXPECT_FALSE(client->SocketActive());
}

TEST(Client, GivesUpOnARefusingServerAfterItsPacedAttempts) {
    auto client = kestrune::MakeComponent<TSimpleTCPClient>();
    client->SetHost("127.0.0.1");
    client->SetPort(ClosedPort());
    client->SetAutoReconnectInterval(20);
    client->SetAutoReconnectMaxInterval(80);
    client->SetAutoReconnectJitter(10);
    // A fixed seed repeats the same jitter on each run. The bounds below still allow the full 10
    // %, so they hold for other seeds as well.
    client->SetReconnectSeed(7);
    client->SetMaxReconnectAttempts(3);
    std::vector<int> refusals;
    std::vector<int> delays;
    bool gaveUp = false;
    client->OnError = [&](TObject*, int, int code, const std::string& text) {
        refusals.push_back(code);
        EXPECT_EQ(text, kestrune::SocketErrorText(code));
    };
    client->OnReconnecting = [&](TObject*, int, int delayMs) {
        delays.push_back(delayMs);
    };
    client->OnReconnectGiveUp = [&](TObject*) {
        gaveUp = true;
    };
    std::vector<std::string> trace;
    client->OnTrace = [&](TObject*, const std::string& text) {
        trace.push_back(text);
    };
    client->SetConnected(true);
    // Waits for both, so the order of the last error and the giving up does not matter.
    ASSERT_TRUE(consumer::PumpUntil([&] { return gaveUp && refusals.size() == 3; }));
    // Three attempts, three failures, two retries and one giving up: 3 + 3 + 2 + 1 = 9.
    ASSERT_EQ(trace.size(), 9u) << ::testing::PrintToString(trace);
    EXPECT_EQ(trace.front(), "attempt to 127.0.0.1 port " + std::to_string(client->Port()));
    EXPECT_EQ(trace[1], "attempt failed: 10061 Connection refused");
    // Only the two ends are compared, because the delay between them varies with the jitter.
    EXPECT_TRUE(trace[2].starts_with("retry 2 in ")) << trace[2];
    EXPECT_TRUE(trace[2].ends_with(" ms: after a failed attempt, backoff step 1")) << trace[2];
    EXPECT_EQ(trace.back(), "gave up after 3 failed attempts in a row");
    EXPECT_EQ(refusals, (std::vector<int>{10061, 10061, 10061}));
    // Three attempts have two waits between them.
    ASSERT_EQ(delays.size(), 2u);
    EXPECT_GE(delays[0], 18);  // 20 ms within 10 %
    EXPECT_LE(delays[0], 22);
    // 20 ms doubled is 40, and 10 % either way gives 36 to 44. The maximum of 80 is not reached in
    // this test.
    EXPECT_GE(delays[1], 36);  // doubled
    EXPECT_LE(delays[1], 44);
    EXPECT_FALSE(client->Connected());
}

TEST(Client, ReplacesALostConnectionWithTheOptionsSet) {
    consumer::Listener listener;
    auto client = kestrune::MakeComponent<TSimpleTCPClient>();
    client->SetHost("127.0.0.1");
    client->SetPort(listener.Port());
    client->SetAutoReconnect(true);
    client->SetReconnectDelay(10);
    client->SetKeepAliveTime(30);
    client->SetKeepAliveInterval(5);
    client->SetKeepAliveCount(3);
    client->SetUserTimeout(5000);
    client->SetAddressFamily(kestrune::afAny);
    client->SetAsyncLookup(true);
    client->SetConnectTimeout(3000);
    client->SetReceiveTimeout(60000);
    int connected = 0;
    int lost = 0;
    client->OnConnected = [&](TObject*) {
        ++connected;
    };
    client->OnConnectionLost = [&](TObject*) {
        ++lost;
    };
    client->OnError = [](TObject*, int, int, const std::string&) {
    };
    client->SetConnected(true);
    consumer::Descriptor peer;
    ASSERT_TRUE(consumer::PumpUntil([&] {
        if (peer.Get() < 0) {
            peer = listener.TryAccept();
        }
        return connected == 1;
    }));
    EXPECT_TRUE(client->LastLookupError().empty());
    EXPECT_EQ(client->CurrentHost(), "127.0.0.1:" + std::to_string(listener.Port()));
    // Lingering for zero seconds makes close send a reset in place of an orderly end, so the
    // client sees its connection break.
    const linger reset{1, 0};
    ::setsockopt(peer.Get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    // Closes the server's end, and leaves peer empty so that the condition below accepts the
    // replacement connection.
    peer = consumer::Descriptor();
    ASSERT_TRUE(consumer::PumpUntil([&] {
        if (peer.Get() < 0) {
            peer = listener.TryAccept();
        }
        return connected == 2;
    }));
    EXPECT_EQ(lost, 1);
    // The application's own reconnection, through the same schedule.
    client->Reconnect();
    // The old descriptor has to go first, or the condition would not accept the third connection.
    peer = consumer::Descriptor();
    ASSERT_TRUE(consumer::PumpUntil([&] {
        if (peer.Get() < 0) {
            peer = listener.TryAccept();
        }
        return connected == 3;
    }));
    // A reconnection that the program asks for is reported as a lost connection too, which takes
    // the count from 1 to 2.
    EXPECT_EQ(lost, 2);
    client->SetConnected(false);
}

TEST(Client, ReportsATlsFailureWithItsReason) {
    consumer::Listener listener;
    auto client = kestrune::MakeComponent<TSimpleTCPClient>();
    client->SetHost("127.0.0.1");
    client->SetPort(listener.Port());
    client->SetTLS(true);
    client->SetTLSServerName("good.example.test");
    // A minute between attempts keeps a retry from running into the checks of the first failure.
    client->SetAutoReconnectInterval(60000);
    std::string reason;
    int error = 0;
    client->OnTLSError = [&](TObject*, const std::string& text) {
        reason = text;
    };
    client->OnError = [&](TObject*, int, int code, const std::string&) {
        error = code;
    };
    client->SetConnected(true);
    consumer::Descriptor peer;
    ASSERT_TRUE(consumer::PumpUntil([&] {
        if (peer.Get() < 0) {
            peer = listener.TryAccept();
            if (peer.Get() >= 0) {
                // Plain text where the client expects a TLS handshake record makes the handshake
                // fail. It is sent once, right after the accept.
                consumer::SendAll(peer.Get(), "HTTP/1.0 400 not TLS\r\n\r\n");
            }
        }
        return error != 0;
    }));
    // The wait ended on OnError, so the reason from OnTLSError must have arrived by then.
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(client->Connected());
    client->SetConnected(false);
}

TEST(Client, ReportsAProxysRefusalWithItsReason) {
    consumer::Listener listener;
    auto client = kestrune::MakeComponent<TSimpleTCPClient>();
    // This host is not contacted: the proxy refuses during the greeting, before a SOCKS5 client
    // gets to name its target.
    client->SetHost("target.example.test");
    client->SetPort(443);
    client->SetProxyType(kestrune::ptSocks5);
    client->SetProxyHost("127.0.0.1");
    client->SetProxyPort(listener.Port());
    client->SetAutoReconnectInterval(60000);
    std::string reason;
    int error = 0;
    client->OnProxyError = [&](TObject*, const std::string& text) {
        reason = text;
    };
    client->OnError = [&](TObject*, int, int code, const std::string&) {
        error = code;
    };
    client->SetConnected(true);
    consumer::Descriptor peer;
    ASSERT_TRUE(consumer::PumpUntil([&] {
        if (peer.Get() < 0) {
            peer = listener.TryAccept();
            if (peer.Get() >= 0) {
                // "No acceptable methods" to the greeting, whatever it offers.
                consumer::SendAll(peer.Get(), std::string("\x05\xff", 2));
            }
        }
        return error != 0;
    }));
    // The Winsock code for access denied, which sets a refusing proxy apart from a refused
    // connection, 10061.
    EXPECT_EQ(error, 10013);
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(client->LastProxyError(), reason);
    EXPECT_FALSE(client->Connected());
    client->SetConnected(false);
}

TEST(Client, ChangesHostWhileActiveOnlyWhenAllowed) {
    auto client = kestrune::MakeComponent<TSimpleTCPClient>();
    client->OnError = [](TObject*, int, int, const std::string&) {
    };
    client->SetHost("127.0.0.1");
    client->SetPort(ClosedPort());
    client->SetAutoReconnectInterval(60000);
    // The loop is not run afterwards, so the client is still active, with its attempt unfinished,
    // when the host is changed.
    client->SetConnected(true);
    EXPECT_THROW(client->SetHost("127.0.0.2"), std::exception);
    client->SetAllowChangeHostAndPortOnConnection(true);
    // The same kind of call that threw above now passes, and the new name reads back at once.
    client->SetHost("127.0.0.2");
    EXPECT_EQ(client->Host(), "127.0.0.2");
    client->SetConnected(false);
    EXPECT_EQ(TSimpleTCPClient::ShortConnectionMs, 2000);
}

}  // namespace
