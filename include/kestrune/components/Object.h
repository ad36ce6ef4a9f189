// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// Root of the class hierarchy: every component, control and stream is a TObject,
/// so that events can name their sender without knowing its class.

#include <kestrune/Export.h>

#include <string>

namespace kestrune {

struct ClassInfo;

/// The root of the class hierarchy; not copyable, since components own and
/// are owned.
///
/// \linkswith{net}
class KESTRUNE_API TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;

    // The class's published description (name, properties, methods, fields).
    virtual const ClassInfo& GetClassInfo() const;
    static const ClassInfo& StaticClassInfo();
    /// The class's published name, as forms store it.
    /// \return the name, e.g. `"TSimpleTCPClient"`.
    std::string ClassName() const;
};

}  // namespace kestrune
