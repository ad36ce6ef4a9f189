// SPDX-License-Identifier: MIT
#include <kestrune/testing/ScriptedNetwork.h>

#include <stdexcept>

#include <kestrune/messages/WinUser.h>
#include <kestrune/testing/TimerWindow.h>

namespace kestrune::testing {

// Plays the remote side of a connection for a test. Each event first checks that the current
// socket is in a fitting state, throwing std::logic_error that names the step if not, then changes
// the fake, posts the notification and runs the message queue. The client has therefore reacted by
// the time the call returns. The sets answered_ and accepted_ remember which attempts have had
// their outcome.
ScriptedNetwork& ScriptedNetwork::AddHost(const std::string& name, const std::string& dottedAddress) {
    fake_.AddHost(name, dottedAddress);
    return *this;
}

SOCKET ScriptedNetwork::PendingAttempt(const char* step) const {
    if (!AttemptPending()) {
        throw std::logic_error(std::string(step) + ": no connection attempt is under way");
    }
    return Current();
}

SOCKET ScriptedNetwork::OpenConnection(const char* step) const {
    if (!ConnectionOpen()) {
        throw std::logic_error(std::string(step) + ": no accepted connection is open");
    }
    return Current();
}

bool ScriptedNetwork::AttemptPending() const {
    const SOCKET s = Current();
    // The check of answered_ keeps one attempt from being given two outcomes.
    return fake_.IsOpen(s) && fake_.ConnectCalled(s) && !answered_.contains(s);
}

bool ScriptedNetwork::ConnectionOpen() const {
    const SOCKET s = Current();
    return fake_.IsOpen(s) && accepted_.contains(s);
}

void ScriptedNetwork::Post(SOCKET s, long event, int error) {
    if (!fake_.Notify(s, event, error)) {
        throw std::logic_error("socket " + std::to_string(s) + " was never registered for notifications");
    }
    HandleMessages();
}

void ScriptedNetwork::Accept() {
    const SOCKET s = PendingAttempt("Accept");
    // Recorded before Post, because Post runs the client's handlers, and those must already find
    // the attempt answered.
    answered_.insert(s);
    accepted_.insert(s);
    Post(s, FD_CONNECT, 0);
}

void ScriptedNetwork::FailAttempt(int code) {
    const SOCKET s = PendingAttempt("FailAttempt");
    answered_.insert(s);
    Post(s, FD_CONNECT, code);
}

void ScriptedNetwork::Arrive(std::string_view bytes) {
    const SOCKET s = OpenConnection("Arrive");
    // The bytes must be in place before the notification, or the recv it prompts would find
    // nothing.
    fake_.Deliver(s, bytes);
    Post(s, FD_READ, 0);
}

void ScriptedNetwork::Arrive(std::initializer_list<std::string_view> pieces) {
    for (std::string_view piece : pieces) {
        Arrive(piece);
    }
}

void ScriptedNetwork::CloseFromPeer() {
    const SOCKET s = OpenConnection("CloseFromPeer");
    fake_.ClosePeer(s);
    Post(s, FD_CLOSE, 0);
}

void ScriptedNetwork::Reset(int code) {
    const SOCKET s = OpenConnection("Reset");
    // The code travels only in the notification; the fake's socket is not marked as closed by its
    // peer.
    Post(s, FD_CLOSE, code);
}

void ScriptedNetwork::Drain() {
    Post(OpenConnection("Drain"), FD_WRITE, 0);
}

bool ScriptedNetwork::Tick(TKestruneTimerComponent& component) {
    if (!TimerRunning(component)) {
        return false;
    }
    PostTimerTick(component);
    HandleMessages();
    return true;
}

void ScriptedNetwork::HandleMessages() {
    MSG msg;
    // Messages that handlers post while this runs are dispatched too, until the queue is empty.
    while (PeekMessageA(msg, PM_REMOVE)) {
        DispatchMessageA(msg);
    }
}

std::string ScriptedNetwork::Sent() const {
    const SOCKET s = Current();
    return s == INVALID_SOCKET ? std::string() : fake_.Sent(s);
}

std::string ScriptedNetwork::TakeSent() {
    const SOCKET s = Current();
    if (s == INVALID_SOCKET) {
        return {};
    }
    const std::string all = fake_.Sent(s);
    // The count is kept per socket and starts at 0: after "abc" was taken, a total of "abcdef"
    // yields "def".
    std::size_t& taken = taken_[s];
    std::string fresh = all.substr(taken);
    taken = all.size();
    return fresh;
}

}  // namespace kestrune::testing
