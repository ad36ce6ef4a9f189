// SPDX-License-Identifier: MIT
#include "platform/resolver/HostLookup.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/winsock/ErrnoMapping.h"
#include "platform/winsock/InetAddr.h"
#include "platform/winsock/LastError.h"
#include "platform/winsock/PosixNetwork.h"

namespace kestrune {

namespace {

// The storage behind one thread's hostent_: the pointers in `entry` point into
// the members, so it is filled all at once and never copied.
class HostEntryStorage {
public:
    HostEntryStorage() = default;
    HostEntryStorage(const HostEntryStorage&) = delete;
    HostEntryStorage& operator=(const HostEntryStorage&) = delete;

    // `addresses` in network byte order, at least one.
    hostent_* Fill(std::string name, const std::vector<std::uint32_t>& addresses) {
        // Refilling overwrites the previous result, so pointers a caller kept from an earlier Fill
        // no longer hold.
        name_ = std::move(name);
        // Sized in full before any pointer is taken: growing the vector later would move the
        // arrays and leave addressPointers_ dangling.
        addresses_.assign(addresses.size(), {});
        for (std::size_t index = 0; index < addresses.size(); ++index) {
            std::memcpy(addresses_[index].data(), &addresses[index], sizeof(std::uint32_t));
        }
        addressPointers_.clear();
        for (auto& address : addresses_) {
            addressPointers_.push_back(address.data());
        }
        // A null pointer ends the list: two addresses make three entries.
        addressPointers_.push_back(nullptr);

        entry_.h_name = name_.data();
        // Holds just the closing null, so callers walking the aliases find an empty list.
        entry_.h_aliases = aliases_.data();
        entry_.h_addrtype = static_cast<std::int16_t>(AF_INET_);
        entry_.h_length = 4;
        entry_.h_addr_list = addressPointers_.data();
        return &entry_;
    }

private:
    std::string name_;
    std::vector<std::array<char, 4>> addresses_;
    std::vector<char*> addressPointers_;
    std::array<char*, 1> aliases_{nullptr};
    hostent_ entry_;
};

// A successful LookUpHost returns a pointer into this, valid until the same thread's next
// successful one or its end. Callers must not free it.
thread_local HostEntryStorage threadHostEntry;

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

std::string LocalHostName() {
    std::array<char, 256> buffer{};
    // The last byte is held back and stays zero, so a name cut short is still terminated.
    if (::gethostname(buffer.data(), buffer.size() - 1) != 0) {
        return "localhost";
    }
    return buffer.data();
}

}  // namespace

hostent_* LookUpHost(const char* name) {
    const std::string hostName = (name == nullptr || *name == '\0') ? LocalHostName() : std::string(name);

    const std::uint32_t literal = ParseInetAddr(hostName.c_str());
    // An address literal is answered without asking the resolver, and its own text serves as the
    // host name.
    if (literal != INADDR_NONE_) {
        return threadHostEntry.Fill(hostName, {literal});
    }

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* rawList = nullptr;
    const int status = ::getaddrinfo(hostName.c_str(), nullptr, &hints, &rawList);
    // Owns the list from here on, so every return below frees it; a null list is not passed to
    // freeaddrinfo.
    const std::unique_ptr<addrinfo, AddrInfoDeleter> list(rawList);
    if (status != 0) {
        // errno tells the cause only for EAI_SYSTEM; other failures are described by the status
        // itself.
        SetLastSocketError(status == EAI_SYSTEM ? WinsockErrorFromErrno(errno) : WinsockErrorFromResolver(status));
        return nullptr;
    }

    std::vector<std::uint32_t> addresses;
    for (const addrinfo* item = list.get(); item != nullptr; item = item->ai_next) {
        if (item->ai_family != AF_INET || item->ai_addr == nullptr) {
            continue;
        }
        sockaddr_in address{};
        std::memcpy(&address, item->ai_addr, sizeof address);
        // One entry per address, whatever the resolver repeated for other socket types.
        if (std::find(addresses.begin(), addresses.end(), address.sin_addr.s_addr) == addresses.end()) {
            addresses.push_back(address.sin_addr.s_addr);
        }
    }
    // Fill needs at least one address, so a successful answer without any IPv4 entry ends here as
    // an error.
    if (addresses.empty()) {
        SetLastSocketError(WSANO_DATA);
        return nullptr;
    }
    // The list cannot be null here, since the addresses came from it. getaddrinfo puts the
    // canonical name in the first entry only.
    const bool hasCanonicalName = list->ai_canonname != nullptr && *list->ai_canonname != '\0';
    return threadHostEntry.Fill(hasCanonicalName ? std::string(list->ai_canonname) : hostName, addresses);
}

// Unlike LookUpHost, this covers both families and reports failure in `reply`, leaving the last
// socket error alone.
void LookUpAddresses(const char* name, int family, HostAddressReply& reply) {
    // Cleared first, so that neither addresses nor an error of an earlier look-up survive in a
    // reused reply.
    reply = HostAddressReply{};
    addrinfo hints{};
    // Any value other than the two families asks for both.
    hints.ai_family = family == AF_INET_ ? AF_INET : family == AF_INET6_ ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* rawList = nullptr;
    // getaddrinfo needs a name or a service, and no service is given, so a null name goes in as an
    // empty string; the local host name is not put in its place.
    const int status = ::getaddrinfo(name == nullptr ? "" : name, nullptr, &hints, &rawList);
    const std::unique_ptr<addrinfo, AddrInfoDeleter> list(rawList);
    if (status != 0) {
        reply.error = status == EAI_SYSTEM ? WinsockErrorFromErrno(errno) : WinsockErrorFromResolver(status);
        reply.reason = status == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(status);
        return;
    }
    for (const addrinfo* item = list.get(); item != nullptr; item = item->ai_next) {
        // Null addresses, other families and repeats are dropped by AppendHostAddress, so the list
        // can still be empty after a successful call.
        AppendHostAddress(item->ai_addr, reply.addresses);
    }
    if (reply.addresses.empty()) {
        reply.error = WSANO_DATA;
        reply.reason = "No address of the requested family";
    }
}

}  // namespace kestrune
