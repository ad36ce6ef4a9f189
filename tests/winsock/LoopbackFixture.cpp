// SPDX-License-Identifier: MIT
#include "tests/winsock/LoopbackFixture.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <thread>

#include "platform/messages/IoWatch.h"
#include "platform/messages/TimerLimit.h"
#include "platform/messages/WindowTable.h"
#include "platform/winsock/PosixNetwork.h"
#include "platform/winsock/PosixSocketApi.h"
#include "tests/support/PeerIo.h"

namespace kestrune {

namespace {

// Drives the layer's sockets and their peers over loopback and turns window messages into results
// a test can check. SetUp starts the layer and creates the window. OpenRegistered then ties a
// socket to that window, and ConnectToServer yields the accepted POSIX peer. Notifications reach
// tests through the thread's message queue: the waiting methods pump it themselves under a
// watchdog timer, while the peeking ones leave a note in place. TearDown checks that sockets,
// descriptors, timers and windows are all gone.
constexpr UINT_PTR kWatchdogTimer = 0x7D0;

using Clock = std::chrono::steady_clock;

sockaddr_in_ LoopbackAddress(std::uint16_t port) {
    sockaddr_in_ address;
    address.sin_family = AF_INET_;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = kestrune::inet_addr("127.0.0.1");
    return address;
}

bool IsWatchdogTick(const MSG& msg, HWND window) {
    return msg.message == WM_TIMER && msg.hwnd == window && msg.wParam == kWatchdogTimer;
}

bool IsSocketNote(const MSG& msg, HWND window) {
    return msg.message == kSocketMessage && msg.hwnd == window;
}

}  // namespace

sockaddr_in_ LoopbackServer::Address() const {
    return LoopbackAddress(listener_.Port());
}

UniqueFd LoopbackServer::Accept() {
    UniqueFd peer = listener_.Accept(kDeadline);
    if (!peer.Valid()) {
        ADD_FAILURE() << "no connection to accept";
    }
    return peer;
}

sockaddr_in_ UnusedLoopbackAddress() {
    return LoopbackAddress(kestrune::testing::UnusedLoopbackPort());
}

void PeerSend(const UniqueFd& peer, const std::string& bytes) {
    // A short send fails the test too, since the whole string must go in one call; MSG_NOSIGNAL
    // turns a broken connection into an error instead of a SIGPIPE that would end the process.
    ASSERT_EQ(::send(peer.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

std::string PeerReceive(const UniqueFd& peer, std::size_t count) {
    return kestrune::testing::ReceiveUpTo(peer.Get(), count, kDeadline);
}

void PeerReset(UniqueFd& peer) {
    kestrune::testing::CloseWithReset(peer);
}

std::string PeerSees(const UniqueFd& peer, std::chrono::milliseconds wait) {
    pollfd entry{peer.Get(), POLLIN, 0};
    // A failed poll also counts as "nothing". Hang-ups and errors wake poll even though only
    // POLLIN is asked for, so recv below can tell them apart.
    if (::poll(&entry, 1, static_cast<int>(wait.count())) != 1) {
        return "nothing";
    }
    char byte = 0;
    // This takes the byte out of the stream, so a later PeerReceive starts after it.
    const ssize_t received = ::recv(peer.Get(), &byte, 1, MSG_DONTWAIT);
    if (received > 0) {
        return "bytes";
    }
    if (received == 0) {
        return "end of stream";
    }
    return errno == ECONNRESET ? "reset" : "error " + std::to_string(errno);
}

ScopedSocket::~ScopedSocket() {
    if (handle_ != INVALID_SOCKET) {
        closesocket(handle_);
    }
}

int ScopedSocket::Close() {
    // The handle is cleared before the close, so the destructor does not close the same socket
    // again.
    return closesocket(std::exchange(handle_, INVALID_SOCKET));
}

void LoopbackTest::SetUp() {
    WSAData data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    window_ = AllocateHWnd([](TMessage&) {});
    ASSERT_NE(window_, 0u);
    // Counted once the layer and window exist; TearDown compares before it frees the window, so
    // the window is present in both counts.
    descriptorsAtStart_ = OpenDescriptorCount();
}

void LoopbackTest::TearDown() {
    // Every test closes what it opened; cleanup would hide a leak.
    EXPECT_EQ(PosixOpenSocketCount(), 0u);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(OpenDescriptorCount(), descriptorsAtStart_);
    DeallocateHWnd(window_);
    EXPECT_EQ(LiveTimerCount(), 0u);
    EXPECT_EQ(LiveWindowCount(), 0u);
}

SOCKET LoopbackTest::OpenRegistered(long events) {
    const SOCKET s = socket(AF_INET_, SOCK_STREAM_, IPPROTO_TCP_);
    EXPECT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(WSAAsyncSelect(s, window_, kSocketMessage, events), 0);
    return s;
}

UniqueFd LoopbackTest::ConnectToServer(SOCKET s) {
    const sockaddr_in_ address = server_.Address();
    EXPECT_EQ(connect(s, &address, sizeof address), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    const std::optional<SocketNote> note = NextNote();
    EXPECT_TRUE(note && note->socket == s && note->event == FD_CONNECT && note->error == 0);
    return server_.Accept();
}

std::optional<SocketNote> LoopbackTest::NextNote(std::chrono::milliseconds timeout) {
    SetTimer(window_, kWatchdogTimer, static_cast<UINT>(timeout.count()));
    std::optional<SocketNote> note;
    MSG msg;
    while (GetMessageA(msg)) {
        if (IsSocketNote(msg, window_)) {
            // The message was already removed from the queue, so each note is returned once.
            note = SocketNote{msg.wParam, WSAGetSelectEvent(msg.lParam), WSAGetSelectError(msg.lParam)};
            break;
        }
        if (IsWatchdogTick(msg, window_)) {
            break;
        }
        DispatchMessageA(msg);
    }
    // Reached from every exit of the loop; a timer left running would fail TearDown's live timer
    // check and could cut a later wait short.
    KillTimer(window_, kWatchdogTimer);
    return note;
}

bool LoopbackTest::WaitUntilNoteQueued() {
    SetTimer(window_, kWatchdogTimer, static_cast<UINT>(kDeadline.count()));
    bool queued = false;
    MSG msg;
    for (;;) {
        WaitMessage();
        // Only looks, so that a note stays queued for the test; other messages are removed further
        // down, or they would hide a note behind them.
        if (!PeekMessageA(msg, PM_NOREMOVE)) {
            continue;
        }
        if (IsSocketNote(msg, window_)) {
            queued = true;
            break;
        }
        PeekMessageA(msg, PM_REMOVE);
        if (IsWatchdogTick(msg, window_)) {
            break;
        }
        DispatchMessageA(msg);
    }
    KillTimer(window_, kWatchdogTimer);
    return queued;
}

bool LoopbackTest::NoteQueued() {
    MSG msg;
    // Only the front message is examined: a note behind another message gives false.
    return PeekMessageA(msg, PM_NOREMOVE) && IsSocketNote(msg, window_);
}

bool LoopbackTest::LoopIdle() {
    MSG msg;
    if (PeekMessageA(msg, PM_NOREMOVE)) {
        return false;
    }
    pollfd entry{};
    entry.fd = MessageLoopFd();
    entry.events = POLLIN;
    return ::poll(&entry, 1, 0) == 0;
}

void LoopbackTest::SetLingerZero(SOCKET s) {
    const linger_ reset{1, 0};
    ASSERT_EQ(setsockopt(s, SOL_SOCKET_, SO_LINGER_, &reset, static_cast<int>(sizeof reset)), 0);
}

bool LoopbackTest::WaitForWaitingBytes(SOCKET s, std::uint32_t count) {
    const auto deadline = Clock::now() + kDeadline;
    std::uint32_t waiting = 0;
    // Spins without pumping messages, so notes already queued stay there. If the call fails, the
    // last count read decides the result.
    while (ioctlsocket(s, FIONREAD_, &waiting) == 0 && waiting < count && Clock::now() < deadline) {
        std::this_thread::yield();
    }
    return waiting >= count;
}

std::string LoopbackTest::Receive(SOCKET s, int count) {
    std::string bytes(static_cast<std::size_t>(count), '\0');
    const int received = recv(s, bytes.data(), count, 0);
    EXPECT_GE(received, 0) << "error " << WSAGetLastError();
    // Cuts the buffer to what arrived: asking for 10 with one byte waiting gives a string of
    // length 1, and an error or ended stream gives an empty one.
    bytes.resize(received > 0 ? static_cast<std::size_t>(received) : 0);
    return bytes;
}

void LoopbackTest::ExpectNote(SOCKET s, int event, int error) {
    const auto note = NextNote();
    ASSERT_TRUE(note) << "no notification for event " << event;
    EXPECT_EQ(note->socket, s);
    EXPECT_EQ(note->event, event);
    EXPECT_EQ(note->error, error);
}

void LoopbackTest::ExpectNotePostedAtOnce(SOCKET s, int event) {
    constexpr UINT marker = WM_USER + 7;
    // The marker queues behind whatever is already posted. A note posted by the preceding call is
    // therefore peeked first and the marker second; a late note would leave the marker in front,
    // and a duplicate would take its place in the second peek.
    ASSERT_TRUE(PostMessageA(window_, marker, 0, 0));
    MSG msg;
    ASSERT_TRUE(PeekMessageA(msg, PM_REMOVE));
    EXPECT_EQ(msg.message, kSocketMessage);
    EXPECT_EQ(msg.wParam, s);
    EXPECT_EQ(WSAGetSelectEvent(msg.lParam), event);
    ASSERT_TRUE(PeekMessageA(msg, PM_REMOVE));
    EXPECT_EQ(msg.message, marker);
}

}  // namespace kestrune
