// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <kestrune/components/Event.h>

namespace kestrune {
namespace {

// Checks that an Event can be called in the states a caller may find it in: empty, assigned,
// cleared, or changed by the very handler it is running. Calls on an empty event return without
// effect, so callers need no test first. The last test logs from inside its handlers and compares
// the log once all three events are gone.
TEST(EventTest, EmptyEventDoesNothingAndAssignedOneIsCalled) {
    Event<void(int)> event;
    EXPECT_FALSE(event);
    event(1);

    int received = 0;
    event = [&](int value) {
        received = value;
    };
    EXPECT_TRUE(event);
    // A lambda assigned directly leaves the method name empty; a name comes with the two-argument
    // constructor used further down.
    EXPECT_TRUE(event.MethodName().empty());
    event(5);
    EXPECT_EQ(received, 5);

    event.Clear();
    EXPECT_FALSE(event);
    event(9);
    EXPECT_EQ(received, 5);
}

TEST(EventTest, EmptyStdFunctionMakesAnEmptyEvent) {
    Event<void(int)> event = std::function<void(int)>();
    EXPECT_FALSE(event);
    // An empty std::function throws std::bad_function_call when called, so the event has to take
    // over its emptiness and not wrap it as a handler.
    event(1);
}

TEST(EventTest, RemembersTheMethodItWasBoundTo) {
    const TNotifyEvent event(TNotifyEvent::Handler([](TObject*) {}), "Button1Click");
    EXPECT_EQ(event.MethodName(), "Button1Click");
}

// Each handler below changes the very event that is running it; the captured
// state (a string, so that a freed capture shows under ASan) must stay valid
// until the handler returns.
TEST(EventTest, HandlerMayReassignClearOrDestroyItsOwnEvent) {
    std::vector<std::string> log;
    {
        Event<void()> event;
        const std::string name = "first handler, long enough to live on the heap";
        event = [&event, &log, name] {
            // Replaces the running handler, yet the statement after it still reads the captured
            // log and name.
            event = [&log] {
                log.push_back("second");
            };
            log.push_back(name);
        };
        // The first call logs the name and installs the replacement; the second call runs that and
        // logs "second".
        event();
        event();
    }
    {
        Event<void()> event;
        const std::string name = "cleared handler, long enough to live on the heap";
        event = [&event, &log, name] {
            event.Clear();
            log.push_back(name);
        };
        // The second call finds the event empty, so this block adds one entry and not two.
        event();
        event();
    }
    {
        auto holder = std::make_unique<Event<void()>>();
        const std::string name = "destroying handler, long enough to live on the heap";
        *holder = [&holder, &log, name] {
            // Deletes the Event while its call operator is still on the stack.
            holder.reset();
            log.push_back(name);
        };
        (*holder)();
        EXPECT_EQ(holder, nullptr);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"first handler, long enough to live on the heap", "second",
                                             "cleared handler, long enough to live on the heap",
                                             "destroying handler, long enough to live on the heap"}));
}

}  // namespace
}  // namespace kestrune
