// SPDX-License-Identifier: MIT
#pragma once
// Reads the program's input from the thread's message loop, a chunk per
// message, so that a slow consumer can pause it and nothing else waits on it.

#include <array>
#include <functional>
#include <memory>
#include <span>

#include "platform/messages/IoWatch.h"
#include "programs/kestrune-tcp/HiddenWindow.h"

namespace kestrune {

class StandardInput {
public:
    // Both callbacks run from a dispatched message, never from inside the
    // loop's poll phase. `onEnd` runs once, at the end of the input or when
    // reading it fails; after it nothing more is read.
    StandardInput(int fd, std::function<void(std::span<const char>)> onData, std::function<void()> onEnd);
    ~StandardInput();
    StandardInput(const StandardInput&) = delete;
    StandardInput& operator=(const StandardInput&) = delete;

    // While paused, nothing is read and the input stays where it is.
    void SetPaused(bool paused);
    bool Ended() const { return ended_; }

private:
    void ReadChunk();
    void RequestRead();
    void End();

    int fd_;
    std::function<void(std::span<const char>)> onData_;
    std::function<void()> onEnd_;
    HiddenWindow window_;
    std::unique_ptr<IoWatch> watch_;  // none when the input cannot be polled
    bool paused_ = false;
    bool ended_ = false;
    bool readQueued_ = false;
    std::array<char, 64 * 1024> buffer_{};
};

}  // namespace kestrune
