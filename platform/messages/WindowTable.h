// SPDX-License-Identifier: MIT
#pragma once
// The hidden windows of one thread: handle to receiver.

#include <cstddef>
#include <optional>
#include <unordered_map>

#include <kestrune/messages/WinUser.h>

namespace kestrune {

// Live windows of every thread together.
std::size_t LiveWindowCount();

class WindowTable {
public:
    WindowTable() = default;
    ~WindowTable();
    WindowTable(const WindowTable&) = delete;
    WindowTable& operator=(const WindowTable&) = delete;

    // Returns the new window's handle, or 0 once the 32-bit handle space is
    // used up (handles are never handed out twice).
    HWND Add(WindowReceiver receiver);
    // False for an unknown window.
    bool Remove(HWND window);
    bool Contains(HWND window) const { return receivers_.contains(window); }

    // A copy of the receiver, so that it outlives its window's destruction
    // by the receiver itself; nothing for an unknown window. Receivers are
    // small (a component's capture its `this`): the copy does not allocate,
    // and an idle window costs its table entry alone.
    std::optional<WindowReceiver> Receiver(HWND window) const;

private:
    std::unordered_map<HWND, WindowReceiver> receivers_;
};

}  // namespace kestrune
