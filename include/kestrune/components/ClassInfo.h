// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// Published descriptions of component classes: the properties each class
/// stores with a form (in declaration order, with accessors and defaults), the
/// published methods that events are bound to by name, and the published fields
/// that the reader assigns by component name. A registry finds a class by name.
///
/// A class describes only what it adds; its parent's published items come
/// first when a description is walked.

#include <kestrune/Export.h>

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <kestrune/components/Event.h>

namespace kestrune {

class TComponent;

/// A bare word in a form description: True/False, an enumeration or colour
/// constant, or the name of a published method.
struct KESTRUNE_API Identifier {
    std::string name;  ///< the word as written
    /// Same word, compared exactly.
    /// \return whether they are equal.
    bool operator==(const Identifier&) const = default;
};

/// A set of enumeration constants, written [fsBold, fsItalic].
struct KESTRUNE_API IdentifierSet {
    std::vector<std::string> members;  ///< the constants, in the order written
    /// Same constants in the same order.
    /// \return whether they are equal.
    bool operator==(const IdentifierSet&) const = default;
};

/// A property's value as a form stores it: an integer, a string, a bare word or a set.
using PropertyValue = std::variant<std::int64_t, std::string, Identifier, IdentifierSet>;

/// One published property: its name and how to read, write and store it.
struct KESTRUNE_API PropertyInfo {
    std::string name;  ///< may be dotted for a nested object's property, e.g. "Font.Style"
    /// Reads the current value.
    std::function<PropertyValue(const TComponent&)> get;
    /// Writes a value. `root` is the component being read (the form); event
    /// properties bind to its published methods. Throws Exception for a value
    /// of the wrong kind.
    std::function<void(TComponent& self, const PropertyValue& value, TComponent& root)> set;
    /// Whether the current value is stored: by default, when it differs from the default.
    std::function<bool(const TComponent&)> isStored;
};

/// One published method, which events are bound to by name.
struct KESTRUNE_API MethodInfo {
    std::string name;  ///< the method's published name
    /// Returns the method bound to `instance`, as the std::function type of the
    /// event that it suits (for example TNotifyEvent::Handler).
    std::function<std::any(TComponent& instance)> bind;
};

/// One published field: a member that the reader points at the form's component of that name.
struct KESTRUNE_API FieldInfo {
    std::string name;  ///< the field's name, which is also the component's
    /// Assigns the component of that name; throws when its class does not fit.
    std::function<void(TComponent& instance, TComponent& value)> assign;
};

/// The published description of one class; built once per class and never
/// freed, so pointers into it stay valid.
struct KESTRUNE_API ClassInfo {
    std::string name;                   ///< the class's name, e.g. "TSimpleTCPClient"
    const ClassInfo* parent = nullptr;  ///< the parent's description, or null for the root
    /// Creates an instance with the given owner; empty for an abstract class.
    std::function<TComponent*(TComponent* owner)> create;
    std::vector<PropertyInfo> properties;  ///< this class's own, in declaration order
    std::vector<MethodInfo> methods;       ///< this class's own
    std::vector<FieldInfo> fields;         ///< this class's own

    /// Whether this class is `other` or descends from it.
    /// \param other a class's description.
    /// \return whether `other` is this class or one of its ancestors.
    bool InheritsFrom(const ClassInfo& other) const;
    /// Own and inherited properties, the root class's first.
    /// \return pointers into the descriptions, which outlive them.
    std::vector<const PropertyInfo*> AllProperties() const;
    /// A property of this class or an ancestor, by name.
    /// \param name the property's name, dotted for a nested one.
    /// \return the property, or null.
    const PropertyInfo* FindProperty(std::string_view name) const;
    /// A published method of this class or an ancestor, by name.
    /// \param name the method's name.
    /// \return the method, or null.
    const MethodInfo* FindMethod(std::string_view name) const;
    /// A published field of this class or an ancestor, by name.
    /// \param name the field's name.
    /// \return the field, or null.
    const FieldInfo* FindField(std::string_view name) const;
};

/// Adds a class to the registry that the form reader creates components
/// from. Registering a name twice keeps the first.
/// \param info the description; it outlives the registry.
KESTRUNE_API void RegisterClass(const ClassInfo& info);
/// A registered class, by name.
/// \param name the class's name, compared without regard to case.
/// \return the description, or null when no class of that name is registered.
KESTRUNE_API const ClassInfo* FindClass(std::string_view name);

}  // namespace kestrune
