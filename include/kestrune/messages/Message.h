// SPDX-License-Identifier: MIT
#pragma once
// Window-message vocabulary of the message queue: handle and parameter types,
// the message record handed to window receivers, and the message numbers the
// layer itself produces.

#include <kestrune/Export.h>

#include <cstdint>

namespace kestrune {

using UINT = std::uint32_t;
using WPARAM = std::uint32_t;
using LPARAM = std::int32_t;
using LRESULT = std::int32_t;
using UINT_PTR = std::uint32_t;

// A window handle: a process-wide 32-bit value, never 0 and never handed out twice.
using HWND = std::uint32_t;

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_QUERYENDSESSION = 0x0011;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;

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

using TIMERPROC = void (*)(HWND window, UINT message, UINT_PTR id, std::uint32_t tickMs);

inline constexpr UINT PM_NOREMOVE = 0;
inline constexpr UINT PM_REMOVE = 1;

}  // namespace kestrune
