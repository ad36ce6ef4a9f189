// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// The simple TCP client component.

#include <kestrune/Export.h>

#include <cstdint>

#include <kestrune/components/Event.h>
#include <kestrune/components/Streams.h>
#include <kestrune/net/CustomSocket1.h>

namespace kestrune {

/// The data-available event: the client and the count of bytes waiting.
using TSimpleTCPClientDataAvailEvent = Event<void(TObject* Sender, int DataSize)>;
/// The read event: the client and the bytes one read notification collected.
using TSimpleTCPClientIOEvent = Event<void(TObject* Sender, TStream* Stream)>;

/// An asynchronous IPv4 TCP client that keeps one connection to Host and Port.
///
/// It reports connection changes, received bytes and socket errors through its
/// events, opens a new connection at once after an established one is lost
/// (with AutoReconnect), and repeats failed attempts every
/// AutoReconnectInterval milliseconds on its timer. Everything runs on the
/// thread that created it, from that thread's message loop; a handler may
/// write the client's properties, send, or free the client.
class KESTRUNE_API TSimpleTCPClient : public Published<TSimpleTCPClient, TCustomSocket1> {
public:
    /// \param owner the component that frees this one, or null.
    explicit TSimpleTCPClient(TComponent* owner);

    /// Sends bytes on the client's own socket; see SendBufTo.
    /// \param Buf the bytes.
    /// \param Count how many bytes of Buf to send.
    /// \return the count taken, 0, or -1 after the error handling has run.
    int SendBuf(const void* Buf, int Count);

    /// Whether the loss of an established connection opens a new one at once.
    bool AutoReconnect() const { return FAutoReconnect; }
    /// \param Value see AutoReconnect().
    void SetAutoReconnect(bool Value) { FAutoReconnect = Value; }
    /// Milliseconds between the attempts that follow a failed one (20000).
    std::int32_t AutoReconnectInterval() const { return TimerInterval(); }
    /// \param Value see AutoReconnectInterval(); restarts a running period.
    void SetAutoReconnectInterval(std::int32_t Value) { SetTimerInterval(Value); }

    /// At run time True only from the connect notification until the
    /// connection is closed; in a designer the stored value.
    bool Connected() const;
    /// Opens a connection (True) or closes it (False).
    /// \param Value whether a connection is wanted.
    void SetConnected(bool Value) override;

    /// Raised when a connection attempt succeeds.
    TNotifyEvent OnConnected;
    /// Raised when the connection or attempt is closed (twice for a close by
    /// the peer).
    TNotifyEvent OnDisconnected;
    /// Raised when an established connection is lost, before any new attempt.
    TNotifyEvent OnConnectionLost;
    /// Raised while received bytes wait; the handler reads them itself, and
    /// OnRead is then never raised.
    TSimpleTCPClientDataAvailEvent OnDataAvailable;
    /// Raised with the bytes that one read notification collected.
    TSimpleTCPClientIOEvent OnRead;

    /// The properties and events that this class publishes, in the order a
    /// form stores them; a descendant's list begins with these.
    static ClassInfo Describe(DescribeKey);

protected:
    /// A retry tick: writes True to Connected.
    void DoTimer() override;
    void DoError(int Socket, int ErrorCode) override;
    void DoConnect() override;
    void DoDisconnect() override;
    void DoConnected() override;
    void DoPeerClosed(int Socket) override;
    void DoDataAvailable(TCustomSocket1& Target, int DataSize, bool& Handled) override;
    void DoRead(TCustomSocket1& Target, TStream& Stream) override;
    /// Raises OnConnectionLost, then opens a new connection if AutoReconnect.
    virtual void DoConnectionLost();

    ~TSimpleTCPClient() override = default;

private:
    // Raises an event unless the component is being destroyed.
    template <class E, class... Args>
    void Raise(const E& event, Args&&... args) const;

    bool FAutoReconnect = false;
    bool FEstablished = false;
};

}  // namespace kestrune
