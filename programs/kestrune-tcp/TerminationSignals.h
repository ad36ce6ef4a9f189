// SPDX-License-Identifier: MIT
#pragma once
// SIGINT and SIGTERM delivered as messages of the thread's loop instead of
// interrupting whatever runs, so that the program can end in an orderly way.

#include <functional>
#include <memory>

#include "platform/messages/IoWatch.h"
#include "platform/messages/UniqueFd.h"
#include "programs/kestrune-tcp/HiddenWindow.h"

namespace kestrune {

class TerminationSignals {
public:
    // Blocks the two signals for the calling thread: create this before any
    // other thread exists, so that every thread inherits the mask.
    TerminationSignals();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Readable while a signal waits to be taken by the loop: a wait outside
    // the loop (for a slow reader of the output) watches it to end early.
    int Fd() const { return fd_.Get(); }

    // Called with the signal's number from a dispatched message.
    std::function<void(int signal)> onSignal;

private:
    // Reads the pending signals off and hands the last one to onSignal.
    void TakeSignal();

    UniqueFd fd_;
    HiddenWindow window_;
    std::unique_ptr<IoWatch> watch_;
};

}  // namespace kestrune
