#pragma once
// An asynchronous IPv4 TCP client that keeps one connection to Host and Port,
// reports connection changes, received bytes and socket errors through its
// events, opens a new connection at once after an established one is lost
// (with AutoReconnect), and repeats failed attempts every
// AutoReconnectInterval milliseconds on its timer.

#include <cstdint>

#include "net/CustomSocket1.h"
#include "platform/components/Event.h"
#include "platform/components/Streams.h"

namespace kestrune {

using TSimpleTCPClientDataAvailEvent = Event<void(TObject* Sender, int DataSize)>;
using TSimpleTCPClientIOEvent = Event<void(TObject* Sender, TStream* Stream)>;

class TSimpleTCPClient : public Published<TSimpleTCPClient, TCustomSocket1> {
public:
    explicit TSimpleTCPClient(TComponent* owner);

    // Sends on the client's own socket; see SendBufTo.
    int SendBuf(const void* Buf, int Count);

    bool AutoReconnect() const { return FAutoReconnect; }
    void SetAutoReconnect(bool Value) { FAutoReconnect = Value; }
    std::int32_t AutoReconnectInterval() const { return TimerInterval(); }
    void SetAutoReconnectInterval(std::int32_t Value) { SetTimerInterval(Value); }

    // At run time True only from the connect notification until the
    // connection is closed; in a designer the stored value.
    bool Connected() const;
    void SetConnected(bool Value) override;

    TNotifyEvent OnConnected;
    TNotifyEvent OnDisconnected;
    TNotifyEvent OnConnectionLost;
    TSimpleTCPClientDataAvailEvent OnDataAvailable;
    TSimpleTCPClientIOEvent OnRead;

    static ClassInfo Describe(DescribeKey);

protected:
    void DoTimer() override;
    void DoError(int Socket, int ErrorCode) override;
    void DoConnect() override;
    void DoDisconnect() override;
    void DoConnected() override;
    void DoPeerClosed(int Socket) override;
    void DoDataAvailable(TCustomSocket1& Target, int DataSize, bool& Handled) override;
    void DoRead(TCustomSocket1& Target, TStream& Stream) override;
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
