// SPDX-License-Identifier: MIT
#include "programs/kestrune-tcp/StandardInput.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>

namespace kestrune {

namespace {

constexpr UINT ReadMessage = WM_USER + 1;
constexpr UINT EndMessage = WM_USER + 2;

enum class InputKind { Pollable, AlwaysReady, Closed };

// epoll refuses regular files and some devices (/dev/null) with EPERM: those
// never block, so they are read without waiting for readiness.
InputKind ClassifyInput(int fd) {
    const int probe = ::epoll_create1(EPOLL_CLOEXEC);
    if (probe < 0) {
        return InputKind::AlwaysReady;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    const int result = ::epoll_ctl(probe, EPOLL_CTL_ADD, fd, &event);
    const int error = errno;
    ::close(probe);
    if (result == 0) {
        return InputKind::Pollable;
    }
    return error == EBADF ? InputKind::Closed : InputKind::AlwaysReady;
}

}  // namespace

StandardInput::StandardInput(int fd, std::function<void(std::span<const char>)> onData, std::function<void()> onEnd)
    : fd_(fd), onData_(std::move(onData)), onEnd_(std::move(onEnd)), window_([this](TMessage& message) {
          if (message.Msg == ReadMessage) {
              readQueued_ = false;
              ReadChunk();
          } else if (message.Msg == EndMessage) {
              End();
          }
      }) {
    switch (ClassifyInput(fd)) {
    case InputKind::Pollable:
        // The watch only queues the read: the input is read from a dispatched
        // message, and the interest stays off until then so that one readiness
        // never queues two reads (a second read on an empty pipe would block).
        watch_ = std::make_unique<IoWatch>(fd, [this](unsigned, const LoopReceipt*) {
            watch_->SetInterest(0);
            readQueued_ = window_.Post(ReadMessage);
        });
        RequestRead();
        break;
    case InputKind::AlwaysReady:
        RequestRead();
        break;
    case InputKind::Closed:
        window_.Post(EndMessage);
        break;
    }
}

StandardInput::~StandardInput() = default;

void StandardInput::SetPaused(bool paused) {
    if (paused == paused_) {
        return;
    }
    paused_ = paused;
    if (paused_) {
        if (watch_) {
            watch_->SetInterest(0);
        }
    } else {
        RequestRead();
    }
}

void StandardInput::RequestRead() {
    if (ended_ || paused_ || readQueued_) {
        return;
    }
    if (watch_) {
        watch_->SetInterest(IoEvent::Readable);
    } else {
        readQueued_ = window_.Post(ReadMessage);
    }
}

void StandardInput::ReadChunk() {
    if (ended_ || paused_) {
        return;
    }
    const ssize_t count = ::read(fd_, buffer_.data(), buffer_.size());
    if (count > 0) {
        onData_(std::span<const char>(buffer_.data(), static_cast<std::size_t>(count)));
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
        End();
        return;
    }
    RequestRead();
}

void StandardInput::End() {
    if (ended_) {
        return;
    }
    ended_ = true;
    // A pipe at its end stays readable for good: the watch must go, or the
    // loop would wake for it on every pass.
    watch_.reset();
    onEnd_();
}

}  // namespace kestrune
