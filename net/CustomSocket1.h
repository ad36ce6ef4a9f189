#pragma once
// The abstract base of the socket components: one socket registered for
// window notifications on the component's hidden window, the peer's Host and
// Port, the connection wanted through Connected, reading, sending, closing
// with a reset, and the reporting of socket errors with their fixed texts.
// Opening a connection and reacting to its notifications are left to
// descendants.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/KestruneTimerComponent.h"
#include "platform/components/Event.h"
#include "platform/components/Streams.h"
#include "platform/messages/Message.h"
#include "platform/winsock/Winsock.h"

namespace kestrune {

// The window message that carries the socket notifications.
inline constexpr UINT CM_SOCKETMESSAGE = WM_USER + 1;

using TSimpleTCPErrorEvent = Event<void(TObject* Sender, int Socket, int ErrorCode, const std::string& ErrorMsg)>;

class TCustomSocket1 : public Published<TCustomSocket1, TKestruneTimerComponent> {
public:
    explicit TCustomSocket1(TComponent* owner);

    // Sends Count bytes from Buf on Target's socket. Returns the count that the
    // socket layer took (possibly fewer), 0 when nothing could be sent without
    // an error (no socket, Count 0, or the send buffer is full), or -1 after
    // Target's error handling has run.
    int SendBufTo(TCustomSocket1& Target, const void* Buf, int Count);
    // Reads at most Count bytes from Target's socket into Buf; with Wait, keeps
    // handling messages until Count bytes have arrived or the connection ends.
    // Returns the count read, 0 when the peer has closed, or -1 after an error.
    int ReceiveBufFrom(TCustomSocket1& Target, void* Buf, int Count, bool Wait);
    // The same, appending the bytes to Stream at its position.
    int ReceiveToStream(TCustomSocket1& Target, TStream& Stream, int Count, bool Wait);

    // The value last written to Connected: a connection is wanted.
    bool SocketActive() const { return FSocketActive; }
    SOCKET SocketHandle() const { return FSocket; }

    bool AllowChangeHostAndPortOnConnection() const { return FAllowChangeHostAndPortOnConnection; }
    void SetAllowChangeHostAndPortOnConnection(bool Value) { FAllowChangeHostAndPortOnConnection = Value; }
    const std::string& Host() const { return FHost; }
    std::uint16_t Port() const { return FPort; }

    void Loaded() override;

    TSimpleTCPErrorEvent OnError;

    static ClassInfo Describe(DescribeKey);

    // The virtual operations that this class adds, in the order of their slots.
protected:
    virtual void DoError(int Socket, int ErrorCode);

public:
    virtual void SetConnected(bool Value);
    virtual void SetHost(std::string Value);
    virtual void SetPort(std::uint16_t Value);

protected:
    virtual void DoConnect() = 0;
    virtual void DoDisconnect();
    virtual void DoConnected() = 0;
    virtual void DoPeerClosed(int Socket) = 0;
    virtual void DoDataAvailable(TCustomSocket1& Target, int DataSize, bool& Handled) = 0;
    virtual void DoRead(TCustomSocket1& Target, TStream& Stream) = 0;

    void MessageWindowProc(TMessage& Message) override;
    void WMSocket(TMessage& Message);

    void Destroy() override;
    ~TCustomSocket1() override = default;

    // Written by a descendant's DoConnect.
    SOCKET FSocket = INVALID_SOCKET;
    sockaddr_in_ FAddress{};
    const hostent_* FHostEntry = nullptr;

    // Further components whose notifications arrive on this window; the
    // classes of this unit leave it empty. The entries are not owned.
    std::unique_ptr<std::vector<TCustomSocket1*>> FPeerSockets;

private:
    // Rules shared by the Host and Port accessors; `store` keeps the new value.
    template <class Store>
    void ChangeAddress(Store store, const char* refusal);
    void ReadWaitingBytes(SOCKET Socket);
    TCustomSocket1& TargetFor(SOCKET Socket);

    bool FSocketActive = false;
    bool FAllowChangeHostAndPortOnConnection = false;
    std::string FHost;
    std::uint16_t FPort = 0;
    // The stream that read notifications collect into, kept between
    // notifications so that its storage is reused; a notification handled
    // while another one is collecting (inside a waiting receive) uses its own.
    TMemoryStream FReadStream;
    bool FReadStreamInUse = false;
    std::uint8_t* FWaitBuffer = nullptr;
    std::int32_t FWaitDone = 0;
    std::int32_t FWaitSize = 0;
    // Counts the closes, so that a waiting receive that a handler started
    // inside another one can tell whether the outer wait was ended meanwhile.
    std::uint32_t FDisconnects = 0;
};

}  // namespace kestrune
