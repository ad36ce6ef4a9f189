// SPDX-License-Identifier: MIT
#include "MonitorForm.h"

#include <utility>

#include "platform/components/ClassBuilder.h"
#include "platform/forms/Dialogs.h"

namespace kestrune {

TMonitorForm* MonitorForm = nullptr;

namespace {

// The steps that the "Test" box lists: enough for one attempt's race and
// the retry after it.
constexpr std::size_t kStepsKept = 8;

ServerOverride& PendingOverride() {
    static ServerOverride server;
    return server;
}

}  // namespace

TMonitorForm::TMonitorForm(TComponent* owner) : Published(owner) {
    // The description creates the client by its class name.
    RegisterClass(TSimpleTCPClient::StaticClassInfo());
    ReadFormResource();
}

void TMonitorForm::SetServerOverride(ServerOverride server) {
    PendingOverride() = std::move(server);
}

void TMonitorForm::Loaded() {
    // The reader calls Loaded on the form before its components, so Client1
    // is still loading here: a new Host or Port is only stored, and the
    // stored Connected opens the connection in Client1's own Loaded, to the
    // server given on the command line.
    const ServerOverride& server = PendingOverride();
    if (server.host) {
        Client1->SetHost(*server.host);
    }
    if (server.port) {
        Client1->SetPort(*server.port);
    }
    if (server.tls) {
        Client1->SetTLS(true);
        Client1->SetTLSVerifyPeer(server.tls->verifyPeer);
        if (!server.tls->caFile.empty()) {
            Client1->SetTLSCAFile(server.tls->caFile);
        }
        if (!server.tls->serverName.empty()) {
            Client1->SetTLSServerName(server.tls->serverName);
        }
        if (!server.tls->pinnedKeys.empty()) {
            Client1->SetTLSPinnedKeys(server.tls->pinnedKeys);
        }
        if (!server.tls->alpn.empty()) {
            Client1->SetTLSALPN(server.tls->alpn);
        }
    }
    TForm::Loaded();
    // Whether the server is who it claims to be is part of what is watched.
    std::string transport;
    if (Client1->TLS()) {
        transport = Client1->TLSVerifyPeer() ? " (TLS" : " (TLS, not verified";
        transport += Client1->TLSPinnedKeys().empty() ? ")" : ", key pinned)";
    }
    LabelServer->SetCaption(Client1->Host() + ":" + std::to_string(Client1->Port()) + transport);
    ShowState();
}

std::string TMonitorForm::StateText() const {
    if (Client1->Connected()) {
        return "connected";
    }
    // Between a failed attempt and the next one only the retry timer runs.
    const bool attemptComing = Client1->SocketActive() || Client1->TimerEnabled();
    if (!attemptComing) {
        return "disconnected";
    }
    if (!retrying_) {
        return "connecting";
    }
    if (nextAttemptMs_ <= 0) {
        return "retrying";
    }
    return "retrying in " + std::to_string((nextAttemptMs_ + 999) / 1000) + " s";
}

void TMonitorForm::ShowState() {
    LabelState->SetCaption(StateText());
    LabelError->SetCaption(lastError_.empty() ? "none" : lastError_);
    const ClientStatistics statistics = Client1->Statistics();
    LabelConnections->SetCaption(std::to_string(statistics.connections));
    LabelBytes->SetCaption(std::to_string(statistics.bytesReceived));
}

std::string TMonitorForm::Summary() const {
    const ClientStatistics statistics = Client1->Statistics();
    std::string summary = "Server: " + LabelServer->Caption() + "\nState: " + StateText() +
                          "\nLast error: " + (lastError_.empty() ? "none" : lastError_) +
                          "\nConnections: " + std::to_string(statistics.connections) +
                          "\nBytes received: " + std::to_string(statistics.bytesReceived) +
                          "\nBytes sent: " + std::to_string(statistics.bytesSent) +
                          "\nAttempts: " + std::to_string(statistics.attempts) + ", " +
                          std::to_string(statistics.failedAttempts) +
                          " failed\nConnections lost: " + std::to_string(statistics.losses);
    if (!steps_.empty()) {
        summary += "\n\nLast steps:";
        for (const std::string& step : steps_) {
            summary += "\n" + step;
        }
    }
    return summary;
}

void TMonitorForm::Client1Connected(TObject* /*Sender*/) {
    retrying_ = false;
    tlsReason_.clear();
    nextAttemptMs_ = 0;
    ShowState();
}

void TMonitorForm::Client1Disconnected(TObject* /*Sender*/) {
    ShowState();
}

void TMonitorForm::Client1ConnectionLost(TObject* /*Sender*/) {
    // Raised before the client opens the next connection (AutoReconnect).
    retrying_ = true;
    ShowState();
}

void TMonitorForm::Client1Read(TObject* /*Sender*/, TStream* /*Stream*/) {
    ShowState();
}

void TMonitorForm::Client1Error(TObject* /*Sender*/, int /*Socket*/, int ErrorCode, const std::string& ErrorMsg) {
    retrying_ = true;
    // After a TLS failure the socket's words ("Software caused connection
    // abort") say less than the reason TLS gave just before.
    const std::string what = tlsReason_.empty() ? ErrorMsg : "TLS: " + tlsReason_;
    tlsReason_.clear();
    lastError_ = what + " (" + std::to_string(ErrorCode) + ")";
    ShowState();
}

void TMonitorForm::Client1TLSError(TObject* /*Sender*/, const std::string& Reason) {
    // OnError follows at once and shows it, with the error code.
    tlsReason_ = Reason;
}

// Raised in the middle of the client's decisions: it only records.
void TMonitorForm::Client1Trace(TObject* /*Sender*/, const std::string& Text) {
    steps_.push_back(Text);
    if (steps_.size() > kStepsKept) {
        steps_.pop_front();
    }
    LabelStep->SetCaption(Text);
}

void TMonitorForm::Client1Reconnecting(TObject* /*Sender*/, int /*Attempt*/, int DelayMs) {
    // The client doubles its waits up to the stored cap, so a server that
    // stays away is asked less and less often.
    retrying_ = true;
    nextAttemptMs_ = DelayMs;
    ShowState();
}

void TMonitorForm::CheckBoxConnectedClick(TObject* /*Sender*/) {
    retrying_ = false;
    if (CheckBoxConnected->Checked()) {
        Client1->SetConnected(true);
    } else {
        Client1->SetConnected(false);
        // Between attempts the client is already not Connected, and only its
        // retry timer would open the next connection.
        Client1->SetTimerEnabled(false);
    }
    ShowState();
}

void TMonitorForm::ButtonTestClick(TObject* /*Sender*/) {
    ShowMessage(Summary());
}

ClassInfo TMonitorForm::Describe(DescribeKey) {
    using T = TMonitorForm;
    return Publish("TMonitorForm")
        .Field("Client1", &T::Client1)
        .Field("GroupBox1", &T::GroupBox1)
        .Field("LabelServerCaption", &T::LabelServerCaption)
        .Field("LabelServer", &T::LabelServer)
        .Field("LabelStateCaption", &T::LabelStateCaption)
        .Field("LabelState", &T::LabelState)
        .Field("LabelErrorCaption", &T::LabelErrorCaption)
        .Field("LabelError", &T::LabelError)
        .Field("LabelConnectionsCaption", &T::LabelConnectionsCaption)
        .Field("LabelConnections", &T::LabelConnections)
        .Field("LabelBytesCaption", &T::LabelBytesCaption)
        .Field("LabelBytes", &T::LabelBytes)
        .Field("LabelStepCaption", &T::LabelStepCaption)
        .Field("LabelStep", &T::LabelStep)
        .Field("CheckBoxConnected", &T::CheckBoxConnected)
        .Field("ButtonTest", &T::ButtonTest)
        .Method("Client1Connected", &T::Client1Connected)
        .Method("Client1Disconnected", &T::Client1Disconnected)
        .Method("Client1ConnectionLost", &T::Client1ConnectionLost)
        .Method("Client1Read", &T::Client1Read)
        .Method("Client1Error", &T::Client1Error)
        .Method("Client1Reconnecting", &T::Client1Reconnecting)
        .Method("Client1TLSError", &T::Client1TLSError)
        .Method("Client1Trace", &T::Client1Trace)
        .Method("CheckBoxConnectedClick", &T::CheckBoxConnectedClick)
        .Method("ButtonTestClick", &T::ButtonTestClick)
        .Build();
}

}  // namespace kestrune
