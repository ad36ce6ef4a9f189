// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// The way from a host name to one connecting socket, for a client component:
/// the look-up (blocking, or through the socket layer's asynchronous one), the
/// list of addresses, the attempts over it, and the deadline of the whole.
///
/// One address is tried on one socket that becomes the client's at once, so
/// its notifications go the client's usual way: the default path makes exactly
/// the calls the client always made. Several addresses race after RFC 8305
/// ("Happy Eyeballs"): IPv6 and IPv4 interleaved, IPv6 first, a new attempt
/// every 250 ms while the earlier ones are pending, and at once when one fails.
/// Racing sockets report to the connector on a message of their own; the first
/// to connect is handed to the client and the others are closed.
///
/// With afUnix the host is a socket's path: no look-up, one socket. A local
/// address or port is bound on every socket before it connects; addresses of
/// the other family than the local address are not tried.
///
/// Everything happens on the client's hidden window: the look-up's answer, the
/// racing sockets' connect notifications, and two timers (the deadline and the
/// delay between attempts) beside the client's retry timer.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <kestrune/messages/Message.h>
#include <kestrune/net/AddressFamily.h>
#include <kestrune/winsock/HostAddresses.h>
#include <kestrune/winsock/Winsock.h>

#include "net/TraceSink.h"

namespace kestrune {

/// The message that carries an asynchronous look-up's answer to the window.
inline constexpr UINT CM_LOOKUPMESSAGE = WM_USER + 2;
/// The message that carries a racing socket's connect notification.
inline constexpr UINT CM_ATTEMPTMESSAGE = WM_USER + 3;

/// Turns a host and port into one connected socket for a client component,
/// on the client's hidden window and thread.
class Connector {
public:
    /// The timer on the client's window that ends the whole attempt.
    static constexpr UINT_PTR DeadlineTimerId = 2;
    /// The timer on the client's window that starts the next racing attempt.
    static constexpr UINT_PTR AttemptDelayTimerId = 3;
    /// Milliseconds between racing attempts while earlier ones are pending.
    static constexpr UINT AttemptDelayMs = 250;

    /// What the connector is doing. It moves between them in SetState alone,
    /// which also ends what the state left behind held.
    enum class State : std::uint8_t {
        /// Nothing under way: no look-up, no socket of its own, no timer.
        Idle,
        /// An asynchronous look-up is pending; the deadline may run.
        LookingUp,
        /// Several addresses race on sockets of the connector's own; the delay
        /// timer runs while addresses are untried and earlier ones pending.
        Racing,
        /// The client's socket is its own attempt, or has connected and waits
        /// for the client to end the attempt (after its TLS handshake): the
        /// deadline still runs, and fails the adopted socket when it fires.
        Adopted,
    };

    /// Where to connect, and how.
    struct Target {
        std::string host;                ///< a name or a numeric address
        std::uint16_t port = 0;          ///< the TCP port
        TAddressFamily family = afIPv4;  ///< which addresses of host are tried
        bool asyncLookup = false;        ///< looks the name up without holding the thread (so does a timeout)
        std::int32_t timeoutMs = 0;      ///< milliseconds for the whole attempt (0: none)
        std::string localAddress;        ///< bound before connecting; empty for any
        std::uint16_t localPort = 0;     ///< bound before connecting; 0 for any
    };

    /// What the connector tells its client. Each may free the client (and the
    /// connector with it): the connector has settled its own state before it
    /// calls one, and touches nothing of itself afterwards.
    struct Events {
        /// `s` is the client's socket from now on; `address` is where it connects.
        std::function<void(SOCKET s, const HostAddress& address)> adopt;
        /// The adopted socket has connected (a race was won).
        std::function<void()> established;
        /// The attempt failed; `socket` is the adopted socket, or -1.
        std::function<void(int socket, int error)> failed;
        /// Sets a new socket's options before it connects: 0, or SOCKET_ERROR
        /// with the socket layer's last error set. May be empty.
        std::function<int(SOCKET s)> prepare;
        /// Takes a line for each decision: the look-up's answer, each address
        /// tried, the race's winner, the deadline. May take nothing.
        TraceSink trace;
    };

    /// A connector that reports to `events` and uses `window` for its
    /// messages and timers; the window outlives it.
    /// \param window the client's hidden window.
    /// \param events the client's callbacks.
    Connector(HWND window, Events events);
    ~Connector();
    Connector(const Connector&) = delete;
    Connector& operator=(const Connector&) = delete;

    /// Starts a new attempt; its outcome may come before this returns.
    /// \param target where to connect; copied.
    void Start(const Target& target);
    /// Ends whatever is under way, quietly: the look-up is cancelled, racing
    /// sockets are closed, the timers stop. An adopted socket stays the
    /// client's. A client calls it once its connection is established: the
    /// deadline runs until then, also after the socket has connected.
    void Stop();
    /// Takes the connector's messages; false for anyone else's.
    /// \param message a message of the client's window.
    /// \return whether the message was the connector's.
    bool Handle(const TMessage& message);

    /// What is under way.
    /// \return the state.
    State CurrentState() const { return state_; }

    /// The resolver's words for the last look-up that failed.
    /// \return the words, or empty.
    const std::string& LastLookupError() const { return lastLookupError_; }
    /// Whether Start or Handle is running, further down the stack: the
    /// client's handlers run inside them, and the connector must outlive them.
    /// \return whether the connector may not be freed now.
    bool InCall() const { return callDepth_ > 0; }

    /// Where the socket last handed to the client connects; kept after Stop.
    /// \return the address.
    const HostAddress& AdoptedAddress() const { return adoptedAddress_; }
    /// The port that the adopted socket connected to.
    std::uint16_t AdoptedPort() const { return target_.port; }

private:
    struct Attempt {
        SOCKET socket;
        HostAddress address;
    };

    // The one place the state changes: leaving LookingUp cancels a pending
    // look-up, leaving Racing closes the racing sockets and kills the delay,
    // and Idle kills the deadline and forgets the adopted socket.
    void SetState(State next);
    void Adopt(SOCKET s, const HostAddress& address);
    void Resolve();
    void LookUpNow();
    void OnLookupAnswer(LookupRequest request);
    void TryAddresses(std::vector<HostAddress> addresses);
    void ConnectAlone(const HostAddress& address);
    void ConnectUnix();
    int Prepare(SOCKET s, int family) const;
    void StartNextAttempt();
    void OnAttemptNotification(SOCKET s, int error);
    void AttemptFailed(SOCKET s, const HostAddress& address, int error);
    void OnDeadline();
    void LookupFailed(std::string reason);
    void Fail(int socket, int error);
    void CloseAttempt(SOCKET s);

    HWND window_;
    Events events_;
    Target target_;
    LookupRequest lookup_ = 0;
    std::vector<HostAddress> untried_;  // in the order they are to be tried
    std::vector<Attempt> racing_;
    SOCKET adopted_ = INVALID_SOCKET;  // only while Adopted
    HostAddress adoptedAddress_;
    State state_ = State::Idle;
    std::uint8_t callDepth_ = 0;  // Start and Handle calls running, nested ones included
    std::string lastLookupError_;
};

/// The addresses in the order RFC 8305 tries them: the families alternate,
/// IPv6 first, each family keeping the resolver's order.
/// \param addresses the resolver's answer.
/// \return the same addresses, reordered.
std::vector<HostAddress> InterleaveFamilies(const std::vector<HostAddress>& addresses);

}  // namespace kestrune
