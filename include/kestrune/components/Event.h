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
        : bound_(Bind(Handler(std::forward<F>(handler)), {})) {}

    /// An event bound by name to a published method, as the form reader binds it.
    /// \param handler the method, bound to its object.
    /// \param methodName the method's published name, kept for the form writer.
    Event(Handler handler, std::string methodName) : bound_(Bind(std::move(handler), std::move(methodName))) {}

    /// Whether a handler is assigned.
    /// \return false for an empty event.
    explicit operator bool() const { return bound_ && bound_->handler; }
    /// Empties the event and forgets its method's name.
    void Clear() { *this = Event(); }

    /// The published method this event was bound to by name, or empty.
    /// \return the name, valid while the event is unchanged.
    const std::string& MethodName() const { return bound_ ? bound_->methodName : NoName(); }

    /// Calls the handler, if any; it may reassign or clear this event.
    /// \param args passed on to the handler.
    void operator()(Args... args) const {
        if (!*this) {
            return;
        }
        const std::shared_ptr<const Bound> keepAlive = bound_;
        keepAlive->handler(std::forward<Args>(args)...);
    }

private:
    // The handler and its method's name in one block, so that an event that
    // is not assigned (most of a component's) costs one pointer pair.
    struct Bound {
        Handler handler;
        std::string methodName;
    };

    static std::shared_ptr<const Bound> Bind(Handler handler, std::string methodName) {
        if (!handler && methodName.empty()) {
            return nullptr;
        }
        return std::make_shared<const Bound>(Bound{std::move(handler), std::move(methodName)});
    }

    static const std::string& NoName() {
        static const std::string none;
        return none;
    }

    std::shared_ptr<const Bound> bound_;
};

class TObject;
/// An event that only names its sender.
using TNotifyEvent = Event<void(TObject* Sender)>;

}  // namespace kestrune
