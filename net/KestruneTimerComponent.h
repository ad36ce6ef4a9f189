#pragma once
// A non-visual component with a hidden window of its own and one periodic
// timer on it. Descendants hook the timer's ticks (DoTimer) and extend the
// window's message handling (MessageWindowProc).

#include <cstdint>

#include "platform/components/ClassInfo.h"
#include "platform/components/Component.h"
#include "platform/messages/Message.h"

namespace kestrune {

class TKestruneTimerComponent : public Published<TKestruneTimerComponent, TComponent> {
public:
    // The one timer that the component runs on its window.
    static constexpr UINT_PTR TimerId = 1;

    explicit TKestruneTimerComponent(TComponent* owner);

    bool TimerEnabled() const { return FTimerEnabled; }
    void SetTimerEnabled(bool Value);
    std::int32_t TimerInterval() const { return FTimerInterval; }
    void SetTimerInterval(std::int32_t Value);

    void Loaded() override;

    static ClassInfo Describe(DescribeKey);

protected:
    virtual void MessageWindowProc(TMessage& Message);
    // Stops the timer and starts it again if it is wanted; throws
    // EOutOfResources when no timer can be had.
    virtual void ResetTimer();
    virtual bool CanRunTimer();
    virtual void DoTimer();

    HWND MessageWindow() const { return FMessageWindow; }

    void Destroy() override;
    ~TKestruneTimerComponent() override = default;

private:
    HWND FMessageWindow = 0;
    bool FTimerEnabled = false;
    std::int32_t FTimerInterval = 0;
};

}  // namespace kestrune
