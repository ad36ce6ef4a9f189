// SPDX-License-Identifier: MIT
#pragma once
// The asynchronous look-ups of the POSIX layer, over c-ares.
//
// Each request has a resolver channel of its own, read from resolv.conf (and
// /etc/hosts) as the system resolver would. The channel's sockets are watched
// from the calling thread's loop and its timeouts run on a timer of a hidden
// window there, so a look-up that waits for a silent server never holds the
// thread. When the answer comes it is posted to the requester's window; the
// request then keeps it until it is taken or cancelled. Cancelling destroys
// the channel, its watches and its window at once, answered or not.
//
// Requests belong to the thread that made them: another thread finds none.

#include <chrono>
#include <string>

#include <kestrune/winsock/HostAddresses.h>
#include <kestrune/winsock/Winsock.h>

namespace kestrune {

// Where later look-ups take their servers from. Empty fields mean the
// system's: a test points look-ups at a resolver of its own with these.
struct ResolverConfiguration {
    std::string resolvConf;  // a file in resolv.conf's format
    std::string servers;     // "host:port,..." instead of the file's name servers
    // Each try's wait instead of the file's whole seconds, for a test that
    // cannot wait that long.
    std::chrono::milliseconds perTry{0};
};
void ConfigureResolver(ResolverConfiguration configuration);

LookupRequest StartAresLookup(HWND window, UINT message, const char* name, int family);
bool TakeAresAnswer(LookupRequest request, HostAddressReply& reply);
bool CancelAresLookup(LookupRequest request);
// Requests of the calling thread, answered or not, still held.
std::size_t PendingAresLookups();

}  // namespace kestrune
