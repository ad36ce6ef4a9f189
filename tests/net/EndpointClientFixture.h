// SPDX-License-Identifier: MIT
#pragma once
// A client on real sockets whose events are recorded with the endpoint that
// CurrentHost() names at each, and the test's own listeners: a Unix domain
// one (a path, or a name in the abstract namespace), and one on 127.0.0.1
// whose full accept queue drops new connections.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <kestrune/messages/WinUser.h>
#include <kestrune/net/NetworkTCP.h>
#include "platform/messages/UniqueFd.h"
#include "platform/winsock/PosixNetwork.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/OpenDescriptors.h"

namespace kestrune::testing {

using Clock = std::chrono::steady_clock;

inline long MsBetween(Clock::time_point from, Clock::time_point to) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

// A listening Unix domain socket at `name`: a path, or with a leading '@' a
// name in the abstract namespace. A path is removed with it.
class UnixListener {
public:
    explicit UnixListener(std::string name, int backlog = 8)
        : name_(std::move(name)), fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name_.data(), name_.size());
        if (name_.front() == '@') {
            address.sun_path[0] = '\0';
        } else {
            ::unlink(name_.c_str());
        }
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name_.size() + (name_.front() == '@' ? 0 : 1));
        EXPECT_EQ(::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&address), length), 0) << std::strerror(errno);
        EXPECT_EQ(::listen(fd_.Get(), backlog), 0);
    }
    ~UnixListener() {
        if (name_.front() != '@') {
            ::unlink(name_.c_str());
        }
    }
    UnixListener(const UnixListener&) = delete;
    UnixListener& operator=(const UnixListener&) = delete;

    // The next connection, or an invalid descriptor after `timeout`.
    UniqueFd Accept(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        pollfd entry{fd_.Get(), POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(timeout.count())) != 1) {
            return UniqueFd();
        }
        return UniqueFd(::accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    }

private:
    std::string name_;
    UniqueFd fd_;
};

// A listener on 127.0.0.1 that never accepts and whose queue is full: Linux
// drops the SYNs of a new connection, which then neither connects nor is
// refused, as a host that has gone away.
class BlackHoleListener {
public:
    BlackHoleListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&address), size), 0);
        EXPECT_EQ(::listen(fd_.Get(), 0), 0);  // holds one connection
        EXPECT_EQ(::getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
        port_ = ::ntohs(address.sin_port);
        for (int i = 0; i < 2; ++i) {
            fillers_.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
            ::connect(fillers_.back().Get(), reinterpret_cast<sockaddr*>(&address), size);
        }
        ::usleep(50'000);
    }
    std::uint16_t Port() const { return port_; }

private:
    UniqueFd fd_;
    std::vector<UniqueFd> fillers_;
    std::uint16_t port_ = 0;
};

class EndpointClientTest : public ::testing::Test {
protected:
    struct Seen {
        std::string event;
        std::string endpoint;  // CurrentHost() as the event was raised
        Clock::time_point at;
    };

    EndpointClientTest() {
        client->OnConnected = [this](TObject*) {
            Note("OnConnected");
        };
        client->OnConnectionLost = [this](TObject*) {
            Note("OnConnectionLost");
        };
        client->OnError = [this](TObject*, int, int code, const std::string&) {
            Note("OnError(" + std::to_string(code) + ")");
        };
        client->OnReconnecting = [this](TObject*, int attempt, int delay) {
            Note("OnReconnecting(" + std::to_string(attempt) + "," + std::to_string(delay) + ")");
        };
        client->OnReconnectGiveUp = [this](TObject*) {
            Note("OnReconnectGiveUp");
        };
        client->OnRead = [this](TObject*, TStream* stream) {
            const auto size = static_cast<std::size_t>(stream->Size());
            const std::size_t old = received.size();
            received.resize(old + size);
            stream->ReadBuffer(received.data() + old, stream->Size());
        };
        // The thread's loop makes its own descriptors when first used: they
        // are there before the count is taken.
        SetTimer(loopWarmer.Window(), 1, 10);
        RunUntil([] { return false; }, std::chrono::milliseconds(20));
        KillTimer(loopWarmer.Window(), 1);
        descriptors = OpenDescriptorCount();
    }

    ~EndpointClientTest() override {
        client.reset();
        DrainMessages();
        EXPECT_EQ(OpenDescriptorCount(), descriptors) << "a descriptor was left open";
        EXPECT_TRUE(handles.Unchanged()) << "a window or timer was left open";
    }

    void Note(const std::string& event) { seen.push_back({event, client->CurrentHost(), Clock::now()}); }

    // The events so far, each with its endpoint.
    std::vector<std::string> Events() const {
        std::vector<std::string> lines;
        for (const Seen& s : seen) {
            lines.push_back(s.event + " " + s.endpoint);
        }
        return lines;
    }

    bool Has(const std::string& event) const {
        for (const Seen& s : seen) {
            if (s.event == event) {
                return true;
            }
        }
        return false;
    }

    bool WaitFor(const std::string& event, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        return RunUntil([&] { return Has(event); }, timeout);
    }

    void Send(const std::string& bytes) {
        ASSERT_EQ(client->SendBuf(bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
    }

    TaskPoster loopWarmer;
    LiveHandleCounts handles;
    std::size_t descriptors = 0;
    ComponentPtr<TSimpleTCPClient> client = MakeComponent<TSimpleTCPClient>();
    std::vector<Seen> seen;
    std::string received;
};

}  // namespace kestrune::testing
