// SPDX-License-Identifier: MIT
// The client's trace: OnTrace raised with the lines of ClientTrace.h, made
// only while it is assigned, and the sink through which its connector tells
// its own decisions.

#include <kestrune/net/SimpleTCPClient.h>

#include <kestrune/application/Application.h>

#include "net/ClientTls.h"
#include "net/ClientTrace.h"
#include "net/Connector.h"
#include "net/TraceSink.h"

namespace kestrune {

// A line comes in the middle of a decision: an exception from the handler
// must not cut that decision short.
void TSimpleTCPClient::RaiseTrace(const std::string& line) {
    try {
        OnTrace(this, line);
    } catch (...) {
        Application().HandleException(this);
    }
}

TraceSink TSimpleTCPClient::ConnectorTrace() {
    return TraceSink([this] { return static_cast<bool>(OnTrace) && !IsDestroying(); },
                     [this](const std::string& line) { RaiseTrace(line); });
}

void TSimpleTCPClient::TraceEstablished() {
    if (FAddressFamily == afUnix) {
        Trace([&] { return trace::ConnectedToPath(CurrentHost()); });
    } else if (FConnector) {
        Trace([&] { return trace::Connected(FConnector->AdoptedAddress(), FConnector->AdoptedPort()); });
    }
    if (TlsActive()) {
        Trace([&] { return trace::TlsEstablished(FTls->channel->Protocol(), FTls->channel->Resumed()); });
    }
}

void TSimpleTCPClient::TraceFailure(int ErrorCode, bool wasEstablished) {
    if (wasEstablished) {
        Trace([&] { return trace::ConnectionLost(ClockMs() - FEstablishedAtMs, ErrorCode); });
    } else {
        Trace([&] { return trace::AttemptFailed(ErrorCode); });
    }
}

}  // namespace kestrune
