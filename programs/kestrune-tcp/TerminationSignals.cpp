// SPDX-License-Identifier: MIT
#include "programs/kestrune-tcp/TerminationSignals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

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

}  // namespace

TerminationSignals::TerminationSignals()
    : window_([this](TMessage& message) {
          if (message.Msg == SignalMessage) {
              TakeSignal();
          }
      }) {
    const sigset_t set = TerminationSet();
    if (const int error = ::pthread_sigmask(SIG_BLOCK, &set, nullptr); error != 0) {
        throw std::system_error(error, std::generic_category(), "pthread_sigmask");
    }
    fd_ = UniqueFd(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!fd_.Valid()) {
        throw std::system_error(errno, std::generic_category(), "signalfd");
    }
    watch_ = std::make_unique<IoWatch>(fd_.Get(), [this](unsigned, const LoopReceipt*) {
        // The signal stays pending until its message is handled: a handler
        // that blocks before then (a write to a reader that does not keep up)
        // waits on this descriptor too, and must find it readable even when
        // the notifications queued ahead of the message make it wait again.
        // Until then the watch looks no more, or it would see it ready on
        // every pass.
        watch_->SetInterest(0);
        window_.Post(SignalMessage);
    });
    watch_->SetInterest(IoEvent::Readable);
}

void TerminationSignals::TakeSignal() {
    signalfd_siginfo info{};
    int signal = 0;
    while (::read(fd_.Get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        signal = static_cast<int>(info.ssi_signo);
    }
    watch_->SetInterest(IoEvent::Readable);
    if (signal != 0 && onSignal) {
        onSignal(signal);
    }
}

TerminationSignals::~TerminationSignals() {
    // The watch goes before the descriptor that it watches.
    watch_.reset();
    // The signals stay blocked: unblocking them now would let one that came in
    // during shut-down kill the process before it has finished.
}

}  // namespace kestrune
