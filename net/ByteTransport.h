// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// What a stage of a connection (TLS) reads from and writes to: the TCP
/// socket itself, or another stage beneath it (a proxy's handshake, say) that
/// hands on what lies past it. The stage above cannot tell which, so stages
/// stack without the client knowing how many there are.

#include <cstdint>

#include <kestrune/winsock/Winsock.h>

namespace kestrune {

/// A byte stream under a stage. Its calls answer as recv and send do: the
/// count moved, 0 from Receive at the end of the stream, or SOCKET_ERROR with
/// the socket layer's last error set (WSAEWOULDBLOCK when nothing can move
/// now; the socket's next notification says when something can).
class ByteTransport {
public:
    virtual ~ByteTransport() = default;
    /// \param buffer where the bytes go.
    /// \param count the room in buffer, at least 1.
    /// \return as recv.
    virtual int Receive(std::uint8_t* buffer, int count) = 0;
    /// \param bytes the bytes.
    /// \param count how many of them, at least 1.
    /// \return as send.
    virtual int Send(const std::uint8_t* bytes, int count) = 0;
};

/// The TCP connection itself: the bottom of every stack of stages.
class SocketTransport final : public ByteTransport {
public:
    /// \param s the connected socket; it stays its owner's.
    explicit SocketTransport(SOCKET s) : socket_(s) {}
    int Receive(std::uint8_t* buffer, int count) override { return recv(socket_, buffer, count, 0); }
    int Send(const std::uint8_t* bytes, int count) override { return send(socket_, bytes, count, 0); }

private:
    SOCKET socket_;
};

}  // namespace kestrune
