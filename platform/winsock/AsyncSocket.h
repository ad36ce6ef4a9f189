#pragma once
// One socket of the layer: its POSIX descriptor, its connection state, and the
// WSAAsyncSelect registration that turns readiness into window notifications.
//
// The notifications follow the platform's re-enabling rules: FD_CONNECT once
// per attempt, FD_READ once until the program calls recv, FD_CLOSE once, and
// FD_WRITE after connecting and after a send that would have blocked. Interest
// in readiness is level-triggered, so the watch asks only for what can still
// produce a notification, and is dropped entirely when nothing can (a
// descriptor that is unconnected, closed or hung up is ready for ever).
//
// AsyncSocket.cpp holds the socket calls; AsyncSocketNotifications.cpp the
// readiness side.

#include <memory>

#include "platform/messages/IoWatch.h"
#include "platform/messages/UniqueFd.h"
#include "platform/winsock/Winsock.h"

namespace kestrune {

class AsyncSocket {
public:
    AsyncSocket(SOCKET handle, UniqueFd descriptor);
    AsyncSocket(const AsyncSocket&) = delete;
    AsyncSocket& operator=(const AsyncSocket&) = delete;

    // Each call returns what the socket function returns; on failure it has set
    // the thread's last socket error.
    int AsyncSelect(HWND window, UINT message, long events);
    int Connect(const sockaddr_in_* address, int length);
    int Send(const void* buffer, int length, int flags);
    int Recv(void* buffer, int length, int flags);
    int IoctlSocket(long command, std::uint32_t* argument);
    int SetOption(int level, int option, const void* value, int length);
    int Shutdown(int how);

private:
    enum class Connection { Unconnected, Connecting, Connected };

    int ReceiveNow(void* buffer, int length);
    int FailedSend(int error);
    void OnReady(unsigned ready);
    void FinishConnect();
    void CompleteConnect(int error);
    void SettleUnwatchedConnect();
    void LoseConnection(int error);
    // What the caller already knows of the bytes waiting, which spares asking
    // the kernel (one system call per notification and per recv).
    enum class Pending { Unknown, Some, None };
    void PostReadIfWaiting(Pending pending = Pending::Unknown);
    void PostCloseIfDrained();
    void Notify(long event, int error);
    int BytesWaiting() const;
    unsigned WantedReadiness() const;
    void UpdateWatch();
    int SetNonBlocking(bool nonBlocking);

    SOCKET handle_;
    UniqueFd descriptor_;

    HWND window_ = 0;
    UINT message_ = 0;
    long events_ = 0;  // the WSAAsyncSelect mask; 0 when not registered

    Connection connection_ = Connection::Unconnected;
    bool nonBlocking_ = false;
    bool readEnabled_ = true;   // FD_READ may be posted
    bool writeWanted_ = false;  // FD_WRITE is due when the socket is writable
    bool closePosted_ = false;
    bool peerClosed_ = false;  // the peer's end of stream has been seen
    bool hungUp_ = false;      // both directions are closed: nothing more will come
    int connectionError_ = 0;  // the code of a reset or other loss of the connection
    bool receiveShutdown_ = false;
    bool sendShutdown_ = false;

    // Declared last so that it is destroyed first: the watch must leave the
    // loop before the descriptor closes.
    std::unique_ptr<IoWatch> watch_;
};

}  // namespace kestrune
