// SPDX-License-Identifier: MIT
#include <kestrune/net/KestruneTimerComponent.h>

#include <kestrune/application/Application.h>
#include <kestrune/messages/WinUser.h>
#include "platform/components/ClassBuilder.h"
#include "platform/components/Exceptions.h"

namespace kestrune {

TKestruneTimerComponent::TKestruneTimerComponent(TComponent* owner)
    : Published(owner), FMessageWindow(AllocateHWnd([this](TMessage& Message) { MessageWindowProc(Message); })) {}

void TKestruneTimerComponent::SetTimerEnabled(bool Value) {
    if (Value == FTimerEnabled) {
        return;
    }
    FTimerEnabled = Value;
    ResetTimer();
}

void TKestruneTimerComponent::SetTimerInterval(std::int32_t Value) {
    if (Value == FTimerInterval) {
        return;
    }
    FTimerInterval = Value;
    ResetTimer();
}

void TKestruneTimerComponent::Loaded() {
    TComponent::Loaded();
    ResetTimer();
}

void TKestruneTimerComponent::MessageWindowProc(TMessage& Message) {
    if (Message.Msg == WM_TIMER && Message.WParam == TimerId) {
        // A failing tick must not unwind into the message loop: it is reported
        // like any exception from a handler, and the timer keeps running.
        const Lifetime::Watch self = WatchLifetime();
        try {
            DoTimer();
        } catch (...) {
            Application().HandleException(self.Ended() ? nullptr : this);
        }
    } else if (Message.Msg == WM_QUERYENDSESSION) {
        Message.Result = 1;
    } else {
        Message.Result = DefWindowProcA(FMessageWindow, Message.Msg, Message.WParam, Message.LParam);
    }
}

void TKestruneTimerComponent::ResetTimer() {
    // Settings written in a designer or while reading a form only take effect
    // at run time, from Loaded.
    if (IsDesigning() || IsLoading()) {
        return;
    }
    KillTimer(FMessageWindow, TimerId);
    if (IsDestroying() || !FTimerEnabled || !CanRunTimer()) {
        return;
    }
    // A negative interval becomes a huge period, which the timer layer clamps.
    if (SetTimer(FMessageWindow, TimerId, static_cast<UINT>(TimerPeriod())) == 0) {
        throw EOutOfResources("Not enough timers available");
    }
}

bool TKestruneTimerComponent::CanRunTimer() {
    return true;
}

void TKestruneTimerComponent::DoTimer() {}

void TKestruneTimerComponent::Destroy() {
    // The component is already Destroying, so this stops the timer for good.
    ResetTimer();
    DeallocateHWnd(FMessageWindow);
    FMessageWindow = 0;
    TComponent::Destroy();
}

ClassInfo TKestruneTimerComponent::Describe(DescribeKey) {
    return Publish("TKestruneTimerComponent").Build();
}

}  // namespace kestrune
