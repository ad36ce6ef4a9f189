// SPDX-License-Identifier: MIT
// The GLib adapter, as a program uses it: a GMainLoop runs, and the
// thread's components run inside it.

#include <glib.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <kestrune/adapters/GLibMessageLoop.h>
#include <kestrune/messages/WinUser.h>
#include "tests/adapters/EchoPeer.h"
#include "tests/adapters/RoundTrips.h"

namespace kestrune::testing {
namespace {

// Drives the thread's message queue from a GLib main loop and checks that sockets, timers, posted
// messages and the quit code get through. Each test builds a GLibLoop first and an adapter on its
// context second, so the adapter goes away before the context it joined. A handler calls
// PostQuitMessage, the adapter passes the code to the quit handler, and that stores the code and
// ends Run, which returns it. If the quit never arrives, the watchdog ends Run after ten seconds.
constexpr guint kWatchdogMs = 10000;

struct MainLoopUnref {
    void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};
using MainLoop = std::unique_ptr<GMainLoop, MainLoopUnref>;

// A main loop on its own context, which the adapter's source joins; the
// exit code is what the quit message carried, or unset when the watchdog
// ended the loop.
class GLibLoop {
public:
    GLibLoop() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
        // Calls that ask for the thread-default context now get this one, until the destructor
        // pops it on the same thread.
        g_main_context_push_thread_default(context_);
    }
    ~GLibLoop() {
        // The pop must find this context on top of the thread's stack, so loops on one thread have
        // to be destroyed in reverse order of creation.
        g_main_context_pop_thread_default(context_);
        loop_.reset();
        g_main_context_unref(context_);
    }
    // A copy would pop and unref the same context twice.
    GLibLoop(const GLibLoop&) = delete;
    GLibLoop& operator=(const GLibLoop&) = delete;

    GMainContext* Context() const { return context_; }
    // The handler captures this object, so the GLibLoop must outlive the adapter that holds the
    // handler.
    GLibMessageLoop::QuitHandler QuitHandler() {
        return [this](int exitCode) {
            exitCode_ = exitCode;
            g_main_loop_quit(loop_.get());
        };
    }
    // An unset result is unequal to every int, so a comparison such as EXPECT_EQ(loop.Run(), 0)
    // also fails when the watchdog ended the loop.
    std::optional<int> Run() {
        GSource* watchdog = g_timeout_source_new(kWatchdogMs);
        g_source_set_callback(
            watchdog,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_.get(), nullptr);
        g_source_attach(watchdog, context_);
        g_main_loop_run(loop_.get());
        // After a normal quit the watchdog is still attached and has to be taken off the context.
        // If it fired, G_SOURCE_REMOVE has already destroyed it and this call does nothing. The
        // unref drops the reference that came with g_timeout_source_new.
        g_source_destroy(watchdog);
        g_source_unref(watchdog);
        return exitCode_;
    }

private:
    GMainContext* context_;
    MainLoop loop_;
    std::optional<int> exitCode_;
};

class GLibRoundTrips : public ::testing::TestWithParam<ReadPath> {};

TEST_P(GLibRoundTrips, EveryEchoComesBackThroughGLibsLoop) {
    const EchoPeer peer;
    GLibLoop loop;
    const GLibMessageLoop adapter(loop.Context(), loop.QuitHandler());
    RoundTrips trips(peer.Port(), GetParam(), 300, [] { PostQuitMessage(0); });
    // A failed trip also posts quit code 0, so this line only rules out the watchdog; Succeeded()
    // below tells whether all 300 echoes matched.
    EXPECT_EQ(loop.Run(), 0) << "watchdog fired after " << trips.Received() << " echoes";
    EXPECT_TRUE(trips.Succeeded()) << trips.Failure();
}

INSTANTIATE_TEST_SUITE_P(ReadPaths, GLibRoundTrips, ::testing::Values(ReadPath::OnRead, ReadPath::OnDataAvailable),
                         [](const ::testing::TestParamInfo<ReadPath>& param) {
                             return param.param == ReadPath::OnRead ? "OnRead" : "OnDataAvailable";
                         });

TEST(GLibMessageLoop, TimersTickAndTheQuitMessageEndsTheLoopWithItsCode) {
    GLibLoop loop;
    const GLibMessageLoop adapter(loop.Context(), loop.QuitHandler());
    int ticks = 0;
    const HWND window = AllocateHWnd([&ticks](TMessage& message) {
        // Quits at exactly the third tick; a fourth one handled before the loop ends would show as
        // ticks == 4 below.
        if (message.Msg == WM_TIMER && ++ticks == 3) {
            PostQuitMessage(7);
        }
    });
    SetTimer(window, 1, 20);
    EXPECT_EQ(loop.Run(), 7);
    EXPECT_EQ(ticks, 3);
    DeallocateHWnd(window);
}

// A modal dialog runs the main context from inside a handler; the source
// is not held back while its own dispatch runs, so the thread's sockets and
// timers go on inside the dialog's loop, as under the thread's own loop.
TEST(GLibMessageLoop, AHandlerThatRunsTheContextNestedStillGetsMessages) {
    constexpr gint64 kNestedWaitUs = 2'000'000;
    GLibLoop loop;
    const GLibMessageLoop adapter(loop.Context(), loop.QuitHandler());
    bool nestedHandled = false;
    bool handledInside = false;
    // Declared ahead of AllocateHWnd so that the handler can capture it by reference; the first
    // message is posted only after it is assigned.
    HWND window = 0;
    window = AllocateHWnd([&](TMessage& message) {
        if (message.Msg == WM_USER) {
            PostMessageA(window, WM_USER + 1, 0, 0);
            const gint64 deadline = g_get_monotonic_time() + kNestedWaitUs;
            while (!nestedHandled && g_get_monotonic_time() < deadline) {
                // The blocking iteration could otherwise sleep past the deadline; this timer wakes
                // it after 100 ms so the loop condition is looked at again.
                GSource* wakeUp = g_timeout_source_new(100);
                g_source_attach(wakeUp, loop.Context());
                g_main_context_iteration(loop.Context(), TRUE);
                g_source_destroy(wakeUp);
                g_source_unref(wakeUp);
            }
            // Noted before this handler returns: a message that only the outer loop handled would
            // come too late to count.
            handledInside = nestedHandled;
            PostQuitMessage(0);
        } else if (message.Msg == WM_USER + 1) {
            nestedHandled = true;
        }
    });
    PostMessageA(window, WM_USER, 0, 0);
    EXPECT_EQ(loop.Run(), 0);
    EXPECT_TRUE(handledInside);
    DeallocateHWnd(window);
}

TEST(GLibMessageLoop, ADestroyedSourceIsCalledNoMore) {
    GLibLoop loop;
    bool handled = false;
    const HWND window = AllocateHWnd([&handled](TMessage& message) { handled = handled || message.Msg == WM_USER; });
    { const GLibMessageLoop adapter(loop.Context(), loop.QuitHandler()); }
    PostMessageA(window, WM_USER, 0, 0);
    // Iterates without blocking until nothing is ready, so a source left behind would have had its
    // chance to deliver the message.
    while (g_main_context_iteration(loop.Context(), FALSE)) {
    }
    EXPECT_FALSE(handled);
    DeallocateHWnd(window);
}

}  // namespace
}  // namespace kestrune::testing
