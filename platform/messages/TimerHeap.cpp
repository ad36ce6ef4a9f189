// SPDX-License-Identifier: MIT
#include "platform/messages/TimerHeap.h"

#include <utility>

namespace kestrune {

// Keeps a binary heap of timer pointers in one vector: the parent of index i sits at (i - 1) / 2,
// and no timer is earlier than its parent. Whenever a timer changes place its own heapIndex is
// rewritten, and removal and reordering start from that index. Equal deadlines are ordered by the
// lower sequence.
bool TimerHeap::Earlier(const Timer& a, const Timer& b) {
    if (a.deadline != b.deadline) {
        return a.deadline < b.deadline;
    }
    return a.sequence < b.sequence;
}

void TimerHeap::Place(std::size_t index, Timer* timer) {
    timers_[index] = timer;
    timer->heapIndex = index;
}

void TimerHeap::Push(Timer& timer) {
    timers_.push_back(&timer);
    timer.heapIndex = timers_.size() - 1;
    SiftUp(timer.heapIndex);
}

void TimerHeap::Remove(Timer& timer) {
    const std::size_t index = timer.heapIndex;
    Timer* last = timers_.back();
    timers_.pop_back();
    if (last == &timer) {
        return;
    }
    // The last timer may come from another branch and be earlier than its new parent, so it may
    // have to move either way.
    Place(index, last);
    Update(*last);
}

void TimerHeap::Update(Timer& timer) {
    SiftUp(timer.heapIndex);
    SiftDown(timer.heapIndex);
}

void TimerHeap::SiftUp(std::size_t index) {
    Timer* moving = timers_[index];
    while (index > 0) {
        const std::size_t parent = (index - 1) / 2;
        if (!Earlier(*moving, *timers_[parent])) {
            break;
        }
        Place(index, timers_[parent]);
        index = parent;
    }
    Place(index, moving);
}

void TimerHeap::SiftDown(std::size_t index) {
    Timer* moving = timers_[index];
    const std::size_t count = timers_.size();
    for (;;) {
        std::size_t child = 2 * index + 1;
        if (child >= count) {
            break;
        }
        // The earlier child rises; otherwise it would end up below its later sibling.
        if (child + 1 < count && Earlier(*timers_[child + 1], *timers_[child])) {
            ++child;
        }
        if (!Earlier(*timers_[child], *moving)) {
            break;
        }
        Place(index, timers_[child]);
        index = child;
    }
    Place(index, moving);
}

}  // namespace kestrune
