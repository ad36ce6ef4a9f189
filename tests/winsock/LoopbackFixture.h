// SPDX-License-Identifier: MIT
#pragma once
// Loopback sockets for the socket layer's tests: a listening socket on
// 127.0.0.1 made with plain POSIX calls (the peer side), and a fixture that
// owns a window for notifications and waits for them with a deadline.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <kestrune/messages/WinUser.h>
#include <kestrune/winsock/Winsock.h>
#include "platform/messages/UniqueFd.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/OpenDescriptors.h"

namespace kestrune {

inline constexpr UINT kSocketMessage = 0x0401;
inline constexpr std::chrono::milliseconds kDeadline{5000};

// One notification as the window receives it.
struct SocketNote {
    SOCKET socket = INVALID_SOCKET;
    int event = 0;
    int error = 0;
};

// The shared loopback listener, addressed in the socket layer's terms.
class LoopbackServer {
public:
    // A receive buffer size, if given, is set before listening so that the
    // accepted sockets start with it.
    explicit LoopbackServer(std::optional<int> receiveBuffer = std::nullopt) : listener_(0, receiveBuffer) {}

    sockaddr_in_ Address() const;
    // Accepts the next connection, failing the test after the deadline.
    UniqueFd Accept();

private:
    kestrune::testing::LoopbackListener listener_;
};

// An address on 127.0.0.1 where nothing listens: a port that was bound and released.
sockaddr_in_ UnusedLoopbackAddress();

// Peer-side helpers on plain POSIX descriptors.
void PeerSend(const UniqueFd& peer, const std::string& bytes);
// Reads exactly `count` bytes, or fewer when the stream ends or the deadline passes.
std::string PeerReceive(const UniqueFd& peer, std::size_t count);
// Closes with a reset instead of an orderly close.
void PeerReset(UniqueFd& peer);
// What the peer reads next: "bytes", "end of stream", "reset", or "nothing"
// when nothing comes within `wait`.
std::string PeerSees(const UniqueFd& peer, std::chrono::milliseconds wait);

// Closes a layer socket at the end of a scope unless the test closed it.
class ScopedSocket {
public:
    explicit ScopedSocket(SOCKET handle) : handle_(handle) {}
    ~ScopedSocket();
    ScopedSocket(const ScopedSocket&) = delete;
    ScopedSocket& operator=(const ScopedSocket&) = delete;
    SOCKET Get() const { return handle_; }
    int Close();

private:
    SOCKET handle_;
};

// The events a component registers for.
constexpr long kComponentEvents = FD_READ | FD_CONNECT | FD_CLOSE;

class LoopbackTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new socket registered for `events` on the test window.
    SOCKET OpenRegistered(long events);
    // Connects `s` to the server: connect answers "would block", FD_CONNECT
    // follows with success; returns the accepted peer.
    UniqueFd ConnectToServer(SOCKET s);

    // The next notification, or nothing when the deadline passes first.
    std::optional<SocketNote> NextNote(std::chrono::milliseconds timeout = kDeadline);
    // Waits until a notification is queued, leaving it in the queue.
    bool WaitUntilNoteQueued();
    // Whether a notification is queued now; an empty queue is polled once, so
    // readiness that would post one is seen.
    bool NoteQueued();
    // Whether the thread's loop has nothing to do: no message queued and no
    // watched descriptor ready. A socket whose watch outlives what it can
    // report (an ended stream, a closed connection) keeps the loop busy.
    bool LoopIdle();
    // Waits until at least `count` received bytes wait on `s`.
    bool WaitForWaitingBytes(SOCKET s, std::uint32_t count);

    // Has `s` close with a reset (linger on, time 0), expecting the call to succeed.
    void SetLingerZero(SOCKET s);
    // Receives up to `count` bytes from `s`, expecting the call to succeed.
    std::string Receive(SOCKET s, int count);
    // Expects the next notification to be `event` for `s`, with `error`.
    void ExpectNote(SOCKET s, int event, int error = 0);
    // Expects a notification of `event` for `s` posted by the call just made,
    // not later from readiness: it comes ahead of a message posted right after.
    void ExpectNotePostedAtOnce(SOCKET s, int event);

    LoopbackServer server_;
    HWND window_ = 0;
    std::size_t descriptorsAtStart_ = 0;
};

using testing::OpenDescriptorCount;

}  // namespace kestrune
