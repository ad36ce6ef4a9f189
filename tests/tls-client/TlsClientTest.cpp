// SPDX-License-Identifier: MIT
// The client with TLS against real servers on loopback: OpenSSL's test server
// and Redis, with certificates from a test CA. Every failure must end the
// attempt with OnTLSError and the usual failure events, and leave nothing
// open.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages/UniqueFd.h"
#include "platform/tls/OpenSslHandles.h"
#include "tests/support/LoopbackListener.h"
#include "tests/tls-client/TlsClientFixture.h"

namespace kestrune::testing {
namespace {

// Runs a TLS client through transfers, refused certificates, broken handshakes, resumption and
// reconnects, against server processes or against a thread that plays a misbehaving peer. The
// client's callbacks run while the test thread is inside ConnectTo or RunUntil, and they fill
// `events` and `received`. ConnectTo returns once the last event is anything but OnDisconnected,
// so entries left from before can end its wait early. ExpectFailedAttempt compares open
// descriptors with the count ConnectTo took, so a peer thread is joined before it. Pattern repeats
// every 251 bytes, which is out of step with power-of-two buffers, so a lost or swapped block
// shows up.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i * 7 % 251);
    }
    return bytes;
}

TEST_F(TlsClientTest, LinesMakeTheRoundTripThroughBothReadPaths) {
    TlsServerProcess server(pki.Server(), Options(ServerMode::ReverseLines));
    // OnRead has to come first: StartRound installs the OnDataAvailable handler for the second
    // round and nothing takes it out again.
    for (const bool dataAvailable : {false, true}) {
        SCOPED_TRACE(dataAvailable ? "OnDataAvailable" : "OnRead");
        StartRound(dataAvailable);
        ConnectTo(server.Port());
        ASSERT_EQ(events, std::vector<std::string>{"OnConnected"});
        EXPECT_EQ(client->TLSProtocol(), "TLSv1.3");
        for (const std::string line : {"hello\n", "kestrune over tls\n"}) {
            received.clear();
            ASSERT_EQ(client->SendBuf(line.data(), static_cast<int>(line.size())), static_cast<int>(line.size()));
            ASSERT_TRUE(RunUntil([&] { return received.size() >= line.size(); }));
            // Skips the newline, which the server leaves at the end: "hello\n" comes back as
            // "olleh\n".
            std::string reversed(line.rbegin() + 1, line.rend());
            EXPECT_EQ(received, reversed + "\n");
        }
        client->SetConnected(false);
        EXPECT_EQ(OpenDescriptorCount(), descriptors);
    }
    // The counters hold the plain bytes, not the records that carried them.
    const ClientStatistics statistics = client->Statistics();
    // The two lines hold 6 and 18 bytes, and two rounds of 24 make 48 in each direction.
    EXPECT_EQ(statistics.bytesSent, 48u);
    EXPECT_EQ(statistics.bytesReceived, 48u);
    EXPECT_EQ(statistics.connections, 2u);
    EXPECT_EQ(statistics.losses, 0u);
}

// Carries the connections to a Unix domain socket at `path` over to the TCP
// server at `port`, one at a time, until destroyed. It runs in a process of
// its own, so that its descriptors are not counted as the client's.
class UnixToTcpRelay {
public:
    // Binds and listens before the fork, so a client may connect as soon as the constructor
    // returns. The connection waits in the backlog until the child accepts it.
    UnixToTcpRelay(const std::string& path, std::uint16_t port) {
        UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds. The zeroed last byte then ends the
        // path, even when a long one is cut.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener.Get(), 4), 0);
        pid_ = ::fork();
        // The child goes into Run, which does not return, so it never carries on with a second
        // copy of the test.
        if (pid_ == 0) {
            Run(listener.Get(), port);
        }
        EXPECT_GT(pid_, 0) << "no relay";
    }
    ~UnixToTcpRelay() {
        // After a failed fork pid_ is -1, and kill(-1) would signal every process this user may
        // signal. The wait then reaps the child, so no zombie stays behind.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

private:
    [[noreturn]] static void Run(int listener, std::uint16_t port) {
        for (;;) {
            // Both descriptors belong to one turn of the loop. When Carry returns they close,
            // which passes the end of one side on to the other, and only then is the next client
            // accepted.
            const UniqueFd near(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
            const UniqueFd far(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            sockaddr_in server{};
            server.sin_family = AF_INET;
            server.sin_port = ::htons(port);
            server.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
            if (::connect(far.Get(), reinterpret_cast<sockaddr*>(&server), sizeof server) == 0) {
                Carry(near.Get(), far.Get());
            }
        }
    }
    // Until either side ends.
    static void Carry(int near, int far) {
        char buffer[16384];
        for (;;) {
            pollfd ends[2] = {{near, POLLIN, 0}, {far, POLLIN, 0}};
            ::poll(ends, 2, -1);
            for (int i = 0; i < 2; ++i) {
                // Any event counts, not just POLLIN: poll also reports a hang-up or an error, and
                // the recv below turns either into the end of the relay.
                if (ends[i].revents == 0) {
                    continue;
                }
                const ssize_t got = ::recv(ends[i].fd, buffer, sizeof buffer, 0);
                // The index 1 - i picks the opposite end. These sockets block, so a send that
                // takes fewer bytes than were read is treated as the end of the connection.
                if (got <= 0 || ::send(ends[1 - i].fd, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) {
                    return;
                }
            }
        }
    }

    // Stays -1 until the fork has happened, which tells the destructor that there is no child to
    // stop.
    pid_t pid_ = -1;
};

TEST_F(TlsClientTest, TlsRunsOverAUnixSocketAndVerifiesTheServerNameSetForIt) {
    TlsServerProcess server(pki.Server(), Options(ServerMode::ReverseLines));
    const std::string path = pki.Directory() + "/tls.sock";
    const UnixToTcpRelay relay(path, server.Port());
    client->SetAddressFamily(afUnix);
    client->SetHost(path);
    // A path names no server: without TLSServerName the certificate cannot match it.
    ConnectTo(0);
    // This also disconnects the client. The relay serves one connection at a time, so the second
    // attempt depends on the first one being closed.
    ExpectFailedAttempt("hostname mismatch");

    events.clear();
    client->SetTLSServerName("localhost");
    ConnectTo(0);
    ASSERT_EQ(events, std::vector<std::string>{"OnConnected"});
    const std::string line = "over a unix socket\n";
    ASSERT_EQ(client->SendBuf(line.data(), static_cast<int>(line.size())), static_cast<int>(line.size()));
    ASSERT_TRUE(RunUntil([&] { return received.size() >= line.size(); }));
    EXPECT_EQ(received, std::string(line.rbegin() + 1, line.rend()) + "\n");
    client->SetConnected(false);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

TEST_F(TlsClientTest, SixtyFourMebibytesArriveIntactThroughBothReadPaths) {
    constexpr std::size_t kSize = 64u << 20;
    const std::string content = Pattern(kSize);
    {
        // The inner block closes the file, and so flushes it, before the server is asked for it.
        std::ofstream file(pki.Directory() + "/data.bin", std::ios::binary);
        file.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    ServerOptions options = Options(ServerMode::Files);
    options.folder = pki.Directory();
    TlsServerProcess server(pki.Server(), options);
    for (const bool dataAvailable : {false, true}) {
        SCOPED_TRACE(dataAvailable ? "OnDataAvailable" : "OnRead");
        StartRound(dataAvailable);
        // The extra 4096 bytes leave room for the response header, so the string need not move its
        // 64 MiB while it grows.
        received.reserve(kSize + 4096);
        ConnectTo(server.Port());
        ASSERT_EQ(events, std::vector<std::string>{"OnConnected"});
        const std::string request = "GET /data.bin HTTP/1.0\r\n\r\n";
        client->SendBuf(request.data(), static_cast<int>(request.size()));
        // The server ends the answer with close_notify: an orderly close.
        ASSERT_TRUE(RunUntil([&] { return Has("OnConnectionLost"); }, 60s)) << received.size();
        const std::size_t body = received.find("\r\n\r\n");
        ASSERT_NE(body, std::string::npos);
        // The body starts 4 bytes after the position found, past the blank line that ends the HTTP
        // header.
        EXPECT_EQ(received.size() - body - 4, kSize);
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both 64 MiB strings on a
        // mismatch.
        EXPECT_TRUE(received.compare(body + 4, std::string::npos, content) == 0) << "the bytes differ";
        EXPECT_FALSE(std::any_of(events.begin(), events.end(), [](const std::string& e) {
            return StartsWith(e, "OnError") || StartsWith(e, "OnTLSError");
        })) << ::testing::PrintToString(events);
    }
}

struct VerificationCase {
    const char* name;
    std::string reason;
};

TEST_F(TlsClientTest, EachCheckOfTheServerFailsClosed) {
    // Both offsets are negative, so the validity period began and ended before now. Name and
    // issuer are right, which leaves the date as the only reason to refuse it.
    const TestCredential expired =
        pki.Issue(pki.Ca(), {"localhost", "DNS:localhost,IP:127.0.0.1", -7200, -3600}, "expired");
    // Carries the right names and differs only in its issuer, so the refusal can come only from
    // the check of the chain.
    const TestCredential strangers = pki.Issue(pki.OtherCa(), {"localhost", "DNS:localhost,IP:127.0.0.1"}, "strange");
    // Names the server only in its subject's common name: no subjectAltName.
    const TestCredential commonNameOnly = pki.Issue(pki.Ca(), {"good.example.test", ""}, "common-name-only");
    struct Case {
        const char* name;
        const TestCredential* identity;
        std::string serverName;
        std::string reason;
    };
    // Each row breaks one check and names the reason expected for it. An empty serverName leaves
    // the client to check the host it connects to, 127.0.0.1.
    const Case cases[] = {
        {"issued by a CA not trusted", &strangers, "", "unable to get local issuer certificate"},
        {"for another name", &pki.Server(), "db.example", "hostname mismatch"},
        {"for another address", &pki.Server(), "127.0.0.2", "IP address mismatch"},
        {"expired", &expired, "", "certificate has expired"},
        {"named only by its common name", &commonNameOnly, "good.example.test", "hostname mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsServerProcess server(*c.identity, Options(ServerMode::ReverseLines));
        events.clear();
        // Set in every round, also when empty, so that the name of the case before does not carry
        // over.
        client->SetTLSServerName(c.serverName);
        ConnectTo(server.Port());
        ExpectFailedAttempt(c.reason);
    }
    // A handshake that fails is a failed attempt, never a connection.
    const ClientStatistics statistics = client->Statistics();
    // One attempt for each case, five in all. A retry that started before ExpectFailedAttempt
    // disconnected the client would push the count above that.
    EXPECT_EQ(statistics.attempts, std::size(cases));
    EXPECT_EQ(statistics.failedAttempts, std::size(cases));
    EXPECT_EQ(statistics.connections, 0u);
    EXPECT_EQ(statistics.lastErrorCode, WSAECONNABORTED);
}

TEST_F(TlsClientTest, APlaintextServerFailsTheHandshake) {
    LoopbackListener listener;
    std::thread peer([&] {
        UniqueFd connection = listener.Accept();
        const std::string answer = "-ERR unknown command\r\n";
        ::send(connection.Get(), answer.data(), answer.size(), MSG_NOSIGNAL);
        char sink[4096];
        // Reads on until the client closes. Closing here with the client's hello unread would send
        // a reset, which could overtake the plain answer that this test is about.
        while (::recv(connection.Get(), sink, sizeof sink, 0) > 0) {
        }
    });
    ConnectTo(listener.Port());
    // Waits for the failure before joining: the peer leaves its loop only when the client closes,
    // and the client acts only while this thread runs the message loop.
    ASSERT_TRUE(RunUntil([&] { return Has("OnError(10053)"); }));
    peer.join();
    ExpectFailedAttempt("wrong version number");
}

TEST_F(TlsClientTest, AResetDuringTheHandshakeFails) {
    LoopbackListener listener;
    std::thread peer([&] {
        UniqueFd connection = listener.Accept();
        char hello[512];
        ::recv(connection.Get(), hello, sizeof hello, 0);
        // Lingering for zero seconds makes the close at the end of the thread send a reset instead
        // of an orderly end. The recv before it makes sure that the handshake has begun.
        const linger reset{1, 0};
        ::setsockopt(connection.Get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    });
    ConnectTo(listener.Port());
    peer.join();
    ExpectFailedAttempt("handshake", 10054);
}

// The client's hello reaches a socket that the server has closed already:
// the server's kernel answers with a reset, which Linux leaves as EPIPE on a
// socket whose peer had closed. That is a reset, not an unknown failure.
TEST_F(TlsClientTest, AServerThatClosesAtOnceFailsTheAttemptAsAResetOrAnAbort) {
    // Repeated because timing decides which failure the client meets: it may see the server's
    // close first or the reset that answers its hello.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        events.clear();
        LoopbackListener listener;
        std::thread peer([&] { UniqueFd connection = listener.Accept(); });
        ConnectTo(listener.Port());
        // Searches anew at each call. An iterator kept across RunUntil would dangle once a new
        // event makes the vector grow.
        const auto error = [&] {
            return std::find_if(events.begin(), events.end(),
                                [](const std::string& e) { return StartsWith(e, "OnError("); });
        };
        ASSERT_TRUE(RunUntil([&] { return error() != events.end(); })) << ::testing::PrintToString(events);
        peer.join();
        EXPECT_TRUE(*error() == "OnError(10053)" || *error() == "OnError(10054)") << ::testing::PrintToString(events);
        // "OnError(" is 8 characters long, so the five after it are the code. The empty reason
        // matches any text, but an OnTLSError must still be there and come first.
        ExpectFailedAttempt("", error()->substr(8, 5) == "10054" ? 10054 : 10053);
    }
}

TEST_F(TlsClientTest, ShutdownSendingEndsTheStreamWithCloseNotifyAndTheAnswerStillArrives) {
    TlsServerProcess server(pki.Server(), Options(ServerMode::ReverseLines));
    ConnectTo(server.Port());
    ASSERT_EQ(events, std::vector<std::string>{"OnConnected"});
    // Drops OnConnected, so that the comparison below covers just the closing sequence.
    events.clear();
    client->SendBuf("last line\n", 10);
    client->ShutdownSending();
    // The server answers, reads close_notify and closes in order.
    ASSERT_TRUE(RunUntil([&] { return Has("OnConnectionLost"); })) << ::testing::PrintToString(events);
    EXPECT_EQ(received, "enil tsal\n");
    EXPECT_EQ(events, (std::vector<std::string>{"OnDisconnected", "OnDisconnected", "OnConnectionLost"}));

    // A send after the end fails as on a plain socket shut down for sending.
    events.clear();
    ConnectTo(server.Port());
    client->ShutdownSending();
    // ShutdownSending ended only the sending direction, so the connection is still there, yet the
    // send returns -1 and reports 10058.
    EXPECT_EQ(client->SendBuf("late", 4), -1);
    EXPECT_TRUE(Has("OnError(10058)")) << ::testing::PrintToString(events);
}

TEST_F(TlsClientTest, TheConnectDeadlineCoversTheHandshake) {
    // A server that accepts and never answers the handshake.
    LoopbackListener listener;
    std::thread peer([&] {
        UniqueFd connection = listener.Accept();
        char sink[4096];
        while (::recv(connection.Get(), sink, sizeof sink, 0) > 0) {
        }
    });
    client->SetConnectTimeout(300);
    // Taken before ConnectTo, so the measured time includes the TCP connect as well as the
    // handshake, as the deadline does.
    const auto started = std::chrono::steady_clock::now();
    ConnectTo(listener.Port());
    ASSERT_TRUE(RunUntil([&] { return Has("OnError(10060)"); }));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    peer.join();
    // The lower bound allows 10 ms for a timer that fires slightly early. The upper one catches a
    // deadline that starts again when the handshake begins and then runs on.
    EXPECT_GE(elapsed, 290ms);
    EXPECT_LT(elapsed, 1000ms);
    ExpectFailedAttempt("the TLS handshake did not complete", 10060);
}

TEST_F(TlsClientTest, AnEndWithoutCloseNotifyIsAFailureNotAnOrderlyClose) {
    // A server that completes the handshake, then closes its TCP connection
    // without close_notify: whatever came last may have been cut off.
    LoopbackListener listener;
    std::thread peer([&] {
        UniqueFd connection = listener.Accept();
        tls::UniqueSslContext context(SSL_CTX_new(TLS_server_method()));
        SSL_CTX_use_certificate_chain_file(context.get(), pki.Server().certificateFile.c_str());
        SSL_CTX_use_PrivateKey_file(context.get(), pki.Server().keyFile.c_str(), SSL_FILETYPE_PEM);
        tls::UniqueSsl ssl(SSL_new(context.get()));
        SSL_set_fd(ssl.get(), connection.Get());
        // The bytes go out right after the handshake, so the client has data to deliver before it
        // learns that the stream was cut off.
        if (SSL_accept(ssl.get()) == 1) {
            SSL_write(ssl.get(), "partial", 7);
        }
        char request[64];
        SSL_read(ssl.get(), request, sizeof request);  // until the client has connected
    });
    ConnectTo(listener.Port());
    ASSERT_EQ(events, std::vector<std::string>{"OnConnected"});
    events.clear();
    // Releases the server from its SSL_read. Its thread then ends without calling SSL_shutdown, so
    // the TCP connection closes with no close_notify.
    client->SendBuf("x", 1);
    peer.join();
    ASSERT_TRUE(RunUntil([&] { return Has("OnError(10053)"); })) << ::testing::PrintToString(events);
    EXPECT_EQ(received, "partial") << "the bytes before the end are delivered first";
    // The full order matters: the TLS reason first, then the two events for the ended connection,
    // and the error code last.
    EXPECT_EQ(events, (std::vector<std::string>{"OnTLSError(unexpected eof while reading)", "OnDisconnected",
                                                "OnConnectionLost", "OnError(10053)"}));
    EXPECT_EQ(client->SocketHandle(), INVALID_SOCKET);
}

TEST_F(TlsClientTest, AutoReconnectHandshakesAnewWithARestartedServer) {
    auto server = std::make_unique<TlsServerProcess>(pki.Server(), Options(ServerMode::ReverseLines));
    // Kept for the second server, since the client goes on retrying the port it was given.
    const std::uint16_t port = server->Port();
    client->SetAutoReconnect(true);
    client->SetAutoReconnectInterval(100);
    ConnectTo(port);
    ASSERT_EQ(events, std::vector<std::string>{"OnConnected"});
    events.clear();
    server->Kill();
    // The loss must be seen before the new server starts. Otherwise Connected() could still be
    // true for the old connection, and the wait below would end at once.
    ASSERT_TRUE(RunUntil([&] { return Has("OnConnectionLost"); })) << ::testing::PrintToString(events);
    // The new server is built before the assignment destroys the old object, so it is the Kill
    // above that has to free the port.
    server = std::make_unique<TlsServerProcess>(pki.Server(), Options(ServerMode::ReverseLines), port);
    ASSERT_TRUE(RunUntil([&] { return client->Connected(); }, 10s)) << ::testing::PrintToString(events);
    const std::string line = "again\n";
    client->SendBuf(line.data(), static_cast<int>(line.size()));
    ASSERT_TRUE(RunUntil([&] { return received == "niaga\n"; }));
}

TEST_F(TlsClientTest, EachReconnectionResumesTheSession) {
    TlsServerProcess server(pki.Server(), Options(ServerMode::ReverseLines));
    int resumed = 0;
    for (int round = 0; round < 4; ++round) {
        events.clear();
        received.clear();
        ConnectTo(server.Port());
        ASSERT_EQ(events, std::vector<std::string>{"OnConnected"});
        resumed += client->TLSSessionResumed() ? 1 : 0;
        // The session to resume comes after the handshake, before the answer.
        client->SendBuf("ab\n", 3);
        // Waiting for the answer makes the client read what the server sent ahead of it.
        // Disconnecting earlier could leave the next round without a session to resume.
        ASSERT_TRUE(RunUntil([&] { return received == "ba\n"; }));
        client->SetConnected(false);
    }
    // Four rounds, of which the first has nothing to resume.
    EXPECT_EQ(resumed, 3) << "every connection after the first resumes";
}

TEST_F(TlsClientTest, TraceTellsTheVersionAndTheResumedSession) {
    TlsServerProcess server(pki.Server(), Options(ServerMode::ReverseLines));
    std::vector<std::string> lines;
    client->OnTrace = [&](TObject*, const std::string& text) {
        lines.push_back(text);
    };
    const std::string where = "127.0.0.1 port " + std::to_string(server.Port());
    // The order is fixed: the first connection has no session yet, and the second resumes the one
    // that the first left behind.
    for (const char* handshake : {", full handshake", ", session resumed"}) {
        SCOPED_TRACE(handshake);
        lines.clear();
        received.clear();
        ConnectTo(server.Port());
        ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
        EXPECT_EQ(lines[0], "attempt to " + where);
        EXPECT_EQ(lines[1], "connected to " + where);
        // Built from the version the client reports, so the trace and TLSProtocol must agree
        // whichever TLS 1 version was negotiated.
        EXPECT_EQ(lines[2], "TLS " + client->TLSProtocol() + handshake);
        EXPECT_TRUE(StartsWith(lines[2], "TLS TLSv1.")) << lines[2];
        client->SendBuf("ab\n", 3);
        ASSERT_TRUE(RunUntil([&] { return received == "ba\n"; }));
        client->SetConnected(false);
    }
}

TEST_F(TlsClientTest, AClientCertificateIsGivenWhenTheServerAsksForOne) {
    ServerOptions options = Options(ServerMode::ReverseLines);
    // Naming a CA for clients is what makes this server demand a certificate. The client has none
    // set for the first attempt.
    options.clientCaFile = pki.Ca().certificateFile;
    TlsServerProcess server(pki.Server(), options);

    // Without one, the server refuses the client after its handshake.
    ConnectTo(server.Port());
    // A wait of its own, because ConnectTo may already have returned with OnConnected: the refusal
    // can arrive after the client's side of the handshake is done.
    ASSERT_TRUE(RunUntil([&] { return Has("OnError(10053)"); }, 10s)) << ::testing::PrintToString(events);
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const std::string& e) {
        return StartsWith(e, "OnTLSError(") && e.find("certificate required") != std::string::npos;
    })) << ::testing::PrintToString(events);
    client->SetConnected(false);

    events.clear();
    client->SetTLSCertFile(pki.Client().certificateFile);
    client->SetTLSKeyFile(pki.Client().keyFile);
    ConnectTo(server.Port());
    ASSERT_EQ(events, std::vector<std::string>{"OnConnected"});
    const std::string line = "mutual\n";
    client->SendBuf(line.data(), static_cast<int>(line.size()));
    ASSERT_TRUE(RunUntil([&] { return received == "lautum\n"; })) << ::testing::PrintToString(events);
}

TEST_F(TlsClientTest, AnUnusableFileIsReportedAsAFailedAttempt) {
    TlsServerProcess server(pki.Server(), Options(ServerMode::ReverseLines));
    // Replaces the CA file that the fixture set. The server itself is in order, so the failure
    // comes from the client's own settings, yet it shows up as the same events as a failed
    // handshake.
    client->SetTLSCAFile(pki.Directory() + "/missing.pem");
    ConnectTo(server.Port());
    ExpectFailedAttempt("trusted certificates");
}

// Adds Redis to the TLS fixture. A skip in SetUp keeps the test body from running, so a machine
// without redis-server reports these tests as skipped and not as failed.
class RedisTlsTest : public TlsClientTest {
protected:
    void SetUp() override {
        if (!RedisAvailable()) {
            GTEST_SKIP() << "redis-server is not installed";
        }
    }

    // PING on the connection, answered by PONG.
    void ExpectPong() {
        received.clear();
        const std::string ping = "PING\r\n";
        ASSERT_EQ(client->SendBuf(ping.data(), static_cast<int>(ping.size())), static_cast<int>(ping.size()));
        // Waits for the exact reply and not for a length, so an error reply from Redis lets the
        // wait run out and is then printed.
        ASSERT_TRUE(RunUntil([&] { return received == "+PONG\r\n"; })) << received;
    }
};

TEST_F(RedisTlsTest, RedisAnswersOnItsTlsPortAndEachReconnectionResumes) {
    const auto server = TlsServerProcess::Redis(pki.Server(), pki.Ca().certificateFile, false);
    // The name goes through an asynchronous lookup that may give addresses of either family, and
    // it is also the name the certificate must match. Resumption has to work along that path too.
    client->SetHost("localhost");
    client->SetAsyncLookup(true);
    client->SetAddressFamily(afAny);
    int resumed = 0;
    for (int round = 0; round < 3; ++round) {
        events.clear();
        ConnectTo(server->Port());
        ASSERT_EQ(events, std::vector<std::string>{"OnConnected"});
        resumed += client->TLSSessionResumed() ? 1 : 0;
        ExpectPong();
        client->SetConnected(false);
    }
    // Three rounds, with a full handshake in the first only.
    EXPECT_EQ(resumed, 2);
}

TEST_F(RedisTlsTest, RedisThatRequiresAClientCertificateTakesOnlyAClientWithOne) {
    const auto server = TlsServerProcess::Redis(pki.Server(), pki.Ca().certificateFile, true);
    ConnectTo(server->Port());
    // With TLS 1.3 the server refuses the client only after the client's side
    // of the handshake; its alert says why unless its reset overtakes it.
    ASSERT_TRUE(RunUntil([&] { return Has("OnConnectionLost"); }, 10s)) << ::testing::PrintToString(events);
    // OnConnectionLost comes before OnError, so this gives the last event time to arrive. The
    // result is not checked here, as the comparison below fails if it did not come.
    RunUntil([&] { return StartsWith(events.back(), "OnError("); });
    const bool alerted = std::any_of(events.begin(), events.end(), [](const std::string& e) {
        return StartsWith(e, "OnTLSError(") && e.find("certificate required") != std::string::npos;
    });
    // An alert that was read ends the attempt as an abort, 10053. When the reset overtakes it, no
    // TLS reason is known and the code is 10054.
    EXPECT_EQ(events.back(), alerted ? "OnError(10053)" : "OnError(10054)") << ::testing::PrintToString(events);
    client->SetConnected(false);

    events.clear();
    // Certificate and key are set while the client is disconnected, so the next handshake is the
    // first to present them.
    client->SetTLSCertFile(pki.Client().certificateFile);
    client->SetTLSKeyFile(pki.Client().keyFile);
    ConnectTo(server->Port());
    ASSERT_EQ(events, std::vector<std::string>{"OnConnected"});
    ExpectPong();
}

}  // namespace
}  // namespace kestrune::testing
