// SPDX-License-Identifier: MIT
#include <kestrune/components/Component.h>

#include <algorithm>

#include "platform/components/ClassBuilder.h"
#include "platform/components/Exceptions.h"
#include "platform/components/SameText.h"

namespace kestrune {

namespace {

constexpr unsigned Bit(ComponentState state) {
    return static_cast<unsigned>(state);
}

}  // namespace

TComponent::TComponent(TComponent* owner) {
    if (owner != nullptr) {
        owner->InsertComponent(this);
    }
}

TComponent::~TComponent() {
    // Only reached without Destroy() when a derived constructor threw after this
    // base was built (or an override forgot to call its base): the object must
    // still leave its owner and take its owned components with it.
    if (destroyed_) {
        return;
    }
    MarkDestroying();
    DestroyComponents();
    if (owner_ != nullptr) {
        owner_->RemoveComponent(this);
    }
}

void TComponent::Free() noexcept {
    if (freeing_) {
        return;
    }
    freeing_ = true;
    MarkDestroying();
    Destroy();
    delete this;
}

void TComponent::Destroy() {
    DestroyComponents();
    if (owner_ != nullptr) {
        owner_->RemoveComponent(this);
    }
    destroyed_ = true;
}

void TComponent::MarkDestroying() noexcept {
    if (IsDestroying()) {
        return;
    }
    state_ |= Bit(ComponentState::Destroying);
    for (TComponent* component : components_) {
        component->MarkDestroying();
    }
}

void TComponent::DestroyComponents() noexcept {
    while (!components_.empty()) {
        // Taken off the list before it is freed, so that whatever its teardown
        // does to its siblings, this loop sees a consistent list. The component
        // keeps its owner pointer while its teardown runs (the owner is whole).
        TComponent* component = components_.back();
        components_.pop_back();
        if (component->freeing_) {
            // Its own Free() is further up the stack (it freed its owner from its
            // teardown): detach it, so that it does not reach back into this owner.
            component->owner_ = nullptr;
            continue;
        }
        component->Free();
    }
}

void TComponent::InsertComponent(TComponent* component) {
    components_.push_back(component);
    component->owner_ = this;
    if (IsDesigning()) {
        component->SetDesigning(true);
    }
}

void TComponent::RemoveComponent(TComponent* component) {
    const auto found = std::find(components_.begin(), components_.end(), component);
    if (found != components_.end()) {
        components_.erase(found);
    }
    component->owner_ = nullptr;
    ComponentRemoved(*component);
}

void TComponent::SetName(std::string name) {
    if (name == name_) {
        return;
    }
    if (!name.empty() && !IsValidIdentifier(name)) {
        throw Exception("'" + name + "' is not a valid component name");
    }
    if (owner_ != nullptr && !name.empty()) {
        const TComponent* existing = owner_->FindComponent(name);
        if (existing != nullptr && existing != this) {
            throw Exception("A component named " + name + " already exists");
        }
    }
    name_ = std::move(name);
}

bool TComponent::HasState(ComponentState state) const {
    return (state_ & Bit(state)) != 0;
}

void TComponent::SetDesigning(bool designing) {
    if (designing) {
        state_ |= Bit(ComponentState::Designing);
    } else {
        state_ &= ~Bit(ComponentState::Designing);
    }
    for (TComponent* component : components_) {
        component->SetDesigning(designing);
    }
}

void TComponent::SetLoading(bool loading) {
    if (loading) {
        state_ |= Bit(ComponentState::Loading);
    } else {
        state_ &= ~Bit(ComponentState::Loading);
    }
}

TComponent* TComponent::FindComponent(std::string_view name) const {
    if (name.empty()) {
        return nullptr;
    }
    for (TComponent* component : components_) {
        if (SameText(component->name_, name)) {
            return component;
        }
    }
    return nullptr;
}

void TComponent::Loaded() {
    SetLoading(false);
}

std::vector<TComponent*> TComponent::GetChildren(const TComponent& root) const {
    if (this == &root) {
        return components_;
    }
    return {};
}

ClassInfo TComponent::Describe(DescribeKey) {
    return Publish("TComponent").Creatable().Int("Tag", &TComponent::Tag, &TComponent::SetTag, 0).Build();
}

template const ClassInfo& Published<TComponent, TObject>::StaticClassInfo();

}  // namespace kestrune
