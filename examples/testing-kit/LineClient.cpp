// SPDX-License-Identifier: MIT
#include "LineClient.h"

#include <utility>

using namespace kestrune;

// Ties the socket's events to the client's state and moves bytes both ways. Send appends to one
// string that Flush drains from the front; Received appends to another and cuts it at newlines.
// Each new connection empties both strings before the greeting is queued, so the greeting is the
// first line sent.
LineClient::LineClient(const std::string& host, std::uint16_t port, std::string name)
    : socket_(MakeComponent<TSimpleTCPClient>()), name_(std::move(name)) {
    socket_->SetHost(host);
    socket_->SetPort(port);
    socket_->SetAutoReconnect(true);
    socket_->SetAutoReconnectInterval(5000);

    socket_->OnConnected = [this](TObject*) {
        ++connections_;
        status_ = "connected";
        // What was queued for the old connection means nothing to the new one.
        unsent_.clear();
        // Half a line from the old connection would otherwise be glued to the first line of the
        // new one.
        partialLine_.clear();
        Send("HELLO " + name_);
    };
    socket_->OnConnectionLost = [this](TObject*) {
        status_ = "connecting";
    };
    socket_->OnError = [this](TObject*, int, int, const std::string& text) {
        status_ = "retrying: " + text;
    };
    socket_->OnRead = [this](TObject*, TStream* stream) {
        Received(*stream);
    };
}

void LineClient::Start() {
    status_ = "connecting";
    socket_->SetConnected(true);
}

void LineClient::Stop() {
    socket_->SetConnected(false);
    status_ = "stopped";
}

void LineClient::Send(std::string_view line) {
    unsent_.append(line);
    unsent_.push_back('\n');
    Flush();
}

void LineClient::Flush() {
    // Without a connection the bytes just stay queued, and the next OnConnected discards them.
    while (!unsent_.empty() && socket_->Connected()) {
        const int taken = socket_->SendBuf(unsent_.data(), static_cast<int>(unsent_.size()));
        if (taken <= 0) {
            return;  // full (0): later; an error (-1) has been reported through OnError
        }
        unsent_.erase(0, static_cast<std::size_t>(taken));
    }
}

void LineClient::Received(TStream& stream) {
    std::string bytes(static_cast<std::size_t>(stream.Size()), '\0');
    stream.SetPosition(0);
    stream.ReadBuffer(bytes.data(), stream.Size());
    partialLine_ += bytes;
    // With "sta" held, "tus ok\nlo" yields the line "status ok" and leaves "lo" for the next read.
    for (std::size_t end; (end = partialLine_.find('\n')) != std::string::npos;) {
        lines_.push_back(partialLine_.substr(0, end));
        partialLine_.erase(0, end + 1);
    }
}
