// SPDX-License-Identifier: MIT
#pragma once
// The connection monitor's window: a TSimpleTCPClient placed on the form keeps
// a connection to one server, and labels show its state, the last error and
// what came through (the client's own counts, which "Test" shows in full).
// "Connected" turns the connection on and off; "Test" shows the state in a
// message box, while the labels go on following the connection behind it.
// Over TLS, a failed handshake or check shows the TLS library's reason as the
// last error. The client's trace shows its last decision under the labels,
// and its last few in the "Test" box.

#include <cstdint>
#include <deque>
#include <string>

#include <kestrune/net/NetworkTCP.h>
#include "ServerArguments.h"
#include "platform/forms/Button.h"
#include "platform/forms/CheckBox.h"
#include "platform/forms/Form.h"
#include "platform/forms/GroupBox.h"
#include "platform/forms/Label.h"

namespace kestrune {

class TMonitorForm : public Published<TMonitorForm, TForm> {
public:
    // Reads the layout, the client's settings and the event bindings from the
    // resource TMONITORFORM.
    explicit TMonitorForm(TComponent* owner);

    // The server for the forms made from now on, applied before the stored
    // Connected takes effect.
    static void SetServerOverride(ServerOverride server);

    // What the labels and the "Test" box say the connection is doing:
    // "connected", "connecting", "retrying" (with "in N s" once the client
    // has said when its next attempt comes) or "disconnected".
    std::string StateText() const;

    // Published fields, assigned by the form reader; the form owns them.
    TSimpleTCPClient* Client1 = nullptr;
    TGroupBox* GroupBox1 = nullptr;
    TLabel* LabelServerCaption = nullptr;
    TLabel* LabelServer = nullptr;
    TLabel* LabelStateCaption = nullptr;
    TLabel* LabelState = nullptr;
    TLabel* LabelErrorCaption = nullptr;
    TLabel* LabelError = nullptr;
    TLabel* LabelConnectionsCaption = nullptr;
    TLabel* LabelConnections = nullptr;
    TLabel* LabelBytesCaption = nullptr;
    TLabel* LabelBytes = nullptr;
    TLabel* LabelStepCaption = nullptr;
    TLabel* LabelStep = nullptr;
    TCheckBox* CheckBoxConnected = nullptr;
    TButton* ButtonTest = nullptr;

    // Published handlers, bound by name from the form description.
    void Client1Connected(TObject* Sender);
    void Client1Disconnected(TObject* Sender);
    void Client1ConnectionLost(TObject* Sender);
    void Client1Read(TObject* Sender, TStream* Stream);
    void Client1Error(TObject* Sender, int Socket, int ErrorCode, const std::string& ErrorMsg);
    void Client1Reconnecting(TObject* Sender, int Attempt, int DelayMs);
    void Client1TLSError(TObject* Sender, const std::string& Reason);
    void Client1Trace(TObject* Sender, const std::string& Text);
    void CheckBoxConnectedClick(TObject* Sender);
    void ButtonTestClick(TObject* Sender);

    void Loaded() override;

    static ClassInfo Describe(DescribeKey);

protected:
    ~TMonitorForm() override = default;

private:
    void ShowState();
    std::string Summary() const;

    // A failed attempt or a lost connection is being made good again.
    bool retrying_ = false;
    int nextAttemptMs_ = 0;  // from OnReconnecting: when the next attempt comes
    std::string lastError_;
    // The TLS library's reason for the failure that OnError reports next.
    std::string tlsReason_;
    // The client's last trace lines, the newest last.
    std::deque<std::string> steps_;
};

// The main window, set while it is being created.
extern TMonitorForm* MonitorForm;

}  // namespace kestrune
