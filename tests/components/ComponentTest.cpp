// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <kestrune/components/ClassInfo.h>
#include <kestrune/components/Component.h>
#include "platform/components/Exceptions.h"

namespace kestrune {
namespace {

// Exercises component ownership, naming, state flags and teardown with small TComponent
// descendants that write to one shared log. Their teardown steps push lines to it, and a test
// compares the whole vector, so a missing, repeated or reordered step fails. Components come from
// MakeComponent, which hands back an owning pointer, or from MakeOwnedComponent, which returns a
// reference to a component that its owner frees. The log outlives the components, so it can be
// read after they are deleted, and the fixture empties it before each test.
std::vector<std::string> destroyLog;

// A base whose teardown calls a virtual operation, and a descendant that
// overrides it: the protocol must reach the override from the base's step.
class TBase : public TComponent {
public:
    explicit TBase(TComponent* owner, std::string tag = "") : TComponent(owner), label_(std::move(tag)) {}

protected:
    // Logs, releases, and hands over to TComponent::Destroy last. The ordering test depends on
    // this: an owner's ReleaseResources entry must stand before the entries of the components it
    // owns.
    void Destroy() override {
        destroyLog.push_back(label_ + " Base.Destroy");
        ReleaseResources();
        TComponent::Destroy();
    }
    virtual void ReleaseResources() { destroyLog.push_back(label_ + " Base.ReleaseResources"); }

    std::string label_;
};

class TDerived : public TBase {
public:
    using TBase::TBase;

protected:
    void Destroy() override {
        destroyLog.push_back(label_ + " Derived.Destroy");
        TBase::Destroy();
    }
    void ReleaseResources() override {
        // The state is read at the moment of the call, so one entry proves both that the override
        // ran and that the component was already marked as destroying.
        destroyLog.push_back(label_ + " Derived.ReleaseResources" + (IsDestroying() ? " destroying" : ""));
    }
};

// Logs its teardown and its deletion, so that a test can tell that each ran once.
class TRecorded : public TComponent {
public:
    TRecorded(TComponent* owner, std::string label) : TComponent(owner), label_(std::move(label)) {}

protected:
    // Being protected, the destructor keeps tests from deleting one directly or putting it on the
    // stack; they have to go through Free, an owner or the owning pointer.
    ~TRecorded() override { destroyLog.push_back(label_ + " deleted"); }
    void Destroy() override {
        destroyLog.push_back(label_ + " Destroy");
        TComponent::Destroy();
    }

private:
    std::string label_;
};

// Frees itself from its own teardown; the second Free must do nothing.
class TSelfFreeing : public TRecorded {
public:
    using TRecorded::TRecorded;

protected:
    void Destroy() override {
        // Destroy is already running at this point, so this call re-enters Free on an object under
        // destruction. If it were acted on, the log would show a repeated Destroy or deletion.
        Free();
        TRecorded::Destroy();
    }
};

// Frees its owner from its own teardown.
class TOwnerFreeing : public TRecorded {
public:
    using TRecorded::TRecorded;

protected:
    void Destroy() override {
        // The owner's Free runs to its end inside this branch, so its two log entries come before
        // the child's. The child must outlive that call, because TRecorded::Destroy is still to
        // run on it.
        if (Owner() != nullptr) {
            Owner()->Free();
        }
        TRecorded::Destroy();
    }
};

// Records whether its owned components were already marked as destroying when
// its own teardown began.
class TWatchingOwner : public TComponent {
public:
    using TComponent::TComponent;
    // Points to a flag outside the component, because the result is read after the component is
    // gone. A test must set it and add one owned component before teardown: Destroy dereferences
    // it and asks for Components(0) without checking either.
    bool* childWasDestroying = nullptr;

protected:
    void Destroy() override {
        *childWasDestroying = Components(0)->IsDestroying();
        TComponent::Destroy();
    }
};

// The base is built, then the descendant's constructor fails after creating
// an owned component.
class TFailingConstruction : public TComponent {
public:
    explicit TFailingConstruction(TComponent* owner) : TComponent(owner) {
        // Only this object's ownership list knows the new component when the next line throws. The
        // destructor of TFailingConstruction never runs, since its constructor did not finish;
        // unwinding destroys just the completed TComponent base, which has to free the component.
        new TComponent(this);
        throw std::runtime_error("construction failed");
    }
};

class ComponentTest : public ::testing::Test {
protected:
    void SetUp() override { destroyLog.clear(); }
};

TEST_F(ComponentTest, OwnerKeepsItsComponentsInOrderAndFindsThemByName) {
    auto owner = MakeComponent<TComponent>();
    TComponent& first = MakeOwnedComponent<TComponent>(*owner);
    TComponent& second = MakeOwnedComponent<TComponent>(*owner);
    first.SetName("Button1");
    second.SetName("Label1");

    ASSERT_EQ(owner->ComponentCount(), 2u);
    EXPECT_EQ(owner->Components(0), &first);
    EXPECT_EQ(owner->Components(1), &second);
    EXPECT_EQ(first.Owner(), owner.get());
    // Lookup ignores case, so label1 finds the component named Label1.
    EXPECT_EQ(owner->FindComponent("label1"), &second);
    EXPECT_EQ(owner->FindComponent("Missing"), nullptr);
    EXPECT_EQ(owner->FindComponent(""), nullptr);
    // With no parent set, a component's parent is its owner. Both therefore count as the owner's
    // children, in creation order, while first is nobody's parent and gets an empty list.
    EXPECT_EQ(owner->GetChildren(*owner), (std::vector<TComponent*>{&first, &second}));
    EXPECT_TRUE(first.GetChildren(*owner).empty());
    EXPECT_EQ(first.GetParentComponent(), owner.get());
}

TEST_F(ComponentTest, NamesMustBeIdentifiersAndUniqueAmongSiblings) {
    auto owner = MakeComponent<TComponent>();
    TComponent& first = MakeOwnedComponent<TComponent>(*owner);
    TComponent& second = MakeOwnedComponent<TComponent>(*owner);
    first.SetName("Button1");

    // Differs from Button1 only in case, which is enough to make it a duplicate among siblings.
    EXPECT_THROW(second.SetName("BUTTON1"), Exception);
    EXPECT_THROW(second.SetName("1Button"), Exception);
    EXPECT_THROW(second.SetName("Button 2"), Exception);
    // A refused name must leave the previous one in place, here the empty name that a new
    // component starts with.
    EXPECT_EQ(second.Name(), "");
    first.SetName("button1");  // its own name in another case
    EXPECT_EQ(first.Name(), "button1");
    second.SetName("_Button2");
    // The empty name is accepted although it is no identifier, and the component can then no
    // longer be found under its old name.
    first.SetName("");
    EXPECT_EQ(owner->FindComponent("button1"), nullptr);
}

TEST_F(ComponentTest, DesigningReachesOwnedComponentsPresentAndFuture) {
    auto owner = MakeComponent<TComponent>();
    TComponent& before = MakeOwnedComponent<TComponent>(*owner);
    TComponent& grandchild = MakeOwnedComponent<TComponent>(before);

    // Set between the creations, so that two paths are tested: before and grandchild receive the
    // state through the ownership tree, while after takes it on when it joins a designing owner.
    owner->SetDesigning(true);
    TComponent& after = MakeOwnedComponent<TComponent>(*owner);
    EXPECT_TRUE(before.IsDesigning());
    EXPECT_TRUE(grandchild.IsDesigning());
    EXPECT_TRUE(after.IsDesigning());

    owner->SetDesigning(false);
    EXPECT_FALSE(before.IsDesigning());
    EXPECT_FALSE(after.IsDesigning());
    EXPECT_FALSE(owner->IsDesigning());
}

TEST_F(ComponentTest, LoadedLeavesTheLoadingStateOnly) {
    auto component = MakeComponent<TComponent>();
    // Set beforehand so that the test can tell clearing one state from clearing them all.
    component->SetDesigning(true);
    component->SetLoading(true);
    EXPECT_TRUE(component->IsLoading());
    component->Loaded();
    EXPECT_FALSE(component->IsLoading());
    EXPECT_TRUE(component->IsDesigning());
    EXPECT_FALSE(component->IsDestroying());
}

TEST_F(ComponentTest, TeardownReachesTheMostDerivedOverrideWhileDestroying) {
    // Were teardown run from the destructor of TBase, the virtual call would stop at TBase's own
    // version, because the derived part would be gone by then. Destroy has to run while the object
    // is still whole.
    MakeComponent<TDerived>("A").reset();
    EXPECT_EQ(destroyLog, (std::vector<std::string>{"A Derived.Destroy", "A Base.Destroy",
                                                    "A Derived.ReleaseResources destroying"}));
}

TEST_F(ComponentTest, OwnedComponentsAreFreedWithTheirOwnerLastFirst) {
    auto owner = MakeComponent<TDerived>("Owner");
    MakeOwnedComponent<TDerived>(*owner, "First");
    TDerived& second = MakeOwnedComponent<TDerived>(*owner, "Second");
    // Owned by second and not by owner, so its entries must fall within second's teardown, ahead
    // of those of First.
    MakeOwnedComponent<TBase>(second, "Grandchild");
    owner.reset();

    // Second was added last and so goes first. The Grandchild line has no destroying suffix
    // because it is a plain TBase, whose ReleaseResources does not log the state.
    EXPECT_EQ(destroyLog,
              (std::vector<std::string>{
                  "Owner Derived.Destroy", "Owner Base.Destroy", "Owner Derived.ReleaseResources destroying",
                  "Second Derived.Destroy", "Second Base.Destroy", "Second Derived.ReleaseResources destroying",
                  "Grandchild Base.Destroy", "Grandchild Base.ReleaseResources", "First Derived.Destroy",
                  "First Base.Destroy", "First Derived.ReleaseResources destroying"}));
}

TEST_F(ComponentTest, OwnedComponentsAreMarkedDestroyingBeforeTheOwnersTeardown) {
    bool childWasDestroying = false;
    auto owner = MakeComponent<TWatchingOwner>();
    owner->childWasDestroying = &childWasDestroying;
    MakeOwnedComponent<TComponent>(*owner);
    owner.reset();
    EXPECT_TRUE(childWasDestroying);
}

TEST_F(ComponentTest, FreeingAnOwnedComponentRemovesItFromItsOwner) {
    auto owner = MakeComponent<TComponent>();
    TComponent& first = MakeOwnedComponent<TComponent>(*owner);
    TComponent& second = MakeOwnedComponent<TComponent>(*owner);
    first.Free();
    ASSERT_EQ(owner->ComponentCount(), 1u);
    EXPECT_EQ(owner->Components(0), &second);

    // Frees what is owned but not the owner itself, which can still be asked for its count
    // afterwards.
    owner->DestroyComponents();
    EXPECT_EQ(owner->ComponentCount(), 0u);
}

TEST_F(ComponentTest, SecondFreeDuringDestructionIsIgnored) {
    // Covers a component freed through its pointer; the second half covers one freed by its
    // owner's teardown.
    MakeComponent<TSelfFreeing>(std::string("alone")).reset();
    EXPECT_EQ(destroyLog, (std::vector<std::string>{"alone Destroy", "alone deleted"}));

    destroyLog.clear();
    auto owner = MakeComponent<TComponent>();
    MakeOwnedComponent<TSelfFreeing>(*owner, "owned");
    owner.reset();
    EXPECT_EQ(destroyLog, (std::vector<std::string>{"owned Destroy", "owned deleted"}));
}

TEST_F(ComponentTest, ComponentMayFreeItsOwnerFromItsTeardown) {
    auto owner = MakeComponent<TRecorded>(std::string("owner"));
    TComponent& child = MakeOwnedComponent<TOwnerFreeing>(*owner, "child");
    // Gives up the pointer's claim without freeing. If it were kept, leaving the scope would free
    // the owner a second time.
    owner.release();  // the child's teardown frees it
    child.Free();
    // Both objects are deleted by now, so the log is all that can be examined.
    EXPECT_EQ(destroyLog,
              (std::vector<std::string>{"owner Destroy", "owner deleted", "child Destroy", "child deleted"}));
}

TEST_F(ComponentTest, FailedConstructionLeavesTheOwnerAndFreesWhatItOwned) {
    auto owner = MakeComponent<TComponent>();
    MakeOwnedComponent<TComponent>(*owner);
    // The half-built component had already been given this owner, so the count of 1 below also
    // shows that it was taken off the owner's list again.
    EXPECT_THROW(MakeOwnedComponent<TFailingConstruction>(*owner), std::runtime_error);
    EXPECT_EQ(owner->ComponentCount(), 1u);  // LeakSanitizer catches the owned one if it stayed
}

TEST_F(ComponentTest, DescribesItselfAndPublishesTag) {
    auto component = MakeComponent<TComponent>();
    EXPECT_EQ(component->ClassName(), "TComponent");
    EXPECT_TRUE(component->GetClassInfo().InheritsFrom(TObject::StaticClassInfo()));

    const PropertyInfo* tag = component->GetClassInfo().FindProperty("Tag");
    ASSERT_NE(tag, nullptr);
    // At its initial value the property counts as not stored; setting it to 7 turns that round,
    // which decides whether it is worth writing out.
    EXPECT_FALSE(tag->isStored(*component));
    tag->set(*component, std::int64_t{7}, *component);
    EXPECT_EQ(component->Tag(), 7);
    EXPECT_TRUE(tag->isStored(*component));
}

TEST_F(ComponentTest, AbortRaisesTheSilentException) {
    EXPECT_THROW(Abort(), EAbort);
}

}  // namespace
}  // namespace kestrune
