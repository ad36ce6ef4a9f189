// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// Where a part of a client tells its decisions, one line each, without
/// knowing who listens.

#include <functional>
#include <string>
#include <utility>

namespace kestrune {

/// A place for trace lines that formats nothing while nobody listens: the
/// line is made by the callable given, and only after `listening` has said
/// yes.
class TraceSink {
public:
    /// Whether anyone takes lines now.
    using Listening = std::function<bool()>;
    /// Takes one line.
    using Write = std::function<void(const std::string& line)>;

    /// A sink that takes nothing.
    TraceSink() = default;
    /// \param listening asked before each line is made.
    /// \param write given each line made.
    TraceSink(Listening listening, Write write) : listening_(std::move(listening)), write_(std::move(write)) {}

    /// Makes the line with `format` and hands it on, if anyone listens.
    /// \param format returns the line; not called while nobody listens.
    template <class Format>
    void operator()(Format&& format) const {
        if (listening_ && listening_()) {
            write_(std::forward<Format>(format)());
        }
    }

private:
    Listening listening_;
    Write write_;
};

}  // namespace kestrune
