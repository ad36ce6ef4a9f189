// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// Driving the calling thread's message loop from another event loop (Qt's,
/// GLib's, libuv's, Asio's) instead of from GetMessageA or TApplication::Run.
///
/// The rules:
/// - Everything acts on the calling thread's loop, and every call for one
///   loop comes from its own thread: the thread whose components it drives.
/// - Call ReceiveThroughReadinessOnly() once, before the other loop first
///   waits on MessageLoopFd().
/// - Watch MessageLoopFd() for readability (level-triggered) and call
///   DispatchDueMessages() whenever it is readable, and whenever
///   MessageLoopTimeout() has run out. After each call ask
///   MessageLoopTimeout() again: 0 means work waits that the descriptor does
///   not show (the call stopped at its limit, or found a timer due), so call
///   again soon, after the other loop's own work has had its turn.
/// - Never block inside a handler that the other loop runs while messages
///   wait: the thread's sockets and timers run only from these calls.
///
/// The adapters in kestrune/adapters/ keep these rules for Qt and GLib.

#include <kestrune/Export.h>

namespace kestrune {

/// The calling thread's loop descriptor, created with the loop on first use:
/// readable whenever the queue may have work (a posted message, a timer's
/// deadline, a watched descriptor that is ready). Asking for it changes
/// nothing.
/// \return the descriptor, owned by the loop; -1 after the thread's loop has
///         been destroyed.
KESTRUNE_API int MessageLoopFd();

/// How long the other loop may wait on MessageLoopFd() before it must call
/// DispatchDueMessages() even though the descriptor stayed quiet.
///
/// The descriptor also turns readable at the next timer's deadline, so a loop
/// that watches it needs only the 0; a loop that prefers its own timer for
/// the deadline can use the whole figure.
/// \return 0 when work waits now, else the milliseconds until the next
///         timer's deadline (rounded up), or -1 when no timer runs.
KESTRUNE_API int MessageLoopTimeout();

/// What one DispatchDueMessages() call did.
struct DueMessages {
    /// Messages handed to their windows or timer procedures.
    int dispatched = 0;
    /// Whether the call took the quit message (PostQuitMessage); it stops
    /// there, and the loop's owner should end the other loop.
    bool quit = false;
    /// The quit message's exit code, when `quit`.
    int exitCode = 0;
};

/// Handles what is due without waiting: looks at the kernel once, then
/// dispatches what that look and the queue hold, at most `limit` messages.
/// An exception that a handler lets escape leaves this call; the messages
/// still queued wait for the next one.
/// \param limit the most messages to dispatch in this call (at least 1).
/// \return what was done.
KESTRUNE_API DueMessages DispatchDueMessages(int limit = 64);

/// Called once, before another event loop starts to wait on
/// MessageLoopFd(): the thread's sockets receive through readiness from then
/// on, each byte reaching the program through its own `recv`.
///
/// Without it, a socket may receive through the loop's io_uring ring, which
/// the descriptor does not show: the kernel tells an outside poller of the
/// ring's work only late (an RCU grace period, 14 to 25 ms on Linux 6.18),
/// which would cost each round trip that long. The choice holds for the
/// thread and cannot be taken back; a round trip then costs the other loop's
/// wait, one look at the loop's epoll set, and the program's own receive and
/// send.
KESTRUNE_API void ReceiveThroughReadinessOnly();

}  // namespace kestrune
