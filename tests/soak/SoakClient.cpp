// SPDX-License-Identifier: MIT
#include "tests/soak/SoakClient.h"

#include <algorithm>
#include <cstdio>

namespace kestrune::soak {

// Drives one TCP client against the soak's peer and checks the streams in both its reading styles.
// The constructor sets the event handlers before it connects. Connected resets the counters of the
// connection, Take first completes the header and then checks the stream, and Lost judges whether
// a graceful peer's bytes all came. Pump has to be called repeatedly, as one call offers at most
// one piece. The handlers capture `this` and write to the caller's figures, so both must stay in
// place while events can arrive.
SoakClient::SoakClient(std::uint16_t port, bool readThroughDataAvailable, std::uint32_t seed, ClientFigures& figures,
                       bool everySetting)
    : figures_(figures), random_(seed) {
    client_->SetHost("127.0.0.1");
    client_->SetPort(port);
    client_->SetAutoReconnect(true);
    client_->SetAutoReconnectInterval(20);  // refused attempts are retried soon
    client_->OnConnected = [this](TObject*) {
        Connected();
    };
    client_->OnDisconnected = [this](TObject*) {
        Lost();
    };
    client_->OnError = [this](TObject*, int, int code, const std::string&) {
        ++figures_.errors[code];
    };
    if (readThroughDataAvailable) {
        client_->OnDataAvailable = [this](TObject*, int size) {
            const int count = std::min(size, static_cast<int>(buffer_.size()));
            const int received = client_->ReceiveBufFrom(*client_, buffer_.data(), count, false);
            if (received > 0) {
                Take(std::span(buffer_.data(), static_cast<std::size_t>(received)));
            }
        };
    } else {
        client_->OnRead = [this](TObject*, TStream* stream) {
            for (;;) {
                const auto count = stream->Read(buffer_.data(), static_cast<std::int64_t>(buffer_.size()));
                if (count <= 0) {
                    break;
                }
                Take(std::span(buffer_.data(), static_cast<std::size_t>(count)));
            }
        };
    }
    if (everySetting) {
        UseEverySetting();
    }
    client_->SetConnected(true);
}

// Short periods, so that the soak's flapping peer exercises them all; after a
// give-up the application starts again, as one that shows "retry" would.
void SoakClient::UseEverySetting() {
    client_->SetReconnectDelay(5);
    client_->SetAutoReconnectMaxInterval(200);
    client_->SetAutoReconnectJitter(25);
    client_->SetMaxReconnectAttempts(8);
    client_->SetKeepAliveTime(10);
    client_->SetKeepAliveInterval(2);
    client_->SetKeepAliveCount(3);
    client_->SetUserTimeout(10000);
    client_->SetSendQueueLimit(256 * 1024);
    client_->OnReconnecting = [this](TObject*, int, int) {
        ++figures_.reconnecting;
    };
    client_->OnReconnectGiveUp = [this](TObject*) {
        ++figures_.giveUps;
        client_->SetConnected(true);
    };
    client_->OnSendBufferFree = [this](TObject*) {
        ++figures_.sendBufferFree;
    };
}

void SoakClient::Connected() {
    ++figures_.connections;
    headerReceived_ = 0;
    received_ = 0;
    sent_ = 0;
    open_ = true;
}

// The first OnDisconnected of a connection ends it: a peer that closes in
// order has sent everything before, so everything must have come.
void SoakClient::Lost() {
    if (!open_) {
        return;
    }
    open_ = false;
    // Without a whole header, header_ may still describe an earlier connection. Only a graceful
    // close promises a complete stream, so the other modes are not judged.
    if (headerReceived_ < Header::Size || header_.mode != PeerMode::Graceful) {
        return;
    }
    if (received_ == header_.peerBytes) {
        ++figures_.completed;
    } else {
        ++figures_.incomplete;
        std::fprintf(stderr, "soak: connection closed in order after %llu of %u bytes\n",
                     static_cast<unsigned long long>(received_), header_.peerBytes);
    }
}

void SoakClient::Take(std::span<const std::uint8_t> bytes) {
    // With 10 header bytes held and 20 arriving, 6 complete the header and 14 go on as stream.
    // Once the header is whole this is 0.
    const std::size_t forHeader = std::min(bytes.size(), Header::Size - headerReceived_);
    std::copy_n(bytes.begin(), forHeader, headerBytes_.begin() + static_cast<std::ptrdiff_t>(headerReceived_));
    headerReceived_ += forHeader;
    if (forHeader > 0 && headerReceived_ == Header::Size) {
        header_ = Header::Decode(headerBytes_);
    }
    bytes = bytes.subspan(forHeader);
    if (bytes.empty()) {
        return;
    }
    // Stops at 0 past the announced end, where the unsigned subtraction would wrap. With 90 of 100
    // bytes received and 25 arriving, 10 are compared and 15 count as mismatches.
    const std::uint64_t expected = received_ < header_.peerBytes ? header_.peerBytes - received_ : 0;
    const std::size_t inStream = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), expected));
    figures_.mismatches += CountMismatches(header_.seed, received_, bytes.first(inStream));
    figures_.mismatches += bytes.size() - inStream;  // bytes beyond the announced end
    figures_.bytesChecked += bytes.size();
    received_ += bytes.size();
}

void SoakClient::Pump() {
    // Waits for the whole header, which supplies both the seed and the length of the stream to
    // send.
    if (open_ && headerReceived_ == Header::Size && sent_ < header_.clientBytes) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(
            header_.clientBytes - sent_, std::uniform_int_distribution<std::size_t>(1, buffer_.size())(random_)));
        const auto bytes = std::span(sendBuffer_.data(), piece);
        FillStream(ClientSeed(header_.seed), sent_, bytes);
        // The position moves only by what was taken, and the next call recomputes the stream from
        // there, so a partly taken piece needs no saved remainder.
        const int taken = client_->SendBuf(bytes.data(), static_cast<int>(bytes.size()));
        if (taken > 0) {
            sent_ += static_cast<std::uint64_t>(taken);
            figures_.bytesSent += static_cast<std::uint64_t>(taken);
        }
    }
    if (open_ && std::uniform_int_distribution<int>(0, 2999)(random_) == 0) {
        // Cleared before disconnecting, so that Lost returns early and does not count a connection
        // given up here as incomplete.
        open_ = false;
        ++figures_.dropped;
        client_->SetConnected(false);
        client_->SetConnected(true);
    }
}

}  // namespace kestrune::soak
