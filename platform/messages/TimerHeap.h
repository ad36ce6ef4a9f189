// SPDX-License-Identifier: MIT
#pragma once
// Min-heap of timers ordered by (deadline, sequence). Each timer knows its
// position, so that a timer can be removed or moved in O(log n) without a
// search and without leaving dead entries behind.

#include <cstddef>
#include <vector>

#include "platform/messages/Timer.h"

namespace kestrune {

class TimerHeap {
public:
    bool Empty() const { return timers_.empty(); }
    std::size_t Size() const { return timers_.size(); }
    Timer* Top() const { return timers_.empty() ? nullptr : timers_.front(); }

    void Push(Timer& timer);
    void Remove(Timer& timer);
    // Restores the order after the timer's deadline or sequence changed.
    void Update(Timer& timer);

private:
    static bool Earlier(const Timer& a, const Timer& b);
    void Place(std::size_t index, Timer* timer);
    void SiftUp(std::size_t index);
    void SiftDown(std::size_t index);

    std::vector<Timer*> timers_;
};

}  // namespace kestrune
