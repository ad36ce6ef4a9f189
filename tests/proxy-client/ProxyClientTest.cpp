// SPDX-License-Identifier: MIT
// The client through proxies: real ones from Debian (dante, microsocks,
// tinyproxy) to peers of the test's own on loopback, and scripted ones for
// the proxy's failures. Each failure must raise OnProxyError with its reason
// before the usual failure events, never OnConnected, and leave nothing open.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
// Where valgrind's header is absent the macro is 0, so StreamSize compiles and, without a
// sanitizer, takes its full 64 MiB.
#define RUNNING_ON_VALGRIND 0
#endif

#include <kestrune/net/NetworkTCP.h>
#include "platform/messages/UniqueFd.h"
#include "tests/proxy-client/ProxyServers.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/OpenDescriptors.h"
#include "tests/support/PeerIo.h"
#include "tests/tls-client/TlsServerProcess.h"
#include "tests/tls/TestPki.h"

namespace kestrune::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The sanitizers and memcheck make the client's thread many times slower:
// the stream is shorter there.
std::size_t StreamSize() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return std::size_t{8} << 20;
#else
    // The macro is asked at run time, so one binary sends 1 MiB under valgrind and 64 MiB
    // otherwise. Shifting a std::size_t keeps the arithmetic out of int.
    return RUNNING_ON_VALGRIND ? std::size_t{1} << 20 : std::size_t{64} << 20;
#endif
}

// The pattern repeats after 251 bytes, since 251 is prime and 7 does not divide it: index 36 gives
// 252 % 251 = 1. That period does not fit into power-of-two buffers (16384 % 251 = 69), so a lost
// or doubled block shifts the pattern and shows. Values above 127 may turn negative in a signed
// char, which does no harm because sender and checker both use this function.
char PatternByte(std::size_t index) {
    return static_cast<char>(index * 7 % 251);
}

// A peer on a thread of its own: serves the connections that come to its
// listener, one after another, each until `serve` returns.
class PeerThread {
public:
    // The thread starts inside the initializer list and uses listener_ through `this`. The
    // listener is already open by then, so Port() can be handed out as soon as the constructor
    // returns.
    explicit PeerThread(std::function<void(UniqueFd&)> serve, int connections = 1)
        : thread_([this, serve = std::move(serve), connections] {
              for (int served = 0; served < connections; ++served) {
                  // The wait is bounded: if no client comes within 10 s the thread ends, and Join
                  // returns instead of hanging the test.
                  UniqueFd connection = listener_.Accept(10s);
                  if (!connection.Valid()) {
                      return;
                  }
                  serve(connection);
              }
          }) {}
    // A std::thread destroyed while joinable terminates the process, so this also covers a test
    // that returns early from an ASSERT.
    ~PeerThread() { Join(); }
    PeerThread(const PeerThread&) = delete;
    PeerThread& operator=(const PeerThread&) = delete;
    std::uint16_t Port() const { return listener_.Port(); }
    // Tests call this before they count descriptors, because the accepted connections belong to
    // the same process as the client. The joinable check lets the destructor call it again
    // afterwards.
    void Join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    // Must stay declared before thread_: members are built in this order, and the thread accepts
    // on the listener at once.
    LoopbackListener listener_;
    std::thread thread_;
};

// Sends back what comes until the client closes (or 10 s pass quietly).
void Echo(UniqueFd& connection) {
    char buffer[16384];
    for (;;) {
        // The deadline is taken anew on each pass, so it limits a pause between reads and not the
        // length of the whole exchange.
        if (!WaitReady(connection.Get(), POLLIN, Clock::now() + 10s)) {
            return;
        }
        const ssize_t got = ::recv(connection.Get(), buffer, sizeof buffer, 0);
        // Zero is the peer's end of stream and a negative value an error; either one ends the
        // echo, as does a send that cannot finish.
        if (got <= 0 || !SendAll(connection.Get(), std::string_view(buffer, static_cast<std::size_t>(got)), 10s)) {
            return;
        }
    }
}

// Sends the pattern, then ends the stream.
void Stream(UniqueFd& connection) {
    std::string bytes(StreamSize(), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = PatternByte(i);
    }
    // The result is not looked at here, since the test compares the size and the bytes that
    // arrived. The shutdown that follows closes only the sending side, so the client meets the end
    // of the stream after the last byte.
    SendAll(connection.Get(), bytes, 60s);
    ::shutdown(connection.Get(), SHUT_WR);
    ReceiveUpTo(connection.Get(), 1, 10s);  // until the client closes
}

// Fixture that turns the client's callbacks into strings in `events`, in the order they fire, and
// gathers the incoming bytes in `received`. Tests start their peers, call Through to pick the
// proxy and ConnectTo to make an attempt, then compare the recorded order. The client is closed
// and the peer joined before ExpectNothingLeftOpen.
class ProxyClientTest : public ::testing::Test {
protected:
    ProxyClientTest() {
        client->SetHost("127.0.0.1");
        client->SetProxyHost("127.0.0.1");
        client->OnConnected = [this](TObject*) {
            events.emplace_back("OnConnected");
        };
        client->OnDisconnected = [this](TObject*) {
            events.emplace_back("OnDisconnected");
        };
        client->OnConnectionLost = [this](TObject*) {
            events.emplace_back("OnConnectionLost");
        };
        // Only the code is kept, so a refused connection is recorded as "OnError(10061)" whatever
        // its message says.
        client->OnError = [this](TObject*, int, int code, const std::string&) {
            events.push_back("OnError(" + std::to_string(code) + ")");
        };
        client->OnProxyError = [this](TObject* sender, const std::string& reason) {
            EXPECT_EQ(sender, client.get());
            events.push_back("OnProxyError(" + reason + ")");
        };
        client->OnTLSError = [this](TObject*, const std::string& reason) {
            events.push_back("OnTLSError(" + reason + ")");
        };
        client->OnReconnecting = [this](TObject*, int, int) {
            events.emplace_back("OnReconnecting");
        };
        client->OnReconnectGiveUp = [this](TObject*) {
            events.emplace_back("OnReconnectGiveUp");
        };
        // Appends, because a stream may arrive in any number of pieces. Tests therefore wait for a
        // total size in `received` and not for a number of OnRead calls.
        client->OnRead = [this](TObject*, TStream* stream) {
            const auto size = static_cast<std::size_t>(stream->Size());
            const std::size_t old = received.size();
            received.resize(old + size);
            stream->ReadBuffer(received.data() + old, stream->Size());
        };
    }

    ~ProxyClientTest() override {
        // The handlers write to `events` and `received`, which are declared after the client and
        // would be destroyed before it. Resetting it first keeps them alive for its last
        // callbacks, and lets the handle counts be compared with the client gone.
        client.reset();
        EXPECT_TRUE(handles.Unchanged()) << "a window or timer was left open";
    }

    // Sets the credentials even when they are left out, so values from an earlier call do not
    // carry over.
    void Through(TProxyType type, std::uint16_t proxyPort, const std::string& user = {},
                 const std::string& password = {}) {
        client->SetProxyType(type);
        client->SetProxyPort(proxyPort);
        client->SetProxyUser(user);
        client->SetProxyPassword(password);
    }

    // The client's attempt to `port` through the proxy, up to its outcome.
    void ConnectTo(std::uint16_t port) {
        events.clear();
        received.clear();
        // The baseline includes the listeners of peers that already exist. Start them before this
        // call and keep them in scope until ExpectNothingLeftOpen, or the counts will differ for
        // reasons that have nothing to do with the client.
        descriptors = OpenDescriptorCount();
        client->SetPort(port);
        client->SetConnected(true);
        // Any OnError ends the wait, whatever its code; the caller decides which outcome was
        // right. A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(RunUntil([&] { return Has("OnConnected") || HasPrefix("OnError("); }, 15s))
            << ::testing::PrintToString(events);
    }

    // A failed attempt: the proxy's reason first, then the failure's events,
    // and nothing left open once the client is closed.
    void ExpectFailedAttempt(const std::string& reasonPart, int code) {
        const std::string error = "OnError(" + std::to_string(code) + ")";
        // ConnectTo stops at the first OnError of any code, so this asks for the exact one.
        ASSERT_TRUE(RunUntil([&] { return Has(error); }, 15s)) << ::testing::PrintToString(events);
        ASSERT_GE(events.size(), 3u) << ::testing::PrintToString(events);
        // The recorded event must carry the same full text as LastProxyError. The next check looks
        // only for a part of it, since the wording around that part depends on the proxy.
        EXPECT_EQ(events[0], "OnProxyError(" + client->LastProxyError() + ")") << "OnProxyError comes first";
        EXPECT_NE(client->LastProxyError().find(reasonPart), std::string::npos) << client->LastProxyError();
        EXPECT_EQ(events[1], "OnDisconnected");
        EXPECT_EQ(events[2], error);
        EXPECT_FALSE(Has("OnConnected")) << ::testing::PrintToString(events);
        // Checked before SetConnected(false), so it shows that the failure itself released the
        // socket.
        EXPECT_EQ(client->SocketHandle(), INVALID_SOCKET) << "the socket was left open";
        // A failed attempt is followed by a reconnect, so the client is closed here before the
        // caller counts descriptors.
        client->SetConnected(false);
    }

    // Compares for equality with the count from the last ConnectTo, so a descriptor that vanished
    // fails it too.
    void ExpectNothingLeftOpen() { EXPECT_EQ(OpenDescriptorCount(), descriptors) << "a descriptor was left open"; }

    bool Has(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
    // For events that carry a code or a reason: "OnError(" matches "OnError(10061)". An event
    // shorter than the prefix does not match.
    bool HasPrefix(const std::string& prefix) const {
        return std::any_of(events.begin(), events.end(),
                           [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
    }

    // Declared before the client, so the baseline is taken before the client exists.
    LiveHandleCounts handles;
    ComponentPtr<TSimpleTCPClient> client = MakeComponent<TSimpleTCPClient>();
    std::vector<std::string> events;
    std::string received;
    std::size_t descriptors = 0;
};

// ---- Real proxies -------------------------------------------------------

struct ProxyCase {
    // Becomes the last part of the test's name, where googletest accepts only letters, digits and
    // underscores, and must differ from row to row.
    const char* name;
    ProxyServer server;
    TProxyType type;
    const char* user;       // empty: no authentication
    int refusedTargetCode;  // what the proxy's answer to a refused target maps to
    const char* refusedWords;
    const char* wrongPasswordWords;  // tinyproxy answers 401, not 407
};

// The SOCKS5 rows expect the word for the refusal, while tinyproxy's is recognised by its status
// 500; all of them must map to the same WSAECONNREFUSED.
const ProxyCase kProxies[] = {
    {"dante", ProxyServer::Dante, ptSocks5, "", WSAECONNREFUSED, "refused", ""},
    {"microsocks", ProxyServer::Microsocks, ptSocks5, "", WSAECONNREFUSED, "refused", ""},
    {"microsocksWithPassword", ProxyServer::Microsocks, ptSocks5, "kestrune", WSAECONNREFUSED, "refused",
     "password was refused"},
    {"tinyproxyWithPassword", ProxyServer::Tinyproxy, ptHttpConnect, "kestrune", WSAECONNREFUSED, "500",
     "401 Unauthorized"},
};

// Given both to the proxy process and to the client, so the two agree unless a test changes the
// client's copy.
constexpr const char* kPassword = "s3cret-for-the-proxy";

// Each test runs once per row of kProxies. Targets are started first, because StartProxy needs
// their ports.
class ThroughRealProxy : public ProxyClientTest, public ::testing::WithParamInterface<ProxyCase> {
protected:
    // Starts the proxy, letting CONNECT reach `ports` (tinyproxy's rule).
    void StartProxy(const std::vector<std::uint16_t>& ports) {
        const ProxyCase& proxyCase = GetParam();
        // GTEST_SKIP returns from this function only. Each test must look at IsSkipped after the
        // call, or it would go on without a proxy.
        if (!ProxyServerAvailable(proxyCase.server)) {
            GTEST_SKIP() << ProxyServerName(proxyCase.server) << " is not installed (apt-get install "
                         << (proxyCase.server == ProxyServer::Dante ? "dante-server"
                                                                    : ProxyServerName(proxyCase.server))
                         << ")";
        }
        proxy = std::make_unique<ProxyProcess>(proxyCase.server, pki.Directory(), proxyCase.user, kPassword, ports);
        // Comes after the process is made, since its port is known only then.
        Through(proxyCase.type, proxy->Port(), proxyCase.user, kPassword);
    }

    // Declared before the proxy, so the process is gone before the directory it was given.
    TestPki pki;
    std::unique_ptr<ProxyProcess> proxy;
};

TEST_P(ThroughRealProxy, ARoundTripAndAStreamPassByteForByte) {
    PeerThread echo(Echo);
    PeerThread stream(Stream);
    StartProxy({echo.Port(), stream.Port()});
    if (IsSkipped()) {
        return;
    }
    ConnectTo(echo.Port());
    ASSERT_EQ(events, std::vector<std::string>{"OnConnected"});
    EXPECT_TRUE(client->LastProxyError().empty());
    const std::string line = "through the proxy and back\n";
    ASSERT_EQ(client->SendBuf(line.data(), static_cast<int>(line.size())), static_cast<int>(line.size()));
    ASSERT_TRUE(RunUntil([&] { return received.size() >= line.size(); }, 10s));
    EXPECT_EQ(received, line);
    client->SetConnected(false);
    // The echo thread ends once it sees the client's close, which takes its end of the connection
    // out of the count.
    echo.Join();
    ExpectNothingLeftOpen();

    const std::size_t size = StreamSize();
    // Reserved ahead so that 64 MiB arriving in pieces does not keep reallocating; the clear in
    // ConnectTo leaves the capacity in place in practice.
    received.reserve(size);
    ConnectTo(stream.Port());
    ASSERT_EQ(events, std::vector<std::string>{"OnConnected"});
    // The peer's end of stream is reported as OnConnectionLost. Waiting for it, and not for a
    // size, also catches bytes in excess.
    ASSERT_TRUE(RunUntil([&] { return Has("OnConnectionLost"); }, 90s)) << received.size();
    ASSERT_EQ(received.size(), size);
    // The lambda carries its own running index, so the iterator found marks the first byte that
    // departs from the pattern, and its distance from the start is the offset printed.
    const auto wrong = std::find_if(received.begin(), received.end(),
                                    [&, index = std::size_t{0}](char c) mutable { return c != PatternByte(index++); });
    EXPECT_EQ(wrong, received.end()) << "the bytes differ from byte " << (wrong - received.begin());
    EXPECT_FALSE(HasPrefix("OnError")) << ::testing::PrintToString(events);
    client->SetConnected(false);
    stream.Join();
    ExpectNothingLeftOpen();
}

TEST_P(ThroughRealProxy, TlsRunsThroughTheTunnelAndVerifiesTheHost) {
    TlsServerProcess server(pki.Server(), ServerOptions{});
    StartProxy({server.Port()});
    if (IsSkipped()) {
        return;
    }
    client->SetTLS(true);
    client->SetTLSCAFile(pki.Ca().certificateFile);
    ConnectTo(server.Port());
    ASSERT_EQ(events, std::vector<std::string>{"OnConnected"});
    EXPECT_FALSE(client->TLSProtocol().empty());
    const std::string line = "kestrune through a tunnel\n";
    ASSERT_EQ(client->SendBuf(line.data(), static_cast<int>(line.size())), static_cast<int>(line.size()));
    ASSERT_TRUE(RunUntil([&] { return received.size() >= line.size(); }, 10s));
    // The server sends the line back reversed with the newline still last: "abc\n" returns as
    // "cba\n". Skipping one element from rbegin leaves the newline out, and it is added again at
    // the end.
    EXPECT_EQ(received, std::string(line.rbegin() + 1, line.rend()) + "\n");
    client->SetConnected(false);
    ExpectNothingLeftOpen();
}

TEST_P(ThroughRealProxy, ARefusedTargetFailsTheAttemptWithTheProxysReason) {
    const std::uint16_t refused = UnusedLoopbackPort();
    // The port is allowed to tinyproxy although nothing listens there, so the failure comes from
    // the refused connection and not from its CONNECT rule.
    StartProxy({refused});
    if (IsSkipped()) {
        return;
    }
    ConnectTo(refused);
    ExpectFailedAttempt(GetParam().refusedWords, GetParam().refusedTargetCode);
    // A target refused behind the proxy is retried like other failures.
    EXPECT_TRUE(Has("OnReconnecting"));
    ExpectNothingLeftOpen();
}

TEST_P(ThroughRealProxy, AWrongPasswordFailsTheAttempt) {
    if (*GetParam().user == '\0') {
        GTEST_SKIP() << "this proxy asks for no password";
    }
    // The proxy refuses before it would connect anywhere.
    const std::uint16_t target = UnusedLoopbackPort();
    StartProxy({target});
    if (IsSkipped()) {
        return;
    }
    // Must follow StartProxy, which sets the right password through Through.
    client->SetProxyPassword("not the password");
    ConnectTo(target);
    // A SOCKS5 refusal of the password and an HTTP 401 both map to WSAEACCES.
    ExpectFailedAttempt(GetParam().wrongPasswordWords, WSAEACCES);
    ExpectNothingLeftOpen();
}

INSTANTIATE_TEST_SUITE_P(Proxy, ThroughRealProxy, ::testing::ValuesIn(kProxies),
                         [](const ::testing::TestParamInfo<ProxyCase>& param) { return param.param.name; });

// ---- Scripted proxies ---------------------------------------------------

// A SOCKS5 proxy's side up to the client's request: the greeting read and
// "no authentication" chosen. Returns the request's first bytes.
std::string AnswerGreeting(UniqueFd& connection) {
    // A client without credentials offers one method, so its greeting is three bytes: version,
    // count, method.
    ReceiveUpTo(connection.Get(), 3, 5s);
    // The length is given because the second byte is zero; a string built from the bare literal
    // would stop before it.
    SendAll(connection.Get(), std::string("\x05\x00", 2), 5s);
    // These four bytes are version, command, a reserved zero and the address type. The address and
    // port stay unread, and the caller must take them, as their length depends on the type.
    return ReceiveUpTo(connection.Get(), 4, 5s);
}

const std::string kSocksSuccess("\x05\x00\x00\x01\x7f\x00\x00\x01\x10\x92", 10);

TEST_F(ProxyClientTest, AProxyThatNeverAnswersFailsAtTheConnectTimeout) {
    LoopbackListener silent;  // the kernel completes the connection; nobody answers
    Through(ptSocks5, silent.Port());
    client->SetConnectTimeout(300);
    const auto started = Clock::now();
    ConnectTo(4242);
    ExpectFailedAttempt("did not complete", WSAETIMEDOUT);
    // Allows 10 ms less than the timeout for rounding between clocks. There is no tight upper
    // bound, only the 15 s in ConnectTo, so a slow machine does not fail it.
    EXPECT_GE(Clock::now() - started, 290ms);
    ExpectNothingLeftOpen();
}

TEST_F(ProxyClientTest, AClientFreedDuringTheHandshakeLeavesNothingOpen) {
    LoopbackListener silent;  // the proxy never answers
    Through(ptHttpConnect, silent.Port());
    // Takes the baseline itself because ConnectTo would wait for an outcome, and this attempt must
    // have none.
    descriptors = OpenDescriptorCount();
    client->SetPort(4242);
    client->SetConnected(true);
    // The condition is never true, so this simply runs the message loop for 100 ms while the
    // attempt gets under way.
    RunUntil([] { return false; }, 100ms);
    client.reset();
    // Delivers what was still queued when the client went, so a late message that reached a
    // handler would show up in `events`.
    DrainMessages();
    EXPECT_TRUE(events.empty()) << ::testing::PrintToString(events);
    ExpectNothingLeftOpen();
}

struct CutCase {
    const char* name;
    TProxyType type;
    // A std::string and not a C string, since the SOCKS5 answers contain zero bytes.
    std::string answer;  // what the proxy sends before it closes
};

TEST_F(ProxyClientTest, AProxyThatClosesMidHandshakeFailsTheAttempt) {
    // The third answer is the method choice plus three bytes of a reply that needs ten for IPv4.
    // The last one has status 200 but lacks the empty line that ends an HTTP head, so it must not
    // count as success.
    const CutCase cases[] = {
        {"socks5, before any answer", ptSocks5, ""},
        {"socks5, after the method", ptSocks5, std::string("\x05\x00", 2)},
        {"socks5, in the reply", ptSocks5, std::string("\x05\x00\x05\x00\x00", 5)},
        {"http, in the status line", ptHttpConnect, "HTTP/1.1 200 Conn"},
        {"http, in the head", ptHttpConnect, "HTTP/1.1 200 Connection established\r\nVia: x\r\n"},
    };
    for (const CutCase& cut : cases) {
        SCOPED_TRACE(cut.name);
        PeerThread proxy([&](UniqueFd& connection) {
            ReceiveUpTo(connection.Get(), 1, 5s);
            SendAll(connection.Get(), cut.answer, 5s);
            // Only the third case has more than two bytes of SOCKS5 answer. The connection is held
            // open for up to a second while the client's request comes in, so the cut falls in the
            // reply and not at the method choice.
            if (cut.type == ptSocks5 && cut.answer.size() > 2) {
                ReceiveUpTo(connection.Get(), 10, 1s);
            }
        });
        Through(cut.type, proxy.Port());
        ConnectTo(4242);
        ExpectFailedAttempt("closed", WSAECONNRESET);
        proxy.Join();
        ExpectNothingLeftOpen();
    }
}

TEST_F(ProxyClientTest, TheTargetsNameGoesToTheProxyAndBytesAfterItsReplyAreRead) {
    // The name cannot be looked up here: only the proxy may resolve it.
    client->SetHost("target.invalid");
    for (const bool closeAfter : {false, true}) {
        SCOPED_TRACE(closeAfter ? "the target closes at once" : "the target answers");
        // Written by the proxy's thread and read by the test only after Join, which orders the two
        // without a lock.
        std::string request;
        PeerThread proxy([&](UniqueFd& connection) {
            request = AnswerGreeting(connection);
            // One length byte, the 14 letters of "target.invalid" and two port bytes. With the
            // four from AnswerGreeting the request is 21 bytes.
            request += ReceiveUpTo(connection.Get(), 1 + 14 + 2, 5s);
            // The reply and the target's first bytes in one segment.
            SendAll(connection.Get(), kSocksSuccess + "early bytes", 5s);
            // The end of the stream follows directly on the early bytes, so the client must
            // deliver them before it reports the loss.
            if (closeAfter) {
                ::shutdown(connection.Get(), SHUT_WR);
            } else if (ReceiveUpTo(connection.Get(), 4, 5s) == "ping") {
                SendAll(connection.Get(), "pong", 5s);
            }
            ReceiveUpTo(connection.Get(), 1, 5s);
        });
        Through(ptSocks5, proxy.Port());
        ConnectTo(4242);
        ASSERT_EQ(events, std::vector<std::string>{"OnConnected"});
        // "early bytes" is 11 long; with "pong" behind it the total below is 15.
        ASSERT_TRUE(RunUntil([&] { return received.size() >= 11; }, 5s));
        EXPECT_EQ(received, "early bytes");
        if (closeAfter) {
            ASSERT_TRUE(RunUntil([&] { return Has("OnConnectionLost"); }, 5s)) << ::testing::PrintToString(events);
        } else {
            client->SendBuf("ping", 4);
            ASSERT_TRUE(RunUntil([&] { return received.size() >= 15; }, 5s));
            EXPECT_EQ(received, "early bytespong");
        }
        client->SetConnected(false);
        proxy.Join();
        // Byte 0x03 says that a name follows and 0x0e is its length, 14. In such a literal a name
        // starting with a digit or a letter from a to f would be taken into the hex escape before
        // it.
        EXPECT_EQ(request, std::string("\x05\x01\x00\x03\x0etarget.invalid\x10\x92", 21))
            << "the name is sent as a name, the port in network order";
        ExpectNothingLeftOpen();
    }
}

// Copies bytes both ways between two connections until one of them ends.
void Relay(int one, int other) {
    char buffer[16384];
    for (;;) {
        // With the two ends at places 0 and 1, `1 - side` below is the one to send to.
        pollfd fds[] = {{one, POLLIN, 0}, {other, POLLIN, 0}};
        // Ten quiet seconds or an error end the relay, so the proxy thread can be joined even if
        // neither side closes.
        if (::poll(fds, 2, 10000) <= 0) {
            return;
        }
        for (int side = 0; side < 2; ++side) {
            // POLLHUP and POLLERR are let through to recv, which returns any remaining bytes first
            // and then the end or the error.
            if ((fds[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            const ssize_t got = ::recv(fds[side].fd, buffer, sizeof buffer, 0);
            // An end in one direction stops both; a half close is not passed on.
            if (got <= 0 || !SendAll(fds[1 - side].fd, std::string_view(buffer, static_cast<std::size_t>(got)), 10s)) {
                return;
            }
        }
    }
}

TEST_F(ProxyClientTest, TlsThroughTheTunnelNamesAndChecksTheHostNotTheProxy) {
    // A certificate for a name alone: neither the proxy's address nor
    // anything this machine can look up.
    TestPki pki;
    const TestCredential named = pki.Issue(pki.Ca(), {"server.proxied.test", "DNS:server.proxied.test"}, "proxied");
    TlsServerProcess server(named, ServerOptions{});
    PeerThread proxy([&](UniqueFd& connection) {
        AnswerGreeting(connection);
        // Length byte, the 19 letters of "server.proxied.test" and the port. They are read but not
        // used: this proxy goes to the server on loopback whatever name was asked for.
        ReceiveUpTo(connection.Get(), 1 + 19 + 2, 5s);
        UniqueFd target(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = ::htons(server.Port());
        address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
        // Leaving here closes the client's connection without a reply, so the attempt fails
        // instead of waiting.
        if (::connect(target.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            return;
        }
        // Sent only once the target is connected, because the client starts its TLS handshake
        // after this reply.
        SendAll(connection.Get(), kSocksSuccess, 5s);
        Relay(connection.Get(), target.Get());
    });
    Through(ptSocks5, proxy.Port());
    client->SetHost("server.proxied.test");
    client->SetTLS(true);
    client->SetTLSCAFile(pki.Ca().certificateFile);
    ConnectTo(server.Port());
    ASSERT_EQ(events, std::vector<std::string>{"OnConnected"});
    const std::string line = "named through the tunnel\n";
    client->SendBuf(line.data(), static_cast<int>(line.size()));
    ASSERT_TRUE(RunUntil([&] { return received.size() >= line.size(); }, 10s));
    EXPECT_EQ(received, std::string(line.rbegin() + 1, line.rend()) + "\n");
    client->SetConnected(false);
    proxy.Join();
    ExpectNothingLeftOpen();
}

TEST_F(ProxyClientTest, AFailingProxyIsRetriedAndCountedForTheGiveUp) {
    constexpr int kAttempts = 3;
    // Serves one connection per attempt; with fewer, a later attempt would find nobody to answer
    // it.
    PeerThread proxy(
        [](UniqueFd& connection) {
            AnswerGreeting(connection);
            // The rest of an IPv4 request: four address bytes and two for the port.
            ReceiveUpTo(connection.Get(), 6, 1s);
            // Reply code 5 is SOCKS5's "connection refused", which the client reports as 10061.
            SendAll(connection.Get(), std::string("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10), 5s);
            ReceiveUpTo(connection.Get(), 1, 5s);
        },
        kAttempts);
    Through(ptSocks5, proxy.Port());
    client->SetAutoReconnectInterval(50);
    client->SetMaxReconnectAttempts(kAttempts);
    ConnectTo(4242);
    // ConnectTo has returned after the first failure; the remaining attempts run here.
    ASSERT_TRUE(RunUntil([&] { return Has("OnReconnectGiveUp"); }, 15s)) << ::testing::PrintToString(events);
    const auto count = [&](const std::string& prefix) {
        return std::count_if(events.begin(), events.end(),
                             [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
    };
    EXPECT_EQ(count("OnProxyError("), kAttempts);
    EXPECT_EQ(count("OnError(10061)"), kAttempts);
    // The first attempt is no reconnect, so three attempts announce two.
    EXPECT_EQ(count("OnReconnecting"), kAttempts - 1);
    EXPECT_FALSE(Has("OnConnected"));
    EXPECT_EQ(events.back(), "OnReconnectGiveUp");
    proxy.Join();
    ExpectNothingLeftOpen();
}

// Sets environment variables for one test and restores them after it.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    // An empty optional means the variable did not exist, so it is removed and not set to an empty
    // value. Each name is saved once, so the order of restoring does not matter.
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    // Only the first call for a name records the old value. all_proxy is set several times in one
    // test, and a later call would otherwise save the test's own value as the original. An empty
    // `value` removes the variable.
    void Set(const std::string& name, const std::optional<std::string>& value) {
        if (std::none_of(saved_.begin(), saved_.end(), [&](const auto& entry) { return entry.first == name; })) {
            const char* old = std::getenv(name.c_str());
            // Copied into a string because the pointer from getenv may not survive the setenv that
            // follows.
            saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        }
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ProxyClientTest, TheEnvironmentChoosesTheProxyAtEachAttempt) {
    if (!ProxyServerAvailable(ProxyServer::Microsocks)) {
        GTEST_SKIP() << "microsocks is not installed (apt-get install microsocks)";
    }
    // Two connections reach the echo: the first attempt through the proxy and the one that
    // no_proxy sends directly. The wrong password and the unusable proxy stop the other two before
    // it.
    PeerThread echo(Echo, 2);
    ProxyProcess proxy(ProxyServer::Microsocks, "", "kestrune", "s3cret", {});
    // Counted before any attempt: the peer's thread closes each connection
    // only once it has seen the client's close.
    const std::size_t before = OpenDescriptorCount();
    const std::string at = "@127.0.0.1:" + std::to_string(proxy.Port());
    ScopedEnvironment environment;
    // Removes what the machine may have set under the other spellings, which could otherwise
    // decide the choice in place of all_proxy.
    for (const char* name : {"ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        environment.Set(name, std::nullopt);
    }
    client->SetProxyType(ptNone);
    client->SetProxyFromEnvironment(true);
    const std::string line = "chosen by the environment\n";

    environment.Set("all_proxy", "socks5h://kestrune:s3cret" + at);
    ConnectTo(echo.Port());
    ASSERT_EQ(events, std::vector<std::string>{"OnConnected"});
    client->SendBuf(line.data(), static_cast<int>(line.size()));
    ASSERT_TRUE(RunUntil([&] { return received.size() >= line.size(); }, 10s));
    EXPECT_EQ(received, line);
    client->SetConnected(false);

    // Read again at the next attempt: the proxy is the environment's.
    environment.Set("all_proxy", "socks5://kestrune:wrong" + at);
    ConnectTo(echo.Port());
    ExpectFailedAttempt("password was refused", WSAEACCES);

    // no_proxy sends the host past the proxy, which would refuse it.
    environment.Set("no_proxy", "localhost,127.0.0.0/8");
    ConnectTo(echo.Port());
    ASSERT_EQ(events, std::vector<std::string>{"OnConnected"});
    client->SetConnected(false);
    environment.Set("no_proxy", std::nullopt);

    // A proxy that cannot be used fails the attempt instead of being gone around.
    environment.Set("all_proxy", "https://proxy.example.test:443");
    ConnectTo(echo.Port());
    ExpectFailedAttempt("https", WSAEINVAL);
    // Returns once both connections have been served and closed, so the peer's ends are gone
    // before the final count.
    echo.Join();
    EXPECT_EQ(OpenDescriptorCount(), before) << "a descriptor was left open";
}

}  // namespace
}  // namespace kestrune::testing
