// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// The abstract base of the socket components: one socket registered for
/// window notifications on the component's hidden window, the peer's Host and
/// Port, the connection wanted through Connected, reading, sending, closing
/// with a reset, and the reporting of socket errors with their fixed texts.
/// Opening a connection and reacting to its notifications are left to
/// descendants. The receive operations are defined in CustomSocket1Receiving.cpp.

#include <kestrune/Export.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <kestrune/components/Event.h>
#include <kestrune/components/Streams.h>
#include <kestrune/messages/Message.h>
#include <kestrune/net/KestruneTimerComponent.h>
#include <kestrune/winsock/Winsock.h>

namespace kestrune {

/// The window message that carries the socket notifications.
inline constexpr UINT CM_SOCKETMESSAGE = WM_USER + 1;

/// The error event of the socket components: the component, the socket
/// concerned (-1 when there is none), the Windows Sockets error code and the
/// fixed text for that code.
using TSimpleTCPErrorEvent = Event<void(TObject* Sender, int Socket, int ErrorCode, const std::string& ErrorMsg)>;

/// The abstract base of the socket components.
///
/// \linkswith{net}
///
/// Every socket error goes through DoError, which raises OnError, or throws
/// Exception with the error's text when no handler is assigned.
class KESTRUNE_API TCustomSocket1 : public Published<TCustomSocket1, TKestruneTimerComponent> {
public:
    /// \param owner the component that frees this one, or null.
    explicit TCustomSocket1(TComponent* owner);

    /// Sends bytes on a component's socket.
    /// \param Target the component whose socket sends; a component serving one
    ///        socket passes itself.
    /// \param Buf the bytes.
    /// \param Count how many bytes of Buf to send.
    /// \return the count that the socket layer took (possibly fewer), 0 when
    ///         nothing could be sent without an error (no socket, Count 0, or
    ///         the send buffer is full), or -1 after Target's error handling
    ///         has run.
    int SendBufTo(TCustomSocket1& Target, const void* Buf, int Count);
    /// Reads received bytes from a component's socket.
    ///
    /// With Wait, keeps handling messages until Count bytes have arrived, the
    /// connection ends or the component is freed; a handler run meanwhile must
    /// not use a component that it has freed.
    /// \param Target the component whose socket is read.
    /// \param Buf where the bytes go.
    /// \param Count the most bytes to read.
    /// \param Wait whether to wait for all Count bytes.
    /// \return the count read, 0 when the peer has closed, or -1 after an error.
    int ReceiveBufFrom(TCustomSocket1& Target, void* Buf, int Count, bool Wait);
    /// Reads received bytes as ReceiveBufFrom does, appending them to a stream.
    /// \param Target the component whose socket is read.
    /// \param Stream takes the bytes at its position.
    /// \param Count the most bytes to read; 0 or less reads nothing.
    /// \param Wait whether to wait for all Count bytes.
    /// \return the count read, 0 when the peer has closed, or -1 after an error.
    int ReceiveToStream(TCustomSocket1& Target, TStream& Stream, int Count, bool Wait);

    /// The value last written to Connected: a connection is wanted.
    /// \return whether a connection is wanted.
    bool SocketActive() const { return FSocketActive; }
    /// The component's socket, or INVALID_SOCKET.
    /// \return the handle.
    SOCKET SocketHandle() const { return FSocket; }

    /// Whether a change of Host or Port while active reconnects instead of
    /// throwing.
    /// \return whether such a change reconnects.
    bool AllowChangeHostAndPortOnConnection() const { return FAllowChangeHostAndPortOnConnection; }
    /// \param Value see AllowChangeHostAndPortOnConnection().
    void SetAllowChangeHostAndPortOnConnection(bool Value) { FAllowChangeHostAndPortOnConnection = Value; }
    /// The peer's host name or dotted IPv4 address.
    /// \return the host as written.
    const std::string& Host() const { return FHost; }
    /// The peer's TCP port.
    /// \return the port, 0 when not set.
    std::uint16_t Port() const { return FPort; }

    /// Asks for a connection (True) or closes it (False); takes effect only
    /// outside the designing and loading states.
    /// \param Value whether a connection is wanted.
    virtual void SetConnected(bool Value);
    /// Changes the peer's host. While active it throws Exception ("Cannot
    /// change Host while active") unless AllowChangeHostAndPortOnConnection,
    /// which closes the connection and opens one to the new host.
    /// \param Value the host name or dotted IPv4 address.
    virtual void SetHost(std::string Value);
    /// Changes the peer's port, under the rules of SetHost.
    /// \param Value the TCP port.
    virtual void SetPort(std::uint16_t Value);

    /// Opens the connection if Connected was read as True with the component.
    void Loaded() override;

    /// Raised for every socket error.
    TSimpleTCPErrorEvent OnError;

    /// The properties and events that this class publishes, in the order a
    /// form stores them; a descendant's list begins with these.
    /// \return the description.
    static ClassInfo Describe(DescribeKey);

protected:
    /// Reports an error: OnError, or Exception with the error's text when no
    /// handler is assigned. Reports nothing while the component is destroyed.
    /// \param Socket the socket concerned, or -1.
    /// \param ErrorCode a Windows Sockets error code.
    virtual void DoError(int Socket, int ErrorCode);
    /// Opens the socket and starts connecting.
    virtual void DoConnect() = 0;
    /// Closes the socket with a reset and ends any waiting receive.
    virtual void DoDisconnect();
    /// Called for a connect or accept notification without error.
    virtual void DoConnected() = 0;
    /// Called when the peer has closed the connection.
    /// \param Socket the socket concerned.
    virtual void DoPeerClosed(int Socket) = 0;
    /// Offers waiting bytes before the read procedure collects them.
    /// \param Target the component whose socket holds the bytes.
    /// \param DataSize how many bytes wait.
    /// \param Handled set to True by a hook that reads the bytes itself.
    virtual void DoDataAvailable(TCustomSocket1& Target, int DataSize, bool& Handled) = 0;
    /// Delivers the bytes that one read notification collected.
    /// \param Target the component whose socket held the bytes.
    /// \param Stream the bytes, positioned at 0; valid until the hook returns.
    virtual void DoRead(TCustomSocket1& Target, TStream& Stream) = 0;
    /// Called for a write notification: the socket can take more bytes. Only a
    /// component that registered for write notifications gets one; the base
    /// does nothing.
    virtual void DoSendBufferFree();

    /// Receives from the component's own socket, with recv's meaning: the
    /// count received, 0 once the peer has closed, or SOCKET_ERROR with the
    /// socket layer's last error set. Every receive of the component goes
    /// through it, so a descendant that carries another protocol over the
    /// connection (TLS) hands out its plain bytes instead.
    /// \param Buf where the bytes go.
    /// \param Count the room in Buf, at least 1.
    /// \return as recv.
    virtual int ReceiveFromSocket(void* Buf, int Count);
    /// Sends on the component's own socket, with send's meaning; the
    /// counterpart of ReceiveFromSocket for every send of the component.
    /// \param Buf the bytes.
    /// \param Count how many bytes of Buf to send, at least 1.
    /// \return the count taken, or SOCKET_ERROR with the last error set.
    virtual int SendToSocket(const void* Buf, int Count);
    /// How many bytes a receive would give now, or -1 with the socket
    /// layer's last error set; the counterpart of ReceiveFromSocket for the
    /// read procedure's counts.
    /// \return the count, or -1.
    virtual int BytesWaiting();

    /// Runs the read procedure over the component's own socket as a read
    /// notification does, an error raised in it included, for a descendant
    /// whose receives give the bytes of a stage over the socket (TLS) and
    /// that knows when those wait.
    void ReadReceivedBytes();

    /// Hands the socket notifications (CM_SOCKETMESSAGE) to WMSocket.
    /// \param Message the window message.
    void MessageWindowProc(TMessage& Message) override;
    /// Sorts one socket notification into the hooks; a notification for a
    /// socket other than the component's current one is dropped.
    /// \param Message WParam the socket, LParam the event and error code.
    void WMSocket(TMessage& Message);

    /// Closes the connection through the virtual SetConnected.
    void Destroy() override;
    ~TCustomSocket1() override = default;

    /// The component's socket, written by a descendant's DoConnect.
    SOCKET FSocket = INVALID_SOCKET;
    /// The peer address of the last connection attempt.
    sockaddr_in_ FAddress{};
    /// The last host look-up's entry; the socket layer owns it.
    const hostent_* FHostEntry = nullptr;

    /// Further components whose notifications arrive on this window; the
    /// classes of this unit leave it empty. The entries are not owned.
    std::unique_ptr<std::vector<TCustomSocket1*>> FPeerSockets;

private:
    // Rules shared by the Host and Port accessors; `store` keeps the new value.
    template <class Store>
    void ChangeAddress(Store store, const char* refusal);
    // Whether Socket is this component's socket or one of its peers'.
    bool IsCurrentSocket(SOCKET Socket) const;
    void ReadWaitingBytes(SOCKET Socket);
    TCustomSocket1& TargetFor(SOCKET Socket);

    std::string FHost;
    // The stream that read notifications collect into, kept between
    // notifications so that its storage is reused; a notification handled
    // while another one is collecting (inside a waiting receive) uses its own.
    // Made on the first read: a client that never receives does not carry it.
    std::unique_ptr<TMemoryStream> FReadStream;

    // A waiting receive's place in the caller's buffer. It lives in the
    // waiting frame, so that the count stays readable there even when the
    // component is freed during the wait; a wait that a handler starts inside
    // another one links to the outer one, which it sets aside until it ends.
    struct WaitSlot {
        std::uint8_t* buffer;  // null once the wait is complete or ended
        std::int32_t done;
        std::int32_t size;
        WaitSlot* outer;
    };
    // The innermost waiting receive in progress, or null.
    WaitSlot* FWait = nullptr;

    // The small fields together, so that ten thousand idle clients do not pay
    // for padding between them.
    std::uint16_t FPort = 0;
    bool FSocketActive = false;
    bool FAllowChangeHostAndPortOnConnection = false;
    bool FReadStreamInUse = false;  // FReadStream is lent to a read notification
};

// Built in the library alone (see Published.h).
extern template const ClassInfo& Published<TCustomSocket1, TKestruneTimerComponent>::StaticClassInfo();

}  // namespace kestrune
