// SPDX-License-Identifier: MIT
#pragma once
// The exception classes that the components raise and the application object
// reports.

#include <stdexcept>
#include <string>

namespace kestrune {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A resource of the operating system (a timer, a window) could not be had.
class EOutOfResources : public Exception {
public:
    using Exception::Exception;
};

// The silent exception: it unwinds like any other, and the application's
// exception handler shows nothing for it.
class EAbort : public Exception {
public:
    using Exception::Exception;
};

[[noreturn]] void Abort();

}  // namespace kestrune
