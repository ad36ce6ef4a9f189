// SPDX-License-Identifier: MIT
// The scripted look-ups of both families, and where each socket connected.

#include <cstring>
#include <stdexcept>

#include <kestrune/messages/WinUser.h>
#include <kestrune/testing/FakeSocketApi.h>

namespace kestrune::testing {

// Keeps the look-up answers a test prepares, and hands them out either directly through
// GetAddrInfo or in steps. In the stepwise form WSAAsyncGetAddrInfo stores a pending reply,
// AnswerLookups posts its message when the test chooses, and WSATakeAddrInfo then gives the reply
// away once. Both forms get their answer from Resolve.
void FakeSocketApi::AddHostAddresses(const std::string& name, const std::vector<std::string>& addresses) {
    HostAddressReply reply;
    for (const std::string& text : addresses) {
        HostAddress address;
        if (!ParseHostAddress(text, address)) {
            throw std::invalid_argument("not an address: " + text);
        }
        reply.addresses.push_back(address);
    }
    hostAddresses_[name] = std::move(reply);
}

void FakeSocketApi::FailLookup(const std::string& name, int error, const std::string& reason) {
    hostAddresses_[name] = HostAddressReply{error, reason, {}};
}

// A list from AddHostAddresses or a failure from FailLookup goes before an address from AddHost
// under the same name.
HostAddressReply FakeSocketApi::Resolve(const std::string& name, int family) const {
    HostAddressReply reply;
    if (const auto found = hostAddresses_.find(name); found != hostAddresses_.end()) {
        reply = found->second;
    } else if (const auto host = hosts_.find(name); host != hosts_.end()) {
        // A name added for gethostbyname: a client with a ConnectTimeout
        // looks it up this way too.
        HostAddress address;
        address.family = AF_INET_;
        std::memcpy(address.bytes.data(), &host->second, sizeof host->second);
        reply.addresses.push_back(address);
    } else {
        return HostAddressReply{WSAHOST_NOT_FOUND, "Domain name not found", {}};
    }
    // Drops the other family's addresses. A name with only IPv4 addresses that is asked for IPv6
    // ends up empty and becomes WSANO_DATA below, while a reply that already carries an error
    // keeps it.
    std::erase_if(reply.addresses,
                  [family](const HostAddress& address) { return family != AF_UNSPEC_ && address.family != family; });
    if (reply.error == 0 && reply.addresses.empty()) {
        reply = HostAddressReply{WSANO_DATA, "No data of the requested type", {}};
    }
    return reply;
}

void FakeSocketApi::GetAddrInfo(const char* name, int family, HostAddressReply& reply) {
    calls_.push_back("GetAddrInfo(" + std::string(name) + "," + std::to_string(family) + ")");
    reply = Resolve(name, family);
}

LookupRequest FakeSocketApi::WSAAsyncGetAddrInfo(HWND window, UINT message, const char* name, int family) {
    calls_.push_back("WSAAsyncGetAddrInfo(" + std::string(name) + "," + std::to_string(family) + ")");
    if (auto outcome = Scripted("WSAAsyncGetAddrInfo"); outcome && outcome->error != 0) {
        return 0;
    }
    const LookupRequest request = nextLookup_++;
    // The answer is settled now, so hosts added between the request and AnswerLookups do not
    // change it.
    lookups_[request] = PendingLookup{window, message, Resolve(name, family)};
    return request;
}

std::size_t FakeSocketApi::AnswerLookups() {
    std::size_t answered = 0;
    for (auto& [request, lookup] : lookups_) {
        // The entry stays until it is taken or cancelled, so this flag keeps a second call from
        // announcing it again.
        if (!lookup.posted) {
            lookup.posted = true;
            PostMessageA(lookup.window, lookup.message, request, WSAMakeSelectReply(0, lookup.reply.error));
            ++answered;
        }
    }
    return answered;
}

bool FakeSocketApi::WSATakeAddrInfo(LookupRequest request, HostAddressReply& reply) {
    const auto found = lookups_.find(request);
    // A reply cannot be taken before its message was posted, nor twice, since taking it erases the
    // entry.
    if (found == lookups_.end() || !found->second.posted) {
        return false;
    }
    reply = std::move(found->second.reply);
    lookups_.erase(found);
    return true;
}

int FakeSocketApi::WSACancelAsyncRequest(LookupRequest request) {
    calls_.push_back("WSACancelAsyncRequest(" + std::to_string(request) + ")");
    // Cancelling also works after the message was posted; that message then finds no reply to
    // take.
    return lookups_.erase(request) != 0 ? 0 : Fail(WSAEINVAL);
}

UINT FakeSocketApi::RegisteredMessage(SOCKET s) const {
    const auto found = sockets_.find(s);
    return found == sockets_.end() ? 0 : found->second.message;
}

SOCKET FakeSocketApi::SocketTo(const std::string& address) const {
    // Handles grow, so walking backwards finds the latest attempt to an address that was tried
    // more than once. Closed sockets are found too.
    for (auto entry = sockets_.rbegin(); entry != sockets_.rend(); ++entry) {
        if (entry->second.connectCalled && entry->second.peer == address) {
            return entry->first;
        }
    }
    return INVALID_SOCKET;
}

}  // namespace kestrune::testing
