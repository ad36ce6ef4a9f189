// SPDX-License-Identifier: MIT
#pragma once
// The console client: standard input goes to the connection, what arrives
// goes to standard output, and errors are reported on standard error as nc
// reports them (with -v, the connection events too, one line each). A failed
// attempt ends the program unless it retries; once an established connection
// is gone and no new attempt follows, the client ends: exit code 0 after a
// close by the peer, 1 after an error. Over TLS, a failed handshake or
// certificate check is reported with the TLS library's reason first, and a
// server's close without close_notify is an error: its stream may have been
// cut short.
//
// The lines follow the order of what happened whatever order the client
// raises the events of one failure in: the retry and the give-up are
// reported from posted messages, after every event of that failure.

#include <span>
#include <string>
#include <string_view>

#include <kestrune/net/NetworkTCP.h>
#include "programs/kestrune-tcp/BackgroundWriter.h"
#include "programs/kestrune-tcp/CommandLine.h"
#include "programs/kestrune-tcp/HiddenWindow.h"
#include "programs/kestrune-tcp/ReportText.h"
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
    // With --statistics, the client's counts as the last line on standard
    // error; for the end of the program, after the loop.
    void ReportStatistics();
    // Waits until what was received and reported has been written out, or
    // until interrupted; at most `timeout` when given.
    void DrainOutput(std::chrono::milliseconds timeout = std::chrono::milliseconds::max());

private:
    // The TLS options beyond the trust anchors and the certificate.
    void ApplyTlsExtras(const ClientOptions::Tls& tls);
    void ApplyProxy(const ClientOptions::Proxy& proxy);
    void QueueInput(std::span<const char> bytes);
    void InputEnded();
    void StartQuitTimerWhenDue();
    void Flush();
    void ShutDownSendingWhenDone();
    void WriteReceived(TStream& stream);
    void OnTimer(UINT_PTR id);
    void OnMessage(const TMessage& message);
    void OnError(int code, const std::string& text);
    void OnTlsError(const std::string& reason);
    void GiveUp();
    void ReportEvent(std::string_view line);
    void ReportError(const std::string& text, const std::string& lookupReason = {});
    void ReportOutputFailure();
    void Report(std::string_view line);
    void EndAfterLostConnection();

    ClientOptions options_;
    Peer peer_;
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
    // From OnConnected to the first OnDisconnected after it: a failed attempt
    // and the second event of a close by the peer disconnect nothing.
    bool connectionOpen_ = false;
    bool sendingShutDown_ = false;
    bool quitTimerStarted_ = false;
    bool connectionFailed_ = false;  // an error has ended the current connection
    bool outputFailureReported_ = false;
    // The reason of the last failure since the last connection, for the
    // give-up line; a TLS reason waits for the OnError that follows it.
    std::string lastFailure_;
    std::string tlsReason_;
    // The server's close without close_notify after ours, which
    // --tls-allow-truncation takes as the end: the error that follows is none.
    bool truncationAccepted_ = false;
    // Last, so that it goes first: no event of it may outlive the members above.
    ComponentPtr<TSimpleTCPClient> client_;
};

}  // namespace kestrune
