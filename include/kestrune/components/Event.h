// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// An event: a callable member that may be empty.
///
/// Calling an empty event does nothing. A handler may reassign or clear the
/// very event that is running: the call keeps its own reference to the handler
/// until it returns. When the handler was bound by name to a published method
/// (by the form reader), the event remembers that name, so that the writer can
/// store it again.

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace kestrune {

template <class Signature>
class Event;

/// An event whose handlers take `Args...` and return nothing; copies share
/// one handler.
///
/// \linkswith{net}
template <class... Args>
class Event<void(Args...)> {
public:
    /// The handler's type.
    using Handler = std::function<void(Args...)>;

    /// An empty event.
    Event() = default;
    /// An event that calls `handler`; assigned like a plain member.
    /// \param handler any callable that takes `Args...`; an empty one leaves the event empty.
    template <class F>
    requires std::is_invocable_v<F&, Args...> &&(!std::is_same_v<std::decay_t<F>, Event>)
        Event(F&& handler)  // NOLINT(google-explicit-constructor): assigned like a plain member
        : handler_(MakeHandler(std::forward<F>(handler))) {}

    /// An event bound by name to a published method, as the form reader binds it.
    /// \param handler the method, bound to its object.
    /// \param methodName the method's published name, kept for the form writer.
    Event(Handler handler, std::string methodName)
        : handler_(MakeHandler(std::move(handler))), methodName_(std::move(methodName)) {}

    /// Whether a handler is assigned.
    /// \return false for an empty event.
    explicit operator bool() const { return handler_ != nullptr; }
    /// Empties the event and forgets its method's name.
    void Clear() { *this = Event(); }

    /// The published method this event was bound to by name, or empty.
    /// \return the name, valid while the event is unchanged.
    const std::string& MethodName() const { return methodName_; }

    /// Calls the handler, if any; it may reassign or clear this event.
    /// \param args passed on to the handler.
    void operator()(Args... args) const {
        if (!handler_) {
            return;
        }
        const std::shared_ptr<const Handler> keepAlive = handler_;
        (*keepAlive)(std::forward<Args>(args)...);
    }

private:
    template <class F>
    static std::shared_ptr<const Handler> MakeHandler(F&& f) {
        Handler h(std::forward<F>(f));
        if (!h) {
            return nullptr;
        }
        return std::make_shared<const Handler>(std::move(h));
    }

    std::shared_ptr<const Handler> handler_;
    std::string methodName_;
};

class TObject;
/// An event that only names its sender.
using TNotifyEvent = Event<void(TObject* Sender)>;

}  // namespace kestrune
