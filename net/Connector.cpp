// SPDX-License-Identifier: MIT
#include "net/Connector.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <kestrune/messages/WinUser.h>
#include <kestrune/net/CustomSocket1.h>
#include <kestrune/net/SocketErrorText.h>
#include "net/LocalBinding.h"

#include "net/ClientTrace.h"

namespace kestrune {

namespace {

int SocketFamily(TAddressFamily family) {
    switch (family) {
    case afIPv4:
        return AF_INET_;
    case afIPv6:
        return AF_INET6_;
    case afAny:
        break;
    case afUnix:
        return AF_UNIX_;
    }
    return AF_UNSPEC_;
}

bool Admits(TAddressFamily family, const HostAddress& address) {
    return family == afAny || SocketFamily(family) == address.family;
}

int ConnectSocket(SOCKET s, const HostAddress& address, std::uint16_t port) {
    if (address.family == AF_INET6_) {
        sockaddr_in6_ target{};
        target.sin6_family = AF_INET6_;
        target.sin6_port = htons(port);
        std::memcpy(target.sin6_addr.bytes, address.bytes.data(), sizeof target.sin6_addr.bytes);
        return connect(s, &target, static_cast<int>(sizeof target));
    }
    sockaddr_in_ target{};
    target.sin_family = AF_INET_;
    target.sin_port = htons(port);
    std::memcpy(&target.sin_addr.s_addr, address.bytes.data(), sizeof target.sin_addr.s_addr);
    return connect(s, &target, static_cast<int>(sizeof target));
}

// The 1.1 call for IPv4, as the client always made its sockets; Windows
// Sockets 2's for IPv6.
SOCKET OpenSocket(const HostAddress& address) {
    return address.family == AF_INET6_ ? WSASocket(AF_INET6_, SOCK_STREAM_, IPPROTO_TCP_)
                                       : socket(AF_INET_, SOCK_STREAM_, IPPROTO_TCP_);
}

HostAddress IPv4Address(std::uint32_t networkOrder) {
    HostAddress address;
    address.family = AF_INET_;
    std::memcpy(address.bytes.data(), &networkOrder, sizeof networkOrder);
    return address;
}

}  // namespace

std::vector<HostAddress> InterleaveFamilies(const std::vector<HostAddress>& addresses) {
    std::vector<HostAddress> version6;
    std::vector<HostAddress> version4;
    for (const HostAddress& address : addresses) {
        (address.family == AF_INET6_ ? version6 : version4).push_back(address);
    }
    std::vector<HostAddress> ordered;
    for (std::size_t index = 0; index < std::max(version6.size(), version4.size()); ++index) {
        if (index < version6.size()) {
            ordered.push_back(version6[index]);
        }
        if (index < version4.size()) {
            ordered.push_back(version4[index]);
        }
    }
    return ordered;
}

Connector::Connector(HWND window, Events events) : window_(window), events_(std::move(events)) {}

Connector::~Connector() {
    Stop();
}

namespace {

// Counts a call of the connector's that runs the client's handlers.
class CallScope {
public:
    explicit CallScope(std::uint8_t& depth) : depth_(depth) { ++depth_; }
    ~CallScope() { --depth_; }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    std::uint8_t& depth_;
};

}  // namespace

void Connector::Start(const Target& target) {
    const CallScope call(callDepth_);
    Stop();
    target_ = target;
    lastLookupError_.clear();
    if (target_.timeoutMs > 0) {
        // Without a timer the attempt simply has no deadline, as before.
        SetTimer(window_, DeadlineTimerId, static_cast<UINT>(target_.timeoutMs));
    }
    Resolve();
}

void Connector::Stop() {
    SetState(State::Idle);
}

void Connector::SetState(State next) {
    const State previous = std::exchange(state_, next);
    if (previous == State::LookingUp && lookup_ != 0) {
        WSACancelAsyncRequest(std::exchange(lookup_, 0));
    }
    if (previous == State::Racing) {
        for (const Attempt& attempt : std::exchange(racing_, {})) {
            CloseAttempt(attempt.socket);
        }
        untried_.clear();
        KillTimer(window_, AttemptDelayTimerId);
    }
    // The deadline is set before the first state is known (a literal address
    // or a blocking look-up may end the attempt at once), so Idle kills it
    // whatever came before.
    if (next == State::Idle) {
        adopted_ = INVALID_SOCKET;
        if (target_.timeoutMs > 0) {
            KillTimer(window_, DeadlineTimerId);
        }
    }
}

void Connector::Adopt(SOCKET s, const HostAddress& address) {
    SetState(State::Adopted);
    adopted_ = s;
    adoptedAddress_ = address;
    events_.adopt(s, address);
}

bool Connector::Handle(const TMessage& message) {
    const CallScope call(callDepth_);
    switch (message.Msg) {
    case WM_TIMER:
        // A tick taken from the queue before its timer was killed still
        // comes: the state tells whether it still means anything.
        if (message.WParam == DeadlineTimerId) {
            if (state_ != State::Idle && target_.timeoutMs > 0) {
                OnDeadline();
            }
            return true;
        }
        if (message.WParam == AttemptDelayTimerId) {
            if (state_ == State::Racing && !untried_.empty()) {
                StartNextAttempt();
            }
            return true;
        }
        return false;
    case CM_LOOKUPMESSAGE:
        OnLookupAnswer(message.WParam);
        return true;
    case CM_ATTEMPTMESSAGE:
        if (WSAGetSelectEvent(message.LParam) == FD_CONNECT) {
            OnAttemptNotification(message.WParam, WSAGetSelectError(message.LParam));
        }
        return true;
    default:
        return false;
    }
}

void Connector::Resolve() {
    if (target_.family == afUnix) {
        ConnectUnix();
        return;
    }
    const std::string& host = target_.host;
    const std::uint32_t dotted = inet_addr(host.c_str());
    if (dotted != INADDR_NONE_) {
        TryAddresses({IPv4Address(dotted)});
        return;
    }
    if (target_.family != afIPv4) {
        HostAddress literal;
        if (ParseHostAddress(host, literal)) {
            TryAddresses({literal});
            return;
        }
    }
    // Only a look-up that does not hold the thread lets the deadline end it:
    // an attempt with one looks its name up asynchronously whatever
    // asyncLookup says.
    if (target_.asyncLookup || target_.timeoutMs > 0) {
        const LookupRequest request =
            WSAAsyncGetAddrInfo(window_, CM_LOOKUPMESSAGE, host.c_str(), SocketFamily(target_.family));
        if (request == 0) {
            LookupFailed(SocketErrorText(WSAGetLastError()));
            return;
        }
        SetState(State::LookingUp);
        lookup_ = request;
        return;
    }
    if (target_.family == afIPv4) {
        // The look-up of old: it holds the thread, and only the first address
        // is tried.
        const hostent_* entry = gethostbyname(host.c_str());
        if (entry == nullptr || entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr) {
            LookupFailed(SocketErrorText(WSAGetLastError()));
            return;
        }
        std::uint32_t first = 0;
        std::memcpy(&first, entry->h_addr_list[0], sizeof first);
        const HostAddress address = IPv4Address(first);
        events_.trace([&] { return trace::LookupAnswered(host, {address}); });
        TryAddresses({address});
        return;
    }
    HostAddressReply reply;
    GetAddrInfo(host.c_str(), SocketFamily(target_.family), reply);
    if (reply.error != 0) {
        LookupFailed(reply.reason.empty() ? SocketErrorText(reply.error) : reply.reason);
        return;
    }
    events_.trace([&] { return trace::LookupAnswered(host, reply.addresses); });
    TryAddresses(std::move(reply.addresses));
}

void Connector::OnLookupAnswer(LookupRequest request) {
    // An answer to a request that has been cancelled meanwhile is nobody's.
    if (state_ != State::LookingUp || request == 0 || request != lookup_) {
        return;
    }
    lookup_ = 0;
    HostAddressReply reply;
    if (!WSATakeAddrInfo(request, reply)) {
        reply.error = WSANO_RECOVERY;
    }
    if (reply.error != 0) {
        LookupFailed(reply.reason.empty() ? SocketErrorText(reply.error) : reply.reason);
        return;
    }
    events_.trace([&] { return trace::LookupAnswered(target_.host, reply.addresses); });
    if (!target_.asyncLookup && target_.family == afIPv4 && reply.addresses.size() > 1) {
        // Standing in for the look-up of old for the deadline's sake, it
        // tries what that one tried: the first address.
        reply.addresses.resize(1);
    }
    TryAddresses(std::move(reply.addresses));
}

void Connector::TryAddresses(std::vector<HostAddress> addresses) {
    std::erase_if(addresses, [this](const HostAddress& address) { return !Admits(target_.family, address); });
    if (addresses.empty()) {
        LookupFailed(target_.family == afIPv6 ? "The host has no IPv6 address" : "The host has no IPv4 address");
        return;
    }
    const LocalBinding local(target_.localAddress, target_.localPort);
    if (local.Invalid()) {
        Fail(-1, WSAEINVAL);
        return;
    }
    std::erase_if(addresses, [&local](const HostAddress& address) { return !local.Admits(address.family); });
    if (addresses.empty()) {
        Fail(-1, WSAEAFNOSUPPORT);
        return;
    }
    if (addresses.size() == 1) {
        ConnectAlone(addresses.front());
        return;
    }
    untried_ = target_.family == afAny ? InterleaveFamilies(addresses) : std::move(addresses);
    SetState(State::Racing);
    StartNextAttempt();
}

// The client's options, then the local address: a failure of either is the
// socket's attempt's.
int Connector::Prepare(SOCKET s, int family) const {
    if (events_.prepare && events_.prepare(s) != 0) {
        return SOCKET_ERROR;
    }
    const LocalBinding local(target_.localAddress, target_.localPort);
    return family != AF_UNIX_ && local.Wanted() ? local.Bind(s, family) : 0;
}

// Connects at once or not at all when the listener's queue is full: a Unix
// domain socket never waits for its peer as TCP does.
void Connector::ConnectUnix() {
    if (target_.host.empty()) {
        Fail(-1, WSAEDESTADDRREQ);
        return;
    }
    sockaddr_un_ address;
    const int length = UnixSocketAddress(target_.host, address);
    if (length == 0) {
        Fail(-1, WSAENAMETOOLONG);
        return;
    }
    const SOCKET s = WSASocket(AF_UNIX_, SOCK_STREAM_, 0);
    if (s == INVALID_SOCKET) {
        Fail(-1, WSAGetLastError());
        return;
    }
    HostAddress none;
    none.family = AF_UNIX_;
    Adopt(s, none);
    if (WSAAsyncSelect(s, window_, CM_SOCKETMESSAGE, FD_READ | FD_CONNECT | FD_CLOSE) != 0 ||
        Prepare(s, AF_UNIX_) != 0) {
        Fail(static_cast<int>(s), WSAGetLastError());
        return;
    }
    if (connect(s, &address, length) != 0) {
        const int error = WSAGetLastError();
        if (error != WSAEWOULDBLOCK) {
            Fail(static_cast<int>(s), error);
        }
    }
}

void Connector::ConnectAlone(const HostAddress& address) {
    events_.trace([&] { return trace::AttemptStarted(address, target_.port); });
    const SOCKET s = OpenSocket(address);
    if (s == INVALID_SOCKET) {
        Fail(-1, WSAGetLastError());
        return;
    }
    Adopt(s, address);
    if (WSAAsyncSelect(s, window_, CM_SOCKETMESSAGE, FD_READ | FD_CONNECT | FD_CLOSE) != 0 ||
        Prepare(s, address.family) != 0) {
        Fail(static_cast<int>(s), WSAGetLastError());
        return;
    }
    // The socket is non-blocking now: the usual answer is "would block", and
    // the outcome comes to the client as a connect notification.
    if (ConnectSocket(s, address, target_.port) != 0) {
        const int error = WSAGetLastError();
        if (error != WSAEWOULDBLOCK) {
            Fail(static_cast<int>(s), error);
        }
    }
}

void Connector::StartNextAttempt() {
    // The delay runs while addresses are untried; a failure starts the next
    // one before it fires.
    KillTimer(window_, AttemptDelayTimerId);
    if (untried_.empty()) {
        return;
    }
    const HostAddress address = untried_.front();
    untried_.erase(untried_.begin());
    events_.trace([&] { return trace::AttemptStarted(address, target_.port); });
    const SOCKET s = OpenSocket(address);
    if (s == INVALID_SOCKET) {
        AttemptFailed(INVALID_SOCKET, address, WSAGetLastError());
        return;
    }
    if (WSAAsyncSelect(s, window_, CM_ATTEMPTMESSAGE, FD_CONNECT) != 0 || Prepare(s, address.family) != 0) {
        AttemptFailed(s, address, WSAGetLastError());
        return;
    }
    if (ConnectSocket(s, address, target_.port) != 0) {
        const int error = WSAGetLastError();
        if (error != WSAEWOULDBLOCK) {
            AttemptFailed(s, address, error);
            return;
        }
    }
    racing_.push_back({s, address});
    if (!untried_.empty()) {
        SetTimer(window_, AttemptDelayTimerId, AttemptDelayMs);
    }
}

void Connector::OnAttemptNotification(SOCKET s, int error) {
    const auto found = std::find_if(racing_.begin(), racing_.end(), [s](const Attempt& a) { return a.socket == s; });
    if (found == racing_.end()) {
        return;  // an attempt closed already, whose notification was queued
    }
    const Attempt attempt = *found;
    racing_.erase(found);
    if (error != 0) {
        AttemptFailed(attempt.socket, attempt.address, error);
        return;
    }
    // The first to connect wins; the others are closed at once. The deadline
    // goes on until the client ends it: a TLS client's attempt ends with its
    // handshake.
    events_.trace([&] { return trace::RaceWon(attempt.address, target_.port, racing_.size()); });
    Adopt(attempt.socket, attempt.address);
    if (WSAAsyncSelect(attempt.socket, window_, CM_SOCKETMESSAGE, FD_READ | FD_CONNECT | FD_CLOSE) != 0) {
        Fail(static_cast<int>(attempt.socket), WSAGetLastError());
        return;
    }
    events_.established();
}

void Connector::AttemptFailed(SOCKET s, const HostAddress& address, int error) {
    events_.trace([&] { return trace::AttemptToAddressFailed(address, target_.port, error); });
    if (untried_.empty() && racing_.empty()) {
        // The last address's failure is the attempt's. Its socket goes to the
        // client, which closes it as it closes any failed attempt.
        if (s == INVALID_SOCKET) {
            Fail(-1, error);
            return;
        }
        Adopt(s, address);
        Fail(static_cast<int>(s), error);
        return;
    }
    if (s != INVALID_SOCKET) {
        CloseAttempt(s);
    }
    // A failure does not wait for the delay: the next address goes at once.
    if (!untried_.empty()) {
        StartNextAttempt();
    }
}

void Connector::OnDeadline() {
    events_.trace([&] { return trace::ConnectTimedOut(target_.timeoutMs); });
    Fail(adopted_ == INVALID_SOCKET ? -1 : static_cast<int>(adopted_), WSAETIMEDOUT);
}

void Connector::LookupFailed(std::string reason) {
    std::string kept = std::move(reason);
    events_.trace([&] { return trace::LookupFailed(target_.host, kept); });
    Stop();
    lastLookupError_ = std::move(kept);
    // Whatever the resolver said, the client reports it as it always has.
    events_.failed(-1, WSAEFAULT);
}

void Connector::Fail(int socket, int error) {
    Stop();
    events_.failed(socket, error);
}

void Connector::CloseAttempt(SOCKET s) {
    WSAAsyncSelect(s, window_, CM_ATTEMPTMESSAGE, 0);
    const linger_ reset{1, 0};
    setsockopt(s, SOL_SOCKET_, SO_LINGER_, &reset, static_cast<int>(sizeof reset));
    closesocket(s);
}

}  // namespace kestrune
