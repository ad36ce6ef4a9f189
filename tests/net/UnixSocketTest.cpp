// SPDX-License-Identifier: MIT
// The client over Unix domain sockets (afUnix): Redis on its socket, restarted
// under a client with AutoReconnect; a listener of the test's own in the
// abstract namespace; the paths that cannot be reached; and failover from a
// path where nothing listens to one where something does.

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/kestrune-tcp/ChildProcess.h"
#include "tests/net/EndpointClientFixture.h"

namespace kestrune::testing {
namespace {

constexpr const char* kRedis = "/usr/bin/redis-server";

class UnixSocket : public EndpointClientTest {
protected:
    UnixSocket() {
        char pattern[] = "/tmp/kestrune-unix-XXXXXX";
        folder = ::mkdtemp(pattern);
        socketPath = folder + "/redis.sock";
        client->SetAddressFamily(afUnix);
    }
    ~UnixSocket() override {
        redis.reset();
        ::unlink(socketPath.c_str());
        ::rmdir(folder.c_str());
    }

    // Redis on socketPath alone (no TCP port, nothing saved); returns once it
    // accepts there.
    void StartRedis() {
        redis = std::make_unique<ChildProcess>(
            kRedis, std::vector<std::string>{"--port", "0", "--unixsocket", socketPath, "--save", "", "--appendonly",
                                             "no", "--daemonize", "no", "--dir", folder, "--loglevel", "warning"});
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
        while (!Accepts()) {
            ASSERT_LT(Clock::now(), deadline) << "redis-server did not listen on " << socketPath;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    bool Accepts() const {
        const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
        return ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }

    void ExpectPong() {
        received.clear();
        Send("PING\r\n");
        ASSERT_TRUE(RunUntil([&] { return received == "+PONG\r\n"; })) << received;
    }

    std::string folder;
    std::string socketPath;
    std::unique_ptr<ChildProcess> redis;
};

TEST_F(UnixSocket, RedisAnswersOnItsSocketAndTheClientReconnectsAfterARestart) {
    if (::access(kRedis, X_OK) != 0) {
        GTEST_SKIP() << "redis-server is not installed";
    }
    StartRedis();
    client->SetHost(socketPath);
    client->SetAutoReconnect(true);
    client->SetAutoReconnectInterval(50);
    client->SetConnected(true);
    ASSERT_TRUE(WaitFor("OnConnected"));
    EXPECT_EQ(client->CurrentHost(), socketPath);
    ExpectPong();

    redis.reset();  // killed (SIGKILL) and reaped
    ASSERT_TRUE(WaitFor("OnConnectionLost"));
    // The dead server's socket file stays behind: attempts are refused until
    // the new one replaces it.
    ASSERT_TRUE(WaitFor("OnError(10061)"));
    seen.clear();
    StartRedis();
    ASSERT_TRUE(WaitFor("OnConnected"));
    ExpectPong();
    client->SetConnected(false);
}

TEST_F(UnixSocket, AnAbstractNameCarriesBytesBothWaysWithTcpOptionsSet) {
    const std::string name = "@kestrune-test-" + std::to_string(::getpid());
    UnixListener listener(name);
    client->SetHost(name);
    // Options of TCP have no meaning here and are skipped, not failed.
    client->SetKeepAliveTime(5);
    client->SetUserTimeout(1000);
    std::vector<std::string> trace;
    client->OnTrace = [&](TObject*, const std::string& line) {
        trace.push_back(line);
    };
    client->SetConnected(true);
    ASSERT_TRUE(WaitFor("OnConnected"));
    const UniqueFd peer = listener.Accept();
    ASSERT_TRUE(peer.Valid());
    // The trace names the socket as the user gave it.
    EXPECT_EQ(trace, std::vector<std::string>{"connected to " + name});
    client->OnTrace.Clear();

    Send("ping");
    char buffer[8] = {};
    ASSERT_EQ(::recv(peer.Get(), buffer, sizeof buffer, 0), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    ASSERT_EQ(::send(peer.Get(), "pong", 4, MSG_NOSIGNAL), 4);
    ASSERT_TRUE(RunUntil([&] { return received == "pong"; })) << received;
    client->SetConnected(false);
    EXPECT_EQ(::recv(peer.Get(), buffer, sizeof buffer, 0), 0) << "the peer sees the end of the stream";
}

TEST_F(UnixSocket, PathsThatCannotBeReachedFailTheAttempt) {
    struct Row {
        std::string host;
        int code;
    };
    const Row rows[] = {
        {folder + "/nothing-here", 10061},
        {"/" + std::string(107, 'x'), 10063},  // with its NUL one byte more than sun_path holds
        {"@" + std::string(108, 'x'), 10063},
        {"", 10039},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.host);
        seen.clear();
        client->SetHost(row.host);
        client->SetConnected(true);
        ASSERT_TRUE(RunUntil([&] { return !seen.empty(); }));
        EXPECT_EQ(seen.front().event, "OnError(" + std::to_string(row.code) + ")");
        client->SetConnected(true);
        client->SetConnected(false);
    }
}

TEST_F(UnixSocket, FailsOverFromAPathWithoutAListenerToAnAbstractName) {
    const std::string name = "@kestrune-failover-" + std::to_string(::getpid());
    UnixListener listener(name);
    const std::string missing = folder + "/gone.sock";
    client->SetHost(missing);
    client->SetFailoverHosts(name);
    client->SetConnected(true);
    ASSERT_TRUE(WaitFor("OnConnected"));
    EXPECT_EQ(Events(), (std::vector<std::string>{"OnError(10061) " + missing, "OnReconnecting(1,0) " + name,
                                                  "OnConnected " + name}));
    client->SetConnected(false);
}

}  // namespace
}  // namespace kestrune::testing
