// SPDX-License-Identifier: MIT
#pragma once
// The user-interface services of one thread: hidden message windows, the
// thread's message queue, and window timers.
//
// Every function acts on the calling thread's queue. A window belongs to the
// thread that allocated it; its receiver is called on that thread only, from
// DispatchMessageA or SendMessageA.

#include <kestrune/Export.h>

#include <functional>

#include <kestrune/messages/Message.h>

namespace kestrune {

// Receives every message sent or dispatched to one window.
using WindowReceiver = std::function<void(TMessage&)>;

// Creates a hidden message-only window on the calling thread.
KESTRUNE_API HWND AllocateHWnd(WindowReceiver receiver);
// Destroys the window and its timers. Messages still queued for it are
// discarded when they come up. A no-op for 0 or an unknown handle.
KESTRUNE_API void DeallocateHWnd(HWND window);
KESTRUNE_API bool IsWindow(HWND window);

// Appends a message to the window's thread queue. False for an unknown window.
KESTRUNE_API bool PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window's receiver at once and returns its Result (0 for an unknown window).
KESTRUNE_API LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Takes the next message, waiting for one. Returns false when it takes WM_QUIT
// (msg.wParam then holds the exit code).
KESTRUNE_API bool GetMessageA(MSG& msg);
// Looks for a message without waiting; PM_REMOVE takes it out of the queue.
KESTRUNE_API bool PeekMessageA(MSG& msg, UINT removeFlags);
// Waits until the queue has a message to give (posted, quit, or a due timer).
KESTRUNE_API void WaitMessage();
KESTRUNE_API LRESULT DispatchMessageA(const MSG& msg);

// The next get returns WM_QUIT with this code once no posted message is ahead of it.
KESTRUNE_API void PostQuitMessage(int exitCode);

// WM_QUERYENDSESSION answers 1; every other message 0.
KESTRUNE_API LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Starts or replaces timer `id` of `window`; ticks arrive as WM_TIMER with the
// id in WParam. Periods below 10 ms run at 10 ms. Returns `id`, or 0 when no
// timer can be had (unknown window, or the live-timer limit of TimerLimit.h is
// reached). Id 0
// is refused, since its success could not be told from failure.
KESTRUNE_API UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC callback = nullptr);
KESTRUNE_API bool KillTimer(HWND window, UINT_PTR id);

}  // namespace kestrune
