// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// A timer component: OnTimer every Interval milliseconds while Enabled.

#include <kestrune/Export.h>

#include <cstdint>

#include <kestrune/components/ClassInfo.h>
#include <kestrune/components/Event.h>
#include <kestrune/net/KestruneTimerComponent.h>

namespace kestrune {

/// Raises OnTimer every Interval milliseconds while Enabled, from the
/// message loop of the thread that created it.
///
/// \linkswith{net}
///
/// Ticks do not pile up: a thread that was busy for several periods gets one
/// OnTimer, and the next follows a period after the one missed. A handler may
/// change Enabled or Interval of its own timer, or free it. Periods below
/// 10 ms run at 10 ms. Set at design time or while a form is read, Enabled
/// and Interval take effect when the component is loaded.
class KESTRUNE_API TTimer : public Published<TTimer, TKestruneTimerComponent> {
public:
    /// Starts enabled, with an interval of 1000 ms.
    /// \param owner the component that frees this one, or null.
    explicit TTimer(TComponent* owner);

    /// Whether the timer runs.
    /// \return whether it runs.
    bool Enabled() const { return TimerEnabled(); }
    /// Starts or stops the timer; a timer started again begins a whole
    /// period. Throws EOutOfResources ("Not enough timers available") when
    /// no timer can be had.
    /// \param Value whether the timer runs.
    void SetEnabled(bool Value) { SetTimerEnabled(Value); }
    /// The period in milliseconds.
    /// \return milliseconds.
    std::int32_t Interval() const { return TimerInterval(); }
    /// Changes the period; a running timer begins the new period now. An
    /// interval of 0 stops the timer until another is set.
    /// \param Value milliseconds.
    void SetInterval(std::int32_t Value) { SetTimerInterval(Value); }

    /// Raised on each tick; skipped while unassigned.
    TNotifyEvent OnTimer;

    /// The properties and events that this class publishes.
    /// \return the description.
    static ClassInfo Describe(DescribeKey);

protected:
    /// Raises OnTimer.
    void DoTimer() override;
    /// Whether the timer may run: not with an interval of 0.
    /// \return whether it may run now.
    bool CanRunTimer() override;
    ~TTimer() override = default;
};

extern template const ClassInfo& Published<TTimer, TKestruneTimerComponent>::StaticClassInfo();

}  // namespace kestrune
