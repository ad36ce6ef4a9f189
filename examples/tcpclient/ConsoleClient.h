#pragma once
// The console client: standard input goes to the connection, what arrives
// goes to standard output, and connection events are reported on standard
// error, one line each.

#include <span>
#include <string_view>

#include "examples/tcpclient/CommandLine.h"
#include "examples/tcpclient/HiddenWindow.h"
#include "examples/tcpclient/SendQueue.h"
#include "examples/tcpclient/StandardInput.h"
#include "net/NetworkTCP.h"

namespace kestrune {

class ConsoleClient {
public:
    explicit ConsoleClient(const ClientOptions& options);
    ConsoleClient(const ConsoleClient&) = delete;
    ConsoleClient& operator=(const ConsoleClient&) = delete;

    void Start();
    // Closes the connection and ends the application's loop.
    void Stop(int exitCode = 0);
    int ExitCode() const { return exitCode_; }

private:
    void QueueInput(std::span<const char> bytes);
    void Flush();
    void WriteReceived(TStream& stream);
    void UpdateFlushTimer();
    void Report(std::string_view line) const;

    SendQueue pending_;
    HiddenWindow window_;  // carries the flush timer
    bool flushTimerRunning_ = false;
    StandardInput input_;
    int exitCode_ = 0;
    bool stopped_ = false;
    // Last, so that it goes first: no event of it may outlive the members above.
    ComponentPtr<TSimpleTCPClient> client_;
};

}  // namespace kestrune
