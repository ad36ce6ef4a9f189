// SPDX-License-Identifier: MIT
#pragma once
// One socket of the layer: its POSIX descriptor, its connection state, and the
// WSAAsyncSelect registration that turns readiness into window notifications.
//
// The notifications follow Windows Sockets' re-enabling rules: FD_CONNECT once
// per attempt, FD_READ once until the program calls recv, FD_CLOSE once and
// only after the last byte, and FD_WRITE after connecting and after a send
// that would have blocked.
//
// What it costs: the descriptor is non-blocking from its creation (Windows'
// blocking mode is kept here and waited out with poll) and is registered with
// the thread's loop once, edge-triggered, so that the registration never
// changes while notifications come and go; the socket keeps in mind what the
// edges told it. Received bytes are read ahead into a small buffer when the
// program asks how many wait, which answers the count and the following recv
// with one system call.
//
// Once bytes have come, and where the kernel has a ring (io_uring), the loop
// itself receives them: its wait and the receive are one system call, and the
// bytes land in the read-ahead before FD_READ is posted. The readiness set
// then watches the socket for writing only. A stream that keeps the
// read-ahead full goes back to the readiness set, whose edges let the
// program's recv take the bytes straight from the kernel.
//
// AsyncSocket.cpp holds the socket calls; AsyncSocketNotifications.cpp the
// readiness side and the notification rules; AsyncSocketLoopReceives.cpp the
// loop's receives.

#include <optional>

#include <kestrune/winsock/Winsock.h>
#include "platform/messages/IoWatch.h"
#include "platform/messages/UniqueFd.h"
#include "platform/winsock/ReadAhead.h"

namespace kestrune {

class AsyncSocket {
public:
    // `descriptor` must be a non-blocking stream socket: TCP, or Unix domain.
    AsyncSocket(SOCKET handle, UniqueFd descriptor);
    ~AsyncSocket();
    AsyncSocket(const AsyncSocket&) = delete;
    AsyncSocket& operator=(const AsyncSocket&) = delete;

    // Each call returns what the socket function returns; on failure it has set
    // the thread's last socket error.
    int AsyncSelect(HWND window, UINT message, long events);
    int Connect(const sockaddr_in_* address, int length);
    int Connect(const sockaddr_in6_* address, int length);
    int Connect(const sockaddr_un_* address, int length);
    int Bind(const sockaddr_in_* address, int length);
    int Bind(const sockaddr_in6_* address, int length);
    int Send(const void* buffer, int length, int flags);
    int Recv(void* buffer, int length, int flags);
    int IoctlSocket(long command, std::uint32_t* argument);
    int SetOption(int level, int option, const void* value, int length);
    int TcpInfo(TcpConnectionInfo* info) const;
    int Shutdown(int how);

private:
    // How far the connection has come, and how far it has ended. The end only
    // ever moves forward (PeerFinished, HungUp, Lost), in EndConnection.
    enum class Link : unsigned char {
        Unconnected,
        Connecting,
        Open,
        PeerFinished,  // the peer's end of stream has been seen; bytes before it may still wait
        HungUp,        // both directions closed without an error
        Lost,          // reset or failed; error_ holds the code
    };

    // Who reads the kernel's queue, and how. Changed only in ChangeReadMode,
    // which keeps the watch's interest with it.
    //   Readiness  the readiness set reports arrivals (edges); a count reads
    //              ahead into the read-ahead, and recv takes from there.
    //   Streaming  readiness, for a peer that sends faster than the
    //              read-ahead holds: counts come from the kernel (FIONREAD)
    //              and recv takes the bytes straight from it.
    //   Loop       the loop receives for the socket through its ring, and the
    //              watch leaves reading out. Whether a receive is pending just
    //              now is the registry's to say; while one is, only its
    //              completion fills the read-ahead. The program's recv may
    //              still read the kernel meanwhile: the ring hands out what it
    //              received before any call into it returns, so a pending
    //              receive holds no bytes, and order is kept.
    // Whether the loop can receive at all (a ring, not waited on from
    // outside, the socket's own thread) is asked of the loop each time.
    enum class ReadMode : unsigned char { Readiness, Streaming, Loop };

    // The socket calls' side (AsyncSocket.cpp).
    int ConnectTo(const void* target, unsigned targetLength);
    int BindTo(const void* local, unsigned localLength);
    int ReceiveNow(void* buffer, int length);
    int ReceiveFromKernel(char* buffer, int length);
    int TransferFailed(int error);
    void WaitUntil(short events);
    int ShutdownInKernel(int posixHow);
    void EndBeforeTheLoopLooks();

    // The readiness side (AsyncSocketNotifications.cpp).
    void OnReady(unsigned ready);
    void FinishConnect(bool failed);
    void CompleteConnect(int error);
    void SettleUnwatchedConnect();
    void EndConnection(Link end, int error = 0);
    long StillReportable() const;
    void PostReadIfWaiting(bool bytesKnownToWait = false);
    void PostWriteIfWanted();
    void PostCloseIfDrained();
    void Notify(long event, int error);
    bool BytesMayWait();
    bool Fill();
    void FoundKernel(bool mayHoldMore);
    std::uint32_t CountWaiting();
    std::uint32_t CountInKernel();

    // The loop's receives (AsyncSocketLoopReceives.cpp).
    void OnReceived(const LoopReceipt& receipt);
    void ReceiveThroughLoopIfIdle();
    void ChangeReadMode(ReadMode next);
    bool LoopReceives() const { return readMode_ == ReadMode::Loop; }
    void NoteArrival(bool filledReadAhead);
    unsigned WatchInterest() const;

    // Ordered for size, the flags in bits (the size is held in
    // AsyncSocket.cpp).
    SOCKET handle_;
    UniqueFd descriptor_;
    HWND window_ = 0;
    int events_ = 0;  // the WSAAsyncSelect mask (Windows' long is 32 bits); 0 when not registered
    UINT message_ = 0;
    int error_ = 0;  // the code of a lost connection
    Link link_ = Link::Unconnected;

    // The re-enabling rules.
    bool readEnabled_ : 1 = true;   // FD_READ may be posted
    bool writeWanted_ : 1 = false;  // FD_WRITE is due when the socket is writable
    bool closePosted_ : 1 = false;

    // What the program asked of the socket itself.
    bool nonBlocking_ : 1 = false;
    bool receiveShutdown_ : 1 = false;
    bool sendShutdown_ : 1 = false;
    // A shutdown of both directions that the kernel has not been told of yet,
    // and whether the socket will be closed with a reset (linger on, time 0).
    bool shutdownDeferred_ : 1 = false;
    bool closesWithReset_ : 1 = false;

    ReadMode readMode_ : 2 = ReadMode::Readiness;
    // What the socket last learnt of the kernel's queue: true once a
    // readable edge has come, or a read filled its buffer, since the queue
    // was last found empty.
    bool kernelMayHold_ : 1 = false;
    // Counts still to be answered from the read-ahead alone, without asking
    // the kernel, since its queue was last found empty: a notification's read
    // asks two more after the one that reads ahead, and a program that polls
    // without running its loop hears from the kernel every third time.
    unsigned quietCounts_ : 2 = 0;
    // Arrivals that do not fill the read-ahead still to come, after one that
    // did, before the loop receives again: a bulk stream stays Streaming, and
    // goes back to the loop after several small arrivals in a row.
    unsigned readinessRounds_ : 3 = 0;
    ReadAhead readAhead_;

    // Declared last so that it is destroyed first: the watch must leave the
    // loop before the descriptor closes.
    std::optional<IoWatch> watch_;
};

}  // namespace kestrune
