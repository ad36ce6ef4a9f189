// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// A scripted socket layer for tests of socket components. It records every call with its
/// arguments as one text line, simulates just enough of a socket (bytes waiting
/// to be received, a closed peer, dead handles) for the ordinary paths, lets a
/// test make any call fail with any code or return a chosen result, and posts
/// notifications to the window that a socket was registered for.
///
/// Line formats, for instance:
/// \verbatim
///   socket(2,1,6)  WSAAsyncSelect(101,0x401,0x31)  connect(101,2,127.0.0.1:80,16)
///   send(101,5)  recv(101,5)  ioctlsocket(101,FIONREAD)  shutdown(101,2)
///   setsockopt(101,SOL_SOCKET,SO_LINGER,1:0,4)  closesocket(101)
///   inet_addr(host)  gethostbyname(host)
///   WSASocket(23,1,6)  connect(102,23,[::1]:80,28)  GetAddrInfo(host,0)  WSAAsyncGetAddrInfo(host,0)
///   WSACancelAsyncRequest(1)
/// \endverbatim
///
/// Look-ups of both families (GetAddrInfo and WSAAsyncGetAddrInfo) find the
/// names given to AddHostAddresses, in the order given, or fail as scripted
/// with FailLookup. An asynchronous one is answered when the test says so
/// (AnswerLookups), which lets it play a resolver as slow as it likes.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune/winsock/SocketApi.h>

namespace kestrune::testing {

/// A socket layer that records every call as a line of text, answers as
/// scripted, and keeps a model of its sockets for the test to act on. Used on
/// one thread, installed with ScopedSocketApi.
///
/// \linkswith{testing}
class FakeSocketApi final : public SocketApi {
public:
    /// What one scripted call does: fail with `error` when it is not 0,
    /// otherwise succeed with `result` (the return value; for send and recv
    /// the byte count, capped by what the call can take or give; for
    /// ioctlsocket the count reported).
    struct Outcome {
        int result = 0;  ///< the value or count a successful call returns
        int error = 0;   ///< the Windows Sockets error of a failed call, or 0
    };

    /// The handle of the first socket made; later ones count up from it.
    static constexpr SOCKET FirstSocket = 101;

    FakeSocketApi() = default;

    /// Every call so far, one line each, e.g. `"connect(101,2,10.0.0.7:80,16)"`.
    /// \return the lines, oldest first.
    const std::vector<std::string>& Calls() const { return calls_; }
    /// Forgets the recorded calls.
    void ClearCalls() { calls_.clear(); }

    /// The next call of `function` (a name as in the call lines) has this
    /// outcome; several are used in order.
    /// \param function the socket function's name.
    /// \param outcome what that call does.
    void ScriptNext(const std::string& function, Outcome outcome);
    /// The next call of `function` fails with `error`.
    /// \param function the socket function's name.
    /// \param error a Windows Sockets error code.
    void FailNext(const std::string& function, int error) { ScriptNext(function, Outcome{0, error}); }
    /// Every call of `function` fails with `error` until StopFailing.
    /// \param function the socket function's name.
    /// \param error a Windows Sockets error code.
    void FailAlways(const std::string& function, int error) { failures_[function] = error; }
    /// Ends FailAlways for `function`; scripted outcomes stay.
    /// \param function the socket function's name.
    void StopFailing(const std::string& function) { failures_.erase(function); }

    /// Makes gethostbyname find `name` at `dottedAddress`.
    /// \param name the host name.
    /// \param dottedAddress its IPv4 address, e.g. `"10.0.0.7"`.
    void AddHost(const std::string& name, const std::string& dottedAddress);

    /// Makes look-ups of both families find `name` at `addresses` ("10.0.0.7",
    /// "::1"), in this order; a look-up for one family gets that family's.
    /// \param name the host name.
    /// \param addresses its addresses, in the resolver's order.
    void AddHostAddresses(const std::string& name, const std::vector<std::string>& addresses);
    /// Makes look-ups of `name` fail with `error` and the resolver's `reason`.
    /// \param name the host name.
    /// \param error the look-up's error, e.g. WSAHOST_NOT_FOUND.
    /// \param reason the resolver's words.
    void FailLookup(const std::string& name, int error, const std::string& reason);
    /// Posts the answers of the asynchronous look-ups still pending.
    /// \return how many it posted.
    std::size_t AnswerLookups();
    /// Asynchronous look-ups started and not yet taken or cancelled.
    /// \return their count.
    std::size_t PendingLookups() const { return lookups_.size(); }
    /// The message `s` was last registered for with WSAAsyncSelect.
    /// \param s the socket.
    /// \return the message number, or 0.
    UINT RegisteredMessage(SOCKET s) const;
    /// The last socket connected to `address`.
    /// \param address the address as its standard text ("10.0.0.7", "::1").
    /// \return the socket, or INVALID_SOCKET.
    SOCKET SocketTo(const std::string& address) const;

    /// The handle that the last successful socket() returned.
    /// \return the handle, or INVALID_SOCKET before the first.
    SOCKET LastSocket() const { return lastSocket_; }
    /// Whether `s` was made and not closed.
    /// \param s the socket.
    /// \return whether it is open.
    bool IsOpen(SOCKET s) const;
    /// Sockets made and not closed.
    /// \return their count.
    std::size_t OpenSocketCount() const;
    /// Bytes that arrive from the peer and wait to be received.
    /// \param s the socket.
    /// \param bytes the bytes, copied.
    void Deliver(SOCKET s, std::string_view bytes);
    /// The peer has closed: once its bytes are read, recv returns 0.
    /// \param s the socket.
    void ClosePeer(SOCKET s);
    /// What send has taken on `s`.
    /// \param s the socket.
    /// \return every byte taken, in order.
    std::string Sent(SOCKET s) const;
    /// Whether connect() was called on `s`.
    /// \param s the socket.
    /// \return whether it was.
    bool ConnectCalled(SOCKET s) const;
    /// How many times connect() was called, on any socket.
    /// \return the count.
    int ConnectCount() const { return connectCount_; }

    /// Posts a notification as the socket layer would, to the window and message
    /// that `s` was last registered for (also after `s` was closed).
    /// \param s the socket.
    /// \param event one FD_ bit.
    /// \param error the notification's error, or 0.
    /// \return false when `s` was never registered.
    bool Notify(SOCKET s, long event, int error = 0);

    int WSAStartup(std::uint16_t versionRequested, WSAData* data) override;
    int WSACleanup() override;
    int WSAGetLastError() override { return lastError_; }
    void WSASetLastError(int error) override { lastError_ = error; }
    int WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events) override;
    hostent_* gethostbyname(const char* name) override;
    std::uint32_t inet_addr(const char* text) override;
    SOCKET socket(int family, int type, int protocol) override;
    int connect(SOCKET s, const sockaddr_in_* address, int length) override;
    SOCKET WSASocket(int family, int type, int protocol) override;
    int connect6(SOCKET s, const sockaddr_in6_* address, int length) override;
    void GetAddrInfo(const char* name, int family, HostAddressReply& reply) override;
    LookupRequest WSAAsyncGetAddrInfo(HWND window, UINT message, const char* name, int family) override;
    bool WSATakeAddrInfo(LookupRequest request, HostAddressReply& reply) override;
    int WSACancelAsyncRequest(LookupRequest request) override;
    int send(SOCKET s, const void* buffer, int length, int flags) override;
    int recv(SOCKET s, void* buffer, int length, int flags) override;
    int ioctlsocket(SOCKET s, long command, std::uint32_t* argument) override;
    int setsockopt(SOCKET s, int level, int option, const void* value, int length) override;
    int shutdown(SOCKET s, int how) override;
    int closesocket(SOCKET s) override;

private:
    struct FakeSocket {
        bool open = true;
        bool peerClosed = false;
        std::string incoming;
        std::string sent;
        bool connectCalled = false;
        std::string peer;  // the address text of the last connect
        HWND window = 0;
        UINT message = 0;
    };

    // The scripted or forced outcome of this call of `function`, if any; a
    // failure also sets the last error.
    std::optional<Outcome> Scripted(const std::string& function);
    // The open socket `s`, or null after setting 10038.
    FakeSocket* Live(SOCKET s);
    SOCKET MakeSocket(const std::string& function, int family, int type, int protocol);
    // What connect answers for either family, after the line is recorded.
    int Connect(SOCKET s, std::string peer);
    HostAddressReply Resolve(const std::string& name, int family) const;
    struct PendingLookup {
        HWND window;
        UINT message;
        HostAddressReply reply;
        bool posted = false;
    };

    int Fail(int error) {
        lastError_ = error;
        return SOCKET_ERROR;
    }

    std::vector<std::string> calls_;
    std::map<std::string, std::deque<Outcome>> scripts_;
    std::map<std::string, int> failures_;
    std::map<SOCKET, FakeSocket> sockets_;
    std::map<std::string, std::uint32_t> hosts_;
    std::map<std::string, HostAddressReply> hostAddresses_;
    std::map<LookupRequest, PendingLookup> lookups_;
    LookupRequest nextLookup_ = 1;
    SOCKET nextSocket_ = FirstSocket;
    SOCKET lastSocket_ = INVALID_SOCKET;
    int lastError_ = 0;
    int connectCount_ = 0;

    // The host entry handed out by gethostbyname, valid until the next call.
    hostent_ hostEntry_;
    std::string hostName_;
    std::uint32_t hostAddress_ = 0;
    std::vector<char*> hostAddressList_;
};

/// "a.b.c.d" for an address in network byte order.
/// \param networkOrderAddress the IPv4 address.
/// \return its dotted text.
std::string DottedAddress(std::uint32_t networkOrderAddress);

}  // namespace kestrune::testing
