// SPDX-License-Identifier: MIT
// The console client as a user runs it: the real program against a server
// on 127.0.0.1 that the test starts.

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <regex>

#include <gtest/gtest.h>

#include "tests/kestrune-tcp/AbruptTlsServer.h"
#include "tests/kestrune-tcp/ChildProcess.h"
#include "tests/kestrune-tcp/TlsServer.h"
#include "tests/kestrune-tcp/Traffic.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/PeerIo.h"

namespace kestrune::testing {
namespace {

// Starts the built client as a child process and judges it from outside: by its exit status, its
// standard output and its error output, often line by line. In most tests a listener or TLS server
// comes first, then the child, then a Traffic that owns the pumping between the child's pipes and
// the accepted peer. ServeUntil moves the bytes until a condition holds, so conditions are written
// over what Traffic has gathered so far. Final comparisons follow a fixed order: end the
// connection or signal the child, WaitForExit, then CollectChildOutput for what is still in the
// pipes. Cases that need no live peer use RunToEnd instead.
const std::string Program = KESTRUNE_TCP_PATH;

// The error line of a failure, as nc words it: the program's name, the host,
// the port and the reason.
std::string ErrorLine(const std::string& what) {
    // No newline is added: callers that compare with the split ErrorLines() pass the bare text,
    // callers that compare the raw error output put "\n" into the argument. The prefix has no
    // character that is special in a regular expression, so the result can also serve as a pattern
    // if the caller escapes its own part.
    return "kestrune-tcp: " + what;
}

// The -v line of an established connection.
std::string ConnectedTo(std::uint16_t port) {
    // The address is fixed, so this fits clients that were given 127.0.0.1. The Unix socket and
    // proxy tests spell out their own line, because there the path or the target's name takes its
    // place.
    return "connected to 127.0.0.1 port " + std::to_string(port);
}

// More than the loopback socket buffers and the pipes hold together, so that
// both directions fill up and must wait for the other side.
constexpr std::size_t BlockSize = 8 * 1024 * 1024;

// The generator's sequence is laid down by the C++ standard, so a seed gives the same bytes on
// every run and a failure can be repeated. Each byte keeps the low 8 bits of one 32-bit number.
// Callers use different seeds for different streams, so that mixed-up directions cannot compare
// equal.
std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(generator());
    }
    return bytes;
}

// Looks at the tail of the error output and ignores what came earlier, which suits tests where the
// number of retries before it is not fixed. It is also true when an older line happens to match,
// so a wait for a repeated line needs a further condition.
bool EndsWithLines(const Traffic& traffic, const std::vector<std::string>& expected) {
    const auto lines = traffic.ErrorLines();
    // The size check must come first: with fewer lines than expected, the subtraction would point
    // before the first line. With lines a, b, c and two expected, the comparison starts at index 1
    // and covers b and c.
    return lines.size() >= expected.size() &&
           std::equal(expected.begin(), expected.end(), lines.end() - static_cast<std::ptrdiff_t>(expected.size()));
}

// False for an empty status, which means no exit was seen in time, and for a child killed by a
// signal. A status of 0 after SIGTERM or SIGINT therefore proves that the client caught the signal
// and ended by itself.
bool ExitedWith(const std::optional<int>& status, int code) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

// The tests share no objects through this fixture, just the signal setting, which holds for the
// whole test process. A derived fixture with a SetUpTestSuite of its own hides this one and has to
// call it.
class TcpClientTest : public ::testing::Test {
protected:
    // A server that went away must show up as an error, not end the test.
    static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }
};

// One connection goes through three stages: bulk data both ways at once, data from the peer after
// the input has ended, and a close by the peer. The later checks rely on the earlier output,
// because childOutput keeps growing over the whole test.
TEST_F(TcpClientTest, CarriesBytesBothWaysAndReportsTheConnection) {
    LoopbackListener listener;
    ChildProcess client(Program, {"-v", "127.0.0.1", std::to_string(listener.Port())});
    Traffic traffic(client);
    traffic.SetPeer(listener.Accept(10s));
    const std::string connected = ConnectedTo(listener.Port());
    ASSERT_TRUE(traffic.ServeUntil([&] { return EndsWithLines(traffic, {connected}); })) << traffic.childErrors;

    const std::string upstream = RandomBytes(BlockSize, 1);
    const std::string downstream = RandomBytes(BlockSize, 2);
    traffic.childInput += upstream;
    // Takes effect once the 8 MiB are written, so the client meets the end of its input while the
    // other direction may still be busy.
    traffic.closeInputWhenDone = true;
    traffic.peerSends += downstream;
    // Both sizes are compared with >= rather than ==, so surplus bytes end the wait and then fail
    // the comparison below, instead of running into the timeout. Neither side may be served alone:
    // with both directions full, each waits for the other to be drained.
    ASSERT_TRUE(traffic.ServeUntil(
        [&] { return traffic.peerReceived.size() >= BlockSize && traffic.childOutput.size() >= BlockSize; }, 60s))
        << "server got " << traffic.peerReceived.size() << ", client wrote " << traffic.childOutput.size();
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of random bytes on a
    // failure.
    EXPECT_TRUE(traffic.peerReceived == upstream);
    EXPECT_TRUE(traffic.childOutput == downstream);

    // The end of the input leaves the connection open.
    traffic.peerSends += "still there\n";
    ASSERT_TRUE(traffic.ServeUntil([&] { return traffic.childOutput.ends_with("still there\n"); }));
    EXPECT_FALSE(traffic.peerSawEnd);

    // A close by the peer ends the client, once it has written all that came.
    traffic.peerSends += "last words\n";
    // The queue must be fully handed to the socket before the close, or the last words might never
    // leave the test. They need not have reached the client's output yet, which is what the check
    // after the exit is about.
    ASSERT_TRUE(traffic.ServeUntil([&] { return traffic.peerSends.Done(); }));
    traffic.ClosePeer();
    EXPECT_TRUE(ExitedWith(client.WaitForExit(10s), 0));
    // The child has exited, but its last output can still sit in the pipes. Comparing before this
    // call could miss the final lines.
    traffic.CollectChildOutput();
    EXPECT_TRUE(traffic.childOutput.ends_with("still there\nlast words\n"));
    // Compares the complete list, so an extra line anywhere in the run fails the test as well as a
    // missing one.
    EXPECT_EQ(traffic.ErrorLines(), (std::vector<std::string>{connected, "disconnected", "connection lost"}));
}

// The same exchange is ended in two ways. An orderly close counts as a normal end with status 0, a
// reset as an error with status 1 and one line.
TEST_F(TcpClientTest, EndsWhenTheEstablishedConnectionIsLostWithoutAutoReconnect) {
    // Without -v only errors are reported: a close by the peer is not one.
    struct Case {
        bool reset;
        int exitCode;
        std::string errors;  // a pattern
    };
    // The port is matched as [0-9]+ because each round gets a listener of its own, whose port is
    // not known when the table is built.
    for (const Case& test : {Case{false, 0, ""}, Case{true, 1,
                                                      ErrorLine("connection to 127\\.0\\.0\\.1 port [0-9]+ \\(tcp\\): "
                                                                "Connection reset by peer\n")}}) {
        SCOPED_TRACE(test.reset ? "reset" : "close");
        LoopbackListener listener;
        ChildProcess client(Program, {"127.0.0.1", std::to_string(listener.Port())});
        Traffic traffic(client);
        traffic.SetPeer(listener.Accept(10s));
        traffic.childInput += "hello\n";
        // Waiting for the line shows that the connection works before it is ended, so what follows
        // is a lost connection and not a failed attempt.
        ASSERT_TRUE(traffic.ServeUntil([&] { return traffic.peerReceived == "hello\n"; }));
        test.reset ? traffic.ResetPeer() : traffic.ClosePeer();
        EXPECT_TRUE(ExitedWith(client.WaitForExit(10s), test.exitCode));
        traffic.CollectChildOutput();
        // regex_match has to cover the whole text, so one more line of errors than the pattern
        // allows fails the test.
        EXPECT_TRUE(std::regex_match(traffic.childErrors, std::regex(test.errors))) << traffic.childErrors;
    }
}

TEST_F(TcpClientTest, StatisticsEndTheErrorOutputWithTheClientsCounts) {
    LoopbackListener listener;
    ChildProcess client(Program, {"--statistics", "127.0.0.1", std::to_string(listener.Port())});
    Traffic traffic(client);
    traffic.SetPeer(listener.Accept(10s));
    traffic.childInput += "hello\n";
    traffic.peerSends += "world!\n";
    ASSERT_TRUE(traffic.ServeUntil([&] { return traffic.peerReceived == "hello\n" && traffic.peerSends.Done(); }));
    // The client must have written the answer before the peer closes, so that the counts compared
    // below are complete.
    ASSERT_TRUE(traffic.ServeUntil([&] { return traffic.childOutput == "world!\n"; }));
    traffic.ClosePeer();
    EXPECT_TRUE(ExitedWith(client.WaitForExit(10s), 0));
    traffic.CollectChildOutput();
    // "hello\n" is 6 bytes and "world!\n" is 7. The different lengths make swapped counters
    // visible. The single connection counts as lost because the peer closed it.
    EXPECT_EQ(traffic.childErrors, "sent 6 bytes, received 7 bytes, 1 attempt (0 failed), 1 connection (1 lost)\n");
}

TEST_F(TcpClientTest, InputWaitsForTheConnectionAndFailedAttemptsAreRetried) {
    // Nothing listens on this port yet, so the first attempts are refused. The listener further
    // down takes the same number, which lets a later retry succeed.
    const std::uint16_t port = UnusedLoopbackPort();
    ChildProcess client(Program, {"--retry", "-v", "--interval", "50", "127.0.0.1", std::to_string(port)});
    Traffic traffic(client);
    traffic.childInput += "typed before the connection\n";
    // A refused attempt disconnects nothing: the error and the retry it leads to.
    ASSERT_TRUE(traffic.ServeUntil([&] { return traffic.ErrorLines().size() >= 2; })) << traffic.childErrors;
    const auto lines = traffic.ErrorLines();
    EXPECT_EQ(lines[0],
              ErrorLine("connect to 127.0.0.1 port " + std::to_string(port) + " (tcp) failed: Connection refused"));
    // The interval is given in milliseconds and reported in seconds: 50 becomes 0.05.
    EXPECT_EQ(lines[1], "retrying in 0.05 s");

    // From here on an attempt can succeed. The client may have been refused any number of times by
    // then, which is why the later checks look at the end of the error output.
    LoopbackListener listener(port);
    traffic.SetPeer(listener.Accept(10s));
    const std::string connected = ConnectedTo(port);
    // Equality, not a search, shows that the early input arrives once and whole, although several
    // attempts failed while it was waiting. The "connected" line travels through a different pipe
    // and may come later, so both are waited for.
    ASSERT_TRUE(traffic.ServeUntil([&] {
        return traffic.peerReceived == "typed before the connection\n" && EndsWithLines(traffic, {connected});
    })) << traffic.peerReceived
        << traffic.childErrors;

    client.Signal(SIGINT);
    EXPECT_TRUE(ExitedWith(client.WaitForExit(10s), 0));
    traffic.CollectChildOutput();
    // The client is gone, but its end of the connection still has to be read from the socket
    // before peerSawEnd is set.
    EXPECT_TRUE(traffic.ServeUntil([&] { return traffic.peerSawEnd; }));
    EXPECT_TRUE(EndsWithLines(traffic, {connected, "disconnected"})) << traffic.childErrors;
}

TEST_F(TcpClientTest, GivingUpNamesTheLastFailureAfterEveryRetryIsReported) {
    {
        SCOPED_TRACE("refused");
        const std::string port = std::to_string(UnusedLoopbackPort());
        const std::string refused =
            ErrorLine("connect to 127.0.0.1 port " + port + " (tcp) failed: Connection refused\n");
        // Three attempts leave two pauses between them: refused, retry, refused, retry, refused,
        // and then the giving-up line instead of a third retry.
        const Completed run =
            RunToEnd(Program, {"-v", "--retry", "--interval", "50", "--max-attempts", "3", "127.0.0.1", port}, 10s);
        EXPECT_TRUE(ExitedWith(run.status, 1)) << run.status;
        EXPECT_EQ(run.errors, refused + "retrying in 0.05 s\n" + refused + "retrying in 0.05 s\n" + refused +
                                  ErrorLine("giving up on 127.0.0.1 port " + port + ": Connection refused\n"));
    }
    {
        // While a reconnect delay is set, connections that the server closes
        // at once count as failures; no error came with them.
        SCOPED_TRACE("closed at once");
        LoopbackListener listener;
        const std::string port = std::to_string(listener.Port());
        ChildProcess client(
            Program, {"-v", "--auto-reconnect", "--reconnect-delay", "50", "--max-attempts", "2", "127.0.0.1", port});
        Traffic traffic(client);
        for (int connection = 0; connection < 2; ++connection) {
            // The accepted socket is a temporary that is gone at the end of this statement, which
            // closes the connection at once. Both connections are made by the client, the second
            // after its reconnect delay.
            ASSERT_TRUE(listener.Accept(10s).Valid()) << connection;
        }
        EXPECT_TRUE(ExitedWith(client.WaitForExit(10s), 1));
        traffic.CollectChildOutput();
        const std::string connected = ConnectedTo(listener.Port());
        // Two attempts allow one retry, so "retrying" appears once. The last line names the close
        // by the peer as the reason, as there is no system error to quote.
        EXPECT_EQ(traffic.ErrorLines(),
                  (std::vector<std::string>{
                      connected, "disconnected", "connection lost", "retrying in 0.05 s", connected, "disconnected",
                      "connection lost",
                      ErrorLine("giving up on 127.0.0.1 port " + port + ": connection closed by the peer")}));
    }
}

// With -vv the trace line for a step stands before the event line for the same step. The whole
// error output is compared, so the interleaving of the two kinds is fixed here.
TEST_F(TcpClientTest, DashVTwiceAddsTheClientsTraceBetweenTheEventLines) {
    const std::string port = std::to_string(UnusedLoopbackPort());
    const std::string refused = ErrorLine("connect to 127.0.0.1 port " + port + " (tcp) failed: Connection refused\n");
    const std::string attempt =
        "trace: attempt to 127.0.0.1 port " + port + "\ntrace: attempt failed: 10061 Connection refused\n";
    const Completed run =
        RunToEnd(Program, {"-vv", "--retry", "--interval", "50", "--max-attempts", "2", "127.0.0.1", port}, 10s);
    EXPECT_TRUE(ExitedWith(run.status, 1)) << run.status;
    // The retry is numbered by the attempt it leads to: the first attempt fails, then comes "retry
    // 2". The same pause is shown as 50 ms in the trace and as 0.05 s in the event line. After the
    // second failure the limit of 2 is reached and no retry follows.
    EXPECT_EQ(run.errors, attempt + refused + "trace: retry 2 in 50 ms: after a failed attempt\nretrying in 0.05 s\n" +
                              attempt + refused + "trace: gave up after 2 failed attempts in a row\n" +
                              ErrorLine("giving up on 127.0.0.1 port " + port + ": Connection refused\n"));
}

TEST_F(TcpClientTest, AutoReconnectOpensANewConnectionThatCarriesLaterInput) {
    LoopbackListener listener;
    ChildProcess client(Program, {"-v", "--auto-reconnect", "127.0.0.1", std::to_string(listener.Port())});
    Traffic traffic(client);
    traffic.SetPeer(listener.Accept(10s));
    const std::string connected = ConnectedTo(listener.Port());
    ASSERT_TRUE(traffic.ServeUntil([&] { return EndsWithLines(traffic, {connected}); })) << traffic.childErrors;

    traffic.ResetPeer();
    traffic.SetPeer(listener.Accept(10s));
    // The first "connected" line alone would satisfy EndsWithLines straight away. Asking for more
    // than one line makes the wait last until the second connection is reported.
    ASSERT_TRUE(traffic.ServeUntil([&] {
        return EndsWithLines(traffic, {connected}) && traffic.ErrorLines().size() > 1;
    })) << traffic.childErrors;
    // A reset adds the error line after "disconnected" and "connection lost". No reconnect delay
    // was given, so the client says "retrying now" instead of naming a pause.
    EXPECT_EQ(traffic.ErrorLines(), (std::vector<std::string>{
                                        connected,
                                        "disconnected",
                                        "connection lost",
                                        ErrorLine("connection to 127.0.0.1 port " + std::to_string(listener.Port()) +
                                                  " (tcp): Connection reset by peer"),
                                        "retrying now",
                                        connected,
                                    }));

    // No input was given on the first connection, so this exact match shows that the new
    // connection carries the line and nothing else.
    traffic.childInput += "after the reconnection\n";
    ASSERT_TRUE(traffic.ServeUntil([&] { return traffic.peerReceived == "after the reconnection\n"; }));
    client.Signal(SIGTERM);
    EXPECT_TRUE(ExitedWith(client.WaitForExit(10s), 0));
}

// Both ways out are blocked here: the output pipe is full and the peer cannot send more. The
// client must still react to the signal, which it could not do if it were stuck in a write.
TEST_F(TcpClientTest, ASignalEndsItWhileNobodyReadsItsOutputAndThePeerIsHeldBack) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        LoopbackListener listener;
        ChildProcess client(Program, {"127.0.0.1", std::to_string(listener.Port())});
        Traffic traffic(client);
        // Must be set before any pumping, or Traffic would drain the pipe and the client would
        // never be held back.
        traffic.readChildOutput = false;
        traffic.SetPeer(listener.Accept(10s));
        // Far more than the client and the buffers between can be expected to hold, so that a
        // stall before the end of the queue shows that the client stopped reading.
        traffic.peerSends += std::string(64 * 1024 * 1024, 'x');

        // Pump until the peer has made no progress for a while: what it got
        // rid of by then is what the client and the buffers on the way hold.
        std::size_t sent = 0;
        // At most 40 rounds of 500 ms, which bounds the loop to about 20 seconds even if the peer
        // keeps making slow progress.
        for (int round = 0; round < 40 && !traffic.peerSends.Done(); ++round) {
            // The condition is never true, so each call pumps for the full 500 ms. Its result says
            // nothing and is dropped.
            traffic.ServeUntil([] { return false; }, 500ms);
            if (traffic.peerSends.written == sent) {
                break;
            }
            sent = traffic.peerSends.written;
        }
        // A client that queued without a limit would take all 64 MiB. Stopping below 24 MiB shows
        // that it leaves the rest with the peer while its output is stuck.
        EXPECT_LT(traffic.peerSends.written, 24u * 1024 * 1024);

        client.Signal(signal);
        EXPECT_TRUE(ExitedWith(client.WaitForExit(5s), 0));
    }
}

TEST_F(TcpClientTest, AClosedStandardOutputEndsItWithOneLine) {
    int ends[2];
    // Close-on-exec keeps the child from inheriting the reading end. With a reader left in the
    // child itself, its writes would not fail.
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    UniqueFd reader(ends[0]);
    UniqueFd writer(ends[1]);
    LoopbackListener listener;
    ChildProcess client(Program, {"127.0.0.1", std::to_string(listener.Port())}, -1, writer.Get());
    // The child has its own copy of the writing end by now, so the test can drop both of its
    // descriptors. With the last reader gone, a write to the pipe fails with EPIPE.
    writer.Reset();
    reader.Reset();  // nobody reads what arrives
    Traffic traffic(client);
    traffic.SetPeer(listener.Accept(10s));
    // The output is written from a thread of its own: the failure of one
    // write shows at the next, so the peer goes on sending.
    std::optional<int> status;
    // The queue counts as done while it is empty, so the first pass already adds a line and later
    // passes add one when the previous has been sent. WaitForExit(0ms) just looks, so the pumping
    // goes on until the client has noticed the broken pipe.
    ASSERT_TRUE(traffic.ServeUntil([&] {
        if (traffic.peerSends.Done()) {
            traffic.peerSends += "for nobody\n";
        }
        status = client.WaitForExit(0ms);
        return status.has_value();
    })) << traffic.childErrors;
    EXPECT_TRUE(ExitedWith(status, 1));
    traffic.CollectChildOutput();
    // Repeated failing writes must still lead to a single line, so the whole error output is
    // compared.
    EXPECT_EQ(traffic.childErrors, ErrorLine("standard output: Broken pipe\n"));
}

TEST_F(TcpClientTest, SendsAWholeFileGivenAsInput) {
    // A regular file cannot be polled: the client reads it as fast as the
    // connection takes it, pausing while its own queue is full.
    const std::string content = RandomBytes(3 * 1024 * 1024 + 17, 3);
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), file), content.size());
    // The child reads the descriptor, not this FILE, so bytes still in the stdio buffer would be
    // missing for it.
    std::fflush(file);
    // The child's descriptor shares its file offset with this one. Without going back to the start
    // the client would find the end of the file at once.
    std::rewind(file);

    LoopbackListener listener;
    ChildProcess client(Program, {"127.0.0.1", std::to_string(listener.Port())}, fileno(file));
    // The temporary file is removed when it is closed here, but the child's open descriptor keeps
    // the contents readable for it.
    std::fclose(file);
    Traffic traffic(client);
    traffic.SetPeer(listener.Accept(10s));
    ASSERT_TRUE(traffic.ServeUntil([&] { return traffic.peerReceived.size() >= content.size(); }, 60s))
        << traffic.peerReceived.size();
    EXPECT_TRUE(traffic.peerReceived == content);
    // The end of the file leaves the connection open, as no -N or -q was given, so the client has
    // to be told to stop.
    client.Signal(SIGTERM);
    EXPECT_TRUE(ExitedWith(client.WaitForExit(10s), 0));
}

TEST_F(TcpClientTest, AFailedConnectionExitsAtOnceWithOneLineSayingWhy) {
    const std::string port = std::to_string(UnusedLoopbackPort());
    struct Case {
        std::string host;
        std::string line;  // a pattern
    };
    for (const Case& test : {
             Case{"127.0.0.1",
                  ErrorLine("connect to 127\\.0\\.0\\.1 port " + port + " \\(tcp\\) failed: Connection refused")},
             // The resolver's own words, whatever this machine's resolver says.
             Case{"no-such-host.invalid",
                  ErrorLine("getaddrinfo for host \"no-such-host\\.invalid\" port " + port + ": .+")},
         }) {
        SCOPED_TRACE(test.host);
        const auto started = std::chrono::steady_clock::now();
        const Completed run = RunToEnd(Program, {test.host, port}, 10s);
        EXPECT_TRUE(ExitedWith(run.status, 1)) << run.status;
        // Well below the 10 s that RunToEnd allows, so a client that kept trying would be noticed
        // even if it gave up in the end.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        // The dot in these patterns does not match a newline, so the open-ended ".+" for the
        // resolver's words cannot hide a second error line.
        EXPECT_TRUE(std::regex_match(run.errors, std::regex(test.line + "\n"))) << run.errors;
    }
}

TEST_F(TcpClientTest, DashUReachesAUnixSocketAndDashSAndDashPChooseTheSource) {
    // The process id keeps test runs that go on at the same time from using each other's socket.
    const std::string path = ::testing::TempDir() + "kestrune-tcp-" + std::to_string(::getpid()) + ".sock";
    const UniqueFd unixListener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, so that at least one zero byte of the cleared address remains after the path
    // as its terminator.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.data(), path.size());
    ::unlink(path.c_str());
    ASSERT_EQ(::bind(unixListener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(unixListener.Get(), 1), 0);
    {
        ChildProcess client(Program, {"-v", "-N", "-U", path});
        Traffic traffic(client);
        // accept4 would block without a limit if the client never connected. Polling first turns
        // that into a failure after 10 seconds.
        pollfd waiting{unixListener.Get(), POLLIN, 0};
        ASSERT_EQ(::poll(&waiting, 1, 10000), 1);
        traffic.SetPeer(UniqueFd(::accept4(unixListener.Get(), nullptr, nullptr, SOCK_CLOEXEC)));
        traffic.childInput += "PING\r\n";
        traffic.closeInputWhenDone = true;
        traffic.peerSends += "+PONG\r\n";
        // With -N the end of the input reaches the peer as the end of the stream, while the other
        // direction stays open and can still carry the answer.
        ASSERT_TRUE(traffic.ServeUntil([&] { return traffic.peerSawEnd && traffic.peerSends.Done(); }))
            << traffic.childErrors;
        EXPECT_EQ(traffic.peerReceived, "PING\r\n");
        traffic.ClosePeer();
        EXPECT_TRUE(ExitedWith(client.WaitForExit(10s), 0));
        traffic.CollectChildOutput();
        EXPECT_EQ(traffic.childOutput, "+PONG\r\n");
        EXPECT_EQ(traffic.ErrorLines().front(), "connected to " + path);
    }
    ::unlink(path.c_str());
    const Completed refused = RunToEnd(Program, {"-U", path}, 10s);
    EXPECT_TRUE(ExitedWith(refused.status, 1));
    EXPECT_EQ(refused.errors, ErrorLine("connect to " + path + " (unix) failed: Connection refused\n"));

    LoopbackListener listener;
    const std::uint16_t source = UnusedLoopbackPort();
    ChildProcess client(
        Program, {"-s", "127.0.0.2", "-p", std::to_string(source), "127.0.0.1", std::to_string(listener.Port())});
    const UniqueFd peer = listener.Accept(10s);
    ASSERT_TRUE(peer.Valid());
    sockaddr_in from{};
    socklen_t size = sizeof from;
    // The peer's address as the server sees it is the source the client chose.
    ASSERT_EQ(::getpeername(peer.Get(), reinterpret_cast<sockaddr*>(&from), &size), 0);
    // Both sides are in network byte order and compare directly. The port below needs ntohs,
    // because it is compared with a number in host order.
    EXPECT_EQ(from.sin_addr.s_addr, ::inet_addr("127.0.0.2"));
    EXPECT_EQ(ntohs(from.sin_port), source);
    client.Signal(SIGTERM);
    EXPECT_TRUE(ExitedWith(client.WaitForExit(10s), 0));
}

TEST_F(TcpClientTest, GoesThroughASocks5ProxyWithThePasswordFromTheEnvironment) {
    LoopbackListener proxy;
    ::setenv("KESTRUNE_PROXY_PASSWORD", "s3cret", 1);
    // The child took its copy of the environment when it started, so the variable can be removed
    // again straight after and does not leak into later tests.
    ChildProcess client(
        Program, {"-v", "-x", "127.0.0.1:" + std::to_string(proxy.Port()), "-P", "alice", "target.invalid", "4242"});
    ::unsetenv("KESTRUNE_PROXY_PASSWORD");
    UniqueFd connection = proxy.Accept(10s);
    ASSERT_TRUE(connection.Valid());
    // The proxy's side, scripted: username and password chosen, then the
    // name sent for the proxy to resolve.
    EXPECT_NE(ReceiveUpTo(connection.Get(), 2, 5s).find('\x05'), std::string::npos);
    // How many methods the client offers is not fixed here, so this takes up to 8 more bytes and
    // stops after 200 ms. They have to be out of the way before the password message is compared
    // byte for byte.
    ReceiveUpTo(connection.Get(), 8, 200ms);  // the offered methods
    SendAll(connection.Get(), std::string("\x05\x02", 2), 5s);
    // The message is version 1, then each text with its length before it: 1 + 1 + 5 + 1 + 6 = 14
    // bytes. The literal is split because the "a" of "alice" is a hex digit and would become part
    // of the \x05 escape.
    EXPECT_EQ(ReceiveUpTo(connection.Get(), 14, 5s), std::string("\x01\x05"
                                                                 "alice"
                                                                 "\x06"
                                                                 "s3cret"));
    SendAll(connection.Get(), std::string("\x01\x00", 2), 5s);
    // A connect request with the target as a name: 4 bytes of header, the length 0x0e = 14, the 14
    // characters and the port, 21 bytes in all. The port 0x1092 is 16 * 256 + 146 = 4242. The
    // explicit length is needed because the text holds zero bytes.
    EXPECT_EQ(ReceiveUpTo(connection.Get(), 21, 5s), std::string("\x05\x01\x00\x03\x0etarget.invalid\x10\x92", 21));
    SendAll(connection.Get(), std::string("\x05\x00\x00\x01\x7f\x00\x00\x01\x10\x92", 10), 5s);

    Traffic traffic(client);
    // The socket is handed over after the proxy dialogue, so peerReceived starts empty and holds
    // just what passes through the tunnel.
    traffic.SetPeer(std::move(connection));
    ASSERT_TRUE(traffic.ServeUntil([&] { return EndsWithLines(traffic, {"connected to target.invalid port 4242"}); }))
        << traffic.childErrors;
    traffic.childInput += "through the proxy\n";
    ASSERT_TRUE(traffic.ServeUntil([&] { return traffic.peerReceived == "through the proxy\n"; }))
        << traffic.childErrors;
    client.Signal(SIGTERM);
    EXPECT_TRUE(ExitedWith(client.WaitForExit(10s), 0));
}

TEST_F(TcpClientTest, AProxysRefusalIsReportedBeforeTheErrorLine) {
    LoopbackListener proxy;
    ChildProcess client(Program, {"-x", "127.0.0.1:" + std::to_string(proxy.Port()), "-X", "connect", "h", "4242"});
    UniqueFd connection = proxy.Accept(10s);
    ASSERT_TRUE(connection.Valid());
    // The first 8 bytes are enough to tell an HTTP CONNECT from a SOCKS greeting. The rest of the
    // request is left unread.
    EXPECT_EQ(ReceiveUpTo(connection.Get(), 8, 5s), "CONNECT ");
    SendAll(connection.Get(), "HTTP/1.1 403 Forbidden\r\n\r\n", 5s);
    Traffic traffic(client);
    ASSERT_TRUE(traffic.ServeUntil([&] { return traffic.ErrorLines().size() >= 2; })) << traffic.childErrors;
    // The status line of the proxy is passed on in a line of its own, before the line about the
    // failed connection. Just the first of the two is compared.
    EXPECT_EQ(traffic.ErrorLines()[0], ErrorLine("proxy: HTTP proxy: 403 Forbidden"));
    EXPECT_TRUE(ExitedWith(client.WaitForExit(10s), 1));
}

TEST_F(TcpClientTest, TheEndOfInputEndsTheProgramWithDashNOrDashQ) {
    // -N: the peer sees the end of the stream, answers and closes, and the
    // client exits 0 once it has written the answer. -q 0: the client quits
    // once its input is sent, while the peer stays.
    for (const bool shutdown : {true, false}) {
        SCOPED_TRACE(shutdown ? "-N" : "-q 0");
        LoopbackListener listener;
        // "-q0" has the value attached to the option, so one argument is enough in either case.
        ChildProcess client(Program, {shutdown ? "-N" : "-q0", "127.0.0.1", std::to_string(listener.Port())});
        Traffic traffic(client);
        traffic.SetPeer(listener.Accept(10s));
        traffic.childInput += "PING\r\n";
        traffic.closeInputWhenDone = true;
        if (shutdown) {
            traffic.peerSends += "+PONG\r\n";
            ASSERT_TRUE(traffic.ServeUntil([&] { return traffic.peerSawEnd && traffic.peerSends.Done(); }))
                << traffic.peerReceived;
            traffic.ClosePeer();
        } else {
            // The peer keeps the connection open here. The exit below must therefore come from the
            // client itself, once its input has been sent.
            ASSERT_TRUE(traffic.ServeUntil([&] { return traffic.peerReceived == "PING\r\n"; }));
        }
        EXPECT_TRUE(ExitedWith(client.WaitForExit(10s), 0));
        traffic.CollectChildOutput();
        EXPECT_EQ(traffic.peerReceived, "PING\r\n");
        EXPECT_EQ(traffic.childOutput, shutdown ? "+PONG\r\n" : "");
        EXPECT_EQ(traffic.childErrors, "");
    }
}

TEST_F(TcpClientTest, DashQCountsFromTheConnectionWhenTheInputEndsBeforeIt) {
    // An input that is empty from the start must not end the retries with
    // exit status 0, as if a connection had been made.
    const std::string port = std::to_string(UnusedLoopbackPort());
    const Completed run =
        RunToEnd(Program, {"-q0", "--retry", "--interval", "50", "--max-attempts", "2", "127.0.0.1", port}, 10s);
    // Status 1 together with the giving-up line shows that the client went through its attempts,
    // although with -q0 an ended input would let it quit at once after a connection.
    EXPECT_TRUE(ExitedWith(run.status, 1)) << run.status;
    EXPECT_TRUE(run.errors.ends_with(ErrorLine("giving up on 127.0.0.1 port " + port + ": Connection refused\n")))
        << run.errors;
}

// Against `openssl s_server`, with certificates made for the test suite.
class TlsClientTest : public TcpClientTest {
protected:
    // Hides the function of the base class, so that one is called by name to keep SIGPIPE ignored.
    // The certificates are made once and shared by the tests of this suite.
    static void SetUpTestSuite() {
        TcpClientTest::SetUpTestSuite();
        certificates_ = std::make_unique<TestCertificates>();
    }
    static void TearDownTestSuite() { certificates_.reset(); }

    // Valid between SetUpTestSuite and TearDownTestSuite. Before and after that the pointer is
    // null and must not be followed.
    static const TestCertificates& Certificates() { return *certificates_; }

private:
    static inline std::unique_ptr<TestCertificates> certificates_;
};

TEST_F(TlsClientTest, CarriesPlainBytesThroughAVerifiedOrAnUncheckedServer) {
    using enum TlsServer::ClientCertificate;
    struct Case {
        std::vector<std::string> options;
        std::string host;
        TlsServer::ClientCertificate clientCertificate = NotAsked;
    };
    for (const Case& test : {
             Case{{"--tls-ca", Certificates().CaFile()}, "127.0.0.1"},  // its address in the certificate
             Case{{"--tls-ca=" + Certificates().CaFile(), "--tls-name", "localhost"}, "127.0.0.1"},
             Case{{"--tls-ca", Certificates().CaFile(), "--tls-cert", Certificates().ClientCertFile(), "--tls-key",
                   Certificates().ClientKeyFile()},
                  "127.0.0.1",
                  Required},
             // Neither the chain (no CA given: the system's store knows none of
             // the test's) nor the name is checked.
             Case{{"--tls-insecure", "--tls-name", "db.example"}, "127.0.0.1"},
         }) {
        // The first and last option together name the case in a failure message, as several cases
        // start with the same option.
        SCOPED_TRACE(test.options.front() + " " + test.options.back());
        TlsServer server(Certificates(), test.clientCertificate);
        std::vector<std::string> arguments = {"-v"};
        arguments.insert(arguments.end(), test.options.begin(), test.options.end());
        arguments.insert(arguments.end(), {test.host, std::to_string(server.Port())});
        ChildProcess client(Program, arguments);
        Traffic traffic(client);
        // The peer is the server's console here, not the TCP socket: what Traffic sees on that
        // side is the plain text after decryption, and what it sends is encrypted by the server.
        traffic.SetPeer(server.TakeConsole());

        // "connected" only once the handshake is done, with the version after it.
        traffic.childInput += "over TLS\n";
        // The line and the reports come through different channels in no fixed order, so both are
        // waited for before the error lines are compared.
        ASSERT_TRUE(traffic.ServeUntil([&] {
            return traffic.peerReceived == "over TLS\n" && traffic.ErrorLines().size() >= 2;
        })) << traffic.childErrors
            << server.Complaints();
        const std::string connected = ConnectedTo(server.Port());
        EXPECT_EQ(traffic.ErrorLines(), (std::vector<std::string>{connected, "TLS: TLSv1.3"}));
        traffic.peerSends += "and back\n";
        ASSERT_TRUE(traffic.ServeUntil([&] { return traffic.childOutput == "and back\n"; })) << traffic.childErrors;

        // The server's close_notify ends the connection in order: exit status 0.
        traffic.ClosePeer();
        EXPECT_TRUE(ExitedWith(client.WaitForExit(10s), 0)) << traffic.childErrors;
        traffic.CollectChildOutput();
        EXPECT_EQ(traffic.ErrorLines(),
                  (std::vector<std::string>{connected, "TLS: TLSv1.3", "disconnected", "connection lost"}));
    }
}

TEST_F(TlsClientTest, DashNEndsTheTlsStreamWithCloseNotifyAndTheServerClosesInOrder) {
    TlsServer server(Certificates());
    ChildProcess client(Program,
                        {"-N", "--tls-ca", Certificates().CaFile(), "127.0.0.1", std::to_string(server.Port())});
    Traffic traffic(client);
    traffic.SetPeer(server.TakeConsole());
    traffic.childInput += "PING\n";
    traffic.closeInputWhenDone = true;
    // The server reads the line, then the client's close_notify, and ends the
    // connection with its own: the client exits 0 with nothing to complain of.
    std::optional<int> status;
    // Nothing closes the peer from the test's side: the end must come from the exchange between
    // client and server. The exit is just looked at, without waiting, so that the pumping goes on
    // in between.
    ASSERT_TRUE(traffic.ServeUntil([&] {
        status = client.WaitForExit(0ms);
        return status.has_value();
    })) << traffic.childErrors
        << server.Complaints();
    EXPECT_TRUE(ExitedWith(status, 0));
    traffic.CollectChildOutput();
    EXPECT_EQ(traffic.peerReceived, "PING\n");
    EXPECT_EQ(traffic.childErrors, "");
}

TEST_F(TlsClientTest, AServersCloseWithoutCloseNotifyFailsUnlessAcceptedAfterOurs) {
    // Whatever the exit status, every byte that came before the close is
    // written out; the error lines say that more may have been cut off.
    using enum AbruptTlsServer::Close;
    struct Case {
        std::vector<std::string> options;
        AbruptTlsServer::Close close;
        bool accepted;
    };
    // The three cases separate two conditions for accepting a bare close: the option must be
    // given, and the client must have ended its own stream first.
    for (const Case& test : {
             Case{{"-N"}, AfterClientsCloseNotify, false},
             Case{{"-N", "--tls-allow-truncation"}, AfterClientsCloseNotify, true},
             // The client's stream goes on: a close now can only be a cut.
             Case{{}, AfterAnswer, false},
         }) {
        SCOPED_TRACE(test.options.empty() ? "mid-stream" : test.options.back());
        AbruptTlsServer server(Certificates(), "+PONG\r\n", test.close);
        const std::string port = std::to_string(server.Port());
        std::vector<std::string> arguments = {"-v", "--tls-ca", Certificates().CaFile()};
        arguments.insert(arguments.end(), test.options.begin(), test.options.end());
        arguments.insert(arguments.end(), {"127.0.0.1", port});
        ChildProcess client(Program, arguments);
        Traffic traffic(client);
        traffic.childInput += "PING\n";
        // With AfterAnswer the input stays open, so the client has not ended its stream and has no
        // reason of its own to stop.
        traffic.closeInputWhenDone = test.close == AfterClientsCloseNotify;
        ASSERT_TRUE(traffic.ServeUntil([&] { return traffic.childInput.Done(); }));
        // What the client writes fits in its pipes: nothing needs pumping meanwhile.
        const std::optional<int> status = client.WaitForExit(10s);
        traffic.CollectChildOutput();
        EXPECT_TRUE(ExitedWith(status, test.accepted ? 0 : 1)) << traffic.childErrors;
        EXPECT_EQ(traffic.childOutput, "+PONG\r\n");

        // The server is asked after the client has exited, to make sure that the case ran as
        // planned: the input arrived, and a close_notify was seen exactly in the cases that end
        // the input.
        const AbruptTlsServer::Outcome served = server.Finish();
        EXPECT_EQ(served.failure, "");
        EXPECT_EQ(served.received, "PING\n");
        EXPECT_EQ(served.sawCloseNotify, test.close == AfterClientsCloseNotify);

        std::vector<std::string> expected = {ConnectedTo(server.Port()), "TLS: TLSv1.3"};
        // An accepted close is still mentioned, but as a plain note without the program's name, so
        // it does not read as an error.
        if (test.accepted) {
            expected.push_back("TLS: closed without close_notify after ours, taken as the end");
        } else {
            expected.push_back(
                ErrorLine("TLS: unexpected eof while reading: the server closed the connection "
                          "without close_notify; the output is intact up to there, but may be cut "
                          "short"));
        }
        expected.insert(expected.end(), {"disconnected", "connection lost"});
        // A refused truncation is reported twice: the TLS reason first, then, after the connection
        // has ended, the general error of the connection.
        if (!test.accepted) {
            expected.push_back(
                ErrorLine("connection to 127.0.0.1 port " + port + " (tcp): Software caused connection abort"));
        }
        EXPECT_EQ(traffic.ErrorLines(), expected);
    }
}

TEST_F(TlsClientTest, AServerThatFailsTheCheckIsAFailedConnectionWithTheReason) {
    struct Case {
        std::vector<std::string> options;
        std::string reason;
    };
    // Each case breaks one check and keeps the rest intact: first a CA that did not issue the
    // server's certificate, then the right CA with a name the certificate does not carry.
    for (const Case& test : {
             Case{{"--tls-ca", Certificates().OtherCaFile()}, "unable to get local issuer certificate"},
             Case{{"--tls-ca", Certificates().CaFile(), "--tls-name", "db.example"}, "hostname mismatch"},
         }) {
        SCOPED_TRACE(test.reason);
        TlsServer server(Certificates());
        const std::string port = std::to_string(server.Port());
        std::vector<std::string> arguments = test.options;
        arguments.insert(arguments.end(), {"127.0.0.1", port});
        const Completed run = RunToEnd(Program, arguments, 10s);
        EXPECT_TRUE(ExitedWith(run.status, 1)) << run.status;
        // The line says "connect to ... failed" and not "connection to ...", because a connection
        // counts as established only after the handshake has passed the checks.
        EXPECT_EQ(run.errors, ErrorLine("TLS: " + test.reason + "\n") +
                                  ErrorLine("connect to 127.0.0.1 port " + port +
                                            " (tcp) failed: Software caused connection abort\n"));
    }
}

TEST_F(TlsClientTest, TakesAPkcs12PasswordFromTheEnvironmentAndLogsKeysToSslKeyLogFile) {
    const std::string keyLog = Certificates().Directory() + "/keys.log";
    ::setenv("KESTRUNE_TEST_PASSWORD", TestCertificates::ClientPkcs12Password, 1);
    ::setenv("SSLKEYLOGFILE", keyLog.c_str(), 1);
    // The server insists on a client certificate, so the exchange below depends on the PKCS#12
    // file having been opened with the password.
    TlsServer server(Certificates(), TlsServer::ClientCertificate::Required);
    ChildProcess client(
        Program, {"-v", "--tls-ca", Certificates().CaFile(), "--tls-cert", Certificates().ClientPkcs12File(),
                  "--tls-key-password-env", "KESTRUNE_TEST_PASSWORD", "--tls-alpn", "mqtt", "--tls-groups", "X25519",
                  "--tls-min", "1.3", "127.0.0.1", std::to_string(server.Port())});
    ::unsetenv("SSLKEYLOGFILE");
    ::unsetenv("KESTRUNE_TEST_PASSWORD");
    Traffic traffic(client);
    traffic.SetPeer(server.TakeConsole());
    traffic.childInput += "certified\n";
    // Compared as plain text on the server's side, so the whole handshake with the given ALPN,
    // group and lowest version must have worked.
    ASSERT_TRUE(traffic.ServeUntil([&] { return traffic.peerReceived == "certified\n"; }))
        << traffic.childErrors << server.Complaints();
    traffic.ClosePeer();
    EXPECT_TRUE(ExitedWith(client.WaitForExit(10s), 0)) << traffic.childErrors;
    // Read after the client has exited, so the log is complete.
    std::ifstream log(keyLog);
    int lines = 0;
    for (std::string line; std::getline(log, line); ++lines) {
        EXPECT_NE(line.find("_SECRET"), std::string::npos) << line;
    }
    // Two handshake traffic secrets, two application traffic secrets and the exporter secret: 2 +
    // 2 + 1 = 5 lines.
    EXPECT_EQ(lines, 5) << "the five secrets of a TLS 1.3 session";

    // A key that no pin names fails the connection with the reason.
    TlsServer pinned(Certificates());
    const std::string port = std::to_string(pinned.Port());
    // The right CA is given as well, so the certificate itself passes and the pin alone makes the
    // connection fail.
    const Completed run = RunToEnd(Program,
                                   {"--tls-ca", Certificates().CaFile(), "--tls-pin",
                                    "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "127.0.0.1", port},
                                   10s);
    EXPECT_TRUE(ExitedWith(run.status, 1)) << run.status;
    EXPECT_EQ(run.errors,
              ErrorLine("TLS: the server's public key matches none of the pinned keys\n") +
                  ErrorLine("connect to 127.0.0.1 port " + port + " (tcp) failed: Software caused connection abort\n"));
}

TEST_F(TcpClientTest, BadCommandLinesExitWithUsage) {
    // The ports stand just outside the valid range of 1 to 65535 or are no plain number.
    // 2147483648 is 2^31, one more than a signed 32-bit integer can hold. In the case of
    // "--interval" followed by the address, the option takes the address as its value. Others
    // leave out what an option needs, such as the proxy's port or the certificate for a key.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"127.0.0.1"},
        {"127.0.0.1", "80", "extra"},
        {"127.0.0.1", "http"},
        {"127.0.0.1", "0"},
        {"127.0.0.1", "65536"},
        {"127.0.0.1", "-1"},
        {"127.0.0.1", "80x"},
        {"--interval", "127.0.0.1", "80"},
        {"--interval", "0", "127.0.0.1", "80"},
        {"--interval", "2147483648", "127.0.0.1", "80"},
        {"--interval"},
        {"--verbose=1", "127.0.0.1", "80"},
        {"-w", "0", "127.0.0.1", "80"},
        {"-x", "127.0.0.1", "80"},
        {"--tls-key", "client.key", "127.0.0.1", "80"},
    };
    for (const auto& arguments : cases) {
        std::string shown;
        for (const auto& argument : arguments) {
            shown += " '" + argument + "'";
        }
        const Completed run = RunToEnd(Program, arguments, 10s);
        // Status 2 is kept for a command line that cannot be used, apart from the 1 of a failed
        // connection. A client that accepted one of these and tried to connect would show up here.
        EXPECT_TRUE(ExitedWith(run.status, 2)) << shown << " status " << run.status;
        EXPECT_NE(run.errors.find("Usage: "), std::string::npos) << shown << ": " << run.errors;
        EXPECT_NE(run.errors.find(" --help' for more information."), std::string::npos) << shown << ": " << run.errors;
    }
}

TEST_F(TcpClientTest, NcsOptionsForWhatItDoesNotDoAreRefusedWithTheReason) {
    // Each text starts inside the quotation marks, right after the opening one that the check
    // below adds. In "-vz" the -v is fine, so the message has to name -z alone.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"-l", "-l' is not supported: this client only connects to a server, it does not listen\n"},
        {"-vz", "-z' is not supported: this client only connects to carry data, it does not scan ports\n"},
        {"-u", "-u' is not supported: this client speaks TCP only\n"},
    };
    for (const auto& [option, reason] : cases) {
        const Completed run = RunToEnd(Program, {option, "127.0.0.1", "80"}, 10s);
        EXPECT_TRUE(ExitedWith(run.status, 2)) << option << " status " << run.status;
        // Messages about the command line start with the path the program was run as, while errors
        // of a connection start with the bare name that ErrorLine adds.
        EXPECT_TRUE(run.errors.starts_with(Program + ": option '" + reason)) << run.errors;
    }
}

TEST_F(TcpClientTest, HelpAndVersionGoToStandardOutput) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"--help", "Usage: " + Program + " [OPTION]... HOST PORT\n"},
        {"--version", "kestrune-tcp (Kestrune) 2.1.0\n"},
    };
    for (const auto& [option, firstLine] : cases) {
        ChildProcess client(Program, {option});
        Traffic traffic(client);
        // No peer is set, as the client must end without connecting. Its text waits in the pipe
        // until it is collected after the exit.
        EXPECT_TRUE(ExitedWith(client.WaitForExit(10s), 0)) << option;
        traffic.CollectChildOutput();
        // Just the start is compared, so the text after the first line can change without touching
        // this test.
        EXPECT_TRUE(traffic.childOutput.starts_with(firstLine)) << traffic.childOutput;
        EXPECT_EQ(traffic.childErrors, "");
    }
}

}  // namespace
}  // namespace kestrune::testing
