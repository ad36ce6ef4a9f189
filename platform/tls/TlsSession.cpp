// SPDX-License-Identifier: MIT
#include "platform/tls/TlsSession.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <utility>

#include "platform/tls/PinnedKeys.h"
#include "platform/tls/TlsError.h"
#include "platform/tls/TlsServerName.h"

namespace kestrune::tls {

// Drives OpenSSL through a client handshake and then through records, over two queues: the library
// reads from incoming_ and writes to outgoing_ through BIOs. The constructor sets the name and any
// kept session before the first Handshake(), because the ClientHello carries them. While state_ is
// Handshaking, newly received bytes or the stream's end run Handshake() again; afterwards bytes
// only queue until Read or DecryptNextRecord pulls them. Failures end in Fail(std::string), which
// sets the final state. OpenSSL's error queue belongs to the thread and SSL_get_error looks at it,
// so it is cleared before the calls whose results are sorted.
TlsSession::TlsSession(TlsContext& context, std::string_view serverName)
    : context_(context), ssl_(SSL_new(context.Handle())) {
    ERR_clear_error();
    if (!ssl_) {
        Fail(TakeOpenSslReason("no TLS connection can be made"));
        return;
    }
    SSL* ssl = ssl_.get();
    BIO* in = NewQueueBio(incoming_);
    BIO* out = NewQueueBio(outgoing_);
    // Until SSL_set_bio takes both BIOs over, they must be freed here; BIO_free accepts the null
    // one.
    if (in == nullptr || out == nullptr) {
        BIO_free(in);
        BIO_free(out);
        Fail(TakeOpenSslReason("no TLS connection can be made"));
        return;
    }
    SSL_set_bio(ssl, in, out);
    SSL_set_connect_state(ssl);

    const TlsServerName name = ParseServerName(serverName);
    serverName_ = name.text;
    // The context files a session the server hands out under this name.
    context.FileSessionsOf(ssl, &serverName_);
    if (!name.isAddress && !name.text.empty()) {
        SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, serverName_.data());
    }
    if (context.Settings().verifyPeer) {
        if (name.text.empty()) {
            Fail(std::string("no server name to check the certificate against"));
            return;
        }
        const int named = name.isAddress ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), serverName_.c_str())
                                         : SSL_set1_host(ssl, serverName_.c_str());
        if (named != 1) {
            Fail(TakeOpenSslReason("the server name cannot be checked"));
            return;
        }
        // Only the subjectAltName names a server: a certificate that names it
        // in its subject's common name alone is refused, as browsers do.
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    }
    // Looked up by the name without brackets, so "[::1]" and "::1" find the same session.
    // SSL_set_session takes its own reference, so the context may replace or forget its session
    // meanwhile.
    if (SSL_SESSION* kept = context.SessionFor(serverName_)) {
        SSL_set_session(ssl, kept);
    }
    // With incoming_ still empty, this queues the ClientHello and stops at SSL_ERROR_WANT_READ,
    // leaving state_ at Handshaking.
    Handshake();
}

// Members are destroyed in reverse order, so ssl_ goes before serverName_, which the connection
// points to.
TlsSession::~TlsSession() = default;

bool TlsSession::Resumed() const {
    return ssl_ && SSL_session_reused(ssl_.get()) == 1;
}

std::string TlsSession::Protocol() const {
    return ssl_ ? SSL_get_version(ssl_.get()) : "";
}

std::string TlsSession::AlpnSelected() const {
    const unsigned char* protocol = nullptr;
    unsigned int length = 0;
    if (ssl_) {
        SSL_get0_alpn_selected(ssl_.get(), &protocol, &length);
    }
    // The library's bytes have no terminating null, so the length must bound the copy.
    return protocol != nullptr ? std::string(reinterpret_cast<const char*>(protocol), length) : std::string();
}

void TlsSession::Received(std::size_t count) {
    incoming_.bytes.Commit(count);
    if (state_ == TlsState::Handshaking) {
        Handshake();
    }
}

void TlsSession::Received(std::span<const std::uint8_t> bytes) {
    incoming_.bytes.Append(bytes);
    if (state_ == TlsState::Handshaking) {
        Handshake();
    }
}

void TlsSession::ReceivedEnd() {
    incoming_.ended = true;
    // An established session is left alone: its next reads take the records still queued before
    // they meet the end.
    if (state_ == TlsState::Handshaking) {
        Handshake();
    }
}

void TlsSession::Sent(std::size_t count) {
    outgoing_.bytes.Consume(count);
}

std::size_t TlsSession::Read(std::span<std::uint8_t> into) {
    if (state_ != TlsState::Established || into.empty()) {
        return 0;
    }
    ERR_clear_error();
    std::size_t got = 0;
    const int result = SSL_read_ex(ssl_.get(), into.data(), into.size(), &got);
    if (result == 1) {
        return got;
    }
    ReadStopped(result);
    return 0;
}

bool TlsSession::DecryptNextRecord() {
    if (state_ != TlsState::Established) {
        return false;
    }
    if (SSL_pending(ssl_.get()) > 0) {
        return true;
    }
    // Peeking at one byte makes the library decrypt the next record whole.
    ERR_clear_error();
    std::uint8_t first = 0;
    std::size_t got = 0;
    const int result = SSL_peek_ex(ssl_.get(), &first, 1, &got);
    if (result == 1) {
        return true;
    }
    ReadStopped(result);
    return false;
}

std::size_t TlsSession::PlainWaiting() const {
    if (state_ != TlsState::Established) {
        return 0;
    }
    const int pending = SSL_pending(ssl_.get());
    return pending > 0 ? static_cast<std::size_t>(pending) : 0;
}

void TlsSession::ReleaseIdleBuffers() {
    incoming_.bytes.ReleaseIfEmpty();
    outgoing_.bytes.ReleaseIfEmpty();
}

void TlsSession::ReadStopped(int result) {
    const int error = SSL_get_error(ssl_.get(), result);
    switch (error) {
    // No whole record is available yet; state_ stays Established, so a later call can go on once
    // more bytes arrive.
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        break;
    case SSL_ERROR_ZERO_RETURN:
        state_ = TlsState::PeerClosed;
        break;
    default:
        Fail(error);
        break;
    }
}

bool TlsSession::Write(std::span<const std::uint8_t> bytes) {
    if (state_ != TlsState::Established || closeSent_) {
        return false;
    }
    if (bytes.empty()) {
        return true;
    }
    ERR_clear_error();
    std::size_t written = 0;
    const int result = SSL_write_ex(ssl_.get(), bytes.data(), bytes.size(), &written);
    if (result != 1) {
        Fail(SSL_get_error(ssl_.get(), result));
        return false;
    }
    return true;
}

void TlsSession::Close() {
    if (closeSent_ || (state_ != TlsState::Established && state_ != TlsState::PeerClosed)) {
        return;
    }
    // state_ is left as it is, so Read still works, while this flag stops Write and a second
    // Close.
    closeSent_ = true;
    ERR_clear_error();
    // The result is not needed: 0 only means that the peer's close_notify has not been seen yet.
    SSL_shutdown(ssl_.get());
    ERR_clear_error();
}

void TlsSession::Handshake() {
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl_.get());
    if (result == 1) {
        HandshakeDone();
        return;
    }
    const int error = SSL_get_error(ssl_.get(), result);
    // Wanting more bytes is the normal pause between flights; the next Received resumes the
    // handshake from here.
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
        Fail(error);
    }
}

void TlsSession::HandshakeDone() {
    // A server may choose no protocol (RFC 7301 allows it), but one that was
    // never offered means the two sides would speak different protocols.
    const std::string chosen = AlpnSelected();
    if (!chosen.empty() && !context_.Alpn().Offered(chosen)) {
        // state_ is still Handshaking at this point, so Fail also drops the kept session.
        Fail("the server chose an ALPN protocol that was not offered: " + chosen);
        return;
    }
    state_ = TlsState::Established;
}

void TlsSession::Fail(int sslError) {
    // A certificate that failed verification says why in its own words; the
    // error queue then only holds the generic "certificate verify failed".
    const long verified = SSL_get_verify_result(ssl_.get());
    // The verify result counts only during the handshake; a later failure is explained by the
    // error queue. An expired certificate thus gives "certificate has expired", and a pin
    // mismatch, which has no text of its own in OpenSSL, gives kPinMismatchReason.
    if (state_ == TlsState::Handshaking && verified != X509_V_OK) {
        ERR_clear_error();
        const bool pinMismatch = verified == X509_V_ERR_APPLICATION_VERIFICATION && context_.PinsKeys();
        Fail(std::string(pinMismatch ? kPinMismatchReason : X509_verify_cert_error_string(verified)));
        return;
    }
    // Used only when the error queue is empty, as when the stream breaks off without a library
    // error.
    const char* fallback = sslError == SSL_ERROR_SYSCALL ? "unexpected eof while reading" : "TLS failure";
    Fail(TakeOpenSslReason(fallback));
}

void TlsSession::Fail(std::string reason) {
    // Tested before state_ changes: a failure after the handshake keeps the session for the next
    // connection.
    if (state_ == TlsState::Handshaking) {
        // A kept session that the peer would not take must not be offered again.
        context_.ForgetSession();
    }
    state_ = TlsState::Failed;
    failure_ = std::move(reason);
}

}  // namespace kestrune::tls
