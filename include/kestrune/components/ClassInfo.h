// SPDX-License-Identifier: MIT
#pragma once
// Published descriptions of component classes: the properties each class
// stores with a form (in declaration order, with accessors and defaults), the
// published methods that events are bound to by name, and the published fields
// that the reader assigns by component name. A registry finds a class by name.
//
// A class describes only what it adds; its parent's published items come
// first when a description is walked.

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

// A bare word in a form description: True/False, an enumeration or colour
// constant, or the name of a published method.
struct KESTRUNE_API Identifier {
    std::string name;
    bool operator==(const Identifier&) const = default;
};

// A set of enumeration constants, written [fsBold, fsItalic].
struct KESTRUNE_API IdentifierSet {
    std::vector<std::string> members;
    bool operator==(const IdentifierSet&) const = default;
};

using PropertyValue = std::variant<std::int64_t, std::string, Identifier, IdentifierSet>;

struct KESTRUNE_API PropertyInfo {
    std::string name;  // may be dotted for a nested object's property, e.g. "Font.Style"
    std::function<PropertyValue(const TComponent&)> get;
    // `root` is the component being read (the form); event properties bind to
    // its published methods. Throws Exception for a value of the wrong kind.
    std::function<void(TComponent& self, const PropertyValue& value, TComponent& root)> set;
    // Whether the current value is stored: by default, when it differs from the default.
    std::function<bool(const TComponent&)> isStored;
};

struct KESTRUNE_API MethodInfo {
    std::string name;
    // Returns the method bound to `instance`, as the std::function type of the
    // event that it suits (for example TNotifyEvent::Handler).
    std::function<std::any(TComponent& instance)> bind;
};

struct KESTRUNE_API FieldInfo {
    std::string name;
    // Assigns the component of that name; throws when its class does not fit.
    std::function<void(TComponent& instance, TComponent& value)> assign;
};

struct KESTRUNE_API ClassInfo {
    std::string name;
    const ClassInfo* parent = nullptr;
    // Creates an instance with the given owner; empty for an abstract class.
    std::function<TComponent*(TComponent* owner)> create;
    std::vector<PropertyInfo> properties;
    std::vector<MethodInfo> methods;
    std::vector<FieldInfo> fields;

    bool InheritsFrom(const ClassInfo& other) const;
    // Own and inherited items, the root class's first.
    std::vector<const PropertyInfo*> AllProperties() const;
    const PropertyInfo* FindProperty(std::string_view name) const;
    const MethodInfo* FindMethod(std::string_view name) const;
    const FieldInfo* FindField(std::string_view name) const;
};

// The class registry used by the reader. Registering a name twice keeps the first.
KESTRUNE_API void RegisterClass(const ClassInfo& info);
KESTRUNE_API const ClassInfo* FindClass(std::string_view name);

}  // namespace kestrune
