// SPDX-License-Identifier: MIT
#include "tests/adapters/RoundTrips.h"

#include <array>
#include <utility>

namespace kestrune::testing {

namespace {

// Plays ping-pong with an echo peer: one line goes out, and the next follows only when the whole
// echo is back. Connecting triggers the first Ask, each read event hands its bytes to Take, and
// Take waits for more, fails, or counts the trip and asks again. The callback runs when the count
// is reached or at the first failure.
std::string Line(int number) {
    return "trip " + std::to_string(number) + "\n";
}

}  // namespace

RoundTrips::RoundTrips(std::uint16_t port, ReadPath path, int count, std::function<void()> onDone)
    : client_(MakeComponent<TSimpleTCPClient>()), count_(count), onDone_(std::move(onDone)) {
    client_->OnConnected = [this](TObject*) {
        Ask();
    };
    client_->OnError = [this](TObject*, int, int, const std::string& text) {
        Fail(text);
    };
    client_->OnConnectionLost = [this](TObject*) {
        Fail("connection lost");
    };
    // Only one of the two read events gets a handler, so a run covers a single way of taking data
    // out of the client.
    if (path == ReadPath::OnRead) {
        client_->OnRead = [this](TObject*, TStream* stream) {
            std::string bytes(static_cast<std::size_t>(stream->Size()), '\0');
            stream->ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
            Take(bytes.data(), static_cast<int>(bytes.size()));
        };
    } else {
        client_->OnDataAvailable = [this](TObject*, int) {
            std::array<char, 512> buffer{};
            const int got = client_->ReceiveBufFrom(*client_, buffer.data(), static_cast<int>(buffer.size()), false);
            if (got > 0) {
                Take(buffer.data(), got);
            }
        };
    }
    client_->SetHost("127.0.0.1");
    client_->SetPort(port);
    client_->SetConnected(true);
}

void RoundTrips::Ask() {
    const std::string line = Line(received_);
    if (client_->SendBuf(line.data(), static_cast<int>(line.size())) != static_cast<int>(line.size())) {
        Fail("SendBuf took less than a line");
    }
}

void RoundTrips::Take(const char* bytes, int length) {
    pending_.append(bytes, static_cast<std::size_t>(length));
    const std::string expected = Line(received_);
    // TCP may split an echo: "tri" stays in pending_ until the rest of "trip 0\n" arrives. One
    // line at most is under way, so surplus bytes are a mismatch, not the start of the next echo.
    if (pending_.size() < expected.size()) {
        return;
    }
    if (pending_ != expected) {
        Fail("echo was \"" + pending_ + "\", not \"" + expected + "\"");
        return;
    }
    pending_.clear();
    if (++received_ == count_) {
        onDone_();
    } else {
        Ask();
    }
}

void RoundTrips::Fail(std::string why) {
    // The first reason is kept; a connection loss that follows an error neither replaces it nor
    // calls onDone_ again.
    if (failure_.empty()) {
        failure_ = std::move(why);
        onDone_();
    }
}

}  // namespace kestrune::testing
