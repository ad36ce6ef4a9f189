// SPDX-License-Identifier: MIT
#include <kestrune/testing/FakeSocketApi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <kestrune/messages/WinUser.h>

namespace kestrune::testing {

namespace {

// Answers the socket calls of a client from memory, so that a test decides what the network does.
// A typical call first writes its arguments to the call log, then asks Scripted for a prepared
// outcome, and only without one falls back on the state kept for each socket in sockets_. Failures
// leave their code in lastError_. The test's side changes that same state through Deliver and
// ClosePeer, but the client hears of it only when Notify posts the window message registered by
// WSAAsyncSelect.
std::string Hex(unsigned long value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

// Only the four-part decimal form: enough for the tests' addresses.
std::optional<std::uint32_t> ParseDotted(std::string_view text) {
    unsigned parts[4] = {};
    char tail = 0;
    const std::string copy(text);
    if (std::sscanf(copy.c_str(), "%3u.%3u.%3u.%3u%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail) != 4) {
        return std::nullopt;
    }
    std::uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) {
        // Three digits still allow 256 to 999, which would be cut short by the cast to one byte.
        if (parts[i] > 255) {
            return std::nullopt;
        }
        bytes[i] = static_cast<std::uint8_t>(parts[i]);
    }
    std::uint32_t address = 0;
    // The bytes are copied in the order of the text, which is network order in memory whatever the
    // host's own order. DottedAddress copies them back the same way.
    std::memcpy(&address, bytes, sizeof address);
    return address;
}

}  // namespace

std::string DottedAddress(std::uint32_t networkOrderAddress) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &networkOrderAddress, sizeof bytes);
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
           std::to_string(bytes[3]);
}

// Outcomes queue up by function name, not by socket: the next call of that function takes the
// oldest one, whichever socket it is made on.
void FakeSocketApi::ScriptNext(const std::string& function, Outcome outcome) {
    scripts_[function].push_back(outcome);
}

void FakeSocketApi::AddHost(const std::string& name, const std::string& dottedAddress) {
    // An address that ParseDotted refuses makes value() throw std::bad_optional_access, so a
    // mistyped one stops the test here.
    hosts_[name] = ParseDotted(dottedAddress).value();
}

// A closed socket stays in the table with its flag cleared, so a handle that was never made and
// one already closed both answer false.
bool FakeSocketApi::IsOpen(SOCKET s) const {
    const auto found = sockets_.find(s);
    return found != sockets_.end() && found->second.open;
}

std::size_t FakeSocketApi::OpenSocketCount() const {
    return static_cast<std::size_t>(
        std::count_if(sockets_.begin(), sockets_.end(), [](const auto& entry) { return entry.second.open; }));
}

void FakeSocketApi::Deliver(SOCKET s, std::string_view bytes) {
    // Only fills the buffer that recv reads from; no message is posted. A handle that was never
    // made throws std::out_of_range from at().
    sockets_.at(s).incoming.append(bytes);
}

void FakeSocketApi::ClosePeer(SOCKET s) {
    sockets_.at(s).peerClosed = true;
}

std::string FakeSocketApi::Sent(SOCKET s) const {
    return sockets_.at(s).sent;
}

bool FakeSocketApi::ConnectCalled(SOCKET s) const {
    const auto found = sockets_.find(s);
    return found != sockets_.end() && found->second.connectCalled;
}

// Returns false when the socket is unknown or has no window registered. The event is not compared
// with the mask the client asked for, and a closed socket can still be notified, as with a message
// that was queued before the close.
bool FakeSocketApi::Notify(SOCKET s, long event, int error) {
    const auto found = sockets_.find(s);
    if (found == sockets_.end() || found->second.window == 0) {
        return false;
    }
    return PostMessageA(found->second.window, found->second.message, s, WSAMakeSelectReply(event, error));
}

// Picks the outcome for one call: the front of the function's queue, which is used up, or else the
// function's entry in failures_, which stays in place for later calls. With a queued result of 3
// and a standing failure for "send", the first send takes 3 bytes and the second fails. An empty
// result tells the caller to go on with the simulated behaviour.
std::optional<FakeSocketApi::Outcome> FakeSocketApi::Scripted(const std::string& function) {
    std::optional<Outcome> outcome;
    if (auto script = scripts_.find(function); script != scripts_.end() && !script->second.empty()) {
        outcome = script->second.front();
        script->second.pop_front();
    } else if (auto failure = failures_.find(function); failure != failures_.end()) {
        outcome = Outcome{0, failure->second};
    }
    // A successful outcome leaves lastError_ as it was, so an earlier error code remains readable.
    if (outcome && outcome->error != 0) {
        lastError_ = outcome->error;
    }
    return outcome;
}

// Finds a socket that is still open, or sets WSAENOTSOCK and returns null, so that callers need
// only return SOCKET_ERROR. The pointer leads into sockets_ and is meant for use within the one
// call.
FakeSocketApi::FakeSocket* FakeSocketApi::Live(SOCKET s) {
    const auto found = sockets_.find(s);
    if (found == sockets_.end() || !found->second.open) {
        lastError_ = WSAENOTSOCK;
        return nullptr;
    }
    return &found->second;
}

int FakeSocketApi::WSAStartup(std::uint16_t versionRequested, WSAData* data) {
    calls_.push_back("WSAStartup(" + Hex(versionRequested) + ")");
    if (auto outcome = Scripted("WSAStartup")) {
        // WSAStartup returns the error code itself, unlike the calls below that return
        // SOCKET_ERROR and leave the code to be fetched.
        return outcome->error != 0 ? outcome->error : outcome->result;
    }
    if (data != nullptr) {
        // Version 1.1 is reported whatever version was requested.
        data->wVersion = data->wHighVersion = 0x0101;
    }
    return 0;
}

int FakeSocketApi::WSACleanup() {
    calls_.push_back("WSACleanup()");
    if (auto outcome = Scripted("WSACleanup")) {
        return outcome->error != 0 ? SOCKET_ERROR : outcome->result;
    }
    return 0;
}

int FakeSocketApi::WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events) {
    calls_.push_back("WSAAsyncSelect(" + std::to_string(s) + "," + Hex(message) + "," +
                     Hex(static_cast<unsigned long>(events)) + ")");
    // A scripted outcome, even a successful one, returns before the window is recorded, so Notify
    // still fails for a socket that had no earlier registration.
    if (auto outcome = Scripted("WSAAsyncSelect")) {
        return outcome->error != 0 ? SOCKET_ERROR : outcome->result;
    }
    FakeSocket* socketState = Live(s);
    if (socketState == nullptr) {
        return SOCKET_ERROR;
    }
    // The registration is kept after an empty mask, so that a test can still
    // post what the real layer might have queued before.
    if (events != 0) {
        socketState->window = window;
        socketState->message = message;
    }
    return 0;
}

hostent_* FakeSocketApi::gethostbyname(const char* name) {
    calls_.push_back("gethostbyname(" + std::string(name) + ")");
    // Only a scripted failure ends the call here. A scripted success is used up, and the look-up
    // goes on as usual.
    if (auto outcome = Scripted("gethostbyname"); outcome && outcome->error != 0) {
        return nullptr;
    }
    // Dotted text is its own answer and needs no AddHost; other names must have been added, or the
    // look-up fails with WSAHOST_NOT_FOUND.
    std::optional<std::uint32_t> address = ParseDotted(name);
    if (!address) {
        const auto found = hosts_.find(name);
        if (found == hosts_.end()) {
            lastError_ = WSAHOST_NOT_FOUND;
            return nullptr;
        }
        address = found->second;
    }
    // The entry returned points into these members, so the fake owns it and the next successful
    // look-up overwrites it. A caller must copy the address out before then.
    hostName_ = name;
    hostAddress_ = *address;
    hostAddressList_ = {reinterpret_cast<char*>(&hostAddress_), nullptr};
    hostEntry_ = hostent_{};
    hostEntry_.h_name = hostName_.data();
    hostEntry_.h_addrtype = AF_INET_;
    hostEntry_.h_length = 4;
    hostEntry_.h_addr_list = hostAddressList_.data();
    return &hostEntry_;
}

std::uint32_t FakeSocketApi::inet_addr(const char* text) {
    calls_.push_back("inet_addr(" + std::string(text) + ")");
    const std::optional<std::uint32_t> address = ParseDotted(text);
    // Neither the script nor lastError_ plays a part here: text that is not a dotted address is
    // reported by the return value alone.
    return address.value_or(INADDR_NONE_);
}

SOCKET FakeSocketApi::socket(int family, int type, int protocol) {
    return MakeSocket("socket", family, type, protocol);
}

SOCKET FakeSocketApi::WSASocket(int family, int type, int protocol) {
    return MakeSocket("WSASocket", family, type, protocol);
}

// Both ways of making a socket end here, but each is scripted under its own name, so a test can
// fail one and not the other. Handles count upwards and are not reused after a close. A scripted
// failure leaves lastSocket_ at the previous socket.
SOCKET FakeSocketApi::MakeSocket(const std::string& function, int family, int type, int protocol) {
    calls_.push_back(function + "(" + std::to_string(family) + "," + std::to_string(type) + "," +
                     std::to_string(protocol) + ")");
    if (auto outcome = Scripted(function); outcome && outcome->error != 0) {
        return INVALID_SOCKET;
    }
    lastSocket_ = nextSocket_++;
    sockets_[lastSocket_] = FakeSocket{};
    return lastSocket_;
}

int FakeSocketApi::connect(SOCKET s, const sockaddr_in_* address, int length) {
    const std::string peer = DottedAddress(address->sin_addr.s_addr);
    // The port is turned back from network order, so that the log shows the number a reader
    // expects, such as 8080.
    calls_.push_back("connect(" + std::to_string(s) + "," + std::to_string(address->sin_family) + "," + peer + ":" +
                     std::to_string(kestrune::ntohs(address->sin_port)) + "," + std::to_string(length) + ")");
    return Connect(s, peer);
}

int FakeSocketApi::connect6(SOCKET s, const sockaddr_in6_* address, int length) {
    HostAddress host;
    host.family = AF_INET6_;
    std::memcpy(host.bytes.data(), address->sin6_addr.bytes, sizeof address->sin6_addr.bytes);
    // The brackets in the log keep the address apart from the port, as in [::1]:8080, while the
    // peer is stored without them. SocketTo compares with that stored text. The log and the script
    // use the name "connect" for both families.
    const std::string peer = HostAddressText(host);
    calls_.push_back("connect(" + std::to_string(s) + "," + std::to_string(address->sin6_family) + ",[" + peer +
                     "]:" + std::to_string(kestrune::ntohs(address->sin6_port)) + "," + std::to_string(length) + ")");
    return Connect(s, peer);
}

int FakeSocketApi::Connect(SOCKET s, std::string peer) {
    // The attempt is counted and its peer stored before the script is asked, so a connect that
    // fails at once still shows in ConnectCalled and SocketTo.
    ++connectCount_;
    if (auto found = sockets_.find(s); found != sockets_.end()) {
        found->second.connectCalled = true;
        found->second.peer = std::move(peer);
    }
    if (auto outcome = Scripted("connect")) {
        return outcome->error != 0 ? SOCKET_ERROR : outcome->result;
    }
    if (Live(s) == nullptr) {
        return SOCKET_ERROR;
    }
    // What a non-blocking connect answers: the outcome comes by notification.
    return Fail(WSAEWOULDBLOCK);
}

int FakeSocketApi::send(SOCKET s, const void* buffer, int length, int /*flags*/) {
    calls_.push_back("send(" + std::to_string(s) + "," + std::to_string(length) + ")");
    const std::optional<Outcome> outcome = Scripted("send");
    if (outcome && outcome->error != 0) {
        return SOCKET_ERROR;
    }
    FakeSocket* socketState = Live(s);
    if (socketState == nullptr) {
        return SOCKET_ERROR;
    }
    // A scripted result is the most that this call takes: with a result of 3, a send of 10 bytes
    // keeps the first 3 and returns 3, while a result of 20 takes all 10. The log holds the 10
    // asked for in either case.
    const int taken = outcome ? std::min(outcome->result, length) : length;
    socketState->sent.append(static_cast<const char*>(buffer), static_cast<std::size_t>(taken));
    return taken;
}

int FakeSocketApi::recv(SOCKET s, void* buffer, int length, int /*flags*/) {
    calls_.push_back("recv(" + std::to_string(s) + "," + std::to_string(length) + ")");
    const std::optional<Outcome> outcome = Scripted("recv");
    if (outcome && outcome->error != 0) {
        return SOCKET_ERROR;
    }
    // A scripted 0 reads as the end of the stream, whatever is buffered, and leaves the buffered
    // bytes where they are.
    if (outcome && outcome->result == 0) {
        return 0;
    }
    FakeSocket* socketState = Live(s);
    if (socketState == nullptr) {
        return SOCKET_ERROR;
    }
    // The peer's close counts only once the buffer is empty, so bytes delivered before ClosePeer
    // are still read first. A scripted positive result cannot make up bytes: with nothing buffered
    // the call would block all the same.
    if (socketState->incoming.empty()) {
        return socketState->peerClosed ? 0 : Fail(WSAEWOULDBLOCK);
    }
    std::size_t count = std::min(socketState->incoming.size(), static_cast<std::size_t>(length));
    // The smallest of three limits wins: with 10 bytes buffered, room for 8 and a scripted 3, this
    // call returns 3 and leaves 7 for the next.
    if (outcome) {
        count = std::min(count, static_cast<std::size_t>(outcome->result));
    }
    std::memcpy(buffer, socketState->incoming.data(), count);
    socketState->incoming.erase(0, count);
    return static_cast<int>(count);
}

int FakeSocketApi::ioctlsocket(SOCKET s, long command, std::uint32_t* argument) {
    calls_.push_back("ioctlsocket(" + std::to_string(s) + "," +
                     (command == FIONREAD_ ? std::string("FIONREAD") : Hex(static_cast<unsigned long>(command))) + ")");
    const std::optional<Outcome> outcome = Scripted("ioctlsocket");
    if (outcome && outcome->error != 0) {
        return SOCKET_ERROR;
    }
    // A scripted result stands in for the answer whatever the command, and without looking at the
    // socket.
    if (outcome) {
        *argument = static_cast<std::uint32_t>(outcome->result);
        return 0;
    }
    FakeSocket* socketState = Live(s);
    if (socketState == nullptr) {
        return SOCKET_ERROR;
    }
    // Only the count of readable bytes is simulated; other commands fail unless they are scripted.
    if (command != FIONREAD_) {
        return Fail(WSAEINVAL);
    }
    *argument = static_cast<std::uint32_t>(socketState->incoming.size());
    return 0;
}

namespace {

// The names that the call log gives the options whose value is one int.
const char* IntegerOptionName(int level, int option) {
    // The level is checked along with the option because option numbers are unique only within one
    // level. A null result makes the log fall back on the bare number.
    if (level == SOL_SOCKET_ && option == SO_KEEPALIVE_) {
        return "SO_KEEPALIVE";
    }
    if (level != IPPROTO_TCP_) {
        return nullptr;
    }
    switch (option) {
    case TCP_KEEPIDLE_:
        return "TCP_KEEPIDLE";
    case TCP_KEEPINTVL_:
        return "TCP_KEEPINTVL";
    case TCP_KEEPCNT_:
        return "TCP_KEEPCNT";
    case TCP_USER_TIMEOUT_:
        return "TCP_USER_TIMEOUT";
    default:
        return nullptr;
    }
}

}  // namespace

int FakeSocketApi::setsockopt(SOCKET s, int level, int option, const void* value, int length) {
    std::string text = "setsockopt(" + std::to_string(s) + ",";
    text += level == SOL_SOCKET_ ? "SOL_SOCKET" : level == IPPROTO_TCP_ ? "IPPROTO_TCP" : std::to_string(level);
    // The length is compared before the value is read, so the copy stays within what the caller
    // passed. Lingering switched on with a time of 0 is logged as SO_LINGER,1:0.
    if (option == SO_LINGER_ && length == static_cast<int>(sizeof(linger_))) {
        linger_ linger;
        std::memcpy(&linger, value, sizeof linger);
        text += ",SO_LINGER," + std::to_string(linger.l_onoff) + ":" + std::to_string(linger.l_linger);
    } else if (const char* name = IntegerOptionName(level, option);
               name != nullptr && value != nullptr && length == static_cast<int>(sizeof(int))) {
        int integer = 0;
        std::memcpy(&integer, value, sizeof integer);
        text += std::string(",") + name + "," + std::to_string(integer);
    } else {
        // The value's type is not known here, so it is not read and the log shows a question mark
        // in its place.
        text += "," + std::to_string(option) + ",?";
    }
    calls_.push_back(text + "," + std::to_string(length) + ")");
    if (auto outcome = Scripted("setsockopt")) {
        return outcome->error != 0 ? SOCKET_ERROR : outcome->result;
    }
    // The option is logged but not stored, and nothing else in the fake's behaviour changes with
    // it.
    return Live(s) == nullptr ? SOCKET_ERROR : 0;
}

int FakeSocketApi::shutdown(SOCKET s, int how) {
    calls_.push_back("shutdown(" + std::to_string(s) + "," + std::to_string(how) + ")");
    if (auto outcome = Scripted("shutdown")) {
        return outcome->error != 0 ? SOCKET_ERROR : outcome->result;
    }
    // Shutting down changes no state: the socket stays open, and bytes delivered to it can still
    // be received.
    return Live(s) == nullptr ? SOCKET_ERROR : 0;
}

int FakeSocketApi::closesocket(SOCKET s) {
    calls_.push_back("closesocket(" + std::to_string(s) + ")");
    // A scripted outcome returns before the socket is marked closed, so IsOpen and OpenSocketCount
    // go on counting it.
    if (auto outcome = Scripted("closesocket")) {
        return outcome->error != 0 ? SOCKET_ERROR : outcome->result;
    }
    FakeSocket* socketState = Live(s);
    if (socketState == nullptr) {
        return SOCKET_ERROR;
    }
    // The entry is kept rather than erased, so that a test can still ask what was sent after the
    // client has closed the socket.
    socketState->open = false;
    return 0;
}

}  // namespace kestrune::testing
