// SPDX-License-Identifier: MIT
#pragma once
// A TSimpleTCPClient on the scripted socket layer, with every event recorded
// as one line, and helpers that bring it into each of its states.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <kestrune/application/Application.h>
#include <kestrune/messages/WinUser.h>
#include <kestrune/net/NetworkTCP.h>
#include <kestrune/testing/FakeSocketApi.h>
#include <kestrune/winsock/SocketApi.h>
#include "platform/components/Exceptions.h"
#include "tests/support/MessageLoop.h"

namespace kestrune::testing {

// Gives tests the client's hidden window, to post ticks and notifications to.
class ProbeClient : public TSimpleTCPClient {
public:
    using TSimpleTCPClient::TSimpleTCPClient;
    HWND Window() const { return MessageWindow(); }
    using TSimpleTCPClient::State;
    // The period that the running retry timer was set to.
    std::int32_t RetryPeriod() const { return TimerPeriod(); }
    // The clock that tells how long a connection lived; tests move it.
    std::int64_t nowMs = 0;
    std::int64_t ClockMs() const override { return nowMs; }

protected:
    ~ProbeClient() override = default;
};

// The ways into the client's states that Enter knows; Retrying is an attempt
// with the retry timer running beside it, and Handshaking is the way to
// Established for a client with TLS. GivenUp refuses attempts until the client
// gives up (MaxReconnectAttempts, 1 when unset).
enum class ClientState { Idle, Connecting, Handshaking, Established, WaitingToRetry, Retrying, GivenUp };

using ConnectionState = TSimpleTCPClient::ConnectionState;

inline const char* StateName(ConnectionState state) {
    switch (state) {
    case ConnectionState::Idle:
        return "Idle";
    case ConnectionState::Connecting:
        return "Connecting";
    case ConnectionState::Handshaking:
        return "Handshaking";
    case ConnectionState::Established:
        return "Established";
    case ConnectionState::WaitingToRetry:
        return "WaitingToRetry";
    case ConnectionState::Tunnelling:
        return "Tunnelling";
    case ConnectionState::GivenUp:
        return "GivenUp";
    }
    return "?";
}

// What a test can see of the client: its state, and whether the retry timer
// runs beside it.
struct Observed {
    ConnectionState state;
    bool timer;
    bool operator==(const Observed&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Observed& state) {
    return out << "{" << StateName(state.state) << ", timer " << state.timer << "}";
}

inline constexpr Observed IdleState{ConnectionState::Idle, false};
inline constexpr Observed ConnectingState{ConnectionState::Connecting, false};
inline constexpr Observed RetryingState{ConnectionState::Connecting, true};
inline constexpr Observed EstablishedState{ConnectionState::Established, false};
inline constexpr Observed WaitingState{ConnectionState::WaitingToRetry, true};
inline constexpr Observed GivenUpState{ConnectionState::GivenUp, false};

// The socket calls of opening a connection to `host`:`port` on socket `s`.
inline std::vector<std::string> OpenCalls(SOCKET s, const std::string& host = "127.0.0.1", int port = 80) {
    return {"inet_addr(" + host + ")", "socket(2,1,6)", "WSAAsyncSelect(" + std::to_string(s) + ",0x401,0x31)",
            "connect(" + std::to_string(s) + ",2," + host + ":" + std::to_string(port) + ",16)"};
}

// The socket calls of closing socket `s` with a reset.
inline std::vector<std::string> CloseCalls(SOCKET s) {
    const std::string n = std::to_string(s);
    return {"WSAAsyncSelect(" + n + ",0x401,0x0)", "shutdown(" + n + ",2)",
            "setsockopt(" + n + ",SOL_SOCKET,SO_LINGER,1:0,4)", "closesocket(" + n + ")"};
}

inline std::vector<std::string> Concat(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The message of the Exception that `action` raises, or "no exception".
inline std::string ExceptionText(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& error) {
        return error.what();
    }
    return "no exception";
}

class ClientTest : public ::testing::Test {
protected:
    static constexpr SOCKET First = FakeSocketApi::FirstSocket;

    ClientTest() {
        client->SetHost("127.0.0.1");
        client->SetPort(80);
        client->OnConnected = [this](TObject* sender) {
            Record(sender, "OnConnected");
        };
        client->OnDisconnected = [this](TObject* sender) {
            Record(sender, "OnDisconnected");
        };
        client->OnConnectionLost = [this](TObject* sender) {
            Record(sender, "OnConnectionLost");
        };
        client->OnError = [this](TObject* sender, int socketHandle, int code, const std::string& text) {
            Record(sender, "OnError(" + std::to_string(socketHandle) + "," + std::to_string(code) + "," + text + ")");
        };
        Application().OnException = [this](TObject* sender, const std::exception& error) {
            Record(sender, std::string("exception(") + error.what() + ")");
        };
    }

    ~ClientTest() override {
        client.reset();
        Application().OnException.Clear();
        EXPECT_TRUE(handles.Unchanged()) << "a window or timer was left open";
        if (expectSocketsClosed) {
            EXPECT_EQ(fake.OpenSocketCount(), 0u) << "a socket was left open";
        }
    }

    void Record(TObject* sender, std::string line) {
        EXPECT_EQ(sender, client.get()) << line;
        events.push_back(std::move(line));
    }

    // Brings the client into `state` and forgets the calls and events of the way there.
    void Enter(ClientState state) {
        switch (state) {
        case ClientState::Idle:
            break;
        case ClientState::Connecting:
            client->SetConnected(true);
            break;
        case ClientState::Handshaking:
        case ClientState::Established:
            client->SetConnected(true);
            Notify(FD_CONNECT);
            break;
        case ClientState::WaitingToRetry:
            client->SetConnected(true);
            Notify(FD_CONNECT, WSAECONNREFUSED);
            break;
        case ClientState::Retrying:
            Enter(ClientState::WaitingToRetry);
            client->SetConnected(true);
            break;
        case ClientState::GivenUp:
            if (client->MaxReconnectAttempts() == 0) {
                client->SetMaxReconnectAttempts(1);
            }
            for (int attempt = 0; attempt < client->MaxReconnectAttempts(); ++attempt) {
                client->SetConnected(true);
                Notify(FD_CONNECT, WSAECONNREFUSED);
            }
            break;
        }
        fake.ClearCalls();
        events.clear();
    }

    // Posts a notification for the client's latest socket and handles it.
    void Notify(long event, int error = 0) {
        ASSERT_TRUE(fake.Notify(fake.LastSocket(), event, error));
        DrainMessages();
    }

    // A tick of the retry timer, without waiting for one.
    void Tick() {
        PostMessageA(client->Window(), WM_TIMER, TKestruneTimerComponent::TimerId, 0);
        DrainMessages();
    }

    Observed State() const {
        const std::ptrdiff_t timers = handles.ExtraTimers();
        EXPECT_EQ(timers, client->TimerEnabled() ? 1 : 0) << "the timer flag and the live timer disagree";
        const ConnectionState state = client->State();
        // What the published accessors say follows from the state.
        EXPECT_EQ(client->Connected(), state == ConnectionState::Established) << StateName(state);
        EXPECT_EQ(client->SocketActive(), state == ConnectionState::Connecting ||
                                              state == ConnectionState::Handshaking ||
                                              state == ConnectionState::Established)
            << StateName(state);
        return Observed{state, timers == 1};
    }

    FakeSocketApi fake;
    ScopedSocketApi scopedApi{fake};
    LiveHandleCounts handles;
    ComponentPtr<ProbeClient> client = MakeComponent<ProbeClient>();
    std::vector<std::string> events;
    bool expectSocketsClosed = true;
};

}  // namespace kestrune::testing
