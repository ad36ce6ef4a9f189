// SPDX-License-Identifier: MIT
#include <kestrune/testing/TimerWindow.h>

#include <kestrune/messages/WinUser.h>
#include <kestrune/net/KestruneTimerComponent.h>

namespace kestrune::testing {

namespace {

// The hidden window is a protected detail of the component, kept out of its
// public interface on purpose. A class derived from it may name the accessor,
// and a pointer to it so named works on any component, not only on the
// derived class's own.
struct WindowAccess : TKestruneTimerComponent {
    static HWND WindowOf(const TKestruneTimerComponent& component) {
        constexpr auto accessor = &WindowAccess::MessageWindow;
        return (component.*accessor)();
    }
};

}  // namespace

bool TimerRunning(const TKestruneTimerComponent& component) {
    return component.TimerEnabled();
}

void PostTimerTick(const TKestruneTimerComponent& component) {
    PostTimerTick(component, TKestruneTimerComponent::TimerId);
}

void PostTimerTick(const TKestruneTimerComponent& component, UINT_PTR id) {
    PostMessageA(WindowAccess::WindowOf(component), WM_TIMER, id, 0);
}

}  // namespace kestrune::testing
