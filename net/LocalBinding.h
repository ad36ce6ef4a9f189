// SPDX-License-Identifier: MIT
#pragma once
// The local address and port that a client's sockets are bound to before they
// connect (LocalAddress and LocalPort), for a machine with several interfaces
// or a peer that filters on the source.

#include <cstdint>
#include <optional>
#include <string>

#include <kestrune/winsock/HostAddresses.h>
#include <kestrune/winsock/Winsock.h>

namespace kestrune {

class LocalBinding {
public:
    // `address` empty binds any address; `port` 0 any port. Neither set
    // binds nothing, and the system picks both when the socket connects.
    LocalBinding(const std::string& address, std::uint16_t port);

    // Whether anything is bound at all.
    bool Wanted() const { return wanted_; }
    // A LocalAddress that is no numeric IPv4 or IPv6 address.
    bool Invalid() const { return invalid_; }
    // Whether a socket of `family` can have the address: one of the other
    // family is not tried at all, since it would leave from an interface
    // that was not asked for.
    bool Admits(int family) const { return !address_ || address_->family == family; }
    // Binds `s`, a socket of `family`: 0, or SOCKET_ERROR with the socket
    // layer's error (10049 for an address that is not this machine's, 10048
    // for a port in use).
    int Bind(SOCKET s, int family) const;

private:
    std::optional<HostAddress> address_;
    std::uint16_t port_ = 0;
    bool wanted_ = false;
    bool invalid_ = false;
};

// A Unix domain socket's address for `path` (`@name` for the abstract
// namespace): the length to connect with, or 0 when the path does not fit
// sun_path (or is empty).
int UnixSocketAddress(const std::string& path, sockaddr_un_& address);

}  // namespace kestrune
