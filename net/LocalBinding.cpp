// SPDX-License-Identifier: MIT
#include "net/LocalBinding.h"

#include <cstddef>
#include <cstring>

namespace kestrune {

// Either setting alone makes a binding wanted. An address that cannot be parsed sets `invalid_`
// and leaves `address_` empty, rather than throwing.
LocalBinding::LocalBinding(const std::string& address, std::uint16_t port)
    : port_(port), wanted_(!address.empty() || port != 0) {
    if (address.empty()) {
        return;
    }
    HostAddress parsed;
    if (ParseHostAddress(address, parsed)) {
        address_ = parsed;
    } else {
        invalid_ = true;
    }
}

// Returns 0 or SOCKET_ERROR, as bind itself does. With port 0 the system picks a free port, so
// address reuse is not requested.
int LocalBinding::Bind(SOCKET s, int family) const {
    if (port_ != 0) {
        // A connection that ended on this port may still hold it in
        // TIME_WAIT; without this the next attempt could not bind it.
        const int on = 1;
        // The option has to be set before bind to have an effect on it.
        if (setsockopt(s, SOL_SOCKET_, SO_REUSEADDR_, &on, static_cast<int>(sizeof on)) != 0) {
            return SOCKET_ERROR;
        }
    }
    if (family == AF_INET6_) {
        sockaddr_in6_ local{};
        local.sin6_family = AF_INET6_;
        local.sin6_port = htons(port_);
        // Without an address the zeroed field remains, which is the wildcard address: only the
        // port is fixed then.
        if (address_) {
            std::memcpy(local.sin6_addr.bytes, address_->bytes.data(), sizeof local.sin6_addr.bytes);
        }
        return bind(s, &local, static_cast<int>(sizeof local));
    }
    sockaddr_in_ local{};
    local.sin_family = AF_INET_;
    local.sin_port = htons(port_);
    if (address_) {
        // The bytes are copied unswapped, so they must already be in network order.
        std::memcpy(&local.sin_addr.s_addr, address_->bytes.data(), sizeof local.sin_addr.s_addr);
    }
    return bind(s, &local, static_cast<int>(sizeof local));
}

// Returns the address length to pass to the socket calls, or 0 when the path is empty or does not
// fit.
int UnixSocketAddress(const std::string& path, sockaddr_un_& address) {
    address = sockaddr_un_{};
    address.sun_family = AF_UNIX_;
    constexpr int pathStart = static_cast<int>(offsetof(sockaddr_un_, sun_path));
    if (path.empty()) {
        return 0;
    }
    if (path.front() == '@') {
        // The abstract name has no NUL of its own: the length ends it.
        const std::size_t nameLength = path.size() - 1;
        // The extra byte is the leading NUL that marks an abstract name; clearing the structure
        // has already put it there. "@abc" gives pathStart + 4.
        if (nameLength + 1 > sizeof address.sun_path) {
            return 0;
        }
        std::memcpy(address.sun_path + 1, path.data() + 1, nameLength);
        return pathStart + 1 + static_cast<int>(nameLength);
    }
    if (path.size() + 1 > sizeof address.sun_path) {
        return 0;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    // The terminating NUL is counted here: "/tmp/s" gives pathStart + 7.
    return pathStart + static_cast<int>(path.size()) + 1;
}

}  // namespace kestrune
