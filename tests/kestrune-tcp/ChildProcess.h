// SPDX-License-Identifier: MIT
#pragma once
// A program started by a test, with its standard streams on pipes. The
// process is killed and reaped if the test ends before it has exited.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/messages/UniqueFd.h"

namespace kestrune::testing {

class ChildProcess {
public:
    // `stdinFd` >= 0 gives the child that descriptor as its input instead of
    // a pipe, and `stdoutFd` >= 0 as its output (Output is then invalid).
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments, int stdinFd = -1,
                 int stdoutFd = -1);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The parent's ends of the pipes, all non-blocking; Input is invalid when
    // the child reads a given descriptor.
    UniqueFd& Input() { return input_; }
    int Output() const { return output_.Get(); }
    int Errors() const { return errors_.Get(); }

    void Signal(int signal) const;
    // The exit status (as from waitpid) once the child has ended, or nothing
    // when it is still running at the deadline.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    UniqueFd input_;
    UniqueFd output_;
    UniqueFd errors_;
    UniqueFd pidFd_;
};

// Runs the program to its end with no input, collecting its standard error.
struct Completed {
    int status = -1;
    std::string errors;
};
Completed RunToEnd(const std::string& program, const std::vector<std::string>& arguments,
                   std::chrono::milliseconds timeout);

}  // namespace kestrune::testing
