// SPDX-License-Identifier: MIT
#include "tests/soak/FlappingPeer.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <random>
#include <vector>

#include "tests/support/LoopbackListener.h"

namespace kestrune::soak {

namespace {

using namespace std::chrono_literals;

// A stuck connection gives up after this, so that the soak cannot hang on it.
constexpr timeval kIoTimeout{5, 0};

// Draws the piece sizes, pauses and cut-off points of one connection from a single generator, so
// the seed fixes the sequence of draws. Serve keeps its instance on its own stack, so no lock is
// needed.
class Pieces {
public:
    explicit Pieces(std::uint32_t seed) : random_(seed) {}

    // Mostly small pieces, now and then a large one.
    std::size_t Next(std::size_t left) {
        // One draw in eight allows up to 65536 bytes, the others up to 1500. Drawing from 1 keeps
        // the piece above zero while anything is left, so the send loop advances, and the upper
        // limit matches the buffer in Serve that the piece must fit.
        const std::size_t limit = Draw(0, 7) == 0 ? 65536 : 1500;
        return std::min(left, static_cast<std::size_t>(Draw(1, static_cast<std::uint32_t>(limit))));
    }
    void MaybePause() {
        if (Draw(0, 15) == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(Draw(0, 2000)));
        }
    }
    std::uint32_t Draw(std::uint32_t low, std::uint32_t high) {
        return std::uniform_int_distribution<std::uint32_t>(low, high)(random_);
    }

private:
    std::mt19937 random_;
};

bool SendAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL makes a connection closed by the client an error return instead of a
        // SIGPIPE that would end the process. One call may take only part of the data, hence the
        // loop.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace

// The port is stored before the listening thread starts, so Port() is valid once the constructor
// returns and Listen can reopen the same number after each pause.
FlappingPeer::FlappingPeer(std::uint32_t seed) {
    auto listening = std::make_unique<testing::LoopbackListener>();
    port_ = listening->Port();
    listener_ = std::thread([this, seed, first = std::move(listening)]() mutable {
        first.reset();  // listened only to find a free port; Listen opens it again
        Listen(seed);
    });
}

// The listening thread is joined first because it adds to and erases from connections_; only then
// may the list be walked here. Connection threads see stopping_ between pieces, and a blocked send
// or recv ends by its timeout.
FlappingPeer::~FlappingPeer() {
    stopping_ = true;
    listener_.join();
    for (auto& connection : connections_) {
        connection->thread.join();
    }
}

void FlappingPeer::Listen(std::uint32_t seed) {
    std::mt19937 random(seed);
    const auto draw = [&random](std::uint32_t low, std::uint32_t high) {
        return std::uniform_int_distribution<std::uint32_t>(low, high)(random);
    };
    std::unique_ptr<testing::LoopbackListener> listening;
    while (!stopping_) {
        ReapFinished();
        if (!listening) {
            try {
                listening = std::make_unique<testing::LoopbackListener>(port_);
            } catch (const std::exception&) {
                std::this_thread::sleep_for(10ms);  // the port is not free again yet
                continue;
            }
        }
        UniqueFd socket = listening->Accept(50ms);
        if (socket.Valid()) {
            ++figures_.accepted;
            Header header;
            header.seed = static_cast<std::uint32_t>(random());
            // Six equally likely draws: half the connections close in order, a third are reset and
            // a sixth read slowly.
            switch (draw(0, 5)) {
            case 0:
            case 1:
            case 2:
                header.mode = PeerMode::Graceful;
                header.peerBytes = draw(0, 512 * 1024);
                header.clientBytes = draw(0, 256 * 1024);
                break;
            case 3:
            case 4:
                header.mode = PeerMode::Reset;
                header.peerBytes = draw(0, 512 * 1024);
                header.clientBytes = draw(0, 64 * 1024);
                break;
            default:
                header.mode = PeerMode::SlowReader;
                header.peerBytes = draw(0, 64 * 1024);
                header.clientBytes = draw(64 * 1024, 1024 * 1024);
                break;
            }
            auto connection = std::make_unique<Connection>();
            // The reference outlives the move into the list, since the Connection itself stays
            // where it is on the heap. The new thread may run before its handle is assigned, so it
            // touches only `done`.
            Connection& started = *connection;
            started.thread = std::thread(
                [this, &started, header, pieceSeed = draw(0, 0xFFFFFFFFu), fd = std::move(socket)]() mutable {
                    Serve(std::move(fd), header, pieceSeed);
                    started.done = true;
                });
            connections_.push_back(std::move(connection));
        }
        // Now and then nobody listens for a moment: attempts meanwhile are refused.
        if (draw(0, 199) == 0) {
            listening.reset();
            ++figures_.listenerPauses;
            std::this_thread::sleep_for(std::chrono::milliseconds(draw(20, 150)));
        }
    }
}

void FlappingPeer::Serve(UniqueFd socket, Header header, std::uint32_t pieceSeed) {
    const int fd = socket.Get();
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kIoTimeout, sizeof kIoTimeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kIoTimeout, sizeof kIoTimeout);
    Pieces pieces(pieceSeed);

    const auto headerBytes = header.Encode();
    // Cuts the 16 header bytes at a random point, so that the client may have to join them from
    // two reads. A cut at 0 or 16 leaves one part empty, which SendAll accepts.
    const std::size_t split = pieces.Draw(0, Header::Size);
    if (!SendAll(fd, headerBytes.data(), split)) {
        ++figures_.endedByClient;
        return;
    }
    pieces.MaybePause();
    if (!SendAll(fd, headerBytes.data() + split, Header::Size - split)) {
        ++figures_.endedByClient;
        return;
    }

    // A resetting peer may stop anywhere up to the announced count; the header still carries the
    // full figure.
    const std::uint32_t toSend = header.mode == PeerMode::Reset ? pieces.Draw(0, header.peerBytes) : header.peerBytes;
    std::vector<std::uint8_t> buffer(65536);
    for (std::uint64_t sent = 0; sent < toSend && !stopping_;) {
        const std::size_t piece = pieces.Next(toSend - sent);
        FillStream(header.seed, sent, std::span(buffer.data(), piece));
        if (!SendAll(fd, buffer.data(), piece)) {
            ++figures_.endedByClient;
            return;
        }
        sent += piece;
        figures_.bytesSent += piece;
        pieces.MaybePause();
    }

    if (header.mode == PeerMode::Reset) {
        // Lingering switched on with a time of zero makes the close drop unsent data and send a
        // reset instead of an orderly end.
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ++figures_.resets;
        return;  // closing now resets the connection
    }

    const bool slow = header.mode == PeerMode::SlowReader;
    for (std::uint64_t received = 0; received < header.clientBytes && !stopping_;) {
        const std::size_t want = slow ? pieces.Draw(1, 4096) : buffer.size();
        const ssize_t got = ::recv(fd, buffer.data(), std::min<std::uint64_t>(want, header.clientBytes - received), 0);
        if (got <= 0) {
            ++figures_.endedByClient;
            return;
        }
        const auto bytes = std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got));
        figures_.mismatches += CountMismatches(ClientSeed(header.seed), received, bytes);
        figures_.bytesChecked += bytes.size();
        received += bytes.size();
        if (slow) {
            std::this_thread::sleep_for(std::chrono::microseconds(pieces.Draw(200, 1500)));
        }
    }
    ++(slow ? figures_.slowReaders : figures_.graceful);
    ::shutdown(fd, SHUT_WR);  // then closed in order when `socket` goes
}

// Joins before erasing, because destroying a std::thread that is still joinable terminates the
// program. `done` is set after Serve returns, so the join does not wait for a connection still
// being served.
void FlappingPeer::ReapFinished() {
    for (auto it = connections_.begin(); it != connections_.end();) {
        if ((*it)->done) {
            (*it)->thread.join();
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace kestrune::soak
