// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// The timer and window component base.

#include <kestrune/Export.h>

#include <cstdint>

#include <kestrune/components/ClassInfo.h>
#include <kestrune/components/Component.h>
#include <kestrune/messages/Message.h>
#include <kestrune/net/Lifetime.h>

namespace kestrune {

/// A non-visual component with a hidden window of its own and one periodic
/// timer on it.
///
/// \linkswith{net}
///
/// Descendants hook the timer's ticks (DoTimer) and extend the window's
/// message handling (MessageWindowProc).
class KESTRUNE_API TKestruneTimerComponent : public Published<TKestruneTimerComponent, TComponent> {
public:
    /// The one timer that the component runs on its window.
    static constexpr UINT_PTR TimerId = 1;

    /// \param owner the component that frees this one, or null.
    explicit TKestruneTimerComponent(TComponent* owner);

    /// Whether the timer is wanted.
    /// \return whether it is wanted.
    bool TimerEnabled() const { return FTimerEnabled; }
    /// Starts or stops the timer; throws EOutOfResources ("Not enough timers
    /// available") when none can be had.
    /// \param Value whether the timer is wanted.
    void SetTimerEnabled(bool Value);
    /// The timer's period in milliseconds.
    /// \return milliseconds.
    std::int32_t TimerInterval() const { return FTimerInterval; }
    /// Changes the period; a running timer starts its period again.
    /// \param Value the period in milliseconds.
    void SetTimerInterval(std::int32_t Value);

    /// Leaves the loading state and starts the timer if it is wanted.
    void Loaded() override;

    /// The properties and events that this class publishes, in the order a
    /// form stores them; a descendant's list begins with these.
    /// \return the description.
    static ClassInfo Describe(DescribeKey);

protected:
    /// Handles every message of the hidden window: timer ticks go to DoTimer.
    /// \param Message the window message; its Result is the answer.
    virtual void MessageWindowProc(TMessage& Message);
    /// Stops the timer and starts it again if it is wanted; throws
    /// EOutOfResources when no timer can be had.
    virtual void ResetTimer();
    /// Whether the timer may run; the base allows it.
    /// \return whether the timer may run now.
    virtual bool CanRunTimer();
    /// Called on each timer tick; the base does nothing.
    virtual void DoTimer();
    /// The period that the running timer is set to: TimerInterval, unless a
    /// descendant schedules its ticks itself.
    /// \return milliseconds.
    virtual std::int32_t TimerPeriod() const { return FTimerInterval; }

    /// The hidden window's handle.
    /// \return the handle, valid while the component lives.
    HWND MessageWindow() const { return FMessageWindow; }
    /// For frames that continue after a call that may have handled messages:
    /// tells them whether the component still exists.
    /// \return a watch that outlives the component.
    Lifetime::Watch WatchLifetime() const { return Lifetime::Watch(FLifetime); }

    /// Stops the timer and releases the hidden window.
    void Destroy() override;
    ~TKestruneTimerComponent() override = default;

private:
    HWND FMessageWindow = 0;
    bool FTimerEnabled = false;
    std::int32_t FTimerInterval = 0;
    Lifetime FLifetime;
};

// Built in the library alone (see Published.h).
extern template const ClassInfo& Published<TKestruneTimerComponent, TComponent>::StaticClassInfo();

}  // namespace kestrune
