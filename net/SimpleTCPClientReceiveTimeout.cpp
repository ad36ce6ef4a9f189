// SPDX-License-Identifier: MIT
// The receive deadline of an established connection, and Reconnect(): two
// ways to end a connection that still stands and go on through the retry
// schedule. Receiving costs a clock read per read notification and nothing
// else: the deadline's one window timer is set for the whole timeout, and
// when it fires with bytes received meanwhile it is set again for what is
// left of the timeout since the last of them.

#include <algorithm>

#include <kestrune/application/Application.h>
#include <kestrune/messages/WinUser.h>
#include <kestrune/net/SimpleTCPClient.h>
#include "net/Connector.h"

namespace kestrune {

namespace {

// The client's window also carries the retry timer and the connector's.
constexpr UINT_PTR ReceiveDeadlineTimerId = 4;
static_assert(ReceiveDeadlineTimerId != TKestruneTimerComponent::TimerId &&
              ReceiveDeadlineTimerId != Connector::DeadlineTimerId &&
              ReceiveDeadlineTimerId != Connector::AttemptDelayTimerId);

}  // namespace

void TSimpleTCPClient::SetReceiveTimeout(std::int32_t Value) {
    FReceiveTimeout = std::max(Value, 0);
    if (FReceiveDeadlineSet) {
        KillTimer(MessageWindow(), ReceiveDeadlineTimerId);
        FReceiveDeadlineSet = false;
    }
    WatchReceiving();
}

// Called by SetState for every state entered.
void TSimpleTCPClient::WatchReceiving() {
    const bool wanted = FState == ConnectionState::Established && FReceiveTimeout > 0;
    if (wanted == FReceiveDeadlineSet) {
        return;
    }
    if (!wanted) {
        KillTimer(MessageWindow(), ReceiveDeadlineTimerId);
        FReceiveDeadlineSet = false;
        return;
    }
    FLastReceivedMs = ClockMs();
    // Without a timer the connection simply has no deadline, as a client
    // without ReceiveTimeout.
    FReceiveDeadlineSet = SetTimer(MessageWindow(), ReceiveDeadlineTimerId, static_cast<UINT>(FReceiveTimeout)) != 0;
}

// Notes the read notifications of the current socket (with TLS, every record
// that reaches it, whether it carries application bytes or not) and takes the
// deadline's ticks; answers whether the message was such a tick.
bool TSimpleTCPClient::HandleReceiveDeadline(const TMessage& Message) {
    const bool tick = Message.Msg == WM_TIMER && Message.WParam == ReceiveDeadlineTimerId;
    if (!FReceiveDeadlineSet) {
        return tick;  // taken from the queue before its timer was killed
    }
    if (Message.Msg == CM_SOCKETMESSAGE) {
        if (Message.WParam == FSocket && WSAGetSelectEvent(Message.LParam) == FD_READ) {
            FLastReceivedMs = ClockMs();
        }
        return false;
    }
    if (!tick) {
        return false;
    }
    const std::int64_t quietMs = ClockMs() - FLastReceivedMs;
    if (quietMs < FReceiveTimeout) {
        SetTimer(MessageWindow(), ReceiveDeadlineTimerId, static_cast<UINT>(FReceiveTimeout - quietMs));
        return true;
    }
    ReceiveDeadlinePassed();
    return true;
}

void TSimpleTCPClient::ReceiveDeadlinePassed() {
    // As for socket notifications: an error raised while handling the loss
    // (no OnError handler) is the application's to report, never the loop's.
    const Lifetime::Watch self = WatchLifetime();
    try {
        DoError(static_cast<int>(FSocket), WSAETIMEDOUT);
    } catch (...) {
        Application().HandleException(self.Ended() ? nullptr : this);
    }
}

void TSimpleTCPClient::Reconnect() {
    // Idle, given up, or waiting for a retry: nothing stands to be ended.
    if (!ConnectionWanted()) {
        return;
    }
    const Lifetime::Watch self = WatchLifetime();
    const bool wasEstablished = FState == ConnectionState::Established;
    const std::uint32_t failures = FFailuresReported;
    SetConnected(false);
    if (self.Ended() || IsDestroying()) {
        return;
    }
    if (wasEstablished) {
        DoConnectionLost();
        if (self.Ended()) {
            return;
        }
        // Reconnect() reconnects whatever AutoReconnect planned.
        FReconnectPlanned = false;
    }
    // A failure inside a handler of these events has told what follows it.
    if (failures != FFailuresReported) {
        return;
    }
    if (wasEstablished) {
        ScheduleAfterLoss();
    } else {
        ScheduleAfterFailedAttempt();
        AnnounceRetry();
    }
}

}  // namespace kestrune
