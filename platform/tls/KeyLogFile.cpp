// SPDX-License-Identifier: MIT
#include "platform/tls/KeyLogFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/tls/SecretText.h"
#include "platform/tls/TlsError.h"

namespace kestrune::tls {

KeyLogFile::KeyLogFile(const std::string& path)
    : fd_(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600)) {
    if (!fd_.Valid()) {
        throw TlsError("the key log file cannot be opened: " + std::string(std::strerror(errno)));
    }
}

void KeyLogFile::Append(std::string_view line) const {
    // One write per line: with O_APPEND, lines of several writers (two
    // clients, or a browser logging to the same file) do not interleave.
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line).push_back('\n');
    ssize_t written = 0;
    do {
        written = ::write(fd_.Get(), text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    SecretText::WipeString(text);
}

}  // namespace kestrune::tls
