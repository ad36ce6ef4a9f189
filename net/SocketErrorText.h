#pragma once
// The fixed English text of each Windows Sockets error code.

#include <string>

namespace kestrune {

// The text for `errorCode`, or "Not a WinSock error ?" for a code that is not
// a Windows Sockets error.
std::string SocketErrorText(int errorCode);

}  // namespace kestrune
