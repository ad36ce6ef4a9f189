// SPDX-License-Identifier: MIT
#include "bench/GLibPump.h"

#include <glib.h>

#include <kestrune/adapters/GLibMessageLoop.h>

namespace kestrune::bench {

namespace {

constexpr guint WakeUpMs = 100;

// A main context of the thread's own, its default while it lives.
class ThreadContext {
public:
    ThreadContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
    ~ThreadContext() {
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;

    GMainContext* Get() const { return context_; }

private:
    GMainContext* context_;
};

}  // namespace

bool PumpThroughGLibUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const ThreadContext context;
    const GLibMessageLoop adapter(context.Get());
    // Wakes the wait now and then, so that the deadline is seen even when
    // nothing else happens.
    GSource* wakeUps = g_timeout_source_new(WakeUpMs);
    g_source_set_callback(
        wakeUps, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(wakeUps, context.Get());
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool finished = true;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            finished = false;
            break;
        }
        g_main_context_iteration(context.Get(), TRUE);
    }
    g_source_destroy(wakeUps);
    g_source_unref(wakeUps);
    return finished;
}

}  // namespace kestrune::bench
