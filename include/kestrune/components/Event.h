// SPDX-License-Identifier: MIT
#pragma once
// An event: a callable member that may be empty.
//
// Calling an empty event does nothing. A handler may reassign or clear the
// very event that is running: the call keeps its own reference to the handler
// until it returns. When the handler was bound by name to a published method
// (by the form reader), the event remembers that name, so that the writer can
// store it again.

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace kestrune {

template <class Signature>
class Event;

template <class... Args>
class Event<void(Args...)> {
public:
    using Handler = std::function<void(Args...)>;

    Event() = default;
    template <class F>
    requires std::is_invocable_v<F&, Args...> &&(!std::is_same_v<std::decay_t<F>, Event>)
        Event(F&& handler)  // NOLINT(google-explicit-constructor): assigned like a plain member
        : handler_(MakeHandler(std::forward<F>(handler))) {}

    Event(Handler handler, std::string methodName)
        : handler_(MakeHandler(std::move(handler))), methodName_(std::move(methodName)) {}

    explicit operator bool() const { return handler_ != nullptr; }
    void Clear() { *this = Event(); }

    // The published method this event was bound to by name, or empty.
    const std::string& MethodName() const { return methodName_; }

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
using TNotifyEvent = Event<void(TObject* Sender)>;

}  // namespace kestrune
