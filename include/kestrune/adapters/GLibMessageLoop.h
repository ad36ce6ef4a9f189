// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// The calling thread's message loop driven by a GLib main context: the
/// components of the thread (sockets, timers, TSimpleTCPClient) run while
/// g_main_loop_run(), gtk_main() or g_main_context_iteration() runs.
///
/// Header-only: it calls only what libkestrune-net exports, so a program
/// links Kestrune::net and glib-2.0 and nothing else.
///
/// \code
/// GMainLoop* mainLoop = g_main_loop_new(nullptr, FALSE);
/// kestrune::GLibMessageLoop loop(nullptr, [mainLoop](int) { g_main_loop_quit(mainLoop); });
/// auto client = kestrune::MakeComponent<kestrune::TSimpleTCPClient>();
/// ...
/// g_main_loop_run(mainLoop);
/// \endcode

#include <glib.h>

#include <functional>
#include <utility>

#include <kestrune/adapters/AdapterTurn.h>
#include <kestrune/messages/OutsideLoop.h>

namespace kestrune {

/// A GSource for the calling thread's message loop, attached to a main
/// context for as long as it lives.
///
/// \linkswith{net}
///
/// The source polls the loop descriptor and gives GLib the time until the
/// next timer, and dispatches what is due whenever either comes, also while
/// a handler runs the context nested (a modal dialog); the thread's sockets
/// receive through readiness (ReceiveThroughReadinessOnly) from then on. An exception that escapes a handler is
/// reported through Application().HandleException(), as under TApplication::Run.
class GLibMessageLoop {
public:
    /// Called when the thread's quit message is taken (PostQuitMessage or
    /// Application().Terminate()), with its exit code.
    using QuitHandler = std::function<void(int exitCode)>;

    /// Attaches the source; it lives on, and must be destroyed on, the
    /// calling thread, the one that iterates `context`.
    /// \param context the main context that the thread iterates; null for
    ///        GLib's default context.
    /// \param onQuit called for the quit message, after the application object
    ///        has been told; by default nothing more happens.
    explicit GLibMessageLoop(GMainContext* context = nullptr, QuitHandler onQuit = {})
        : onQuit_(std::move(onQuit)), source_(g_source_new(&Functions, sizeof(Source))) {
        ReceiveThroughReadinessOnly();
        reinterpret_cast<Source*>(source_)->owner = this;
        reinterpret_cast<Source*>(source_)->loopTag =
            g_source_add_unix_fd(source_, MessageLoopFd(), static_cast<GIOCondition>(G_IO_IN));
        g_source_set_name(source_, "kestrune message loop");
        // GLib otherwise takes a source's descriptor out of the poll set
        // for each of its dispatches and signals its own wake-up when it puts
        // it back: two eventfd writes and a read on every turn. It also lets
        // the thread's components go on while a handler runs the context
        // nested (a modal dialog), as they do under the thread's own loop.
        g_source_set_can_recurse(source_, TRUE);
        g_source_attach(source_, context);
    }
    ~GLibMessageLoop() {
        // A dispatch that is running holds its own reference; destroyed, the
        // source is called no more.
        g_source_destroy(source_);
        g_source_unref(source_);
    }
    GLibMessageLoop(const GLibMessageLoop&) = delete;
    GLibMessageLoop& operator=(const GLibMessageLoop&) = delete;

    /// Messages dispatched per dispatch of the source.
    static constexpr int BatchSize = 64;

private:
    struct Source {
        GSource base;
        GLibMessageLoop* owner;
        gpointer loopTag;
    };

    static gboolean Prepare(GSource*, gint* timeout) {
        *timeout = MessageLoopTimeout();
        return *timeout == 0;
    }

    static gboolean Check(GSource* source) {
        const auto* self = reinterpret_cast<Source*>(source);
        return (g_source_query_unix_fd(source, self->loopTag) & G_IO_IN) != 0 || MessageLoopTimeout() == 0;
    }

    static gboolean Dispatch(GSource* source, GSourceFunc, gpointer) {
        reinterpret_cast<Source*>(source)->owner->Turn();
        return G_SOURCE_CONTINUE;
    }

    void Turn() { TakeAdapterTurn(BatchSize, onQuit_); }

    // GLib keeps a pointer to it for the life of every such source.
    static inline GSourceFuncs Functions = {Prepare, Check, Dispatch, nullptr, nullptr, nullptr};

    QuitHandler onQuit_;
    GSource* source_;
};

}  // namespace kestrune
