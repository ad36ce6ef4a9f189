// SPDX-License-Identifier: MIT
#include "platform/messages/WindowTable.h"

#include <atomic>
#include <limits>
#include <utility>

namespace kestrune {
namespace {

// Hands out window handles and keeps the receiver of each in the table it was added to. Handles
// come from one atomic counter for the whole process, so tables of different threads never share
// one. Add, Remove and the destructor keep the live count in step with the tables' entries.
std::atomic<HWND> lastHandle{0};
std::atomic<std::size_t> liveWindows{0};

HWND NextHandle() {
    HWND last = lastHandle.load(std::memory_order_relaxed);
    do {
        // Tested before adding, so the counter stays at its maximum and later calls fail too,
        // instead of wrapping round to handles already used. A failed exchange reloads `last` and
        // tests again.
        if (last == std::numeric_limits<HWND>::max()) {
            return 0;
        }
    } while (!lastHandle.compare_exchange_weak(last, last + 1, std::memory_order_relaxed));
    return last + 1;
}

}  // namespace

WindowTable::~WindowTable() {
    // Windows never removed are still counted, so they leave the total with their table.
    liveWindows.fetch_sub(receivers_.size(), std::memory_order_relaxed);
}

HWND WindowTable::Add(WindowReceiver receiver) {
    const HWND window = NextHandle();
    if (window == 0) {
        return 0;
    }
    receivers_.emplace(window, std::move(receiver));
    liveWindows.fetch_add(1, std::memory_order_relaxed);
    return window;
}

bool WindowTable::Remove(HWND window) {
    const auto found = receivers_.find(window);
    if (found == receivers_.end()) {
        return false;
    }
    // Destroyed after the entry is gone: the receiver's captures may release
    // other windows on their way out.
    auto receiver = std::move(found->second);
    receivers_.erase(found);
    liveWindows.fetch_sub(1, std::memory_order_relaxed);
    return true;
}

std::optional<WindowReceiver> WindowTable::Receiver(HWND window) const {
    const auto found = receivers_.find(window);
    if (found == receivers_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::size_t LiveWindowCount() {
    return liveWindows.load(std::memory_order_relaxed);
}

}  // namespace kestrune
