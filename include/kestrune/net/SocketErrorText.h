// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// The fixed English text of each Windows Sockets error code.

#include <kestrune/Export.h>

#include <string>

namespace kestrune {

/// The text for an error code.
/// \param errorCode a Windows Sockets error code.
/// \return its fixed text, or "Not a WinSock error ?" for a code that is not
///         a Windows Sockets error.
KESTRUNE_API std::string SocketErrorText(int errorCode);

}  // namespace kestrune
