// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// One TLS client connection as a filter between two byte streams: the
/// encrypted stream that the socket carries and the plain stream that the
/// application reads and writes. It does no input or output of its own, so
/// whatever carries the bytes (a socket, a scripted socket layer in a test)
/// stays in charge of when they move.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/tls/OpenSslHandles.h"
#include "platform/tls/QueueBio.h"
#include "platform/tls/TlsContext.h"

namespace kestrune::tls {

/// Where a TLS connection stands.
enum class TlsState {
    /// The handshake is going on; no application bytes pass yet.
    Handshaking,
    /// The peer is verified; application bytes pass both ways.
    Established,
    /// The peer ended the connection with close_notify: an orderly end.
    PeerClosed,
    /// The handshake or the connection failed; FailureReason() says why.
    Failed,
};

/// A TLS client connection over memory buffers.
///
/// The caller hands it what the socket received (Received, ReceivedEnd),
/// sends what Outgoing() holds, and reads and writes plain bytes. Every call
/// that can change the state returns or leaves it readable in State(); a
/// failure is final, and its reason is the TLS library's own text
/// ("certificate has expired", "hostname mismatch", "wrong version number").
class TlsSession {
public:
    /// Starts a handshake with the peer called `serverName` (a DNS name, or an
    /// IPv4 or IPv6 address); the ClientHello is in Outgoing() at once. With
    /// peer verification on, an empty name fails the session at once: there
    /// would be nothing to check the certificate against.
    TlsSession(TlsContext& context, std::string_view serverName);
    ~TlsSession();

    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    TlsState State() const { return state_; }
    /// Why the session failed; empty unless State() is Failed.
    const std::string& FailureReason() const { return failure_; }
    /// Whether the handshake resumed a session kept by the context.
    bool Resumed() const;
    /// The protocol version agreed, such as "TLSv1.3".
    std::string Protocol() const;
    /// The protocol the server chose by ALPN, or empty when it chose none.
    std::string AlpnSelected() const;

    /// Room for at least `count` received bytes, for a receive to write into
    /// in place; Received(n) then takes the first n of them.
    std::span<std::uint8_t> ReceiveSpace(std::size_t count) { return incoming_.bytes.Space(count); }
    /// Takes `count` bytes written into ReceiveSpace(), and goes on with the
    /// handshake when it is not complete yet.
    void Received(std::size_t count);
    /// Takes a copy of bytes that the socket received, as Received(count).
    void Received(std::span<const std::uint8_t> bytes);
    /// Notes that the socket's stream has ended. Unless the peer's
    /// close_notify came first, the connection was cut short: it fails with
    /// the library's "unexpected eof" reason once the bytes before the end
    /// have been read.
    void ReceivedEnd();
    /// Whether ReceivedEnd() has been called.
    bool ReceivedEndOfStream() const { return incoming_.ended; }

    /// The encrypted bytes waiting to be sent, oldest first.
    std::span<const std::uint8_t> Outgoing() const { return outgoing_.bytes.Data(); }
    /// Drops the first `count` bytes of Outgoing(), which the socket took.
    void Sent(std::size_t count);

    /// Reads plain bytes into `into`. Returns how many; 0 when none can be read
    /// until more bytes are received, or when the state has left Established
    /// (read State()).
    std::size_t Read(std::span<std::uint8_t> into);
    /// Decrypts the next record if none is decrypted yet and one has been
    /// received in full; PlainWaiting() then counts its bytes. Returns
    /// whether plain bytes wait. The end of the stream, close_notify or a
    /// failure found on the way shows in State().
    bool DecryptNextRecord();
    /// The plain bytes of the record decrypted last that Read has not taken
    /// yet: what Read gives at once, without decrypting.
    std::size_t PlainWaiting() const;
    /// How many received bytes wait that no record has been decrypted from.
    std::size_t EncryptedWaiting() const { return incoming_.bytes.Size(); }
    /// Gives back the storage of the queues that are empty, so that an idle
    /// connection holds none of it.
    void ReleaseIdleBuffers();
    /// Encrypts plain bytes into Outgoing(). Returns false, taking nothing,
    /// unless the state is Established.
    bool Write(std::span<const std::uint8_t> bytes);
    /// Queues close_notify in Outgoing(); nothing is written after it, while
    /// the peer's bytes are still read until its own close_notify.
    void Close();
    /// Whether Close() has queued close_notify.
    bool CloseSent() const { return closeSent_; }

private:
    void Handshake();
    void HandshakeDone();
    // Takes a result of SSL_read_ex or SSL_peek_ex that was not 1.
    void ReadStopped(int result);
    void Fail(int sslError);
    void Fail(std::string reason);

    TlsContext& context_;
    std::string serverName_;
    UniqueSsl ssl_;
    BioQueue incoming_;  // encrypted bytes received, not yet decrypted
    BioQueue outgoing_;  // encrypted bytes made, not yet sent
    TlsState state_ = TlsState::Handshaking;
    std::string failure_;
    bool closeSent_ = false;
};

}  // namespace kestrune::tls
