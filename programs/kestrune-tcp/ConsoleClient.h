// SPDX-License-Identifier: MIT
#pragma once
// The console client: standard input goes to the connection, what arrives
// goes to standard output, and connection events are reported on standard
// error, one line each. Once an established connection is gone and no new
// attempt follows, the client ends: exit code 0 after a close by the peer, 1
// after an error.

#include <span>
#include <string_view>

#include <kestrune/net/NetworkTCP.h>
#include "programs/kestrune-tcp/BackgroundWriter.h"
#include "programs/kestrune-tcp/CommandLine.h"
#include "programs/kestrune-tcp/HiddenWindow.h"
#include "programs/kestrune-tcp/SendQueue.h"
#include "programs/kestrune-tcp/StandardInput.h"

namespace kestrune {

class ConsoleClient {
public:
    // A readable `interruptFd` (the termination signals) ends any wait for a
    // slow reader of the output.
    ConsoleClient(const ClientOptions& options, int interruptFd);
    ConsoleClient(const ConsoleClient&) = delete;
    ConsoleClient& operator=(const ConsoleClient&) = delete;

    void Start();
    // Closes the connection and ends the application's loop.
    void Stop(int exitCode = 0);
    int ExitCode() const { return exitCode_; }
    // Waits until what was received and reported has been written out, or
    // until interrupted; at most `timeout` when given.
    void DrainOutput(std::chrono::milliseconds timeout = std::chrono::milliseconds::max());

private:
    void QueueInput(std::span<const char> bytes);
    void Flush();
    void WriteReceived(TStream& stream);
    void UpdateFlushTimer();
    void Report(std::string_view line);
    void EndAfterLostConnection();

    int interruptFd_;
    // Received bytes wait here for a slow reader; while the queue is full the
    // loop waits, so that the socket is no longer read and the peer is held
    // back by the connection's own flow control.
    BackgroundWriter output_;
    BackgroundWriter errors_;
    SendQueue pending_;
    HiddenWindow window_;  // carries the flush timer
    bool flushTimerRunning_ = false;
    StandardInput input_;
    int exitCode_ = 0;
    bool stopped_ = false;
    bool errorAfterLoss_ = false;  // the lost connection ended with an error
    // Last, so that it goes first: no event of it may outlive the members above.
    ComponentPtr<TSimpleTCPClient> client_;
};

}  // namespace kestrune
