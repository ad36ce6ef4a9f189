// SPDX-License-Identifier: MIT
#pragma once
// The console client: standard input goes to the connection, what arrives
// goes to standard output, and errors are reported on standard error as nc
// reports them (with -v, the connection events too, one line each). A failed
// attempt ends the program unless it retries; once an established connection
// is gone and no new attempt follows, the client ends: exit code 0 after a
// close by the peer, 1 after an error. Over TLS, a failed handshake or
// certificate check is reported with the TLS library's reason first.

#include <span>
#include <string>
#include <string_view>

#include <kestrune/net/NetworkTCP.h>
#include "programs/kestrune-tcp/BackgroundWriter.h"
#include "programs/kestrune-tcp/CommandLine.h"
#include "programs/kestrune-tcp/HiddenWindow.h"
#include "programs/kestrune-tcp/StandardInput.h"

namespace kestrune {

class ConsoleClient {
public:
    // A readable `interruptFd` (the termination signals) ends any wait for a
    // slow reader of the output. `programName` begins each error line.
    ConsoleClient(const ClientOptions& options, std::string programName, int interruptFd);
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
    // The TLS options beyond the trust anchors and the certificate.
    void ApplyTlsExtras(const ClientOptions::Tls& tls);
    void QueueInput(std::span<const char> bytes);
    void InputEnded();
    void Flush();
    void ShutDownSendingWhenDone();
    void WriteReceived(TStream& stream);
    void OnTimer(UINT_PTR id);
    void ReportEvent(std::string_view line);
    void ReportError(int code, const std::string& text);
    void Report(std::string_view line);
    void EndAfterLostConnection();

    ClientOptions options_;
    std::string programName_;
    int interruptFd_;
    // Received bytes wait here for a slow reader; while the queue is full the
    // loop waits, so that the socket is no longer read and the peer is held
    // back by the connection's own flow control.
    BackgroundWriter output_;
    BackgroundWriter errors_;
    // Input that the connection has not taken yet; sent again whenever the
    // client says its socket has room.
    SendQueue pending_;
    HiddenWindow window_;  // carries the quit and connect timers
    StandardInput input_;
    int exitCode_ = 0;
    bool stopped_ = false;
    bool everConnected_ = false;
    bool disconnectReported_ = false;  // a close by the peer raises OnDisconnected twice
    bool sendingShutDown_ = false;
    bool errorAfterLoss_ = false;  // the lost connection ended with an error
    // Last, so that it goes first: no event of it may outlive the members above.
    ComponentPtr<TSimpleTCPClient> client_;
};

}  // namespace kestrune
