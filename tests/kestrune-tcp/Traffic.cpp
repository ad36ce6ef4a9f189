// SPDX-License-Identifier: MIT
#include "tests/kestrune-tcp/Traffic.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "tests/support/PeerIo.h"

namespace kestrune::testing {

namespace {

// Reads everything that waits; returns false once the other end has closed.
bool Drain(int fd, std::string& into) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            into.append(buffer, static_cast<std::size_t>(count));
            continue;
        }
        // Nothing more waits, or a signal interrupted the read; either way the stream is still
        // open and the next pass carries on.
        if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
            return true;
        }
        // Zero is the end of the stream. Other errors, such as a connection reset, count as closed
        // as well.
        return false;
    }
}

// Writes what the descriptor takes. A reader that has gone shows up as
// EPIPE: the tests ignore SIGPIPE.
void Feed(int fd, Outgoing& outgoing) {
    while (!outgoing.Done()) {
        const ssize_t count =
            ::write(fd, outgoing.bytes.data() + outgoing.written, outgoing.bytes.size() - outgoing.written);
        // A full buffer ends the loop like any error, and the rest stays queued. If 5 of 8 bytes
        // went out, the next call starts at offset 5 with 3 left.
        if (count <= 0) {
            return;
        }
        outgoing.written += static_cast<std::size_t>(count);
    }
}

}  // namespace

void Traffic::SetPeer(UniqueFd peer) {
    peer_ = std::move(peer);
    // The pump reads and writes until the connection would block.
    if (peer_.Valid()) {
        ::fcntl(peer_.Get(), F_SETFL, ::fcntl(peer_.Get(), F_GETFL) | O_NONBLOCK);
    }
    // PumpOnce skips a peer that has ended, so a flag left from an earlier connection would
    // silence this one.
    peerSawEnd = false;
}

void Traffic::ResetPeer() {
    CloseWithReset(peer_);
}

bool Traffic::ServeUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Less than a millisecond rounds down to 0 and counts as expired. This also keeps negative
        // values from poll, which would take them as no time limit.
        if (left.count() <= 0) {
            return false;
        }
        PumpOnce(static_cast<int>(left.count()));
    }
    return true;
}

void Traffic::PumpOnce(int timeoutMs) {
    std::vector<pollfd> fds;
    UniqueFd& input = child_.Input();
    // An idle pipe is nearly always writable, so asking for POLLOUT with nothing to send would
    // make poll return at once.
    if (input.Valid() && !childInput.Done()) {
        fds.push_back({input.Get(), POLLOUT, 0});
    }
    // A pipe at its end would wake poll at once on every pass.
    if (!childOutputEnded_ && readChildOutput) {
        fds.push_back({child_.Output(), POLLIN, 0});
    }
    if (!childErrorsEnded_) {
        fds.push_back({child_.Errors(), POLLIN, 0});
    }
    if (peer_.Valid() && !peerSawEnd) {
        fds.push_back({peer_.Get(), static_cast<short>(POLLIN | (peerSends.Done() ? 0 : POLLOUT)), 0});
    }
    ::poll(fds.data(), fds.size(), timeoutMs);

    // The poll results are not consulted: each open stream is simply tried, which relies on
    // descriptors that do not block.
    if (input.Valid()) {
        Feed(input.Get(), childInput);
        // An empty childInput is already done, so the flag alone closes the input on the first
        // pass.
        if (childInput.Done() && closeInputWhenDone) {
            input.Reset();
        }
    }
    if (!childOutputEnded_ && readChildOutput) {
        childOutputEnded_ = !Drain(child_.Output(), childOutput);
    }
    if (!childErrorsEnded_) {
        childErrorsEnded_ = !Drain(child_.Errors(), childErrors);
    }
    // Once the peer has ended, whatever is left in peerSends stays unsent.
    if (peer_.Valid() && !peerSawEnd) {
        Feed(peer_.Get(), peerSends);
        if (!Drain(peer_.Get(), peerReceived)) {
            peerSawEnd = true;
        }
    }
}

void Traffic::CollectChildOutput() {
    // A test may have left the output unread; without this its end would never be noticed and the
    // wait below would run to its deadline.
    readChildOutput = true;
    ServeUntil([this] { return childOutputEnded_ && childErrorsEnded_; }, 5s);
}

std::vector<std::string> Traffic::ErrorLines() const {
    std::vector<std::string> lines;
    std::istringstream stream(childErrors);
    // A last line without a newline still counts, and a final newline adds no empty line: "a\nb"
    // and "a\nb\n" both give two.
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace kestrune::testing
