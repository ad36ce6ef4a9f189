// SPDX-License-Identifier: MIT
// Components, events, streams and lifetimes as a program uses them, with a
// component class of the program's own.

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <kestrune/components/ClassInfo.h>
#include <kestrune/components/Component.h>
#include <kestrune/components/Event.h>
#include <kestrune/components/Object.h>
#include <kestrune/components/Streams.h>
#include <kestrune/net/Lifetime.h>

namespace {

using kestrune::ComponentState;
using kestrune::TComponent;

// Records the hooks that the destruction protocol calls.
class TTracked : public kestrune::Published<TTracked, TComponent> {
public:
    using Published::Published;
    // Builds the description by value. The parent is the address of TComponent's shared
    // description, not of a copy, because ancestry and lookups in these tests compare descriptions
    // by address.
    static kestrune::ClassInfo Describe(DescribeKey) {
        kestrune::ClassInfo info;
        info.name = "TTracked";
        info.parent = &TComponent::StaticClassInfo();
        // The factory hands back a raw pointer. With a null owner nothing else holds the object,
        // so the caller must wrap it in a ComponentPtr, as the registration test does.
        info.create = [](TComponent* owner) -> TComponent* {
            return new TTracked(owner);
        };
        return info;
    }
    // Borrowed, and null until a test sets it, so an instance made through the factory runs its
    // hooks without recording. The vector must outlive the component, because the hooks still
    // write to it during destruction.
    std::vector<std::string>* log = nullptr;

protected:
    // Records first and then passes on to the base, so this entry comes before anything the base's
    // Destroy causes.
    void Destroy() override {
        if (log != nullptr) {
            // The destroying state must already be set when the hook runs. Otherwise the entry
            // reads "destroyed early" and the log comparisons fail.
            log->push_back(Name() + (IsDestroying() ? " destroyed" : " destroyed early"));
        }
        TComponent::Destroy();
    }
    // Runs on the owner when one of its components goes. It reads the leaving component's name, so
    // that component must still be intact at this point.
    void ComponentRemoved(TComponent& component) override {
        if (log != nullptr) {
            log->push_back(Name() + " lost " + component.Name());
        }
    }
};

// Follows one owner with two components through naming, lookup and three ways of ending: a
// component freed by itself, the owner's remaining components destroyed together, and the owner
// released last. The log is cleared between these steps, so each comparison covers one step only.
TEST(Components, OwnersNameFindAndFreeTheirComponents) {
    // Declared before the owner so that it is destroyed after it, since the hooks write here
    // through a plain pointer.
    std::vector<std::string> log;
    auto owner = kestrune::MakeComponent<TTracked>();
    owner->SetName("Owner");
    owner->log = &log;
    auto& first = kestrune::MakeOwnedComponent<TTracked>(*owner);
    first.SetName("First");
    first.log = &log;
    // A plain TComponent, so its end leaves only the owner's "lost" entry and no "destroyed"
    // entry.
    auto& second = kestrune::MakeOwnedComponent<TComponent>(*owner);
    second.SetName("Second");
    second.SetTag(42);

    EXPECT_EQ(first.Owner(), owner.get());
    EXPECT_EQ(owner->Owner(), nullptr);
    EXPECT_EQ(second.Tag(), 42);
    EXPECT_EQ(owner->ComponentCount(), 2u);
    EXPECT_EQ(owner->Components(1), &second);
    // Positions start at 0, so with two components position 2 is already out of range.
    EXPECT_THROW(owner->Components(2), std::out_of_range);
    EXPECT_EQ(owner->FindComponent("FIRST"), &first);
    EXPECT_EQ(owner->FindComponent("Third"), nullptr);
    // Names are matched without regard to case, so "first" clashes with the sibling "First". Both
    // refused names must leave the old one in place, which the check of "Second" below confirms.
    EXPECT_THROW(second.SetName("first"), std::exception);
    EXPECT_THROW(second.SetName("not an identifier"), std::exception);
    EXPECT_EQ(second.Name(), "Second");
    EXPECT_EQ(first.GetParentComponent(), owner.get());
    // Clearing the parent of a plain component does not touch ownership: the owner still lists
    // both as children, in the order they were made.
    first.SetParentComponent(nullptr);
    EXPECT_EQ(owner->GetChildren(*owner), (std::vector<TComponent*>{&first, &second}));
    EXPECT_TRUE(first.GetChildren(*owner).empty());

    // The reference `second` dangles from here on. The owner must have dropped it from its list,
    // or DestroyComponents would reach it again.
    second.Free();
    EXPECT_EQ(owner->ComponentCount(), 1u);
    EXPECT_EQ(log, std::vector<std::string>{"Owner lost Second"});
    log.clear();
    owner->DestroyComponents();
    EXPECT_EQ(owner->ComponentCount(), 0u);
    // The component's own hook runs before its owner is told of the loss.
    EXPECT_EQ(log, (std::vector<std::string>{"First destroyed", "Owner lost First"}));
    log.clear();
    owner.reset();
    // Nothing is owned any more, so the owner's own entry stands alone.
    EXPECT_EQ(log, std::vector<std::string>{"Owner destroyed"});
    kestrune::ComponentDeleter{}(nullptr);
}

TEST(Components, StatesReachTheOwnedComponents) {
    auto owner = kestrune::MakeComponent<TComponent>();
    auto& owned = kestrune::MakeOwnedComponent<TComponent>(*owner);
    // The designing state set on an owner reaches what it already owns, both when it is set and
    // when it is cleared.
    owner->SetDesigning(true);
    EXPECT_TRUE(owned.IsDesigning());
    EXPECT_TRUE(owner->HasState(ComponentState::Designing));
    owner->SetDesigning(false);
    EXPECT_FALSE(owned.IsDesigning());
    owner->SetLoading(true);
    EXPECT_TRUE(owner->IsLoading());
    // Loaded ends the loading state by itself, without a SetLoading(false).
    owner->Loaded();
    EXPECT_FALSE(owner->IsLoading());
    EXPECT_FALSE(owner->IsDestroying());
}

TEST(Components, AProgramsOwnClassIsDescribedAndRegistered) {
    const kestrune::ClassInfo& info = TTracked::StaticClassInfo();
    // The registry answers with the address it was given, so a registered description has to stay
    // alive. This one is the class's static description.
    kestrune::RegisterClass(info);
    kestrune::ClassInfo impostor;
    impostor.name = "TTRACKED";
    kestrune::RegisterClass(impostor);  // a second registration of the name is ignored
    // The lookup ignores case, and getting this address back shows that the first registration won
    // over the impostor.
    EXPECT_EQ(kestrune::FindClass("ttracked"), &info);
    kestrune::ComponentPtr<TComponent> made(info.create(nullptr));
    EXPECT_EQ(made->ClassName(), "TTracked");
    EXPECT_TRUE(info.InheritsFrom(TComponent::StaticClassInfo()));
    // TTracked describes no properties of its own, so its full list is as long as TComponent's.
    EXPECT_EQ(info.AllProperties().size(), TComponent::StaticClassInfo().properties.size());
    EXPECT_EQ(TComponent::Describe({}).name, "TComponent");
}

// Unlike component and class names, identifiers are case-sensitive, and a set with the same words
// in another order is a different set.
TEST(Components, IdentifiersCompareByTheirWords) {
    EXPECT_EQ(kestrune::Identifier{"afAny"}, kestrune::Identifier{"afAny"});
    EXPECT_NE(kestrune::Identifier{"afAny"}, kestrune::Identifier{"AFANY"});
    EXPECT_EQ((kestrune::IdentifierSet{{"fsBold", "fsItalic"}}), (kestrune::IdentifierSet{{"fsBold", "fsItalic"}}));
    EXPECT_NE((kestrune::IdentifierSet{{"fsBold", "fsItalic"}}), (kestrune::IdentifierSet{{"fsItalic", "fsBold"}}));
}

TEST(Events, CallTheirHandlerWhichMayReplaceItself) {
    kestrune::Event<void(int)> event;
    EXPECT_FALSE(event);
    event(1);  // empty: nothing happens
    std::vector<int> seen;
    // The handler replaces the event that is running it, so the call must survive the assignment.
    // event(2) records 2 and installs the second handler, event(3) then records -3, and copy(4)
    // runs the first handler again and records 4.
    event = [&](int value) {
        seen.push_back(value);
        event = [&](int later) {
            seen.push_back(-later);
        };
    };
    const kestrune::Event<void(int)> copy = event;
    event(2);
    event(3);
    copy(4);  // the copy keeps the first handler
    EXPECT_EQ(seen, (std::vector<int>{2, -3, 4}));
    EXPECT_TRUE(event.MethodName().empty());

    // A handler can carry a name next to the function. Clear drops both, and an event built from
    // an empty handler counts as empty.
    kestrune::TNotifyEvent named(kestrune::TNotifyEvent::Handler([&](kestrune::TObject*) { seen.clear(); }), "Clicked");
    EXPECT_EQ(named.MethodName(), "Clicked");
    named(nullptr);
    EXPECT_TRUE(seen.empty());
    named.Clear();
    EXPECT_FALSE(named);
    EXPECT_TRUE(named.MethodName().empty());
    EXPECT_FALSE(kestrune::TNotifyEvent(kestrune::TNotifyEvent::Handler()));
}

TEST(Streams, AMemoryStreamReadsWritesSeeksAndCopies) {
    kestrune::TMemoryStream stream;
    EXPECT_EQ(stream.Memory(), nullptr);
    stream.WriteBuffer("hello world", 11);
    EXPECT_EQ(stream.Size(), 11);
    EXPECT_EQ(stream.TStream::Size(), 11);  // the base's way: seeking to the end and back
    EXPECT_EQ(stream.Position(), 11);
    stream.SetPosition(6);
    // Zero-filled, so the five bytes read below are followed by a terminator for the string
    // comparison.
    char word[16] = {};
    // From position 6 only 5 of the 11 bytes remain, so Read returns fewer than asked. ReadBuffer
    // below throws in such a case: 12 bytes are asked and 11 are there.
    EXPECT_EQ(stream.Read(word, 10), 5);
    EXPECT_STREQ(word, "world");
    EXPECT_EQ(stream.Seek(-5, kestrune::SeekOrigin::End), 6);
    EXPECT_EQ(stream.Seek(-6, kestrune::SeekOrigin::Current), 0);
    EXPECT_THROW(stream.ReadBuffer(word, 12), std::exception);

    stream.SetPosition(0);
    kestrune::TMemoryStream copy;
    // A count of 0 asks for the whole source, here 11 bytes.
    EXPECT_EQ(copy.CopyFrom(stream, 0), 11);
    EXPECT_EQ(std::memcmp(static_cast<const kestrune::TMemoryStream&>(copy).Memory(), "hello world", 11), 0);
    copy.Memory()[0] = 'j';
    copy.SetSize(5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.Memory()), 5), "jello");

    // Writing in two steps: ReserveWrite gives room to fill, and CommitWrite says how many bytes
    // count. Committing 5 of 4 reserved bytes throws. After a new reservation, committing 2 takes
    // the size from 5 to 7.
    std::uint8_t* room = copy.ReserveWrite(4);
    std::memcpy(room, "!!!!", 4);
    EXPECT_THROW(copy.CommitWrite(5), std::exception);
    copy.ReserveWrite(4);
    copy.CommitWrite(2);
    EXPECT_EQ(copy.Size(), 7);
    EXPECT_EQ(copy.Write("?", 1), 1);
    copy.Clear();
    EXPECT_EQ(copy.Size(), 0);
    // The stream classes have no description of their own, so they report the root's.
    EXPECT_EQ(copy.ClassName(), "TObject");
    EXPECT_EQ(&copy.GetClassInfo(), &kestrune::TObject::StaticClassInfo());
}

TEST(Lifetimes, AWatchSeesItsHolderGo) {
    auto holder = std::make_unique<kestrune::Lifetime>();
    const kestrune::Lifetime::Watch watch(*holder);
    EXPECT_FALSE(watch.Ended());
    // The watch outlives its holder and must still answer, so it cannot depend on the holder's
    // memory.
    holder.reset();
    EXPECT_TRUE(watch.Ended());
}

}  // namespace
