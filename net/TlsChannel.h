// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// One connection's TLS over a client's socket: the encrypted bytes moved
/// between the socket and the TLS session, and the plain bytes that the
/// client's receives and sends see in their place.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <kestrune/winsock/Winsock.h>

#include "net/ByteTransport.h"
#include "platform/tls/TlsContext.h"
#include "platform/tls/TlsSession.h"

namespace kestrune {

/// A TLS session over a connection's byte stream (the socket, or a stage
/// beneath), driven by the socket's notifications.
///
/// Its calls answer as the socket calls they stand in for: Receive as recv
/// and Send as send, with SOCKET_ERROR and the socket layer's last error set
/// on a failure, so that the client's error handling stays the one it has
/// for plain connections. A failure of the TLS session itself reads as
/// WSAECONNABORTED once the plain bytes before it have been received;
/// FailureReason() then says why in the TLS library's words.
class TlsChannel {
public:
    /// What the channel wants after a step, for its client to act on.
    enum class Want : std::uint8_t {
        /// Nothing to hand on: the socket's next notification goes on.
        ReadMore,
        /// Encrypted bytes wait for room in the socket: write notifications.
        WriteOut,
        /// Plain bytes wait for the read procedure.
        PlainReady,
        /// The peer ended its stream with close_notify; nothing waits.
        ClosedInOrder,
        /// The socket or the session failed; Error() says with what code.
        Failed,
    };

    /// Starts the handshake with `serverName` over `below`; the first flight
    /// waits in the channel until Flush() sends it.
    TlsChannel(tls::TlsContext& context, std::string_view serverName, std::unique_ptr<ByteTransport> below);

    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;

    tls::TlsState State() const { return session_.State(); }
    bool Handshaking() const { return session_.State() == tls::TlsState::Handshaking; }
    /// Why the session failed, in the TLS library's words; empty otherwise.
    const std::string& FailureReason() const { return session_.FailureReason(); }
    bool Resumed() const { return session_.Resumed(); }
    std::string Protocol() const { return session_.Protocol(); }
    std::string AlpnSelected() const { return session_.AlpnSelected(); }

    /// One step over a socket notification (FD_READ, FD_CLOSE or FD_WRITE,
    /// with the notification's error), or over the client's own message for
    /// plain bytes left behind (event 0): moves the bytes it allows, then says
    /// what the channel wants. A read notification takes what the socket
    /// holds; a close takes the end of the stream, which the socket layer
    /// reports only once every byte before it has been received; a reset
    /// takes nothing more, and fails with the session's own reason when the
    /// bytes received before it held the peer's alert. During the handshake a
    /// close that did not fail it ends it all the same. After a write
    /// notification the want is WriteOut while encrypted bytes still wait.
    /// \param event the notification's event, or 0.
    /// \param error the notification's error, or 0.
    /// \return the want.
    Want Step(long event, int error = 0);
    /// Goes on after the read procedure: the next record, and what the
    /// session has to say. It asks the socket again only when the last pump
    /// stopped at the cap on encrypted bytes held, which is the channel's
    /// choice and not the socket's to know.
    /// \return the want.
    Want Continue();
    /// What the channel wants now, without moving bytes.
    /// \return the want.
    Want Wants() const;
    /// The code of the failure that the last Failed stands for: the socket's
    /// error, or WSAECONNABORTED for the session's.
    /// \return the code.
    int Error() const { return error_ != 0 ? error_ : WSAECONNABORTED; }

    /// Plain bytes that wait, decrypting the next record received if none is
    /// decrypted yet; asks the socket for nothing.
    /// \return as Waiting().
    int Count();
    /// Whether the socket's stream has ended (its receive gave 0).
    bool InputEnded() const { return session_.ReceivedEndOfStream(); }

    /// Plain bytes that Receive gives at once: those of the record decrypted
    /// last (the read procedure asks again for the next one).
    int Waiting() const;
    /// Reads and drops the plain bytes that wait, up to the end of the stream,
    /// so that the end shows whether close_notify came.
    void DiscardUnread();
    /// recv's counterpart: plain bytes, 0 once the peer's close_notify has
    /// been read and nothing is left, or SOCKET_ERROR (WSAEWOULDBLOCK when
    /// nothing is there yet).
    int Receive(void* buffer, int count);
    /// send's counterpart: the count of plain bytes taken (all of them, up to
    /// a bound per call, once earlier bytes have left), or SOCKET_ERROR
    /// (WSAEWOULDBLOCK while the socket has not taken earlier bytes, or
    /// WSAENOTCONN during the handshake).
    int Send(const void* buffer, int count);

    /// Sends the encrypted bytes that wait, as far as the socket takes them
    /// now. Returns 0, or the socket's error.
    int Flush();
    /// Whether encrypted bytes wait for room in the socket.
    bool HasUnsent() const { return !session_.Outgoing().empty(); }
    /// Queues close_notify and sends it if the socket takes it now.
    void Close();
    /// Gives back the buffers that are empty, as a connection with nothing
    /// to read or send.
    void Rest();

private:
    // How far one pump takes the socket's bytes.
    enum class Reach : std::uint8_t {
        UpToTheCap,  // until the socket is empty or enough encrypted bytes wait
        ToTheEnd,    // until the end of the stream, which follows a close
    };
    // Receives from below as far as `reach` says (once at least, so that the
    // socket reports the bytes it still holds), decrypts the next record and
    // sends what the session has to say. Returns 0, or the socket's error; a
    // failure of the session shows in State().
    int Pump(Reach reach);
    // Decrypts the next record already received, if no plain bytes wait.
    void DecryptReceived();
    // The session has failed or the peer's close_notify has been read.
    bool Ended() const;

    tls::TlsSession session_;
    std::unique_ptr<ByteTransport> below_;
    // Bytes have been received since a decryption last found no full record.
    bool recordsMayWait_ = false;
    // The last pump ended on a full receive at the cap, leaving what the
    // socket may still hold there.
    bool leftInSocket_ = false;
    int error_ = 0;  // the socket's error that the last step met, or 0
};

}  // namespace kestrune
