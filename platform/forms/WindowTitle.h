// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <string>

namespace kestrune {

// A caption as a window title. "[*]" is the toolkit's placeholder for a
// modified-document mark; doubled, it shows as written.
inline QString WindowTitle(const std::string& caption) {
    return QString::fromStdString(caption).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

}  // namespace kestrune
