// SPDX-License-Identifier: MIT
// Addresses of both families: text both ways, and from the system's form. The system's converters are pure and agree
// with the platform's on the standard forms; only the family numbers differ.

#include <algorithm>
#include <cstring>

#include <kestrune/winsock/HostAddresses.h>
#include "platform/winsock/PosixNetwork.h"

namespace kestrune {

namespace {

int PosixFamily(int family) {
    switch (family) {
    case AF_INET_:
        return AF_INET;
    case AF_INET6_:
        return AF_INET6;
    default:
        return -1;
    }
}

}  // namespace

std::string HostAddressText(const HostAddress& address) {
    char text[INET6_ADDRSTRLEN] = {};
    const int posixFamily = PosixFamily(address.family);
    if (posixFamily < 0 || ::inet_ntop(posixFamily, address.bytes.data(), text, sizeof text) == nullptr) {
        return "?";
    }
    return text;
}

bool ParseHostAddress(const std::string& text, HostAddress& address) {
    HostAddress parsed;
    parsed.family = AF_INET_;
    if (::inet_pton(AF_INET, text.c_str(), parsed.bytes.data()) == 1) {
        address = parsed;
        return true;
    }
    // Brackets are how URLs and command lines set an IPv6 address off from a port.
    std::string bare = text;
    if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') {
        bare = bare.substr(1, bare.size() - 2);
    }
    parsed.family = AF_INET6_;
    if (::inet_pton(AF_INET6, bare.c_str(), parsed.bytes.data()) == 1) {
        address = parsed;
        return true;
    }
    return false;
}

void AppendHostAddress(const ::sockaddr* address, std::vector<HostAddress>& list) {
    if (address == nullptr) {
        return;
    }
    HostAddress entry;
    if (address->sa_family == AF_INET) {
        entry.family = AF_INET_;
        sockaddr_in in{};
        std::memcpy(&in, address, sizeof in);
        std::memcpy(entry.bytes.data(), &in.sin_addr, sizeof in.sin_addr);
    } else if (address->sa_family == AF_INET6) {
        entry.family = AF_INET6_;
        sockaddr_in6 in6{};
        std::memcpy(&in6, address, sizeof in6);
        std::memcpy(entry.bytes.data(), &in6.sin6_addr, sizeof in6.sin6_addr);
    } else {
        return;
    }
    if (std::find(list.begin(), list.end(), entry) == list.end()) {
        list.push_back(entry);
    }
}

}  // namespace kestrune
