// SPDX-License-Identifier: MIT
#pragma once
// Builds a ClassInfo from a class's accessors, so that a class's description
// (see Published.h) reads as a list:
//
//   return Publish("TSimpleTCPClient")
//       .Creatable()
//       .Bool("AutoReconnect", &T::AutoReconnect, &T::SetAutoReconnect, false)
//       .EventProperty("OnConnected", &T::OnConnected)
//       .String("Host", &T::Host, &T::SetHost, "")
//       .Build();
//
// Getters and setters are anything std::invoke accepts with the object:
// member functions or lambdas taking T&.

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <kestrune/components/ClassInfo.h>
#include <kestrune/components/Component.h>
#include "platform/components/Exceptions.h"

namespace kestrune {

// Throws Exception("Invalid property value") unless `value` holds an Alternative.
template <class Alternative>
const Alternative& PropertyValueAs(const PropertyValue& value) {
    if (const auto* v = std::get_if<Alternative>(&value)) {
        return *v;
    }
    throw Exception("Invalid property value");
}
// Accepts the identifiers True and False, in any case.
bool PropertyValueAsBool(const PropertyValue& value);
// Finds `word` among enumeration names, in any case; -1 when it is none of them.
std::ptrdiff_t FindEnumName(const std::vector<std::string>& names, const std::string& word);

template <class T>
class ClassBuilder {
public:
    ClassBuilder(std::string name, const ClassInfo* parent) {
        info_.name = std::move(name);
        info_.parent = parent;
    }

    ClassBuilder& Creatable() {
        info_.create = [](TComponent* owner) -> TComponent* {
            return new T(owner);
        };
        return *this;
    }

    template <class Get, class Set>
    ClassBuilder& Bool(std::string name, Get get, Set set, std::optional<bool> def) {
        return Add(
            std::move(name),
            [get](const TComponent& c) -> PropertyValue {
                return Identifier{std::invoke(get, Self(c)) ? "True" : "False"};
            },
            [set](TComponent& c, const PropertyValue& v, TComponent&) {
                std::invoke(set, Self(c), PropertyValueAsBool(v));
            },
            Default(get, def));
    }

    // An integer property of any integral type; a stored value out of the
    // type's range is refused rather than truncated.
    template <class Get, class Set>
    ClassBuilder& Int(std::string name, Get get, Set set, std::optional<std::int64_t> def) {
        using Result = std::decay_t<std::invoke_result_t<Get, const T&>>;
        static_assert(std::is_integral_v<Result>, "Int() needs a getter that returns an integer");
        auto read = [get](const T& self) {
            return static_cast<std::int64_t>(std::invoke(get, self));
        };
        return Add(
            std::move(name), [read](const TComponent& c) -> PropertyValue { return read(Self(c)); },
            [set](TComponent& c, const PropertyValue& v, TComponent&) {
                const std::int64_t value = PropertyValueAs<std::int64_t>(v);
                if (!std::in_range<Result>(value)) {
                    throw Exception("Invalid property value");
                }
                std::invoke(set, Self(c), static_cast<Result>(value));
            },
            Default(read, def));
    }

    // A string property; with a default, the value is stored only when it differs.
    template <class Get, class Set>
    ClassBuilder& String(std::string name, Get get, Set set, std::optional<std::string> def) {
        return Add(
            std::move(name),
            [get](const TComponent& c) -> PropertyValue { return std::string(std::invoke(get, Self(c))); },
            [set](TComponent& c, const PropertyValue& v, TComponent&) {
                std::invoke(set, Self(c), PropertyValueAs<std::string>(v));
            },
            Default(get, def));
    }

    // A secret, such as a password: it can be written by name (a form being
    // read, a property editor), but reads as empty and is never stored, so
    // that it never leaves the object through its description. The setter
    // gets the value as a temporary of its own to wipe.
    template <class Set>
    ClassBuilder& Secret(std::string name, Set set) {
        return Add(
            std::move(name), [](const TComponent&) -> PropertyValue { return std::string(); },
            [set](TComponent& c, const PropertyValue& v, TComponent&) {
                std::invoke(set, Self(c), std::string(PropertyValueAs<std::string>(v)));
            },
            [](const TComponent&) { return false; });
    }

    // An enumeration stored by the names in `names`; the enumeration type is
    // the getter's, so that a braced list of names and a bare default deduce.
    template <class Get, class Set, class E = std::decay_t<std::invoke_result_t<Get, const T&>>>
    ClassBuilder& Enum(std::string name, Get get, Set set,
                       std::type_identity_t<std::vector<std::pair<E, std::string>>> names,
                       std::type_identity_t<std::optional<E>> def) {
        std::vector<E> values;
        std::vector<std::string> words;
        for (auto& [value, word] : names) {
            values.push_back(value);
            words.push_back(std::move(word));
        }
        return Add(
            std::move(name),
            [get, values, words](const TComponent& c) -> PropertyValue {
                const E value = std::invoke(get, Self(c));
                for (std::size_t i = 0; i < values.size(); ++i) {
                    if (values[i] == value) {
                        return Identifier{words[i]};
                    }
                }
                return static_cast<std::int64_t>(value);
            },
            [set, values, words](TComponent& c, const PropertyValue& v, TComponent&) {
                // A value without a name is written as its number; it reads back the same way.
                if (const auto* number = std::get_if<std::int64_t>(&v)) {
                    return std::invoke(set, Self(c), static_cast<E>(*number));
                }
                const std::ptrdiff_t index = FindEnumName(words, PropertyValueAs<Identifier>(v).name);
                if (index < 0) {
                    throw Exception("Invalid property value");
                }
                std::invoke(set, Self(c), values[static_cast<std::size_t>(index)]);
            },
            Default(get, def));
    }

    // An event member, stored as the name of the published method it is bound
    // to. The member may be declared in a base class of T.
    template <class Signature, class Base>
    requires std::is_base_of_v<Base, T> ClassBuilder& EventProperty(std::string name,
                                                                    kestrune::Event<Signature> Base::*member) {
        using EventType = kestrune::Event<Signature>;
        PropertyInfo p;
        p.name = std::move(name);
        p.get = [member](const TComponent& c) -> PropertyValue {
            return Identifier{(Self(c).*member).MethodName()};
        };
        p.set = [member](TComponent& c, const PropertyValue& v, TComponent& root) {
            const std::string& method = PropertyValueAs<Identifier>(v).name;
            const MethodInfo* info = root.GetClassInfo().FindMethod(method);
            if (info == nullptr) {
                throw Exception("Method " + method + " not found");
            }
            std::any bound = info->bind(root);
            auto* handler = std::any_cast<typename EventType::Handler>(&bound);
            if (handler == nullptr) {
                throw Exception("Method " + method + " does not suit this event");
            }
            // The method's own spelling is kept, whatever case the text used.
            Self(c).*member = EventType(std::move(*handler), info->name);
        };
        p.isStored = [member](const TComponent& c) {
            return !(Self(c).*member).MethodName().empty();
        };
        info_.properties.push_back(std::move(p));
        return *this;
    }

    // A published method, bound to events by name.
    template <class Base, class... Args>
    requires std::is_base_of_v<Base, T> ClassBuilder& Method(std::string name, void (Base::*method)(Args...)) {
        info_.methods.push_back(MethodInfo{std::move(name), [method](TComponent& instance) -> std::any {
                                               T* self = &static_cast<T&>(instance);
                                               return std::function<void(Args...)>([self, method](Args... args) {
                                                   (self->*method)(std::forward<Args>(args)...);
                                               });
                                           }});
        return *this;
    }

    // A published field holding a component of class U.
    template <class U, class Base>
    requires std::is_base_of_v<Base, T> ClassBuilder& Field(std::string name, U* Base::*field) {
        info_.fields.push_back(FieldInfo{std::move(name), [field](TComponent& instance, TComponent& value) {
                                             auto* typed = dynamic_cast<U*>(&value);
                                             if (typed == nullptr) {
                                                 throw Exception("Invalid class for field " + value.Name());
                                             }
                                             static_cast<T&>(instance).*field = typed;
                                         }});
        return *this;
    }

    // Any other kind of property.
    ClassBuilder& Add(std::string name, std::function<PropertyValue(const TComponent&)> get,
                      std::function<void(TComponent&, const PropertyValue&, TComponent&)> set,
                      std::function<bool(const TComponent&)> isStored) {
        info_.properties.push_back(PropertyInfo{std::move(name), std::move(get), std::move(set), std::move(isStored)});
        return *this;
    }

    ClassInfo Build() { return std::move(info_); }

private:
    static const T& Self(const TComponent& c) { return static_cast<const T&>(c); }
    static T& Self(TComponent& c) { return static_cast<T&>(c); }

    // Stored when there is no default, or when the value differs from it.
    template <class Get, class V>
    static std::function<bool(const TComponent&)> Default(Get get, std::optional<V> def) {
        if (!def) {
            return [](const TComponent&) {
                return true;
            };
        }
        return [get, value = std::move(*def)](const TComponent& c) {
            return !(std::invoke(get, Self(c)) == value);
        };
    }

    ClassInfo info_;
};

}  // namespace kestrune
