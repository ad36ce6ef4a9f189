// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// SIGINT and SIGTERM taken by the calling thread's message loop, instead of
/// ending the process wherever it stands.

#include <kestrune/Export.h>

#include <functional>
#include <memory>

namespace kestrune {

/// Turns SIGINT and SIGTERM into a call of onSignal from the calling thread's
/// message loop, for as long as it lives.
///
/// \linkswith{net}
///
/// The two signals are blocked for the calling thread and read from a
/// signalfd that the loop watches. Create it on the main thread before any
/// other thread starts, so that every thread inherits the blocked signals and
/// none of them is ended by one. The signals stay blocked when it goes: one
/// that came during shut-down would otherwise end the process before it has
/// finished. TApplication::EndOnTerminationSignals() uses one.
class KESTRUNE_API TerminationSignals {
public:
    /// Blocks the signals and starts watching; throws std::system_error when
    /// the mask or the signalfd cannot be had.
    TerminationSignals();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    /// Readable while a signal waits to be taken by the loop: a wait outside
    /// the loop (a blocking write to a slow reader) watches it to end early.
    /// \return the signalfd, owned by this object.
    int Fd() const;

    /// Called from a dispatched message with the signal's number (SIGINT or
    /// SIGTERM); signals that came together are reported as the last one.
    std::function<void(int signal)> onSignal;

private:
    struct Watcher;
    std::unique_ptr<Watcher> watcher_;
};

}  // namespace kestrune
