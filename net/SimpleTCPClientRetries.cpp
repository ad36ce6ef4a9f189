// SPDX-License-Identifier: MIT
// The client's retry policy: when the next attempt comes after a failed one
// or after a lost connection, and when the client gives up. The periods come
// from the client's ReconnectSchedule; the waits run on the retry timer.

#include <algorithm>
#include <chrono>
#include <utility>

#include <kestrune/net/SimpleTCPClient.h>
#include "net/ClientTrace.h"
#include "platform/messages/MonotonicClock.h"

namespace kestrune {

void TSimpleTCPClient::SetReconnectDelay(std::int32_t Value) {
    FReconnectDelay = std::max(Value, 0);
}

void TSimpleTCPClient::SetMaxReconnectAttempts(std::int32_t Value) {
    FMaxReconnectAttempts = std::max(Value, 0);
}

std::int64_t TSimpleTCPClient::ClockMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(MonotonicClock::now().time_since_epoch()).count();
}

std::int32_t TSimpleTCPClient::TimerPeriod() const {
    return FScheduledPeriod > 0 ? FScheduledPeriod : TimerInterval();
}

bool TSimpleTCPClient::PolicyDrawsPeriods() const {
    return AutoReconnectMaxInterval() > 0 || AutoReconnectJitter() > 0;
}

// Called as the connection (or attempt) is given up, before its state is left.
void TSimpleTCPClient::NoteConnectionEnd() {
    switch (FState) {
    case ConnectionState::Idle:
    case ConnectionState::WaitingToRetry:
    case ConnectionState::GivenUp:
        return;
    case ConnectionState::Connecting:
    case ConnectionState::Tunnelling:
    case ConnectionState::Handshaking:
        FEndedEarly = true;
        return;
    case ConnectionState::Established:
        break;
    }
    FEndedEarly = ClockMs() - FEstablishedAtMs < ShortConnectionMs;
    // Without paced reconnection every established connection is a success;
    // with it, one that ended at once counts as a failure, so that a server
    // that accepts and closes meets a growing wait.
    if (!FEndedEarly || FReconnectDelay == 0) {
        FSchedule.Reset();
    }
}

// A handler of the failure's or the loss's events may already have asked for
// a new connection: the client does not give up while that attempt is under way.
bool TSimpleTCPClient::GivesUpNow() const {
    return FMaxReconnectAttempts > 0 && FSchedule.Failures() >= FMaxReconnectAttempts && !ConnectionWanted();
}

void TSimpleTCPClient::GiveUp() {
    Trace([this] { return trace::GaveUp(FSchedule.Failures()); });
    SetState(ConnectionState::GivenUp);
    Raise(OnReconnectGiveUp, this);
}

// `periodMs` 0 runs the timer on AutoReconnectInterval itself, as a client
// without a drawn schedule always does.
void TSimpleTCPClient::StartRetryTimer(std::int32_t periodMs) {
    const bool periodChanges = periodMs != FScheduledPeriod;
    FScheduledPeriod = periodMs;
    if (!TimerEnabled()) {
        SetTimerEnabled(true);
    } else if (periodChanges) {
        ResetTimer();
    }
    // An attempt that a handler started meanwhile goes on with the timer
    // beside it, for the attempt after it.
    if (!ConnectionWanted()) {
        SetState(ConnectionState::WaitingToRetry);
    }
}

// The retry timer runs before OnError, so that a failed attempt is retried
// whatever its handler does; the timer stays off when the client is about to
// give up.
void TSimpleTCPClient::ScheduleAfterFailedAttempt() {
    ++FFailedSinceEstablished;
    const std::int32_t delay = FSchedule.NextDelayMs(AutoReconnectInterval());
    if (GivesUpNow()) {
        SetTimerEnabled(false);
        return;
    }
    StartRetryTimer(PolicyDrawsPeriods() ? std::max(delay, 1) : 0);
}

// Asked again after OnError: its handler may have started an attempt (no
// give-up then) or cancelled the retry (True, then False: nothing to tell).
void TSimpleTCPClient::AnnounceRetry() {
    if (GivesUpNow()) {
        GiveUp();
    } else if (TimerEnabled()) {
        Trace([this] {
            return trace::RetryScheduled(FFailedSinceEstablished + 1, TimerPeriod(), trace::RetryReason::FailedAttempt,
                                         PolicyDrawsPeriods() ? FSchedule.Failures() : 0);
        });
        Raise(OnReconnecting, this, FFailedSinceEstablished + 1, TimerPeriod());
    }
}

void TSimpleTCPClient::ReconnectIfPlanned() {
    if (std::exchange(FReconnectPlanned, false)) {
        ScheduleAfterLoss();
    }
}

void TSimpleTCPClient::ScheduleAfterLoss() {
    FEndpointIndex = 0;  // a new round: OnReconnecting tells its first endpoint
    std::int32_t delay = 0;
    if (FReconnectDelay > 0) {
        const bool countsAsFailure = FEndedEarly;
        delay = countsAsFailure ? FSchedule.NextDelayMs(FReconnectDelay) : FSchedule.DelayMs(FReconnectDelay);
        if (countsAsFailure && GivesUpNow()) {
            GiveUp();
            return;
        }
    }
    Trace([&] {
        const bool shortLived = FReconnectDelay > 0 && FEndedEarly;
        return trace::RetryScheduled(
            FFailedSinceEstablished + 1, delay,
            shortLived ? trace::RetryReason::ShortConnection : trace::RetryReason::LostConnection,
            shortLived ? FSchedule.Failures() : 0);
    });
    const Lifetime::Watch self = WatchLifetime();
    Raise(OnReconnecting, this, FFailedSinceEstablished + 1, delay);
    if (self.Ended() || ConnectionWanted()) {
        return;  // freed, or the handler has already started a connection
    }
    if (delay == 0) {
        SetConnected(true);
    } else {
        StartRetryTimer(delay);
    }
}

}  // namespace kestrune
