// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// A proxy's handshake as a stage of a connection: the codec's bytes moved
/// over the TCP connection to the proxy, driven by the socket's
/// notifications, and once the tunnel stands the byte stream past it, the
/// bytes that came with the proxy's last answer first.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <kestrune/winsock/Winsock.h>

#include "net/ByteTransport.h"
#include "net/proxy/ProxyHandshake.h"

namespace kestrune {

/// One connection's way through a proxy, over the connected socket to it.
/// It makes no socket notifications of its own: its client hands it the
/// socket's, and acts on what each step answers.
class ProxyStage final : public ByteTransport {
public:
    /// What the stage stands at after a step.
    enum class Step : std::uint8_t {
        /// The handshake goes on: the socket's next notification continues it.
        Going,
        /// The tunnel stands: Receive and Send now carry the target's bytes.
        Open,
        /// The handshake failed: Reason() and Error() say why.
        Failed,
    };

    /// \param s the connected socket to the proxy; it stays its owner's.
    /// \param handshake the proxy's codec, with the target and credentials.
    ProxyStage(SOCKET s, std::unique_ptr<ProxyHandshake> handshake);
    ~ProxyStage() override;
    ProxyStage(const ProxyStage&) = delete;
    ProxyStage& operator=(const ProxyStage&) = delete;

    /// Sends the handshake's first message.
    Step Begin();
    /// Reads what the socket holds into the handshake, and sends its answer.
    /// \param peerClosed the notification was the peer's close.
    Step Readable(bool peerClosed);
    /// Sends what the socket did not take before.
    Step Writable();

    Step Current() const { return step_; }
    /// Whether handshake bytes wait for room in the socket.
    bool HasUnsent() const { return sent_ < unsent_.size(); }
    /// Whether the peer's close came with the proxy's last answer: nothing
    /// but the bytes in Waiting() is left of the stream.
    bool PeerClosed() const { return peerClosed_; }
    /// Bytes of the target's that came with the proxy's answer and that no
    /// Receive has taken yet.
    int Waiting() const { return static_cast<int>(leftover_.size() - taken_); }
    /// Why the handshake failed, in words for the user; empty otherwise.
    const std::string& Reason() const { return reason_; }
    /// The Windows Sockets code that the failure is reported with: the
    /// codec's, or the socket's.
    int Error() const { return error_; }

    int Receive(std::uint8_t* buffer, int count) override;
    int Send(const std::uint8_t* bytes, int count) override;

private:
    Step Feed(const std::uint8_t* bytes, std::size_t count);
    Step Flush();
    Step Fail(std::string reason, int error);

    SOCKET socket_;
    std::unique_ptr<ProxyHandshake> handshake_;
    std::vector<std::uint8_t> unsent_;
    std::size_t sent_ = 0;
    std::vector<std::uint8_t> leftover_;
    std::size_t taken_ = 0;
    std::string reason_;
    int error_ = 0;
    Step step_ = Step::Going;
    bool peerClosed_ = false;
};

/// Why a handshake that the socket (or the deadline) ended failed, in words
/// for the user.
/// \param error the socket's error, or WSAETIMEDOUT for the deadline.
/// \return the reason.
std::string HandshakeCutShort(int error);

}  // namespace kestrune
