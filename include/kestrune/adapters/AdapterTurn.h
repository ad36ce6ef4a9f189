// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// One turn of an adapter that runs the thread's message loop from another
/// event loop: what the Qt and the GLib adapters do each time theirs wakes
/// them.

#include <functional>

#include <kestrune/application/Application.h>
#include <kestrune/messages/OutsideLoop.h>

namespace kestrune {

/// What an adapter calls when its loop wakes it: up to `limit` due messages
/// are handled; an exception that a handler let out is reported as the
/// application reports it (the rest stay queued for the next turn); the quit
/// request is handed to Application() and then to `onQuit`, which may end
/// the adapter together with the loop it ends.
/// \param limit how many messages at most, so that the other loop's own
///   work is not held up.
/// \param onQuit called with the exit code of a quit request; may be empty.
/// \return what the turn did.
inline DueMessages TakeAdapterTurn(int limit, const std::function<void(int exitCode)>& onQuit) {
    DueMessages done;
    try {
        done = DispatchDueMessages(limit);
    } catch (...) {
        Application().HandleException(nullptr);
    }
    if (done.quit) {
        Application().QuitReceived(done.exitCode);
        // A copy: the handler may free the adapter that holds it.
        if (const std::function<void(int)> handler = onQuit) {
            handler(done.exitCode);
        }
    }
    return done;
}

}  // namespace kestrune
