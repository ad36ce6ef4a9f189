// SPDX-License-Identifier: MIT
#include <kestrune/net/Timer.h>

#include "platform/components/ClassBuilder.h"

namespace kestrune {

namespace {

// Gives a timer component its starting state, raises its event, and publishes its properties and
// class for creation by name.
constexpr std::int32_t DefaultInterval = 1000;

}  // namespace

// Starts with the values that Describe publishes as defaults, 1000 and true; change both places
// together.
TTimer::TTimer(TComponent* owner) : Published(owner) {
    SetInterval(DefaultInterval);
    SetEnabled(true);
}

void TTimer::DoTimer() {
    OnTimer(this);
}

// Says no for an interval of 0, whatever Enabled holds.
bool TTimer::CanRunTimer() {
    return Interval() != 0;
}

ClassInfo TTimer::Describe(DescribeKey) {
    using T = TTimer;
    return Publish("TTimer")
        .Creatable()
        .Bool("Enabled", &T::Enabled, &T::SetEnabled, true)
        .Int("Interval", &T::Interval, &T::SetInterval, DefaultInterval)
        .EventProperty("OnTimer", &T::OnTimer)
        .Build();
}

namespace {

// Lets a stored form create the timer by its class name.
[[maybe_unused]] const bool registered = [] {
    RegisterClass(TTimer::StaticClassInfo());
    return true;
}();

}  // namespace

}  // namespace kestrune
