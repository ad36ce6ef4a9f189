#include "examples/tcpclient/ConsoleClient.h"

#include <unistd.h>

#include <array>
#include <cstring>
#include <string>

#include "examples/tcpclient/WriteFully.h"
#include "platform/application/Application.h"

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

}  // namespace

ConsoleClient::ConsoleClient(const ClientOptions& options)
    : window_([this](TMessage& message) {
          if (message.Msg == WM_TIMER && message.WParam == FlushTimerId) {
              Flush();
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
    };
    client_->OnError = [this](TObject*, int socket, int code, const std::string& text) {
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
    const auto size = static_cast<std::size_t>(stream.Size());
    int error = 0;
    if (auto* memory = dynamic_cast<TMemoryStream*>(&stream)) {
        error = WriteFully(STDOUT_FILENO, memory->Memory(), size);
    } else {
        std::array<char, 64 * 1024> chunk{};
        stream.SetPosition(0);
        for (std::int64_t count; error == 0 && (count = stream.Read(chunk.data(), chunk.size())) > 0;) {
            error = WriteFully(STDOUT_FILENO, chunk.data(), static_cast<std::size_t>(count));
        }
    }
    if (error != 0) {
        // Nobody reads what arrives any more (a closed pipe): the connection
        // has lost its purpose.
        Report(std::string("standard output: ") + std::strerror(error));
        Stop(1);
    }
}

void ConsoleClient::Report(std::string_view line) const {
    if (stopped_) {
        return;
    }
    std::string text(line);
    text += '\n';
    WriteFully(STDERR_FILENO, text.data(), text.size());
}

}  // namespace kestrune
