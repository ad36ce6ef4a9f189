// SPDX-License-Identifier: MIT
#pragma once
// One TSimpleTCPClient on the scripted socket layer, driven by a script of
// steps that the fuzzer's bytes choose: application calls, notifications
// (stale ones for closed sockets too), answers of socket calls, bytes and
// closes from the peer, timer ticks, posted deletions, and reactions that the
// next event's handler runs. After every step and in every handler it checks
// what must always hold, and aborts with a description when something does
// not:
//   - Connected reads True only while the current socket is open and the
//     peer has accepted it;
//   - OnConnected never comes twice without an OnDisconnected between, and
//     every OnConnectionLost follows an OnDisconnected;
//   - a notification for a socket other than the current one raises no event
//     and makes no socket call;
//   - the retry timer's flag matches the live timer;
//   - once the client is gone, no socket, window or timer is left.

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <kestrune/net/NetworkTCP.h>
#include <kestrune/testing/FakeSocketApi.h>
#include "fuzz/ScriptBytes.h"
#include "tests/support/MessageLoop.h"

namespace kestrune::fuzz {

// Exposes the hidden window, to post timer ticks to.
class ScriptedClient : public TSimpleTCPClient {
public:
    using TSimpleTCPClient::TSimpleTCPClient;
    HWND Window() const { return MessageWindow(); }

protected:
    ~ScriptedClient() override = default;
};

// What the next handler of one event does, once.
enum class Reaction { None, Disconnect, Connect, Reconnect, WaitingReceive, Receive, PostDeletion, Send, NewPort };

enum class EventKind {
    Connected,
    Disconnected,
    ConnectionLost,
    DataAvailable,
    Read,
    Error,
    Reconnecting,
    ReconnectGiveUp,
    SendBufferFree,
    Count
};

class ClientScript {
public:
    explicit ClientScript(std::span<const std::uint8_t> script);
    ~ClientScript();
    ClientScript(const ClientScript&) = delete;
    ClientScript& operator=(const ClientScript&) = delete;

    // Runs every step, then frees the client and checks that nothing is left.
    void Run();

private:
    void Step();
    void ApplicationCall();
    void ChangeRetryOrSendSetting();
    void QueueNotification();
    void DeliverNotification();
    void ScriptAnswer();
    void PeerSends();
    void Tick();
    void Arm();
    void ConnectSequenceTick();

    void React(Reaction reaction);
    void ReceiveWaiting(int count);
    void ContinueInsideWait();
    void FreeClient();
    void Event(EventKind kind, const std::string& line);
    void CheckInvariants(const std::string& where);
    [[noreturn]] void Violation(const std::string& what) const;

    int ErrorCode();
    SOCKET Current() const;

    struct Pending {
        SOCKET socket;
        long event;
        int error;
        UINT message = CM_SOCKETMESSAGE;  // what the socket was registered for when the layer posted it
    };

    ScriptBytes input_;
    testing::FakeSocketApi fake_;
    ScopedSocketApi scopedApi_{fake_};
    testing::TaskPoster poster_;
    testing::LiveHandleCounts handles_;  // the poster's window counted in
    ComponentPtr<ScriptedClient> client_;

    std::vector<std::string> events_;
    std::vector<Pending> pending_;      // notifications the socket layer holds, not yet posted
    bool sequenceTimers_ = false;       // a deadline or a race may run timers of its own
    std::set<SOCKET> connectAnswered_;  // sockets that had their connect notification queued
    std::set<SOCKET> accepted_;         // ... with success
    std::set<SOCKET> closeQueued_;
    Reaction armed_[static_cast<int>(EventKind::Count)] = {};
    bool connectedReported_ = false;
    bool disconnectedSinceLost_ = false;
    int waitDepth_ = 0;
    int handlerDepth_ = 0;
};

}  // namespace kestrune::fuzz
