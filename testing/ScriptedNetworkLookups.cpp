// SPDX-License-Identifier: MIT
// The scripted network's look-ups, per-address outcomes and the connect
// sequence's own timers.

#include <stdexcept>

#include <kestrune/messages/WinUser.h>
#include <kestrune/net/KestruneTimerComponent.h>
#include <kestrune/testing/ScriptedNetwork.h>
#include <kestrune/testing/TimerWindow.h>
#include "net/Connector.h"

namespace kestrune::testing {

ScriptedNetwork& ScriptedNetwork::AddHostAddresses(const std::string& name, const std::vector<std::string>& addresses) {
    fake_.AddHostAddresses(name, addresses);
    return *this;
}

ScriptedNetwork& ScriptedNetwork::FailLookup(const std::string& name, int code, const std::string& reason) {
    fake_.FailLookup(name, code, reason);
    return *this;
}

std::size_t ScriptedNetwork::AnswerLookups() {
    const std::size_t answered = fake_.AnswerLookups();
    HandleMessages();
    return answered;
}

SOCKET ScriptedNetwork::AttemptTo(const std::string& address, const char* step) const {
    const SOCKET s = fake_.SocketTo(address);
    if (s == INVALID_SOCKET || !fake_.IsOpen(s) || answered_.contains(s)) {
        throw std::logic_error(std::string(step) + ": no attempt to " + address + " is under way");
    }
    return s;
}

void ScriptedNetwork::AcceptAt(const std::string& address) {
    const SOCKET s = AttemptTo(address, "AcceptAt");
    answered_.insert(s);
    accepted_.insert(s);
    chosen_ = s;
    Post(s, FD_CONNECT, 0);
}

void ScriptedNetwork::FailAttemptAt(const std::string& address, int code) {
    const SOCKET s = AttemptTo(address, "FailAttemptAt");
    answered_.insert(s);
    Post(s, FD_CONNECT, code);
}

// The connect sequence ignores a tick of a timer it does not run, as it
// ignores one that was queued before the timer stopped.
void ScriptedNetwork::FireTimer(TKestruneTimerComponent& component, UINT_PTR id) {
    PostTimerTick(component, id);
    HandleMessages();
}

void ScriptedNetwork::NextAttempt(TKestruneTimerComponent& component) {
    FireTimer(component, Connector::AttemptDelayTimerId);
}

void ScriptedNetwork::Deadline(TKestruneTimerComponent& component) {
    FireTimer(component, Connector::DeadlineTimerId);
}

}  // namespace kestrune::testing
