// SPDX-License-Identifier: MIT
#include <kestrune/application/TerminationSignals.h>

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <kestrune/messages/WinUser.h>
#include "platform/messages/IoWatch.h"
#include "platform/messages/UniqueFd.h"

namespace kestrune {

namespace {

constexpr UINT SignalMessage = WM_USER + 1;

sigset_t TerminationSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

UniqueFd BlockedSignalFd() {
    const sigset_t set = TerminationSet();
    if (const int error = ::pthread_sigmask(SIG_BLOCK, &set, nullptr); error != 0) {
        throw std::system_error(error, std::generic_category(), "pthread_sigmask");
    }
    UniqueFd fd(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!fd.Valid()) {
        throw std::system_error(errno, std::generic_category(), "signalfd");
    }
    return fd;
}

}  // namespace

// The descriptor, the window its message goes to, and the watch, closed in
// the reverse order: the watch before the descriptor that it watches.
struct TerminationSignals::Watcher {
    UniqueFd fd;
    HWND window = 0;
    std::unique_ptr<IoWatch> watch;

    explicit Watcher(TerminationSignals& owner) : fd(BlockedSignalFd()) {
        window = AllocateHWnd([this, &owner](TMessage& message) {
            if (message.Msg == SignalMessage) {
                TakeSignal(owner);
            }
        });
        watch = std::make_unique<IoWatch>(fd.Get(), [this](unsigned, const LoopReceipt*) {
            // The signal stays pending until its message is handled: a
            // handler that blocks before then (a write to a reader that does
            // not keep up) waits on this descriptor too, and must find it
            // readable even when the notifications queued ahead of the
            // message make it wait again. Until then the watch looks no
            // more, or it would see it ready on every pass.
            watch->SetInterest(0);
            PostMessageA(window, SignalMessage, 0, 0);
        });
        watch->SetInterest(IoEvent::Readable);
    }
    ~Watcher() {
        watch.reset();
        DeallocateHWnd(window);
    }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Reads the pending signals off and hands the last one on.
    void TakeSignal(TerminationSignals& owner) {
        signalfd_siginfo info{};
        int signal = 0;
        while (::read(fd.Get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            signal = static_cast<int>(info.ssi_signo);
        }
        watch->SetInterest(IoEvent::Readable);
        if (signal != 0 && owner.onSignal) {
            // A copy: the handler may replace itself.
            const auto handler = owner.onSignal;
            handler(signal);
        }
    }
};

TerminationSignals::TerminationSignals() : watcher_(std::make_unique<Watcher>(*this)) {}

TerminationSignals::~TerminationSignals() = default;

int TerminationSignals::Fd() const {
    return watcher_->fd.Get();
}

}  // namespace kestrune
