// SPDX-License-Identifier: MIT
#include "tests/kestrune-tcp/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

// Starts a program with posix_spawn, hands its piped streams to the test and follows its end
// through a pidfd. WaitForExit polls that descriptor and reaps the child; from then on reaped_
// keeps Signal and the destructor away from a process ID that the system may have reused. RunToEnd
// combines these steps: it closes the child's input, drains its errors until they end or time runs
// out, then asks for the status.
extern char** environ;

namespace kestrune::testing {

namespace {

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

Pipe MakePipe() {
    int fds[2];
    // Close-on-exec keeps the parent's ends out of the child, which would otherwise hold its own
    // input open and never see it end. The copies made by dup2 do not carry the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

void SetNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments, int stdinFd,
                           int stdoutFd) {
    Pipe in = MakePipe();
    Pipe out = MakePipe();
    Pipe err = MakePipe();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdinFd >= 0 ? stdinFd : in.read.Get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, stdoutFd >= 0 ? stdoutFd : out.write.Get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write.Get(), STDERR_FILENO);

    std::vector<std::string> argvStrings{program};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into argvStrings, which must not change again before the spawn.
    for (auto& argument : argvStrings) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    // posix_spawn returns its error number instead of setting errno.
    const int error = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::system_error(error, std::generic_category(), "posix_spawn " + program);
    }

    pidFd_ = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    if (stdinFd < 0) {
        input_ = std::move(in.write);
    }
    if (stdoutFd < 0) {
        output_ = std::move(out.read);
    }
    // The child's ends close when the local pipes go out of scope; a write end kept here would
    // stop the errors from ever reaching end of file.
    errors_ = std::move(err.read);
    for (int fd : {input_.Get(), output_.Get(), errors_.Get()}) {
        if (fd >= 0) {
            SetNonBlocking(fd);
        }
    }
}

ChildProcess::~ChildProcess() {
    if (reaped_) {
        return;
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

void ChildProcess::Signal(int signal) const {
    if (!reaped_) {
        ::kill(pid_, signal);
    }
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
    if (!pidFd_.Valid()) {
        throw std::runtime_error("pidfd_open is not available");
    }
    pollfd exited{pidFd_.Get(), POLLIN, 0};
    // A timeout and a failed poll both return nothing and leave reaped_ false, so the destructor
    // still kills and reaps.
    if (::poll(&exited, 1, static_cast<int>(timeout.count())) <= 0) {
        return std::nullopt;
    }
    int status = 0;
    // This does not block: the pidfd turns readable once the child has exited. The status can be
    // fetched once; a later call finds no child and returns nothing.
    if (::waitpid(pid_, &status, 0) != pid_) {
        return std::nullopt;
    }
    reaped_ = true;
    return status;
}

Completed RunToEnd(const std::string& program, const std::vector<std::string>& arguments,
                   std::chrono::milliseconds timeout) {
    ChildProcess child(program, arguments);
    child.Input().Reset();
    Completed result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Standard error is drained while waiting, so that a long message cannot
    // fill the pipe and stall the child.
    for (;;) {
        char buffer[4096];
        pollfd readable{child.Errors(), POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        ::poll(&readable, 1, static_cast<int>(left.count()));
        // The descriptor is non-blocking, so a poll that timed out gives -1 here and the loop goes
        // round to the deadline check.
        const ssize_t count = ::read(child.Errors(), buffer, sizeof buffer);
        if (count > 0) {
            result.errors.append(buffer, static_cast<std::size_t>(count));
            continue;
        }
        if (count == 0) {
            break;  // the child has closed its end: it is exiting
        }
    }
    // Past the deadline the wait is only a look: a negative time would make
    // poll wait for ever on a child that does not end.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // With 200 ms left this waits 201 ms; 50 ms past the deadline it waits 1 ms. If the child is
    // still running, status stays -1 and the destructor kills it.
    if (const auto status =
            child.WaitForExit(std::max(left, std::chrono::milliseconds(0)) + std::chrono::milliseconds(1))) {
        result.status = *status;
    }
    return result;
}

}  // namespace kestrune::testing
