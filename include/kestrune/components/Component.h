// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// Components: objects with an owner, a name, a tag and a set of states, that
/// are destroyed by their owner or through a ComponentPtr.
///
/// Destruction runs as a protocol, because a C++ destructor cannot reach the
/// overrides of a derived class:
///   1. Free() puts the component, and the components it owns, in the
///      Destroying state;
///   2. Free() calls the virtual Destroy(); each class's override does its own
///      teardown and then calls its base's Destroy(). The object is whole while
///      this runs, so a base's teardown that calls a virtual operation reaches
///      the most derived override. TComponent::Destroy() frees the owned
///      components and leaves the owner.
///   3. Free() deletes the object; C++ destructors only release memory.
/// Destroy() overrides must not throw.

#include <kestrune/Export.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <kestrune/components/Object.h>
#include <kestrune/components/Published.h>

namespace kestrune {

/// The states a component can be in, as bits.
enum class ComponentState : unsigned {
    Designing = 1u << 0,   ///< placed on a form in a designer
    Loading = 1u << 1,     ///< stored properties are being read
    Destroying = 1u << 2,  ///< Free() has begun
};

/// An object with an owner, a name, a tag and states; freed by its owner or
/// through a ComponentPtr, never with delete. Used on the thread that made it.
///
/// \linkswith{net}
class KESTRUNE_API TComponent : public Published<TComponent, TObject> {
public:
    /// \param owner the component that frees this one, or null.
    explicit TComponent(TComponent* owner);

    /// Destroys the component through the protocol above. Safe on an owned
    /// component (it leaves its owner first). A second call during the same
    /// destruction does nothing.
    void Free() noexcept;

    /// The component that frees this one.
    /// \return the owner, or null.
    TComponent* Owner() const { return owner_; }
    /// The name that forms and FindComponent know it by.
    /// \return the name, maybe empty.
    const std::string& Name() const { return name_; }
    /// Throws Exception unless the name is empty or an identifier that no other
    /// component of the same owner has (compared without regard to case).
    /// \param name the new name.
    void SetName(std::string name);
    /// A number for the program's own use; the component never reads it.
    /// \return the tag, 0 at first.
    std::int32_t Tag() const { return tag_; }
    /// \param tag see Tag().
    void SetTag(std::int32_t tag) { tag_ = tag; }

    /// Whether the component is in `state`.
    /// \param state one state.
    /// \return whether its bit is set.
    bool HasState(ComponentState state) const;
    /// Whether it is placed on a form in a designer.
    /// \return HasState(ComponentState::Designing).
    bool IsDesigning() const { return HasState(ComponentState::Designing); }
    /// Whether its stored properties are being read.
    /// \return HasState(ComponentState::Loading).
    bool IsLoading() const { return HasState(ComponentState::Loading); }
    /// Whether Free() has begun; a component then raises no events.
    /// \return HasState(ComponentState::Destroying).
    bool IsDestroying() const { return HasState(ComponentState::Destroying); }

    /// Designing applies to the owned components too, as in a designer.
    /// \param designing whether to enter or leave the state.
    void SetDesigning(bool designing);
    /// Used by the form reader; Loaded() leaves the state.
    /// \param loading whether to enter or leave the state.
    void SetLoading(bool loading);

    /// How many components this one owns.
    /// \return the count.
    std::size_t ComponentCount() const { return components_.size(); }
    /// An owned component, in the order they joined; throws std::out_of_range
    /// past the end.
    /// \param index 0 to ComponentCount() - 1.
    /// \return the component.
    TComponent* Components(std::size_t index) const { return components_.at(index); }
    /// The owned component of that name, compared without regard to case.
    /// \param name the name.
    /// \return the component, or null.
    TComponent* FindComponent(std::string_view name) const;
    /// Frees every owned component, the last one first.
    void DestroyComponents() noexcept;

    /// Called once all stored properties have been read; the base leaves the
    /// Loading state.
    virtual void Loaded();

    /// The component that encloses this one in a stored description: for a
    /// control its parent control, otherwise its owner.
    /// \return the enclosing component, or null.
    virtual TComponent* GetParentComponent() const { return owner_; }
    /// Set by the reader to the enclosing component; the base ignores it.
    virtual void SetParentComponent(TComponent* /*parent*/) {}
    /// The components stored inside this one, in order. The base gives the
    /// owned components when this is the root, and none otherwise.
    /// \param root the component being written (the form).
    /// \return the children, owned by their owners.
    virtual std::vector<TComponent*> GetChildren(const TComponent& root) const;

    /// The class's published description: its name and its properties.
    /// \return the description, built once by Published.
    static ClassInfo Describe(DescribeKey);

protected:
    /// Teardown step of the destruction protocol; overrides end by calling the
    /// base's Destroy(), and must not throw.
    virtual void Destroy();
    /// Called when an owned component leaves this owner (freed or not), so that
    /// an owner that keeps a reference to it can let go.
    virtual void ComponentRemoved(TComponent& /*component*/) {}
    ~TComponent() override;

private:
    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);

    // Marks this component and everything it owns as being destroyed, so that
    // none of them raises events while its owner tears down.
    void MarkDestroying() noexcept;

    TComponent* owner_ = nullptr;
    std::vector<TComponent*> components_;
    std::string name_;
    std::int32_t tag_ = 0;
    unsigned state_ = 0;
    bool freeing_ = false;    // Free() has begun; a second call returns at once
    bool destroyed_ = false;  // TComponent::Destroy() has run
};

// Built in the library alone (see Published.h).
extern template const ClassInfo& Published<TComponent, TObject>::StaticClassInfo();

/// The deleter of ComponentPtr: frees the component through Free().
struct KESTRUNE_API ComponentDeleter {
    /// \param component the component, or null for nothing.
    void operator()(TComponent* component) const noexcept {
        if (component != nullptr) {
            component->Free();
        }
    }
};

/// Owns a component that has no owner.
template <class T>
using ComponentPtr = std::unique_ptr<T, ComponentDeleter>;

/// Creates a component without an owner, held by the returned pointer.
/// \param args passed to T's constructor after the null owner.
/// \return the pointer that frees the component when it goes.
template <class T, class... Args>
ComponentPtr<T> MakeComponent(Args&&... args) {
    return ComponentPtr<T>(new T(nullptr, std::forward<Args>(args)...));
}

/// Creates a component owned by `owner`, which frees it; the reference stays valid until then.
/// \param owner the component that frees the new one.
/// \param args passed to T's constructor after the owner.
/// \return the new component.
template <class T, class... Args>
T& MakeOwnedComponent(TComponent& owner, Args&&... args) {
    return *new T(&owner, std::forward<Args>(args)...);
}

}  // namespace kestrune
