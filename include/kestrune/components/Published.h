// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// The base through which a class publishes its own description:
///
/// \code
///   class TButton : public Published<TButton, TWinControl> {
///   public:
///       using Published::Published;
///       static ClassInfo Describe(DescribeKey);
///   };
///
///   ClassInfo TButton::Describe(DescribeKey) {
///       return Publish("TButton").Creatable().String("Caption", ...).Build();
///   }
/// \endcode
///
/// The base supplies GetClassInfo() and StaticClassInfo(), so a class writes
/// only its list of properties. Describe() takes a key whose type belongs to
/// this one class: a class that does not declare its own Describe() fails to
/// compile, where an inherited one would silently publish its parent's
/// properties under its parent's name.

#include <kestrune/Export.h>

#include <string>
#include <utility>

#include <kestrune/components/ClassInfo.h>

namespace kestrune {

template <class T>
class ClassBuilder;

/// The base of a published class `Self` derived from `Base`: supplies the
/// class's description from `Self::Describe`, built once, on first use.
///
/// \linkswith{net}
template <class Self, class Base>
class KESTRUNE_API Published : public Base {
public:
    using Base::Base;

    /// The class's description, built once, on first use.
    /// \return the description, which lives until the program ends.
    static const ClassInfo& StaticClassInfo();

    const ClassInfo& GetClassInfo() const override { return StaticClassInfo(); }

protected:
    struct DescribeKey {};

    /// A builder for Self whose description follows Base's; needs ClassBuilder.h.
    /// \param name the class's published name.
    /// \return the builder; its Build() gives the description.
    static ClassBuilder<Self> Publish(std::string name) {
        return ClassBuilder<Self>(std::move(name), &Base::StaticClassInfo());
    }
};

// Not inline: the header of each class that the shared library publishes
// declares this function's instantiation extern, so that the one built in the
// library is the only one. A program with its own copy would build and destroy
// the shared description a second time, under a guard of its own.
template <class Self, class Base>
const ClassInfo& Published<Self, Base>::StaticClassInfo() {
    static const ClassInfo info = Self::Describe(DescribeKey{});
    return info;
}

}  // namespace kestrune
