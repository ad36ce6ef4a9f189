// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// Window-message vocabulary of the message queue: handle and parameter types,
/// the message record handed to window receivers, and the message numbers the
/// layer itself produces.

#include <kestrune/Export.h>

#include <cstdint>

namespace kestrune {

using UINT = std::uint32_t;      ///< a message number or a flag set
using WPARAM = std::uint32_t;    ///< a message's first parameter
using LPARAM = std::int32_t;     ///< a message's second parameter
using LRESULT = std::int32_t;    ///< a receiver's answer to a message
using UINT_PTR = std::uint32_t;  ///< a timer id

/// A window handle: a process-wide 32-bit value, never 0 and never handed out twice.
using HWND = std::uint32_t;

inline constexpr UINT WM_NULL = 0x0000;             ///< no message; receivers ignore it
inline constexpr UINT WM_QUERYENDSESSION = 0x0011;  ///< may the session end? 1 agrees
inline constexpr UINT WM_QUIT = 0x0012;             ///< ends the loop; WParam holds the exit code
inline constexpr UINT WM_TIMER = 0x0113;            ///< a timer is due; WParam holds its id
inline constexpr UINT WM_USER = 0x0400;             ///< the first number free for a program's own messages

/// What a window receiver gets: Result starts at 0 and is what the sender sees afterwards.
struct KESTRUNE_API TMessage {
    UINT Msg = 0;        ///< the message number
    WPARAM WParam = 0;   ///< the first parameter; its meaning is the message's
    LPARAM LParam = 0;   ///< the second parameter; its meaning is the message's
    LRESULT Result = 0;  ///< the receiver's answer, 0 unless it sets one
};

/// A message as it comes out of the queue.
struct KESTRUNE_API MSG {
    HWND hwnd = 0;      ///< the window it is for (0: the thread itself)
    UINT message = 0;   ///< the message number
    WPARAM wParam = 0;  ///< the first parameter
    LPARAM lParam = 0;  ///< the second parameter
};

/// A timer's own handler: when SetTimer was given one, DispatchMessageA calls
/// it for the timer's WM_TIMER instead of the window's receiver; `tickMs` is a
/// monotonic clock in milliseconds.
using TIMERPROC = void (*)(HWND window, UINT message, UINT_PTR id, std::uint32_t tickMs);

inline constexpr UINT PM_NOREMOVE = 0;  ///< PeekMessageA leaves the message in the queue
inline constexpr UINT PM_REMOVE = 1;    ///< PeekMessageA takes the message out of the queue

}  // namespace kestrune
