// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// A network in a test: while a ScriptedNetwork lives, every socket call of
/// the thread's components goes to a scripted fake instead of the system, and
/// the test plays the far side. No connection leaves the process, nothing
/// waits for a clock: each step below posts the notification the socket layer
/// would post and handles the messages that follow, so on return the
/// component's events have run.
///
/// \code
///   ScriptedNetwork network;                 // before the client connects
///   network.AddHost("db.test", "10.0.0.7");
///   client->SetConnected(true);
///   network.Refuse();                        // OnError 10061, a retry is scheduled
///   network.Tick(*client);                   // the retry timer's tick, at once
///   network.Accept();                        // OnConnected
///   network.Arrive({"PI", "NG\r\n"});        // two read notifications
///   EXPECT_EQ(network.TakeSent(), "PONG\r\n");
///   network.Reset();                         // connection reset by peer
/// \endcode
///
/// A client's retry schedule runs on its timer: each Tick is the next attempt,
/// whatever period the schedule drew, and client->SetReconnectSeed(n) makes
/// the jitter's periods the same on every run.
///
/// The steps act on the current connection: the socket that the components
/// opened last. A step that does not fit its state (Accept with no attempt
/// under way, Arrive before Accept) throws std::logic_error, which fails the
/// test with the reason.

#include <cstddef>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune/messages/Message.h>
#include <kestrune/testing/CallScript.h>
#include <kestrune/testing/FakeSocketApi.h>
#include <kestrune/winsock/SocketApi.h>

namespace kestrune {
class TKestruneTimerComponent;
}

namespace kestrune::testing {

/// A scripted network for one test: while it lives, the thread's socket calls
/// go to its FakeSocketApi and the test plays the peer. Lives on the test's
/// thread, made before the components under test connect.
///
/// \linkswith{testing}
class ScriptedNetwork {
public:
    /// Installs the fake for this thread's components until destruction.
    ScriptedNetwork() = default;
    ScriptedNetwork(const ScriptedNetwork&) = delete;
    ScriptedNetwork& operator=(const ScriptedNetwork&) = delete;

    /// Host names resolve only when added here (or with AddHostAddresses);
    /// any other name fails to resolve, as an unknown one would. Dotted
    /// addresses need no entry. A client with a ConnectTimeout looks the name
    /// up asynchronously: its answer waits for AnswerLookups().
    /// \param name the host name.
    /// \param dottedAddress its IPv4 address, e.g. `"10.0.0.7"`.
    /// \return this network, for the next step.
    ScriptedNetwork& AddHost(const std::string& name, const std::string& dottedAddress);

    /// Look-ups of both families (AddressFamily afIPv6 or afAny, AsyncLookup,
    /// or a ConnectTimeout):
    /// `name` has these addresses ("10.0.0.7", "::1"), in this order.
    /// \param name the host name.
    /// \param addresses its addresses, in the resolver's order.
    /// \return this network, for the next step.
    ScriptedNetwork& AddHostAddresses(const std::string& name, const std::vector<std::string>& addresses);
    /// Look-ups of `name` fail with `code` (WSAHOST_NOT_FOUND...) and the
    /// resolver's `reason`, which the client keeps as LastLookupError.
    /// \param name the host name.
    /// \param code the look-up's error.
    /// \param reason the resolver's words.
    /// \return this network, for the next step.
    ScriptedNetwork& FailLookup(const std::string& name, int code, const std::string& reason);
    /// Asynchronous look-ups wait until this step answers them, however long
    /// the test lets them wait; their answers are then handled.
    /// \return how many it answered.
    std::size_t AnswerLookups();
    /// Asynchronous look-ups started and not yet answered or cancelled.
    /// \return their count.
    std::size_t PendingLookups() const { return fake_.PendingLookups(); }

    /// The answers of the next socket() calls (see CallScript).
    /// \return the script, appending to earlier ones.
    CallScript SocketCalls() { return CallsOf("socket"); }
    /// The answers of the next connect() calls (see CallScript).
    /// \return the script, appending to earlier ones.
    CallScript ConnectCalls() { return CallsOf("connect"); }
    /// The answers of the next send() calls (see CallScript).
    /// \return the script, appending to earlier ones.
    CallScript SendCalls() { return CallsOf("send"); }
    /// The answers of the next recv() calls (see CallScript).
    /// \return the script, appending to earlier ones.
    CallScript RecvCalls() { return CallsOf("recv"); }
    /// The answers of the next calls of any socket function, by its name.
    /// \param function e.g. `"WSAAsyncSelect"`, `"setsockopt"`, `"closesocket"`.
    /// \return the script, appending to earlier ones.
    CallScript CallsOf(const std::string& function) { return CallScript(fake_, function); }

    // The far side, on the current connection.

    /// The attempt under way succeeds.
    void Accept();
    /// The attempt under way fails: nobody listens on that port.
    void Refuse() { FailAttempt(WSAECONNREFUSED); }
    /// The attempt under way fails with `code` (WSAETIMEDOUT, WSAENETUNREACH...).
    /// \param code the error that the client's OnError gets.
    void FailAttempt(int code);
    /// The attempt to `address` ("::1", "10.0.0.7") connects and becomes the
    /// current connection, when a client tries several addresses at once.
    /// \param address the address, as its standard text.
    void AcceptAt(const std::string& address);
    /// The attempt to `address` fails with `code`, when a client tries several
    /// addresses at once.
    /// \param address the address, as its standard text.
    /// \param code the attempt's error.
    void FailAttemptAt(const std::string& address, int code);
    /// The client's delay between attempts (250 ms) passes: its next address
    /// is tried. Nothing happens when none is waiting.
    /// \param component the client.
    void NextAttempt(TKestruneTimerComponent& component);
    /// The client's ConnectTimeout passes. Nothing happens when no deadline runs.
    /// \param component the client.
    void Deadline(TKestruneTimerComponent& component);
    /// Bytes arrive: one read notification with all of them.
    /// \param bytes the bytes, copied.
    void Arrive(std::string_view bytes);
    /// Bytes arrive in pieces: one read notification per piece, each handled
    /// before the next piece arrives.
    /// \param pieces the pieces, in order.
    void Arrive(std::initializer_list<std::string_view> pieces);
    /// The peer closes the connection in order, once its bytes are read.
    void CloseFromPeer();
    /// The connection is reset (WSAECONNRESET), or lost with another `code`.
    /// \param code the error of the lost connection.
    void Reset(int code = WSAECONNRESET);
    /// The peer has gone silent and keepalive or the user timeout has given up
    /// on it: the connection is lost with WSAETIMEDOUT.
    void GoSilent() { Reset(WSAETIMEDOUT); }
    /// The socket can take more bytes (a write notification): what a client
    /// keeps in its send queue goes out, and OnSendBufferFree follows. Fill
    /// the socket first by scripting SendCalls() to take less.
    void Drain();

    /// One tick of the component's timer (for a client, its retry), without
    /// waiting for it.
    /// \param component the component whose timer ticks.
    /// \return false, and nothing happens, when its timer is off.
    bool Tick(TKestruneTimerComponent& component);
    /// Handles every message that is waiting now or is posted meanwhile.
    void HandleMessages();

    /// What the components sent on the current connection.
    /// \return every byte sent on it, in order.
    std::string Sent() const;
    /// What they sent since the last TakeSent (or since it opened).
    /// \return the bytes, which the next TakeSent does not repeat.
    std::string TakeSent();
    /// How many connection attempts have been made (connect calls).
    /// \return the count, on every socket.
    int Attempts() const { return fake_.ConnectCount(); }
    /// An attempt is under way: the current socket is open, connect was
    /// called on it and neither Accept nor a failure has answered it.
    /// \return whether one is.
    bool AttemptPending() const;
    /// The current connection was accepted and its socket is still open.
    /// \return whether it is.
    bool ConnectionOpen() const;
    /// Sockets that the components have opened and not closed.
    /// \return their count.
    std::size_t OpenSockets() const { return fake_.OpenSocketCount(); }

    /// Every socket call so far, one line each ("connect(101,2,10.0.0.7:80,16)").
    /// \return the lines, oldest first.
    const std::vector<std::string>& CallLog() const { return fake_.Calls(); }
    /// The fake itself, for what the steps above do not cover.
    /// \return the fake, owned by this network.
    FakeSocketApi& Fake() { return fake_; }

private:
    // The connection that AcceptAt chose while it is open; else the latest socket.
    SOCKET Current() const { return fake_.IsOpen(chosen_) ? chosen_ : fake_.LastSocket(); }
    SOCKET AttemptTo(const std::string& address, const char* step) const;
    void FireTimer(TKestruneTimerComponent& component, UINT_PTR id);
    // Throws std::logic_error naming `step` unless an attempt is under way.
    SOCKET PendingAttempt(const char* step) const;
    // Throws std::logic_error naming `step` unless a connection is open.
    SOCKET OpenConnection(const char* step) const;
    void Post(SOCKET s, long event, int error);

    FakeSocketApi fake_;
    ScopedSocketApi installed_{fake_};
    std::set<SOCKET> answered_;
    std::set<SOCKET> accepted_;
    std::map<SOCKET, std::size_t> taken_;
    SOCKET chosen_ = INVALID_SOCKET;
};

}  // namespace kestrune::testing
