// SPDX-License-Identifier: MIT
#pragma once
// A hidden message window of the calling thread, released with its timers
// when the object goes.

#include <kestrune/messages/WinUser.h>

namespace kestrune {

class HiddenWindow {
public:
    explicit HiddenWindow(WindowReceiver receiver) : handle_(AllocateHWnd(std::move(receiver))) {}
    ~HiddenWindow() { DeallocateHWnd(handle_); }
    HiddenWindow(const HiddenWindow&) = delete;
    HiddenWindow& operator=(const HiddenWindow&) = delete;

    HWND Handle() const { return handle_; }
    bool Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return PostMessageA(handle_, message, wParam, lParam);
    }

private:
    HWND handle_;
};

}  // namespace kestrune
