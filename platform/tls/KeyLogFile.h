// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// A file that TLS session secrets are appended to, for a protocol analyser.

#include <string>
#include <string_view>

#include "platform/messages/UniqueFd.h"

namespace kestrune::tls {

/// The NSS key log format (one "LABEL client_random secret" line per secret)
/// that Wireshark reads; OpenSSL makes the lines, this appends them.
class KeyLogFile {
public:
    /// Opens `path` for appending, creating it readable by its owner alone.
    /// \throws TlsError with the system's reason when it cannot be opened.
    explicit KeyLogFile(const std::string& path);

    /// Appends one line; a line that cannot be written is lost, and the
    /// connection goes on.
    void Append(std::string_view line) const;

private:
    UniqueFd fd_;
};

}  // namespace kestrune::tls
