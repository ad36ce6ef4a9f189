// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// The simple TCP client component.

#include <kestrune/Export.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <kestrune/components/Event.h>
#include <kestrune/components/Streams.h>
#include <kestrune/net/AddressFamily.h>
#include <kestrune/net/ClientCounters.h>
#include <kestrune/net/ConnectionOptions.h>
#include <kestrune/net/CustomSocket1.h>
#include <kestrune/net/ProxyType.h>
#include <kestrune/net/ReconnectSchedule.h>
#include <kestrune/net/SendQueue.h>
#include <kestrune/net/TlsVersion.h>
#include <kestrune/winsock/HostAddresses.h>

namespace kestrune {

class Connector;
class TraceSink;
struct ClientTls;
struct Endpoint;
struct ClientProxy;
class ByteTransport;
struct ClientStatistics;

/// The data-available event: the client and the count of bytes waiting.
using TSimpleTCPClientDataAvailEvent = Event<void(TObject* Sender, int DataSize)>;
/// The read event: the client and the bytes one read notification collected.
using TSimpleTCPClientIOEvent = Event<void(TObject* Sender, TStream* Stream)>;
/// The reconnecting event: the client, the number of the attempt that is
/// scheduled and the milliseconds until it. Attempts are counted since a
/// connection was last established (the first after one is 1, however short
/// it lived) or since the client gave up; the application's own first attempt
/// is 1, so its first retry is 2.
using TSimpleTCPClientReconnectingEvent = Event<void(TObject* Sender, int Attempt, int DelayMs)>;
/// The TLS error event: the client and the TLS library's reason, such as
/// "certificate has expired" or "hostname mismatch".
using TSimpleTCPClientTLSErrorEvent = Event<void(TObject* Sender, const std::string& Reason)>;
/// The trace event: the client and one line that tells one of its decisions
/// (see TSimpleTCPClient::OnTrace for the lines' forms).
using TSimpleTCPClientTraceEvent = Event<void(TObject* Sender, const std::string& Text)>;
/// The proxy error event: the client and why the proxy's handshake failed,
/// such as the proxy's refusal in its own words.
using TSimpleTCPClientProxyErrorEvent = Event<void(TObject* Sender, const std::string& Reason)>;

/// An asynchronous TCP client that keeps one connection to Host and Port,
/// over IPv4, IPv6 or both, in plain TCP or over TLS.
///
/// \linkswith{net}
///
/// It reports connection changes, received bytes and socket errors through its
/// events, opens a new connection at once after an established one is lost
/// (with AutoReconnect), and repeats failed attempts every
/// AutoReconnectInterval milliseconds on its timer, or on a paced schedule
/// (ReconnectDelay, AutoReconnectMaxInterval, AutoReconnectJitter,
/// MaxReconnectAttempts). AddressFamily says which of Host's addresses are
/// tried (afAny races both families, "Happy Eyeballs"; afUnix makes Host a
/// Unix domain socket's path), FailoverHosts lists further endpoints tried in
/// turn (a failed round of them all is one failure for the retry schedule and
/// for MaxReconnectAttempts), LocalAddress and LocalPort bind the client's
/// end, AsyncLookup looks a name up without holding the thread,
/// ConnectTimeout bounds an attempt, TLS() encrypts and verifies the
/// connection, and ProxyType() takes it through a SOCKS5 or HTTP proxy.
/// Everything runs on the thread
/// that created it, from that thread's message loop; a handler may write the
/// client's properties, send, or free the client.
///
/// Statistics() tells what the client has counted (the application's bytes,
/// attempts, connections, failed attempts, losses, the last error) at no
/// measurable cost, and TcpInfo() what the kernel measures of the current TCP
/// connection.
///
/// The end of a connection or attempt raises, in this order:
/// - a failed attempt: OnProxyError (through a proxy), OnTLSError (with
///   TLS), OnDisconnected, OnError, then OnReconnecting (the retry timer
///   already runs) or OnReconnectGiveUp;
/// - an established connection that fails: OnTLSError (with TLS),
///   OnDisconnected, OnConnectionLost, OnError, then with AutoReconnect
///   OnReconnecting and the new attempt, or OnReconnectGiveUp;
/// - a close by the peer: OnDisconnected twice, OnConnectionLost, then with
///   AutoReconnect OnReconnecting and the new attempt, or OnReconnectGiveUp.
///
/// OnReconnecting or OnReconnectGiveUp is always the last event of a failure,
/// so that a handler of OnError may still start an attempt itself; the
/// client then does not give up while it is under way. Without an OnError
/// handler the error is an Exception with its text, thrown after them.
///
/// The connection's life is one ConnectionState, changed in SetState alone;
/// the retry timer runs on beside it. The order of the events follows from
/// it ("failed" is a socket error, a TLS failure or the connector's; "retry"
/// is OnReconnecting, or OnReconnectGiveUp after MaxReconnectAttempts):
///
/// | state          | event in                | events raised                         | next state     |
/// |----------------|-------------------------|---------------------------------------|----------------|
/// | Idle           | Connected := True       | -                                     | Connecting     |
/// | Connecting     | connected, plain        | OnConnected                           | Established    |
/// | Connecting     | connected, TLS          | -                                     | Handshaking    |
/// | Connecting     | connected, via a proxy  | -                                     | Tunnelling     |
/// | Tunnelling     | tunnel open, plain      | OnConnected                           | Established    |
/// | Tunnelling     | tunnel open, TLS        | -                                     | Handshaking    |
/// | Tunnelling     | failed, or proxy closed | OnProxyError OnDisconnected OnError   | WaitingToRetry,|
/// |                |                         | retry                                 | or GivenUp     |
/// | Tunnelling     | Connected := False      | OnDisconnected                        | Idle           |
/// | Handshaking    | handshake done          | OnConnected                           | Established    |
/// | Connecting,    | failed                  | [OnTLSError] OnDisconnected OnError   | WaitingToRetry,|
/// | Handshaking    |                         | retry                                 | or GivenUp     |
/// | Connecting,    | Connected := False      | OnDisconnected                        | Idle           |
/// | Established    |                         |                                       |                |
/// | Connecting,    | peer closed             | OnDisconnected OnDisconnected         | Idle, or       |
/// | Established    |                         | OnConnectionLost [retry]              | Connecting     |
/// | Established    | failed                  | [OnTLSError] OnDisconnected           | Idle, or       |
/// |                |                         | OnConnectionLost OnError [retry]      | Connecting, or |
/// |                |                         |                                       | GivenUp        |
/// | WaitingToRetry | retry tick, or          | -                                     | Connecting     |
/// |                | Connected := True       |                                       |                |
/// | Handshaking    | Connected := False      | OnDisconnected                        | Idle           |
/// | Established    | ReceiveTimeout passed   | as failed, with 10060                 | as failed      |
/// | Connecting,    | Reconnect()             | OnDisconnected retry                  | WaitingToRetry,|
/// | Handshaking    |                         |                                       | or GivenUp     |
/// | Established    | Reconnect()             | OnDisconnected OnConnectionLost retry | Connecting,    |
/// |                |                         |                                       | or GivenUp     |
/// | Idle, GivenUp, | Reconnect()             | -                                     | unchanged      |
/// | WaitingToRetry |                         |                                       |                |
/// | GivenUp        | Connected := True       | -                                     | Connecting     |
/// | GivenUp        | Connected := False, or  | -                                     | GivenUp        |
/// |                | a stale retry tick      |                                       |                |
///
/// With FailoverHosts, a failed attempt whose round has an endpoint left is
/// Idle from its OnDisconnected until the OnReconnecting after its OnError,
/// and then Connecting to that endpoint; only the round's last failure waits
/// in WaitingToRetry.
/// A failed attempt waits in WaitingToRetry; with AutoReconnect a loss goes
/// on to Connecting at once, or after ReconnectDelay through WaitingToRetry,
/// and without it to Idle; the loss that Reconnect() makes goes on as with
/// AutoReconnect. A give-up (OnReconnectGiveUp) ends in GivenUp. A retry
/// tick during an attempt or on a connection changes nothing.
class KESTRUNE_API TSimpleTCPClient : public Published<TSimpleTCPClient, TCustomSocket1> {
public:
    /// Where the client's connection stands at run time.
    enum class ConnectionState : std::uint8_t {
        /// No connection is wanted and no retry waits: SocketActive() is False.
        Idle,
        /// An attempt is under way: the connector looks the name up, races the
        /// addresses, or the client's socket connects. SocketActive() is True;
        /// the retry timer may run on, for the attempt after this one.
        Connecting,
        /// The TCP connection stands and its TLS handshake goes on; no bytes
        /// of the application pass yet.
        Handshaking,
        /// Connected() is True: OnConnected has been raised and the bytes pass.
        Established,
        /// A failed attempt (or a lost connection with ReconnectDelay) waits
        /// for the retry timer; SocketActive() is False.
        WaitingToRetry,
        /// The TCP connection to the proxy stands and the proxy's handshake
        /// goes on; no bytes of the application pass yet.
        Tunnelling,
        /// The client stopped after MaxReconnectAttempts failures in a row:
        /// OnReconnectGiveUp has been raised as the last failure's last event,
        /// no attempt is under way, the retry timer is off and SocketActive()
        /// is False. The failures are counted afresh: Connected := True leaves
        /// it as it leaves Idle, and its attempt is numbered 1.
        GivenUp,
    };

    /// \param owner the component that frees this one, or null.
    explicit TSimpleTCPClient(TComponent* owner);

    /// Sends bytes on the client's own socket; see SendBufTo.
    /// \param Buf the bytes.
    /// \param Count how many bytes of Buf to send.
    /// \return the count taken, 0, or -1 after the error handling has run.
    int SendBuf(const void* Buf, int Count);

    /// Ends the sending side of the established connection, as a shutdown
    /// of the socket's sending side does: the peer reads the end of the
    /// stream once every byte that SendBuf took (the send queue's included)
    /// has reached it, and the client goes on receiving until the peer
    /// closes. With TLS, close_notify ends the stream first. A send
    /// afterwards fails with 10058. Does nothing without an established
    /// connection.
    void ShutdownSending();

    /// Whether the loss of an established connection opens a new one at once.
    /// \return whether a lost connection is replaced.
    bool AutoReconnect() const { return FAutoReconnect; }
    /// \param Value see AutoReconnect().
    void SetAutoReconnect(bool Value) { FAutoReconnect = Value; }
    /// Milliseconds between the attempts that follow a failed one (20000).
    /// \return milliseconds.
    std::int32_t AutoReconnectInterval() const { return TimerInterval(); }
    /// \param Value see AutoReconnectInterval(); restarts a running period.
    void SetAutoReconnectInterval(std::int32_t Value) { SetTimerInterval(Value); }

    /// Milliseconds between the loss of an established connection and the new
    /// attempt that AutoReconnect makes (0, at once). The wait runs on the
    /// retry timer, so writing False to Connected and True again cancels it
    /// like any retry. Losses of connections that lived less than
    /// ShortConnectionMs in a row count as failures: their waits double and
    /// are capped as AutoReconnectMaxInterval says, and they count towards
    /// MaxReconnectAttempts, so that a server that accepts and closes at once
    /// is not stormed.
    /// \return milliseconds.
    std::int32_t ReconnectDelay() const { return FReconnectDelay; }
    /// \param Value see ReconnectDelay(); negative values count as 0.
    void SetReconnectDelay(std::int32_t Value);
    /// The most that a retry period grows to (0: every period stays
    /// AutoReconnectInterval). When set, the period doubles after each failed
    /// attempt in a row up to this cap; a connection that lives resets it.
    /// \return milliseconds.
    std::int32_t AutoReconnectMaxInterval() const { return FSchedule.MaxIntervalMs(); }
    /// \param Value see AutoReconnectMaxInterval().
    void SetAutoReconnectMaxInterval(std::int32_t Value) { FSchedule.SetMaxIntervalMs(Value); }
    /// How far, in percent, each retry period may lie from its planned value
    /// (0: exactly). Each period is drawn uniformly within that share, from a
    /// generator of the client's own.
    /// \return percent, 0..100.
    std::int32_t AutoReconnectJitter() const { return FSchedule.JitterPercent(); }
    /// \param Value see AutoReconnectJitter(); clamped to 0..100.
    void SetAutoReconnectJitter(std::int32_t Value) { FSchedule.SetJitterPercent(Value); }
    /// After this many failed attempts in a row the client stops retrying,
    /// raises OnReconnectGiveUp and is idle (0: it never gives up). With
    /// FailoverHosts an attempt is a round of all the endpoints.
    /// \return the count, 0 for no limit.
    std::int32_t MaxReconnectAttempts() const { return FMaxReconnectAttempts; }
    /// \param Value see MaxReconnectAttempts(); negative values count as 0.
    void SetMaxReconnectAttempts(std::int32_t Value);
    /// Starts the retry periods' generator again from `Seed`, so that a test
    /// or a simulation sees one sequence of periods.
    /// \param Seed the seed; the same seed gives the same periods.
    void SetReconnectSeed(std::uint32_t Seed) { FSchedule.Seed(Seed); }

    /// Seconds of idleness before the first keepalive probe (0: the system's).
    /// \return seconds.
    std::int32_t KeepAliveTime() const { return FConnectionOptions.keepAliveTime; }
    /// \param Value see KeepAliveTime(); applies to the next connection.
    void SetKeepAliveTime(std::int32_t Value) { FConnectionOptions.keepAliveTime = std::max(Value, 0); }
    /// Seconds between unanswered keepalive probes (0: the system's).
    /// \return seconds.
    std::int32_t KeepAliveInterval() const { return FConnectionOptions.keepAliveInterval; }
    /// \param Value see KeepAliveInterval(); applies to the next connection.
    void SetKeepAliveInterval(std::int32_t Value) { FConnectionOptions.keepAliveInterval = std::max(Value, 0); }
    /// Unanswered probes after which the connection is dead (0: the system's).
    /// \return the count.
    std::int32_t KeepAliveCount() const { return FConnectionOptions.keepAliveCount; }
    /// \param Value see KeepAliveCount(); applies to the next connection.
    void SetKeepAliveCount(std::int32_t Value) { FConnectionOptions.keepAliveCount = std::max(Value, 0); }
    /// Milliseconds after which a connection whose sent bytes go
    /// unacknowledged, or whose peer keeps its receive window shut while
    /// bytes wait to go, is lost with 10060 (0: the system's). The second
    /// holds for a live peer that just stops reading: Linux counts its
    /// acknowledged zero-window probes as unanswered.
    /// \return milliseconds.
    std::int32_t UserTimeout() const { return FConnectionOptions.userTimeout; }
    /// \param Value see UserTimeout(); applies to the next connection.
    void SetUserTimeout(std::int32_t Value) { FConnectionOptions.userTimeout = std::max(Value, 0); }

    /// Bytes that SendBuf keeps when the socket's send buffer is full, to send
    /// them in order as the socket drains (0: none are kept, and SendBuf
    /// returns the count the socket took). OnSendBufferFree tells when the
    /// kept bytes have all gone into the socket.
    /// \return bytes.
    std::int32_t SendQueueLimit() const { return FSendQueueLimit; }
    /// \param Value see SendQueueLimit(); negative values count as 0.
    void SetSendQueueLimit(std::int32_t Value);
    /// Bytes that SendBuf has kept and not yet handed to the socket.
    /// \return bytes.
    std::int32_t SendQueueSize() const { return static_cast<std::int32_t>(FSendQueue.Size()); }

    /// Which addresses of Host are tried: IPv4 only (as always), IPv6 only,
    /// or both, racing after RFC 8305 ("Happy Eyeballs"). With afUnix, Host is
    /// the path of a Unix domain socket (`@name` a name in Linux's abstract
    /// namespace) and Port is not used; everything else works as over TCP,
    /// TLS included (its server name then has to be set in TLSServerName). A
    /// path longer than 107 bytes fails the attempt with 10063, an empty one
    /// with 10039, and a path where nothing listens with 10061.
    /// \return afIPv4 (the default), afIPv6, afAny or afUnix.
    TAddressFamily AddressFamily() const { return FAddressFamily; }
    /// \param Value see AddressFamily(); takes effect at the next attempt.
    void SetAddressFamily(TAddressFamily Value) { FAddressFamily = Value; }
    /// Whether a host name is looked up without holding the thread (through
    /// c-ares, from resolv.conf and /etc/hosts); the attempt goes on when the
    /// answer comes. A name that gets no answer fails when the system
    /// resolver would give it up (resolv.conf's timeout and attempts; 5 s and
    /// 2 tries of each server by default), with 10014. An attempt with a
    /// ConnectTimeout looks its name up this way whatever AsyncLookup says.
    /// \return whether look-ups are asynchronous.
    bool AsyncLookup() const { return FAsyncLookup; }
    /// \param Value see AsyncLookup(); takes effect at the next attempt.
    void SetAsyncLookup(bool Value) { FAsyncLookup = Value; }
    /// Milliseconds that an attempt (its look-up included) may take before it
    /// fails with 10060; 0 for no limit. So that a stalled resolver cannot
    /// hold the attempt and the thread past it, an attempt with a limit looks
    /// a host name up asynchronously even when AsyncLookup is False (trying
    /// the first IPv4 address alone, as the blocking look-up does); an
    /// address needs no look-up.
    /// \return milliseconds.
    std::int32_t ConnectTimeout() const { return FConnectTimeout; }
    /// \param Value see ConnectTimeout(); takes effect at the next attempt.
    void SetConnectTimeout(std::int32_t Value) { FConnectTimeout = Value; }
    /// The resolver's own words for the last host name that could not be
    /// looked up (reported as 10014, "Bad address"); empty otherwise.
    /// \return the words, or empty.
    std::string LastLookupError() const;

    /// Milliseconds that an established connection may receive nothing
    /// before it is lost with 10060 ("Connection timed out"), as any failed
    /// connection is: the same events in the same order, then AutoReconnect
    /// and the retry schedule as for any loss (0: no limit). It finds a peer
    /// whose kernel still acknowledges but that sends nothing (a stopped
    /// server), which keepalive and UserTimeout cannot see. With TLS every
    /// byte of the TCP stream counts, so records that carry no application
    /// bytes keep the connection. Attempts and handshakes are ConnectTimeout's.
    /// \return milliseconds.
    std::int32_t ReceiveTimeout() const { return FReceiveTimeout; }
    /// \param Value see ReceiveTimeout(); negative values count as 0. On an
    ///        established connection the new limit counts from now.
    void SetReceiveTimeout(std::int32_t Value);
    /// Ends the current connection or attempt and lets the retry schedule
    /// bring the next one, raising no OnError (nothing failed).
    ///
    /// An established connection is lost: OnDisconnected, OnConnectionLost,
    /// then OnReconnecting and the new attempt, whatever AutoReconnect says.
    /// It counts as any loss: a connection that lived ShortConnectionMs or
    /// more starts the schedule afresh and the attempt comes after
    /// ReconnectDelay (at once for 0); one that lived less counts, with
    /// ReconnectDelay set, as a failure (a doubled wait, towards
    /// MaxReconnectAttempts, OnReconnectGiveUp in place of OnReconnecting).
    /// An attempt under way (connecting or in its handshake) fails without an
    /// error: OnDisconnected, then OnReconnecting with the retry period (or
    /// OnReconnectGiveUp), as after any failed attempt. Idle (never
    /// connected, closed by Connected := False, or given up) or waiting for a
    /// retry, it does nothing: it never opens a connection that is not
    /// wanted, nor moves a retry that is already due.
    void Reconnect();

    /// Whether the connection runs over TLS (False: plain TCP). With TLS,
    /// OnConnected comes once the handshake has completed and the peer is
    /// verified, and the receives, the sends and the read events carry the
    /// plain bytes. A failure of TLS raises OnTLSError with its reason, then
    /// is handled as a failure of the connection with 10053 (or the socket's
    /// own error): a failed attempt is retried, a lost connection reconnects
    /// with AutoReconnect, each time with a new handshake that resumes the
    /// last session where the server allows it. The peer's close with
    /// close_notify is an orderly close; a close without it is a failure
    /// ("unexpected eof while reading"). Closing sends close_notify when the
    /// socket takes it at once. TLS 1.2 is the lowest version offered, and
    /// renegotiation is refused.
    /// \return whether TLS is used.
    bool TLS() const;
    /// \param Value see TLS(); takes effect at the next connection.
    void SetTLS(bool Value);
    /// The name sent to the server (SNI) and checked against its certificate's
    /// subjectAltName (a subject's common name never names a server): a DNS
    /// name, or an IPv4 or IPv6 address; empty means the host of
    /// CurrentHost() (Host, or the failover endpoint's).
    /// \return the name, or empty.
    std::string TLSServerName() const;
    /// \param Value see TLSServerName(); takes effect at the next connection.
    void SetTLSServerName(std::string Value);
    /// Whether the server's certificate chain is verified against TLSCAFile
    /// and TLSCAPath (or, with both empty, the system's trust store) and its
    /// name against TLSServerName. Turning it off accepts any server,
    /// including one in the middle that reads and changes the traffic.
    /// \return whether the server is verified (True by default).
    bool TLSVerifyPeer() const;
    /// \param Value see TLSVerifyPeer(); takes effect at the next connection.
    void SetTLSVerifyPeer(bool Value);
    /// A PEM file of the certificates trusted to issue the server's; empty
    /// (with TLSCAPath empty too) trusts the system's store.
    /// \return the file's path, or empty.
    std::string TLSCAFile() const;
    /// \param Value see TLSCAFile(); takes effect at the next connection.
    void SetTLSCAFile(std::string Value);
    /// A directory of trusted certificates in OpenSSL's hashed layout.
    /// \return the directory's path, or empty.
    std::string TLSCAPath() const;
    /// \param Value see TLSCAPath(); takes effect at the next connection.
    void SetTLSCAPath(std::string Value);
    /// A PEM file with the client's certificate (and its chain), or a PKCS#12
    /// file (.p12, .pfx) with the certificate, its key and its chain, for a
    /// server that asks for one; empty sends none. A PKCS#12 file is opened
    /// with TLSKeyPassword.
    /// \return the file's path, or empty.
    std::string TLSCertFile() const;
    /// \param Value see TLSCertFile(); takes effect at the next connection.
    void SetTLSCertFile(std::string Value);
    /// The PEM file with the client certificate's private key; empty means
    /// TLSCertFile holds it (or, with a PKCS#12 TLSCertFile, that the key is
    /// in there).
    /// \return the file's path, or empty.
    std::string TLSKeyFile() const;
    /// \param Value see TLSKeyFile(); takes effect at the next connection.
    void SetTLSKeyFile(std::string Value);
    /// The protocols offered to the server by ALPN, in order of preference,
    /// separated by commas, such as "mqtt" or "h2,http/1.1"; empty offers
    /// none. A server that chooses none is accepted (TLSALPNSelected() is
    /// then empty); one that answers with a protocol not offered fails the
    /// handshake.
    /// \return the list, or empty.
    std::string TLSALPN() const;
    /// \param Value see TLSALPN(); a name longer than 255 bytes, or an empty
    ///        one, fails the next connection with OnTLSError.
    void SetTLSALPN(std::string Value);
    /// The server public keys trusted, in curl's form: "sha256//" and the
    /// base64 SHA-256 digest of the key's DER SubjectPublicKeyInfo, several
    /// separated by ';'. The server's key must be one of them; its chain and
    /// name are checked besides unless TLSVerifyPeer is False (then the pins
    /// alone decide). A key that matches none fails the handshake, with
    /// "the server's public key matches none of the pinned keys" in
    /// OnTLSError. Empty pins nothing.
    /// \return the pins, or empty.
    std::string TLSPinnedKeys() const;
    /// \param Value see TLSPinnedKeys(); an entry not in the form fails the
    ///        next connection with OnTLSError.
    void SetTLSPinnedKeys(std::string Value);
    /// Sets the password that opens a PKCS#12 TLSCertFile or an encrypted PEM
    /// key; empty for none (an encrypted key then cannot be opened, and the
    /// connection fails with OnTLSError("the client key is encrypted and no
    /// key password is set")). The password is a secret: it is
    /// published so that a form may set it, but it reads back empty, is
    /// never stored with a form, and the memory of every copy the client
    /// made of it, and of `Value`, is overwritten when it is replaced or the
    /// client destroyed. Takes effect at the next connection.
    /// \param Value the password.
    void SetTLSKeyPassword(std::string Value);
    /// The key-exchange groups offered, in OpenSSL's list form, such as
    /// "X25519:P-256"; empty offers OpenSSL's default. A server that supports
    /// none of them fails the handshake.
    /// \return the list, or empty.
    std::string TLSGroups() const;
    /// \param Value see TLSGroups(); a group OpenSSL does not know fails the
    ///        next connection with OnTLSError.
    void SetTLSGroups(std::string Value);
    /// The lowest TLS version offered: tlsv1_2 (the default) or tlsv1_3.
    /// \return the version.
    TTLSVersion TLSMinVersion() const;
    /// \param Value see TLSMinVersion(); takes effect at the next connection.
    void SetTLSMinVersion(TTLSVersion Value);
    /// A file that every connection's session secrets are appended to, in
    /// the NSS key log format that Wireshark reads to decrypt a capture; it
    /// is created readable and writable by its owner alone. Anyone who reads
    /// it can read the traffic. Empty logs nothing.
    /// \return the path, or empty.
    std::string TLSKeyLogFile() const;
    /// \param Value see TLSKeyLogFile(); a file that cannot be opened fails
    ///        the next connection with OnTLSError.
    void SetTLSKeyLogFile(std::string Value);
    /// The protocol that the server chose by ALPN for the current connection.
    /// \return the protocol, or empty when none was chosen or without a TLS
    ///         connection.
    std::string TLSALPNSelected() const;
    /// Whether the current connection's handshake resumed an earlier session
    /// instead of making a full one.
    /// \return False without a TLS connection.
    bool TLSSessionResumed() const;
    /// The TLS version of the current connection, such as "TLSv1.3".
    /// \return the version, or empty without a TLS connection.
    std::string TLSProtocol() const;

    /// Further endpoints to fail over to, after Host and Port, separated by
    /// commas: `host`, `host:port`, an IPv6 address (`::1`, or `[::1]:port`
    /// with a port), or with afUnix a socket's path (one with a comma cannot
    /// be listed); blanks around an entry are dropped, and an entry without
    /// a port takes Port. When an attempt fails, the next endpoint is tried at once
    /// (OnReconnecting(Sender, Attempt, 0) comes before it, and CurrentHost()
    /// tells it); after the last, the round starts again from Host and Port
    /// once the retry timer fires. A round of failed attempts counts as one
    /// failure for the retry schedule: its waits double, OnReconnecting's
    /// Attempt counts rounds, and MaxReconnectAttempts gives up after so many
    /// rounds. Every round begins at Host and Port: the one that
    /// AutoReconnect opens after a lost connection, and one that the
    /// application starts itself. An entry that is not in the form fails its
    /// attempt with 10022. Empty (the default) tries Host and Port alone.
    /// \return the list, or empty.
    std::string FailoverHosts() const { return FFailoverHosts; }
    /// \param Value see FailoverHosts(); takes effect at the next attempt.
    void SetFailoverHosts(std::string Value) { FFailoverHosts = std::move(Value); }
    /// The endpoint that the client is connected to or trying, or tries next
    /// when the retry timer runs: `host:port`, `[v6]:port`, or with afUnix the
    /// socket's path. Host and Port until a failover.
    /// \return the endpoint.
    std::string CurrentHost() const;
    /// The local IPv4 or IPv6 address that every socket is bound to before it
    /// connects, for a machine with several interfaces; empty (the default)
    /// lets the system choose. Of Host's addresses only those of the same
    /// family are tried: one of the other family fails with 10047. An address
    /// that is not this machine's fails the attempt with 10049, text that is
    /// no numeric address with 10022. Not used with afUnix.
    /// \return the address, or empty.
    std::string LocalAddress() const { return FLocalAddress; }
    /// \param Value see LocalAddress(); takes effect at the next attempt.
    void SetLocalAddress(std::string Value) { FLocalAddress = std::move(Value); }
    /// The local port that every socket is bound to before it connects; 0 (the
    /// default) lets the system choose. A port in use fails the attempt with
    /// 10048; sockets that race for one host share it only across the two
    /// families, so a name with several addresses of one family is best
    /// tried without it. Not used with afUnix.
    /// \return the port, 0 for any.
    std::int32_t LocalPort() const { return FLocalPort; }
    /// \param Value see LocalPort(); clamped to 0..65535; takes effect at the
    ///        next attempt.
    void SetLocalPort(std::int32_t Value) { FLocalPort = std::clamp(Value, 0, 65535); }
    /// The proxy that connections go through: none (the client connects to
    /// Host itself), a SOCKS5 proxy (RFC 1928; the proxy looks Host up, so
    /// that no look-up of it leaves this machine) or an HTTP proxy's CONNECT
    /// tunnel (RFC 9110). The client connects to ProxyHost and ProxyPort as
    /// it would to Host (AddressFamily, AsyncLookup and the race of
    /// addresses apply to the proxy), asks the proxy for a tunnel to Host and
    /// Port, and with TLS makes its handshake through the tunnel, with Host
    /// as the server's name; OnConnected comes once all that stands, and
    /// ConnectTimeout bounds the whole. A refusal or a broken answer of the
    /// proxy's fails the attempt as any other failure does (retried, paced,
    /// counted for the give-up): OnProxyError with the reason comes first,
    /// then OnDisconnected and OnError with the code closest to it (10061 a
    /// refused target, 10013 refused credentials, 10065 and 10051 an
    /// unreachable host or network, 10060 the proxy's own time-out, 10054 a
    /// proxy that closed during the handshake, 10053 an answer the client
    /// cannot use). With ptNone and ProxyFromEnvironment, the environment
    /// chooses at each attempt.
    /// \return the kind (ptNone by default).
    TProxyType ProxyType() const;
    /// \param Value see ProxyType(); takes effect at the next attempt.
    void SetProxyType(TProxyType Value);
    /// The proxy's host name or address.
    /// \return the host, or empty.
    std::string ProxyHost() const;
    /// \param Value see ProxyHost(); takes effect at the next attempt.
    void SetProxyHost(std::string Value);
    /// The proxy's TCP port; 0 means the kind's usual one (1080 for SOCKS5,
    /// 3128 for HTTP, as nc has them).
    /// \return the port, or 0.
    std::uint16_t ProxyPort() const;
    /// \param Value see ProxyPort(); takes effect at the next attempt.
    void SetProxyPort(std::uint16_t Value);
    /// The user name given to the proxy (SOCKS5's username/password method,
    /// RFC 1929, or HTTP Basic authentication, RFC 7617); empty offers none.
    /// \return the name, or empty.
    std::string ProxyUser() const;
    /// \param Value see ProxyUser(); takes effect at the next attempt.
    void SetProxyUser(std::string Value);
    /// Sets the password given to the proxy with ProxyUser. It is a secret,
    /// kept as TLSKeyPassword is: published so that a form may set it, but
    /// it reads back empty, is never stored with a form, and the memory of
    /// every copy the client made of it, and of `Value`, is overwritten when
    /// it is replaced or the client destroyed. Takes effect at the next
    /// attempt.
    /// \param Value the password.
    void SetProxyPassword(std::string Value);
    /// Whether, with ProxyType ptNone, each attempt takes its proxy from the
    /// environment: all_proxy or ALL_PROXY (socks5://, socks5h:// or
    /// http://, with user:password@; port 1080 when none is given), unless
    /// no_proxy or NO_PROXY exempts Host, as curl reads them. A proxy named
    /// there that cannot be used (another scheme, a broken URL) fails the
    /// attempt with OnProxyError and 10022 instead of going around it.
    /// False by default: the environment is not read.
    /// \return whether the environment chooses the proxy.
    bool ProxyFromEnvironment() const;
    /// \param Value see ProxyFromEnvironment(); takes effect at the next
    ///        attempt.
    void SetProxyFromEnvironment(bool Value);
    /// Why the last attempt's proxy handshake failed (the reason that
    /// OnProxyError was given); empty when it did not fail or no proxy was
    /// used. A new attempt clears it.
    /// \return the reason, or empty.
    std::string LastProxyError() const;
    /// The client's counters since it was made (bytes both ways, attempts,
    /// connections, failures, losses, the last error), when the current
    /// connection was established, and its state. Include
    /// <kestrune/net/ClientStatistics.h> to call it.
    /// \return the figures at this moment.
    ClientStatistics Statistics() const;
    /// What the kernel measures of the current TCP connection, read when
    /// asked: round-trip time and its variance, retransmits, the congestion
    /// window and the unacknowledged segments.
    /// \return the figures, or nothing without a TCP connection (from the
    ///         connect notification, TLS handshake included, until the close).
    std::optional<TcpConnectionInfo> TcpInfo() const;

    /// At run time True only from the connect notification until the
    /// connection is closed; in a designer the stored value.
    /// \return whether the client is connected.
    bool Connected() const;
    /// Opens a connection (True) or closes it (False).
    /// \param Value whether a connection is wanted.
    void SetConnected(bool Value) override;

    /// Raised when a connection attempt succeeds.
    TNotifyEvent OnConnected;
    /// Raised when the connection or attempt is closed (twice for a close by
    /// the peer); the first event of a failure after OnTLSError.
    TNotifyEvent OnDisconnected;
    /// Raised when an established connection is lost: after OnDisconnected,
    /// before the failure's OnError and before any new attempt.
    TNotifyEvent OnConnectionLost;
    /// Raised while received bytes wait; the handler reads them itself, and
    /// OnRead is then never raised.
    TSimpleTCPClientDataAvailEvent OnDataAvailable;
    /// Raised with the bytes that one read notification collected.
    TSimpleTCPClientIOEvent OnRead;
    /// Raised whenever a new attempt is scheduled, as the last event of the
    /// failure before it (after OnError): after a failed attempt, with the
    /// retry timer running, unless a handler has cancelled the retry; and
    /// after a lost connection when AutoReconnect is True, the new attempt
    /// starting when the handler returns (at once, or after the delay given)
    /// unless a handler has started one already.
    TSimpleTCPClientReconnectingEvent OnReconnecting;
    /// Raised when the client stops after MaxReconnectAttempts failures in a
    /// row, as the last event of the last failure (after its OnError), with
    /// neither an attempt under way nor the retry timer running. It is not
    /// raised while an attempt that a handler of the failure's events started
    /// is under way; that attempt's own failure gives up.
    TNotifyEvent OnReconnectGiveUp;
    /// Raised when TLS fails, with the TLS library's reason, before the
    /// failure is handled as any other failure of the connection.
    TSimpleTCPClientTLSErrorEvent OnTLSError;
    /// Raised once after a SendBuf that the socket took only in part (or not
    /// at all), as soon as the socket can take more; without a send queue only
    /// if assigned when that SendBuf ran. With a send queue, once the queue
    /// has drained into the socket (SendQueueSize() reads 0) after SendBufs
    /// that left bytes behind, whether the queue kept them all or not;
    /// several such sends before it drains are told once. A SendBuf that the
    /// socket took whole raises nothing, and a closed connection forgets it.
    TNotifyEvent OnSendBufferFree;
    /// Raised with one line for each decision that the client makes, while
    /// it makes it; no line is made while the event is unassigned. A line
    /// names hosts, addresses, ports, error codes and times, never a
    /// password, a key or the application's bytes. The handler may record
    /// the line, nothing more: it must not free the client, write its
    /// properties or call it. An exception from it goes to
    /// Application().HandleException and the client goes on. The forms, in
    /// which users may search (ADDRESS is "127.0.0.1" or "::1", CODE TEXT an
    /// error as OnError gives it, N a count or milliseconds):
    /// - `look-up HOST: N addresses: A, B, C, D and N more`
    /// - `look-up HOST failed: REASON`
    /// - `attempt to ADDRESS port PORT`
    /// - `attempt to ADDRESS port PORT failed: CODE TEXT` (one address of several)
    /// - `race won by ADDRESS port PORT, N other attempts closed`
    /// - `connect timeout: nothing connected within N ms`
    /// - `connected to ADDRESS port PORT` (`connected to PATH` with afUnix)
    /// - `TLS VERSION, session resumed` or `TLS VERSION, full handshake`
    /// - `attempt failed: CODE TEXT`
    /// - `connection lost after N ms: CODE TEXT`
    /// - `connection closed by the peer after N ms`
    /// - `retry ATTEMPT in N ms: after a failed attempt`, `... after a lost
    ///   connection` or `... after a short connection`, each followed by
    ///   `, backoff step K` when the wait is the K-th of a growing series
    /// - `gave up after N failed attempts in a row`
    /// - `failover to ENDPOINT` (the next of FailoverHosts, as CurrentHost()
    ///   tells it, before OnReconnecting)
    /// - `tunnel through the SOCKS5 proxy to HOST port PORT` (or `the HTTP
    ///   proxy`), then `proxy failed: REASON` when the proxy refuses
    ///
    /// "1 address" and "1 other attempt" are singular; ATTEMPT is
    /// OnReconnecting's.
    TSimpleTCPClientTraceEvent OnTrace;
    /// Raised when the proxy's handshake fails, with the reason (the proxy's
    /// refusal, or what was wrong with its answer), before the failure is
    /// handled as any other failed attempt.
    TSimpleTCPClientProxyErrorEvent OnProxyError;

    /// A connection that ends sooner than this many milliseconds after it was
    /// established counts as a failure for the retry schedule while
    /// ReconnectDelay is set.
    static constexpr std::int64_t ShortConnectionMs = 2000;

    /// The properties and events that this class publishes, in the order a
    /// form stores them; a descendant's list begins with these.
    /// \return the description.
    static ClassInfo Describe(DescribeKey);

protected:
    /// Where the connection stands; always Idle in a designer.
    /// \return the state.
    ConnectionState State() const { return FState; }
    /// A retry tick: writes True to Connected.
    void DoTimer() override;
    void DoError(int Socket, int ErrorCode) override;
    void DoConnect() override;
    void DoDisconnect() override;
    void DoConnected() override;
    void DoPeerClosed(int Socket) override;
    void DoDataAvailable(TCustomSocket1& Target, int DataSize, bool& Handled) override;
    void DoRead(TCustomSocket1& Target, TStream& Stream) override;
    /// Raises OnConnectionLost, then, if AutoReconnect, plans a new
    /// connection: it opens at once or after ReconnectDelay, once the loss's
    /// other events (OnError included) have been raised.
    virtual void DoConnectionLost();
    /// The socket takes more bytes again: sends what waits in the queue and
    /// raises OnSendBufferFree.
    void DoSendBufferFree() override;
    /// The retry timer's period: AutoReconnectInterval, or the period that the
    /// retry schedule has drawn.
    /// \return milliseconds.
    std::int32_t TimerPeriod() const override;
    /// Milliseconds on a monotonic clock, which tells how long a connection
    /// lived.
    /// \return milliseconds since an arbitrary start.
    virtual std::int64_t ClockMs() const;
    /// Hands the connector's own messages (look-up answers, racing sockets'
    /// notifications, its timers) to it, and everything else to the base.
    /// \param Message the window message.
    void MessageWindowProc(TMessage& Message) override;
    int ReceiveFromSocket(void* Buf, int Count) override;
    int SendToSocket(const void* Buf, int Count) override;
    int BytesWaiting() override;

    ~TSimpleTCPClient() override;

private:
    // Raises an event unless the component is being destroyed.
    template <class E, class... Args>
    void Raise(const E& event, Args&&... args) const {
        if (!IsDestroying()) {
            event(std::forward<Args>(args)...);
        }
    }

    // Makes the line with `format` and raises OnTrace, only while it is
    // assigned (SimpleTCPClientTrace.cpp).
    template <class Format>
    void Trace(Format&& format) {
        if (OnTrace && !IsDestroying()) {
            RaiseTrace(std::forward<Format>(format)());
        }
    }
    void RaiseTrace(const std::string& line);
    TraceSink ConnectorTrace();
    void TraceEstablished();
    void TraceFailure(int ErrorCode, bool wasEstablished);

    // The one place the state changes, with what entering a state does.
    void SetState(ConnectionState next);
    // An attempt is under way, or a connection stands.
    bool ConnectionWanted() const;

    // The retry policy (SimpleTCPClientRetries.cpp).
    void ScheduleAfterFailedAttempt();
    void AnnounceRetry();
    void ReconnectIfPlanned();
    void ScheduleAfterLoss();
    void NoteConnectionEnd();
    bool GivesUpNow() const;
    void GiveUp();
    void StartRetryTimer(std::int32_t periodMs);
    bool PolicyDrawsPeriods() const;

    // The sending side (SimpleTCPClientSending.cpp).
    int SendThroughQueue(const void* Buf, int Count);
    void WaitForSendRoom();
    void StopWaitingForSendRoom();
    void ForgetUnsentBytes();
    void EndSendingOnceSent();
    long NotificationMask() const;

    // OnError, then what follows the failure.
    void ReportFailure(int Socket, int ErrorCode, bool wasEstablished);
    // Counts the end of the attempt or connection that a failure or the
    // peer's close is about to end (SimpleTCPClientStatistics.cpp).
    void CountUnaskedEnd();

    // The receive deadline (SimpleTCPClientReceiveTimeout.cpp): set exactly
    // while a connection stands with a ReceiveTimeout.
    void WatchReceiving();
    bool HandleReceiveDeadline(const TMessage& Message);
    void ReceiveDeadlinePassed();
    // Failover between Host:Port and FailoverHosts (SimpleTCPClientFailover.cpp).
    Endpoint CurrentEndpoint() const;
    bool PlanFailover();
    void FailOver();

    // The connector's socket becomes the client's.
    void Adopt(SOCKET s, const HostAddress& address);
    // The connection is established (after its TLS handshake, with TLS).
    void ConnectionEstablished();
    void FreeConnectorOnceEstablished();

    // TLS (SimpleTCPClientTls.cpp).
    ClientTls& Tls();
    bool TlsActive() const;
    void StartTlsHandshake();
    bool HandleTlsNotification(TMessage& Message);
    bool TlsResetNotification(int error);
    void TlsHandshakeNotification(long event);
    void TlsReadNotification(long event);
    void TlsWriteNotification();
    int ReceiveDecrypted(void* Buf, int Count);
    int SendForEncryption(const void* Buf, int Count);
    void AfterTlsRead();
    void PostTlsRead();
    void WantTlsFlush();
    void CloseTls();
    void CloseTlsSending();
    void RaiseTlsError();

    // A proxy (SimpleTCPClientProxy.cpp).
    ClientProxy& Proxy();
    bool RouteThroughProxy(std::string& host, std::uint16_t& port);
    void RefuseEnvironmentProxy(const std::string& problem);
    bool TunnelWanted() const;
    void StartTunnel();
    bool HandleProxyNotification(const TMessage& Message);
    void AfterTunnelStep();
    void TunnelOpened();
    void WantTunnelWrites(bool wanted);
    void ReadTunnelBytes();
    int TunnelReceive(void* Buf, int Count);
    int TunnelBytesWaiting();
    int TunnelSend(const void* Buf, int Count);
    void CloseTunnel();
    std::unique_ptr<ByteTransport> TakeTunnel();
    void RaiseProxyError(int ErrorCode);

    // Made when an attempt starts without one, freed once the connection is
    // established: neither an idle client nor a connected one carries it.
    std::unique_ptr<Connector> FConnector;
    // Made when a TLS property is first written.
    std::unique_ptr<ClientTls> FTls;
    // Made when a proxy property is first written.
    std::unique_ptr<ClientProxy> FProxy;
    std::int32_t FConnectTimeout = 0;
    bool FAutoReconnect = false;
    ConnectionState FState = ConnectionState::Idle;
    bool FWaitingForSendRoom = false;
    // ShutdownSending was called on this connection; its end has been sent.
    bool FSendingEnds = false;
    bool FSendingEnded = false;
    // Since OnSendBufferFree was last raised, the socket took fewer bytes than
    // a SendBuf was given (the rest queued or refused).
    bool FSendShortfall = false;
    // The connection that ended last lived less than ShortConnectionMs (or
    // was never established).
    bool FEndedEarly = false;
    bool FAsyncLookup = false;
    TAddressFamily FAddressFamily = afIPv4;
    // DoConnectionLost asked for a new connection, which waits until the
    // loss's own events (OnError included) have all been raised.
    bool FReconnectPlanned = false;
    std::int32_t FReconnectDelay = 0;
    std::int32_t FMaxReconnectAttempts = 0;
    // The period that the schedule drew for the running retry timer; 0 while
    // the timer runs on AutoReconnectInterval itself.
    std::int32_t FScheduledPeriod = 0;
    // Attempts that failed since a connection was last established (or since
    // the client gave up): OnReconnecting's attempt is the next one.
    std::int32_t FFailedSinceEstablished = 0;
    std::int64_t FEstablishedAtMs = 0;
    std::int32_t FSendQueueLimit = 0;
    std::int32_t FReceiveTimeout = 0;
    // When the established connection last received, or its deadline was set.
    std::int64_t FLastReceivedMs = 0;
    bool FReceiveDeadlineSet = false;
    ReconnectSchedule FSchedule;
    ConnectionOptions FConnectionOptions;
    // Counts the failures whose OnError has been raised: a failure tells what
    // follows it only if no newer one did so from a handler of its OnError.
    std::uint32_t FFailuresReported = 0;
    SendQueue FSendQueue;
    std::string FFailoverHosts;
    std::string FLocalAddress;
    std::int32_t FLocalPort = 0;
    // Which endpoint: 0 for Host and Port, then FailoverHosts' entries.
    std::size_t FEndpointIndex = 0;
    // A failed attempt goes on to the next endpoint once its OnError has been
    // raised; the application's own Connected cancels that.
    bool FFailoverPlanned = false;
    // The attempt that DoConnect starts is the failover's, not a new round.
    bool FFailingOver = false;
    ClientCounters FCounters;
    // When the connection was last established, on the system clock.
    std::chrono::system_clock::time_point FEstablishedAt{};
};

// Built in the library alone (see Published.h).
extern template const ClassInfo& Published<TSimpleTCPClient, TCustomSocket1>::StaticClassInfo();

}  // namespace kestrune
