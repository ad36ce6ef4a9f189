// SPDX-License-Identifier: MIT
#pragma once
// The user-interface services of one thread: hidden message windows, the
// thread's message queue, and window timers.
//
// Every function acts on the calling thread's queue. A window belongs to the
// thread that allocated it; its receiver is called on that thread only, from
// DispatchMessageA or SendMessageA.

#include <functional>

#include <kestrune/messages/Message.h>

namespace kestrune {

// Receives every message sent or dispatched to one window.
using WindowReceiver = std::function<void(TMessage&)>;

// Creates a hidden message-only window on the calling thread.
HWND AllocateHWnd(WindowReceiver receiver);
// Destroys the window and its timers. Messages still queued for it are
// discarded when they come up. A no-op for 0 or an unknown handle.
void DeallocateHWnd(HWND window);
bool IsWindow(HWND window);

// Appends a message to the window's thread queue. False for an unknown window.
bool PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window's receiver at once and returns its Result (0 for an unknown window).
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Takes the next message, waiting for one. Returns false when it takes WM_QUIT
// (msg.wParam then holds the exit code).
bool GetMessageA(MSG& msg);
// Looks for a message without waiting; PM_REMOVE takes it out of the queue.
bool PeekMessageA(MSG& msg, UINT removeFlags);
// Waits until the queue has a message to give (posted, quit, or a due timer).
void WaitMessage();
LRESULT DispatchMessageA(const MSG& msg);

// The next get returns WM_QUIT with this code once no posted message is ahead of it.
void PostQuitMessage(int exitCode);

// WM_QUERYENDSESSION answers 1; every other message 0.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Starts or replaces timer `id` of `window`; ticks arrive as WM_TIMER with the
// id in WParam. Periods below 10 ms run at 10 ms. Returns `id`, or 0 when no
// timer can be had (unknown window, or the live-timer limit of TimerLimit.h is
// reached). Id 0
// is refused, since its success could not be told from failure.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC callback = nullptr);
bool KillTimer(HWND window, UINT_PTR id);

}  // namespace kestrune
