// SPDX-License-Identifier: MIT
#include "programs/kestrune-tcp/ProxyPassword.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/messages/UniqueFd.h"

namespace kestrune {

namespace {

void WriteText(int fd, const std::string& text) {
    // A prompt that cannot be shown changes nothing of what is read.
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
}

}  // namespace

std::string ReadProxyPassword(const std::string& user) {
    if (const char* password = std::getenv(ProxyPasswordVariable); password != nullptr) {
        return password;
    }
    // The terminal itself, not standard input, which carries the data.
    const UniqueFd terminal(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
    termios saved{};
    if (!terminal.Valid() || ::tcgetattr(terminal.Get(), &saved) != 0) {
        return {};
    }
    termios silent = saved;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(terminal.Get(), TCSAFLUSH, &silent);
    WriteText(terminal.Get(), "Proxy password for " + user + ": ");
    std::string password;
    char byte = 0;
    while (::read(terminal.Get(), &byte, 1) == 1 && byte != '\n') {
        password.push_back(byte);
    }
    ::tcsetattr(terminal.Get(), TCSAFLUSH, &saved);
    WriteText(terminal.Get(), "\n");
    return password;
}

}  // namespace kestrune
