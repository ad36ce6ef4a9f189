// SPDX-License-Identifier: MIT
#include <kestrune/net/SimpleTCPClient.h>

#include "net/ClientProxy.h"
#include "net/ClientTls.h"
#include "net/ClientTrace.h"
#include "net/Connector.h"
#include "net/EndpointList.h"

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include <kestrune/application/Application.h>
#include "platform/components/ClassBuilder.h"

namespace kestrune {

TSimpleTCPClient::TSimpleTCPClient(TComponent* owner) : Published(owner), FSchedule(std::random_device{}()) {
    SetAutoReconnectInterval(20000);
}

TSimpleTCPClient::~TSimpleTCPClient() = default;

bool TSimpleTCPClient::Connected() const {
    return IsDesigning() ? SocketActive() : FState == ConnectionState::Established;
}

// The state follows from DoConnect and DoDisconnect, which the base calls
// only outside the designing and loading states.
void TSimpleTCPClient::SetConnected(bool Value) {
    TCustomSocket1::SetConnected(Value);
}

bool TSimpleTCPClient::ConnectionWanted() const {
    switch (FState) {
    case ConnectionState::Connecting:
    case ConnectionState::Tunnelling:
    case ConnectionState::Handshaking:
    case ConnectionState::Established:
        return true;
    case ConnectionState::Idle:
    case ConnectionState::WaitingToRetry:
    case ConnectionState::GivenUp:
        break;
    }
    return false;
}

void TSimpleTCPClient::SetState(ConnectionState next) {
    if (next == ConnectionState::Idle && ConnectionWanted()) {
        NoteConnectionEnd();  // it reads the state that ends
    }
    FState = next;
    WatchReceiving();
    switch (next) {
    case ConnectionState::Idle:
        if (FConnector) {
            FConnector->Stop();
        }
        SetTimerEnabled(false);
        break;
    case ConnectionState::GivenUp:
        if (FConnector) {
            FConnector->Stop();
        }
        SetTimerEnabled(false);
        // The next attempt starts a new series, numbered from 1.
        FSchedule.Reset();
        FFailedSinceEstablished = 0;
        FScheduledPeriod = 0;
        break;
    case ConnectionState::Established:
        if (FConnector) {
            FConnector->Stop();  // its deadline ends here
        }
        SetTimerEnabled(false);
        FScheduledPeriod = 0;
        FFailedSinceEstablished = 0;
        FEstablishedAtMs = ClockMs();
        FEstablishedAt = std::chrono::system_clock::now();
        ++FCounters.connections;
        break;
    case ConnectionState::Connecting:
        ++FCounters.attempts;
        break;
    case ConnectionState::Tunnelling:
    case ConnectionState::Handshaking:
    case ConnectionState::WaitingToRetry:
        break;
    }
}

void TSimpleTCPClient::DoTimer() {
    // A tick during an attempt or on an established connection changes
    // nothing; only DoConnected and DoDisconnect stop the timer. A tick taken
    // from the queue before the give-up stopped the timer does not undo it.
    if (FState == ConnectionState::GivenUp) {
        return;
    }
    SetConnected(true);
}

void TSimpleTCPClient::DoConnect() {
    if (!FConnector) {
        FConnector = std::make_unique<Connector>(
            MessageWindow(),
            Connector::Events{[this](SOCKET s, const HostAddress& address) { Adopt(s, address); },
                              [this] { DoConnected(); },
                              [this](int Socket, int ErrorCode) { DoError(Socket, ErrorCode); },
                              [this](SOCKET s) { return FConnectionOptions.Apply(s); }, ConnectorTrace()});
    }
    // Every attempt but the failover's own begins a round at Host and Port.
    FFailoverPlanned = false;
    if (!std::exchange(FFailingOver, false)) {
        FEndpointIndex = 0;
    }
    const Endpoint endpoint = CurrentEndpoint();
    SetState(ConnectionState::Connecting);
    if (!endpoint.valid) {
        DoError(-1, WSAEINVAL);
        return;
    }
    Connector::Target target{endpoint.host,
                             endpoint.port,
                             FAddressFamily,
                             FAsyncLookup,
                             FConnectTimeout,
                             FLocalAddress,
                             static_cast<std::uint16_t>(FLocalPort)};
    if (!RouteThroughProxy(target.host, target.port)) {
        return;  // the environment's proxy cannot be used: the attempt has failed
    }
    const Lifetime::Watch self = WatchLifetime();
    FConnector->Start(target);
    if (!self.Ended()) {
        FreeConnectorOnceEstablished();
    }
}

// The connector's work ends with the connection, and the next attempt makes
// a new one, so an established connection does not carry it. It is freed
// only outside its own calls: the outermost one frees it as it returns.
void TSimpleTCPClient::FreeConnectorOnceEstablished() {
    if (FConnector && FState == ConnectionState::Established && !FConnector->InCall()) {
        FConnector.reset();
    }
}

void TSimpleTCPClient::Adopt(SOCKET s, const HostAddress& address) {
    FSocket = s;
    FAddress = sockaddr_in_{};
    if (address.family == AF_INET_) {
        FAddress.sin_family = AF_INET_;
        FAddress.sin_port = htons(FConnector->AdoptedPort());
        std::memcpy(&FAddress.sin_addr.s_addr, address.bytes.data(), sizeof FAddress.sin_addr.s_addr);
    }
}

std::string TSimpleTCPClient::LastLookupError() const {
    return FConnector ? FConnector->LastLookupError() : std::string();
}

void TSimpleTCPClient::MessageWindowProc(TMessage& Message) {
    if (HandleReceiveDeadline(Message)) {
        return;
    }
    if (FProxy && (FProxy->stage || Message.Msg == CM_TUNNELBYTESMESSAGE)) {
        const Lifetime::Watch self = WatchLifetime();
        try {
            if (HandleProxyNotification(Message)) {
                return;
            }
        } catch (...) {
            Application().HandleException(self.Ended() ? nullptr : this);
            return;
        }
    }
    if ((Message.Msg == CM_SOCKETMESSAGE || Message.Msg == CM_PLAINBYTESMESSAGE) && FTls && FTls->channel) {
        // As for every socket notification: an error raised while handling it
        // is the application's to report, never the loop's.
        const Lifetime::Watch self = WatchLifetime();
        try {
            if (HandleTlsNotification(Message)) {
                return;
            }
        } catch (...) {
            Application().HandleException(self.Ended() ? nullptr : this);
            return;
        }
    }
    if (!FConnector) {
        TCustomSocket1::MessageWindowProc(Message);
        return;
    }
    // As for socket notifications: an error raised from the connector's
    // messages is the application's to report, never the loop's.
    const Lifetime::Watch self = WatchLifetime();
    try {
        if (FConnector->Handle(Message)) {
            if (!self.Ended()) {
                FreeConnectorOnceEstablished();
            }
            return;
        }
    } catch (...) {
        Application().HandleException(self.Ended() ? nullptr : this);
        return;
    }
    TCustomSocket1::MessageWindowProc(Message);
}

void TSimpleTCPClient::DoDisconnect() {
    const Lifetime::Watch self = WatchLifetime();
    FFailoverPlanned = false;
    SetState(ConnectionState::Idle);
    ForgetUnsentBytes();
    CloseTunnel();
    CloseTls();
    TCustomSocket1::DoDisconnect();
    if (self.Ended()) {
        return;
    }
    Raise(OnDisconnected, this);
}

void TSimpleTCPClient::DoConnected() {
    // Only an attempt connects: a connect notification still queued when the
    // application gave the connection up belongs to no attempt, and with TLS
    // the connection is established when its handshake completes.
    if (FState != ConnectionState::Connecting) {
        return;
    }
    if (TunnelWanted()) {
        StartTunnel();
        return;
    }
    if (FTls && FTls->enabled) {
        StartTlsHandshake();
        return;
    }
    ConnectionEstablished();
}

void TSimpleTCPClient::ConnectionEstablished() {
    SetState(ConnectionState::Established);
    TraceEstablished();
    FreeConnectorOnceEstablished();
    Raise(OnConnected, this);
}

void TSimpleTCPClient::DoPeerClosed(int /*Socket*/) {
    // Each handler raised here may free the client (from a nested loop, or
    // itself): nothing of it is touched afterwards.
    const Lifetime::Watch self = WatchLifetime();
    if (FState == ConnectionState::Established) {
        Trace([this] { return trace::ClosedByPeer(ClockMs() - FEstablishedAtMs); });
    }
    CountUnaskedEnd();
    SetConnected(false);
    if (self.Ended() || IsDestroying()) {
        return;
    }
    // Raised again even when the accessor has just raised it: a close by the
    // peer always reports two disconnections.
    Raise(OnDisconnected, this);
    if (self.Ended()) {
        return;
    }
    DoConnectionLost();
    if (self.Ended()) {
        return;
    }
    ReconnectIfPlanned();
}

void TSimpleTCPClient::DoError(int Socket, int ErrorCode) {
    FCounters.lastErrorCode = ErrorCode;
    const Lifetime::Watch self = WatchLifetime();
    RaiseProxyError(ErrorCode);
    if (self.Ended()) {
        return;
    }
    RaiseTlsError();
    if (self.Ended()) {
        return;
    }
    const bool wasEstablished = FState == ConnectionState::Established;
    TraceFailure(ErrorCode, wasEstablished);
    CountUnaskedEnd();
    SetConnected(false);
    if (self.Ended()) {
        return;
    }
    if (wasEstablished) {
        DoConnectionLost();
    } else if (!PlanFailover()) {
        // A failed attempt is retried whatever AutoReconnect says.
        ScheduleAfterFailedAttempt();
    }
    if (self.Ended()) {
        return;
    }
    ReportFailure(Socket, ErrorCode, wasEstablished);
}

// OnError ends the failure's own events; what the client does next (the
// retry or reconnection, or the give-up) is told after it, so that a handler
// of OnError may still start an attempt or change the client first.
void TSimpleTCPClient::ReportFailure(int Socket, int ErrorCode, bool wasEstablished) {
    const Lifetime::Watch self = WatchLifetime();
    const std::uint32_t failure = ++FFailuresReported;
    const auto tellWhatFollows = [&] {
        if (self.Ended()) {
            return;
        }
        const bool reconnect = std::exchange(FReconnectPlanned, false);
        // A handler of OnError met a failure of its own, which has told.
        if (failure != FFailuresReported) {
            return;
        }
        if (!wasEstablished && FFailoverPlanned) {
            FailOver();
        } else if (!wasEstablished) {
            FEndpointIndex = 0;  // the next round's first endpoint is next
            AnnounceRetry();
        } else if (reconnect) {
            ScheduleAfterLoss();
        }
    };
    try {
        TCustomSocket1::DoError(Socket, ErrorCode);
    } catch (...) {
        // Without an OnError handler the error travels as an exception; what
        // follows the failure is told before it leaves.
        tellWhatFollows();
        throw;
    }
    tellWhatFollows();
}

void TSimpleTCPClient::DoConnectionLost() {
    if (IsDestroying()) {
        return;
    }
    const Lifetime::Watch self = WatchLifetime();
    Raise(OnConnectionLost, this);
    if (!self.Ended() && FAutoReconnect) {
        FReconnectPlanned = true;
    }
}

void TSimpleTCPClient::DoDataAvailable(TCustomSocket1& /*Target*/, int DataSize, bool& Handled) {
    Handled = static_cast<bool>(OnDataAvailable) && !IsDestroying();
    if (Handled) {
        OnDataAvailable(this, DataSize);
    }
}

void TSimpleTCPClient::DoRead(TCustomSocket1& /*Target*/, TStream& Stream) {
    Raise(OnRead, this, &Stream);
}

ClassInfo TSimpleTCPClient::Describe(DescribeKey) {
    using T = TSimpleTCPClient;
    return Publish("TSimpleTCPClient")
        .Creatable()
        .Bool("AutoReconnect", &T::AutoReconnect, &T::SetAutoReconnect, false)
        .Int("AutoReconnectInterval", &T::AutoReconnectInterval, &T::SetAutoReconnectInterval, 20000)
        .Bool("Connected", &T::Connected, &T::SetConnected, false)
        .EventProperty("OnConnected", &T::OnConnected)
        .EventProperty("OnDisconnected", &T::OnDisconnected)
        .EventProperty("OnConnectionLost", &T::OnConnectionLost)
        .EventProperty("OnDataAvailable", &T::OnDataAvailable)
        .EventProperty("OnRead", &T::OnRead)
        .Bool("AllowChangeHostAndPortOnConnection", &T::AllowChangeHostAndPortOnConnection,
              &T::SetAllowChangeHostAndPortOnConnection, false)
        .String("Host", &T::Host, &T::SetHost, "")
        .Int("Port", &T::Port, &T::SetPort, 0)
        // Declared in the base class: the event's type has to be named.
        .EventProperty<void(TObject*, int, int, const std::string&)>("OnError", &T::OnError)
        .Int("ReconnectDelay", &T::ReconnectDelay, &T::SetReconnectDelay, 0)
        .Int("AutoReconnectMaxInterval", &T::AutoReconnectMaxInterval, &T::SetAutoReconnectMaxInterval, 0)
        .Int("AutoReconnectJitter", &T::AutoReconnectJitter, &T::SetAutoReconnectJitter, 0)
        .Int("MaxReconnectAttempts", &T::MaxReconnectAttempts, &T::SetMaxReconnectAttempts, 0)
        .EventProperty("OnReconnecting", &T::OnReconnecting)
        .EventProperty("OnReconnectGiveUp", &T::OnReconnectGiveUp)
        .Int("KeepAliveTime", &T::KeepAliveTime, &T::SetKeepAliveTime, 0)
        .Int("KeepAliveInterval", &T::KeepAliveInterval, &T::SetKeepAliveInterval, 0)
        .Int("KeepAliveCount", &T::KeepAliveCount, &T::SetKeepAliveCount, 0)
        .Int("UserTimeout", &T::UserTimeout, &T::SetUserTimeout, 0)
        .EventProperty("OnSendBufferFree", &T::OnSendBufferFree)
        .Int("SendQueueLimit", &T::SendQueueLimit, &T::SetSendQueueLimit, 0)
        .Enum("AddressFamily", &T::AddressFamily, &T::SetAddressFamily,
              {{afIPv4, "afIPv4"}, {afIPv6, "afIPv6"}, {afAny, "afAny"}, {afUnix, "afUnix"}}, afIPv4)
        .Bool("AsyncLookup", &T::AsyncLookup, &T::SetAsyncLookup, false)
        .Int("ConnectTimeout", &T::ConnectTimeout, &T::SetConnectTimeout, 0)
        .Bool("TLS", &T::TLS, &T::SetTLS, false)
        .String("TLSServerName", &T::TLSServerName, &T::SetTLSServerName, "")
        .Bool("TLSVerifyPeer", &T::TLSVerifyPeer, &T::SetTLSVerifyPeer, true)
        .String("TLSCAFile", &T::TLSCAFile, &T::SetTLSCAFile, "")
        .String("TLSCAPath", &T::TLSCAPath, &T::SetTLSCAPath, "")
        .String("TLSCertFile", &T::TLSCertFile, &T::SetTLSCertFile, "")
        .String("TLSKeyFile", &T::TLSKeyFile, &T::SetTLSKeyFile, "")
        .EventProperty("OnTLSError", &T::OnTLSError)
        .String("TLSALPN", &T::TLSALPN, &T::SetTLSALPN, "")
        .String("TLSPinnedKeys", &T::TLSPinnedKeys, &T::SetTLSPinnedKeys, "")
        .Secret("TLSKeyPassword", &T::SetTLSKeyPassword)
        .String("TLSGroups", &T::TLSGroups, &T::SetTLSGroups, "")
        .Enum("TLSMinVersion", &T::TLSMinVersion, &T::SetTLSMinVersion, {{tlsv1_2, "tlsv1_2"}, {tlsv1_3, "tlsv1_3"}},
              tlsv1_2)
        .String("TLSKeyLogFile", &T::TLSKeyLogFile, &T::SetTLSKeyLogFile, "")
        .Int("ReceiveTimeout", &T::ReceiveTimeout, &T::SetReceiveTimeout, 0)
        .String("FailoverHosts", &T::FailoverHosts, &T::SetFailoverHosts, "")
        .String("LocalAddress", &T::LocalAddress, &T::SetLocalAddress, "")
        .Int("LocalPort", &T::LocalPort, &T::SetLocalPort, 0)
        .EventProperty("OnTrace", &T::OnTrace)
        .Enum("ProxyType", &T::ProxyType, &T::SetProxyType,
              {{ptNone, "ptNone"}, {ptSocks5, "ptSocks5"}, {ptHttpConnect, "ptHttpConnect"}}, ptNone)
        .String("ProxyHost", &T::ProxyHost, &T::SetProxyHost, "")
        .Int("ProxyPort", &T::ProxyPort, &T::SetProxyPort, 0)
        .String("ProxyUser", &T::ProxyUser, &T::SetProxyUser, "")
        .Secret("ProxyPassword", &T::SetProxyPassword)
        .Bool("ProxyFromEnvironment", &T::ProxyFromEnvironment, &T::SetProxyFromEnvironment, false)
        .EventProperty("OnProxyError", &T::OnProxyError)
        .Build();
}

namespace {

// Lets a stored form create the client by its class name.
[[maybe_unused]] const bool registered = [] {
    RegisterClass(TSimpleTCPClient::StaticClassInfo());
    return true;
}();

}  // namespace

}  // namespace kestrune
