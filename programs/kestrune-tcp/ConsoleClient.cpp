// SPDX-License-Identifier: MIT
#include "programs/kestrune-tcp/ConsoleClient.h"
#include "programs/kestrune-tcp/ProxyPassword.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include <kestrune/application/Application.h>

namespace kestrune {

namespace {

constexpr UINT_PTR QuitTimerId = 2;
constexpr UINT_PTR ConnectTimerId = 3;
// Input is no longer read while this much waits for the socket: a slow or
// absent peer holds back the input instead of filling the memory.
constexpr std::size_t PendingLimit = 1024 * 1024;
constexpr int LargestSend = 1024 * 1024;
constexpr std::size_t OutputLimit = 1024 * 1024;
constexpr UINT ConnectionEndedMessage = WM_USER + 1;
constexpr UINT RetryScheduledMessage = WM_USER + 2;  // WParam: the delay in milliseconds
constexpr UINT GaveUpMessage = WM_USER + 3;
// The TLS library's reason for a stream that ended without close_notify.
constexpr std::string_view UnexpectedEof = "unexpected eof while reading";

TAddressFamily FamilyOf(ClientOptions::Family family) {
    switch (family) {
    case ClientOptions::Family::IPv4:
        return afIPv4;
    case ClientOptions::Family::IPv6:
        return afIPv6;
    case ClientOptions::Family::Unix:
        return afUnix;
    case ClientOptions::Family::Any:
        break;
    }
    return afAny;
}

UINT Milliseconds(std::int32_t seconds) {
    return static_cast<UINT>(seconds) * 1000;
}

}  // namespace

ConsoleClient::ConsoleClient(const ClientOptions& options, std::string programName, int interruptFd)
    : options_(options),
      peer_{options.host, options.port},
      programName_(std::move(programName)),
      interruptFd_(interruptFd),
      output_(STDOUT_FILENO, OutputLimit),
      errors_(STDERR_FILENO, OutputLimit),
      window_([this](TMessage& message) { OnMessage(message); }),
      input_(
          STDIN_FILENO, [this](std::span<const char> bytes) { QueueInput(bytes); }, [this] { InputEnded(); }),
      client_(MakeComponent<TSimpleTCPClient>()) {
    client_->OnConnected = [this](TObject*) {
        everConnected_ = true;
        connectionOpen_ = true;
        connectionFailed_ = false;
        sendingShutDown_ = false;
        truncationAccepted_ = false;
        lastFailure_.clear();
        tlsReason_.clear();
        KillTimer(window_.Handle(), ConnectTimerId);
        ReportEvent(ConnectedLine(peer_));
        if (options_.tls.enabled) {
            ReportEvent("TLS: " + client_->TLSProtocol() + (client_->TLSSessionResumed() ? ", session resumed" : "") +
                        (client_->TLSALPNSelected().empty() ? "" : ", ALPN " + client_->TLSALPNSelected()));
        }
        StartQuitTimerWhenDue();
        Flush();
    };
    client_->OnDisconnected = [this](TObject*) {
        if (connectionOpen_) {
            connectionOpen_ = false;
            ReportEvent("disconnected");
        }
    };
    client_->OnConnectionLost = [this](TObject*) {
        ReportEvent("connection lost");
        // The error that caused the loss, if any, may be raised after this
        // event: the decision waits for a posted message.
        if (!client_->AutoReconnect()) {
            window_.Post(ConnectionEndedMessage);
        }
    };
    client_->OnError = [this](TObject*, int, int code, const std::string& text) {
        OnError(code, text);
    };
    client_->OnTLSError = [this](TObject*, const std::string& reason) {
        OnTlsError(reason);
    };
    client_->OnRead = [this](TObject*, TStream* stream) {
        WriteReceived(*stream);
    };
    // Raised once the socket takes more after a send that it took in part.
    client_->OnSendBufferFree = [this](TObject*) {
        Flush();
    };
    client_->OnReconnecting = [this](TObject*, int, int delayMs) {
        window_.Post(RetryScheduledMessage, static_cast<WPARAM>(std::max(delayMs, 0)));
    };
    client_->OnReconnectGiveUp = [this](TObject*) {
        window_.Post(GaveUpMessage);
    };
    if (options.trace) {
        client_->OnTrace = [this](TObject*, const std::string& text) {
            Report("trace: " + text);
        };
    }

    client_->SetHost(options.host);
    client_->SetPort(options.port);
    client_->SetAutoReconnect(options.autoReconnect);
    if (options.intervalMs) {
        client_->SetAutoReconnectInterval(*options.intervalMs);
    }
    // Names are looked up off the thread, so that a slow resolver never holds
    // the input, the output or the timers.
    client_->SetAsyncLookup(true);
    client_->SetAddressFamily(FamilyOf(options.family));
    client_->SetLocalAddress(options.sourceAddress);
    client_->SetLocalPort(options.sourcePort.value_or(0));
    if (options.connectTimeoutMs) {
        client_->SetConnectTimeout(*options.connectTimeoutMs);
    } else if (options.connectTimeoutSeconds) {
        client_->SetConnectTimeout(static_cast<std::int32_t>(Milliseconds(*options.connectTimeoutSeconds)));
    }
    client_->SetReceiveTimeout(options.receiveTimeoutMs.value_or(0));
    client_->SetReconnectDelay(options.reconnectDelayMs.value_or(0));
    client_->SetAutoReconnectMaxInterval(options.maxIntervalMs.value_or(0));
    client_->SetAutoReconnectJitter(options.jitterPercent.value_or(0));
    client_->SetMaxReconnectAttempts(options.maxAttempts.value_or(0));
    if (options.keepAlive) {
        client_->SetKeepAliveTime(options.keepAlive->idleSeconds);
        client_->SetKeepAliveInterval(options.keepAlive->intervalSeconds);
        client_->SetKeepAliveCount(options.keepAlive->count);
    }
    if (options.tls.enabled) {
        client_->SetTLS(true);
        client_->SetTLSVerifyPeer(!options.tls.insecure);
        client_->SetTLSServerName(options.tls.serverName);
        client_->SetTLSCAFile(options.tls.caFile);
        client_->SetTLSCertFile(options.tls.certFile);
        client_->SetTLSKeyFile(options.tls.keyFile);
        ApplyTlsExtras(options.tls);
    }
    if (!options.proxy.host.empty()) {
        ApplyProxy(options.proxy);
    }
}

void ConsoleClient::ApplyProxy(const ClientOptions::Proxy& proxy) {
    client_->SetProxyType(proxy.httpConnect ? ptHttpConnect : ptSocks5);
    client_->SetProxyHost(proxy.host);
    client_->SetProxyPort(proxy.port);
    if (!proxy.user.empty()) {
        client_->SetProxyUser(proxy.user);
        client_->SetProxyPassword(ReadProxyPassword(proxy.user));
    }
    client_->OnProxyError = [this](TObject*, const std::string& reason) {
        if (!stopped_) {
            Report(programName_ + ": proxy: " + reason);
        }
    };
}

void ConsoleClient::ApplyTlsExtras(const ClientOptions::Tls& tls) {
    client_->SetTLSALPN(tls.alpn);
    client_->SetTLSPinnedKeys(tls.pinnedKeys);
    client_->SetTLSGroups(tls.groups);
    client_->SetTLSMinVersion(tls.tls13Only ? tlsv1_3 : tlsv1_2);
    // The password stays out of the command line, where every user could
    // read it; an unset variable leaves none.
    if (!tls.keyPasswordVariable.empty()) {
        const char* password = std::getenv(tls.keyPasswordVariable.c_str());
        client_->SetTLSKeyPassword(password != nullptr ? password : "");
    }
    // As curl and the browsers do: a key log for Wireshark, asked for by
    // the environment.
    if (const char* keyLog = std::getenv("SSLKEYLOGFILE"); keyLog != nullptr && *keyLog != '\0') {
        client_->SetTLSKeyLogFile(keyLog);
    }
}

void ConsoleClient::Start() {
    if (options_.connectTimeoutSeconds) {
        SetTimer(window_.Handle(), ConnectTimerId, Milliseconds(*options_.connectTimeoutSeconds));
    }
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

void ConsoleClient::OnMessage(const TMessage& message) {
    switch (message.Msg) {
    case WM_TIMER:
        OnTimer(message.WParam);
        break;
    case ConnectionEndedMessage:
        EndAfterLostConnection();
        break;
    case RetryScheduledMessage:
        ReportEvent(RetryLine(static_cast<std::int32_t>(message.WParam)));
        break;
    case GaveUpMessage:
        GiveUp();
        break;
    default:
        break;
    }
}

void ConsoleClient::OnError(int code, const std::string& text) {
    if (stopped_) {
        return;
    }
    if (truncationAccepted_) {
        truncationAccepted_ = false;
        return;
    }
    connectionFailed_ = true;
    const std::string tlsReason = std::exchange(tlsReason_, {});
    // A host that does not resolve is reported as 10014 by the client; the
    // resolver's own words say why.
    const std::string lookupReason = !everConnected_ && code == WSAEFAULT ? client_->LastLookupError() : "";
    lastFailure_ = !tlsReason.empty() ? "TLS: " + tlsReason : !lookupReason.empty() ? lookupReason : text;
    ReportError(text, lookupReason);
    if (!everConnected_ && !options_.retry) {
        Stop(1);
    }
}

// Raised just before the OnError that reports the connection as failed or
// lost: this line says what TLS found wrong.
void ConsoleClient::OnTlsError(const std::string& reason) {
    if (stopped_) {
        return;
    }
    // The bytes before the end have all been delivered: what is unknown is
    // whether the server meant to send more, or someone on the way cut it.
    if (connectionOpen_ && reason == UnexpectedEof) {
        if (options_.tls.allowTruncation && sendingShutDown_) {
            truncationAccepted_ = true;
            ReportEvent("TLS: closed without close_notify after ours, taken as the end");
            return;
        }
        Report(TlsCutShortLine(programName_, reason));
    } else {
        Report(programName_ + ": TLS: " + reason);
    }
    tlsReason_ = reason;
}

void ConsoleClient::GiveUp() {
    if (stopped_) {
        return;
    }
    // Without an error since the last connection, the failures were
    // connections that the server closed at once.
    Report(GiveUpLine(programName_, peer_, lastFailure_.empty() ? "connection closed by the peer" : lastFailure_));
    Stop(1);
}

void ConsoleClient::EndAfterLostConnection() {
    if (!stopped_ && !client_->Connected()) {
        Stop(connectionFailed_ ? 1 : 0);
    }
}

void ConsoleClient::OnTimer(UINT_PTR id) {
    switch (id) {
    case QuitTimerId:
        // What was typed before the end of the input still goes out first;
        // the timer keeps ticking until it has.
        if (pending_.Empty() || !client_->Connected()) {
            KillTimer(window_.Handle(), QuitTimerId);
            Stop(0);
        }
        break;
    case ConnectTimerId:
        KillTimer(window_.Handle(), ConnectTimerId);
        if (!stopped_ && !client_->Connected()) {
            ReportError(SocketErrorText(WSAETIMEDOUT));
            Stop(1);
        }
        break;
    default:
        break;
    }
}

void ConsoleClient::ReportStatistics() {
    if (options_.statistics) {
        errors_.Write(StatisticsLine(client_->Statistics()) + "\n", interruptFd_);
    }
}

void ConsoleClient::DrainOutput(std::chrono::milliseconds timeout) {
    const auto start = std::chrono::steady_clock::now();
    if (output_.Drain(interruptFd_, timeout) == BackgroundWriter::Outcome::Failed) {
        ReportOutputFailure();
        exitCode_ = 1;
    }
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    errors_.Drain(interruptFd_, timeout == std::chrono::milliseconds::max()
                                    ? timeout
                                    : std::max(timeout - spent, std::chrono::milliseconds(0)));
}

void ConsoleClient::QueueInput(std::span<const char> bytes) {
    pending_.Append(bytes.data(), bytes.size(), std::numeric_limits<std::size_t>::max());
    Flush();
}

void ConsoleClient::InputEnded() {
    // Without -N or -q the end of the input leaves the connection as it is:
    // what the peer still sends goes on arriving.
    StartQuitTimerWhenDue();
    Flush();
}

void ConsoleClient::StartQuitTimerWhenDue() {
    // Input that ended before the first connection counts from the
    // connection: an end of the wait before it would report a connection
    // that was never made as a success.
    if (!options_.quitAfterInputSeconds || quitTimerStarted_ || !input_.Ended() || !everConnected_) {
        return;
    }
    quitTimerStarted_ = true;
    SetTimer(window_.Handle(), QuitTimerId, Milliseconds(*options_.quitAfterInputSeconds));
}

void ConsoleClient::Flush() {
    // Until the connection is established the input waits: a send during an
    // attempt would fail and abort the attempt. A failed send has already
    // closed the connection and reported why; the bytes wait for the next one.
    if (client_->Connected()) {
        pending_.Drain(
            [this](const char* data, int count) { return client_->SendBuf(data, std::min(count, LargestSend)); });
    }
    input_.SetPaused(pending_.Size() >= PendingLimit);
    ShutDownSendingWhenDone();
}

void ConsoleClient::ShutDownSendingWhenDone() {
    if (!options_.shutdownAtEndOfInput || sendingShutDown_ || !input_.Ended() || !pending_.Empty() ||
        !client_->Connected()) {
        return;
    }
    // The peer sees the end of the stream (after close_notify, with TLS) and,
    // as a server does, closes its side when it has answered; that close ends
    // the program.
    sendingShutDown_ = true;
    client_->ShutdownSending();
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
        ReportOutputFailure();
        Stop(1);
    }
    // Interrupted: the termination signal waits for the loop, which stops the
    // client as soon as this handler returns.
}

void ConsoleClient::ReportEvent(std::string_view line) {
    if (options_.verbose) {
        Report(line);
    }
}

void ConsoleClient::ReportError(const std::string& text, const std::string& lookupReason) {
    Report(everConnected_ ? ConnectionFailedLine(programName_, peer_, text)
                          : AttemptFailedLine(programName_, peer_, text, lookupReason));
}

// Once: the failed write and the final drain both find the output gone.
void ConsoleClient::ReportOutputFailure() {
    if (outputFailureReported_) {
        return;
    }
    outputFailureReported_ = true;
    // Reported after the client has stopped too: this failure is the program's own.
    std::string line = programName_ + ": standard output: " + std::strerror(output_.Error()) + "\n";
    errors_.Write(line, interruptFd_);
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
