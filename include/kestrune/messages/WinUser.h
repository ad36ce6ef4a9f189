// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// The user-interface services of one thread: hidden message windows, the
/// thread's message queue, and window timers.
///
/// Every function acts on the calling thread's queue. A window belongs to the
/// thread that allocated it; its receiver is called on that thread only, from
/// DispatchMessageA or SendMessageA.

#include <kestrune/Export.h>

#include <functional>

#include <kestrune/messages/Message.h>

namespace kestrune {

/// Receives every message sent or dispatched to one window.
using WindowReceiver = std::function<void(TMessage&)>;

/// Creates a hidden message-only window on the calling thread.
/// \param receiver called with each of the window's messages, on this thread.
/// \return the new handle.
KESTRUNE_API HWND AllocateHWnd(WindowReceiver receiver);
/// Destroys the window and its timers. Messages still queued for it are
/// discarded when they come up. A no-op for 0 or an unknown handle.
/// \param window the window.
KESTRUNE_API void DeallocateHWnd(HWND window);
/// Whether `window` is a live window.
/// \param window the handle.
/// \return false for 0, and once the window is destroyed.
KESTRUNE_API bool IsWindow(HWND window);

/// Appends a message to the window's thread queue.
/// \param window the window.
/// \param message the message number.
/// \param wParam the first parameter.
/// \param lParam the second parameter.
/// \return false for an unknown window.
KESTRUNE_API bool PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/// Calls the window's receiver at once, on the calling thread.
/// \param window the window.
/// \param message the message number.
/// \param wParam the first parameter.
/// \param lParam the second parameter.
/// \return the receiver's Result, or 0 for an unknown window.
KESTRUNE_API LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/// Takes the next message, waiting for one.
/// \param msg the message taken.
/// \return false when it takes WM_QUIT (msg.wParam then holds the exit code).
KESTRUNE_API bool GetMessageA(MSG& msg);
/// Looks for a message without waiting.
/// \param msg the message found.
/// \param removeFlags PM_REMOVE takes it out of the queue, PM_NOREMOVE leaves it.
/// \return whether there was one.
KESTRUNE_API bool PeekMessageA(MSG& msg, UINT removeFlags);
/// Waits until the queue has a message to give (posted, quit, or a due timer).
KESTRUNE_API void WaitMessage();
/// Hands a message taken from the queue to its window's receiver (or its
/// timer's TIMERPROC).
/// \param msg the message.
/// \return the receiver's Result, or 0 when nobody took it.
KESTRUNE_API LRESULT DispatchMessageA(const MSG& msg);

/// The next get returns WM_QUIT with this code once no posted message is ahead of it.
/// \param exitCode the code that WM_QUIT carries in WParam.
KESTRUNE_API void PostQuitMessage(int exitCode);

/// The default answer to a message: WM_QUERYENDSESSION answers 1; every other message 0.
/// \param window the window.
/// \param message the message number.
/// \param wParam the first parameter.
/// \param lParam the second parameter.
/// \return the answer.
KESTRUNE_API LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/// Starts or replaces timer `id` of `window`; ticks arrive as WM_TIMER with the
/// id in WParam. Periods below 10 ms run at 10 ms. Id 0 is refused, since its
/// success could not be told from failure.
/// \param window the window, of the calling thread.
/// \param id the timer's id, not 0.
/// \param elapseMs the period in milliseconds.
/// \param callback called for each tick instead of the window's receiver, or null.
/// \return `id`, or 0 when no timer can be had (unknown window, or the
///         live-timer limit is reached).
KESTRUNE_API UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC callback = nullptr);
/// Stops timer `id` of `window`.
/// \param window the window.
/// \param id the timer's id.
/// \return false when there was no such timer.
KESTRUNE_API bool KillTimer(HWND window, UINT_PTR id);

}  // namespace kestrune
