// SPDX-License-Identifier: MIT
#include "programs/kestrune-tcp/ConsoleClient.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include <kestrune/application/Application.h>

namespace kestrune {

namespace {

constexpr UINT_PTR FlushTimerId = 1;
// The socket layer gives no notice when its send buffer has room again, so
// unsent bytes are offered again on this period while any wait.
constexpr UINT FlushPeriodMs = 10;
// Input is no longer read while this much waits for the socket: a slow or
// absent peer holds back the input instead of filling the memory.
constexpr std::size_t PendingLimit = 1024 * 1024;
constexpr std::size_t LargestSend = 1024 * 1024;
constexpr std::size_t OutputLimit = 1024 * 1024;
constexpr UINT ConnectionEndedMessage = WM_USER + 1;

}  // namespace

ConsoleClient::ConsoleClient(const ClientOptions& options, int interruptFd)
    : interruptFd_(interruptFd),
      output_(STDOUT_FILENO, OutputLimit),
      errors_(STDERR_FILENO, OutputLimit),
      window_([this](TMessage& message) {
          if (message.Msg == WM_TIMER && message.WParam == FlushTimerId) {
              Flush();
          } else if (message.Msg == ConnectionEndedMessage) {
              EndAfterLostConnection();
          }
      }),
      // The end of the input leaves the connection as it is: what the peer
      // still sends goes on arriving.
      input_(
          STDIN_FILENO, [this](std::span<const char> bytes) { QueueInput(bytes); }, [] {}),
      client_(MakeComponent<TSimpleTCPClient>()) {
    client_->OnConnected = [this](TObject*) {
        Report("connected");
        Flush();
    };
    client_->OnDisconnected = [this](TObject*) {
        Report("disconnected");
    };
    client_->OnConnectionLost = [this](TObject*) {
        Report("connection lost");
        // The error that caused the loss, if any, is raised right after this
        // event: the decision waits for a posted message.
        if (!client_->AutoReconnect()) {
            errorAfterLoss_ = false;
            window_.Post(ConnectionEndedMessage);
        }
    };
    client_->OnError = [this](TObject*, int socket, int code, const std::string& text) {
        errorAfterLoss_ = true;
        Report("error " + std::to_string(socket) + " " + std::to_string(code) + " " + text);
    };
    client_->OnRead = [this](TObject*, TStream* stream) {
        WriteReceived(*stream);
    };

    client_->SetHost(options.host);
    client_->SetPort(options.port);
    client_->SetAutoReconnect(options.autoReconnect);
    if (options.intervalMs) {
        client_->SetAutoReconnectInterval(*options.intervalMs);
    }
}

void ConsoleClient::Start() {
    client_->SetConnected(true);
}

void ConsoleClient::Stop(int exitCode) {
    exitCode_ = exitCode;
    client_->SetConnected(false);
    // Notifications queued for the socket just closed still come before the
    // quit message; the errors they raise (10038 for a socket that is gone)
    // say nothing about the connection and are not reported.
    stopped_ = true;
    Application().Terminate();
}

void ConsoleClient::EndAfterLostConnection() {
    if (!stopped_ && !client_->Connected()) {
        Stop(errorAfterLoss_ ? 1 : 0);
    }
}

void ConsoleClient::DrainOutput(std::chrono::milliseconds timeout) {
    const auto start = std::chrono::steady_clock::now();
    if (output_.Drain(interruptFd_, timeout) == BackgroundWriter::Outcome::Failed) {
        stopped_ = false;
        Report(std::string("standard output: ") + std::strerror(output_.Error()));
        exitCode_ = 1;
    }
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    errors_.Drain(interruptFd_, timeout == std::chrono::milliseconds::max()
                                    ? timeout
                                    : std::max(timeout - spent, std::chrono::milliseconds(0)));
}

void ConsoleClient::QueueInput(std::span<const char> bytes) {
    pending_.Append(bytes);
    Flush();
}

void ConsoleClient::Flush() {
    // Until the connection is established the input waits: a send during an
    // attempt would fail and abort the attempt. A failed send has already
    // closed the connection and reported why; the bytes wait for the next one.
    if (client_->Connected()) {
        pending_.SendWith([this](const char* data, int count) { return client_->SendBuf(data, count); }, LargestSend);
    }
    UpdateFlushTimer();
    input_.SetPaused(pending_.Size() >= PendingLimit);
}

void ConsoleClient::UpdateFlushTimer() {
    const bool wanted = !pending_.Empty() && client_->Connected();
    if (wanted == flushTimerRunning_) {
        return;
    }
    if (wanted) {
        flushTimerRunning_ = SetTimer(window_.Handle(), FlushTimerId, FlushPeriodMs) != 0;
    } else {
        KillTimer(window_.Handle(), FlushTimerId);
        flushTimerRunning_ = false;
    }
}

void ConsoleClient::WriteReceived(TStream& stream) {
    std::string copy;
    std::span<const char> bytes;
    if (auto* memory = dynamic_cast<TMemoryStream*>(&stream)) {
        bytes = {reinterpret_cast<const char*>(memory->Memory()), static_cast<std::size_t>(stream.Size())};
    } else {
        copy.resize(static_cast<std::size_t>(stream.Size()));
        stream.SetPosition(0);
        copy.resize(static_cast<std::size_t>(std::max<std::int64_t>(stream.Read(copy.data(), stream.Size()), 0)));
        bytes = copy;
    }
    if (output_.Write(bytes, interruptFd_) == BackgroundWriter::Outcome::Failed) {
        // Nobody reads what arrives any more (a closed pipe): the connection
        // has lost its purpose.
        Report(std::string("standard output: ") + std::strerror(output_.Error()));
        Stop(1);
    }
    // Interrupted: the termination signal waits for the loop, which stops the
    // client as soon as this handler returns.
}

void ConsoleClient::Report(std::string_view line) {
    if (stopped_) {
        return;
    }
    std::string text(line);
    text += '\n';
    errors_.Write(text, interruptFd_);
}

}  // namespace kestrune
