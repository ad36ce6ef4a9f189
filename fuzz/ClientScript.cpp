// SPDX-License-Identifier: MIT
#include "fuzz/ClientScript.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include <kestrune/application/Application.h>
#include <kestrune/messages/WinUser.h>
#include "fuzz/FuzzInputs.h"
#include "net/Connector.h"
#include "platform/components/Exceptions.h"

namespace kestrune::fuzz {

namespace {

// Codes the socket layer reports; the fuzzer may also pick any other.
constexpr int kErrorCodes[] = {WSAECONNREFUSED, WSAECONNRESET, WSAECONNABORTED, WSAENETUNREACH,
                               WSAETIMEDOUT,    WSAENOTSOCK,   WSAEWOULDBLOCK,  WSAEMFILE,
                               WSAENOBUFS,      WSAEINVAL,     WSAENOTCONN,     WSAEHOSTUNREACH};

constexpr long kEvents[] = {FD_READ, FD_CONNECT, FD_CLOSE, FD_WRITE, FD_ACCEPT, FD_OOB};

// Calls whose failure the components must survive. closesocket is left out:
// a handle it failed to close would stay open in the scripted layer for ever.
const char* const kScriptable[] = {"socket",
                                   "WSAAsyncSelect",
                                   "connect",
                                   "send",
                                   "recv",
                                   "ioctlsocket",
                                   "gethostbyname",
                                   "shutdown",
                                   "setsockopt",
                                   "WSASocket",
                                   "WSAAsyncGetAddrInfo"};

const char* const kHosts[] = {"127.0.0.1", "10.1.2.3", "localhost", "no.such.host", "",
                              "::1",       "[::1]",    "dual.test", "v6.test",      "gone.test"};

constexpr TAddressFamily kFamilies[] = {afIPv4, afIPv6, afAny};

constexpr std::size_t kMaxChunk = 512;

}  // namespace

ClientScript::ClientScript(std::span<const std::uint8_t> script) : input_(script) {
    fake_.AddHost("localhost", "127.0.0.1");
    fake_.AddHostAddresses("localhost", {"127.0.0.1", "::1"});
    fake_.AddHostAddresses("dual.test", {"10.0.0.7", "2001:db8::7", "10.0.0.8"});
    fake_.AddHostAddresses("v6.test", {"2001:db8::1", "2001:db8::2"});
    fake_.FailLookup("gone.test", WSAHOST_NOT_FOUND, "Domain name not found");
    Application().OnException = [this](TObject*, const std::exception& error) {
        Violation(std::string("an exception escaped to the loop: ") + error.what());
    };

    client_ = MakeComponent<ScriptedClient>();
    client_->SetHost("127.0.0.1");
    client_->SetPort(80);
    client_->SetAutoReconnect(input_.Bool());
    client_->OnConnected = [this](TObject*) {
        if (connectedReported_) {
            Violation("OnConnected twice without OnDisconnected");
        }
        connectedReported_ = true;
        if (!client_->Connected()) {
            Violation("Connected reads False in OnConnected");
        }
        Event(EventKind::Connected, "connected");
    };
    client_->OnDisconnected = [this](TObject*) {
        connectedReported_ = false;
        disconnectedSinceLost_ = true;
        Event(EventKind::Disconnected, "disconnected");
    };
    client_->OnConnectionLost = [this](TObject*) {
        if (!disconnectedSinceLost_) {
            Violation("OnConnectionLost without OnDisconnected before it");
        }
        disconnectedSinceLost_ = false;
        Event(EventKind::ConnectionLost, "lost");
    };
    client_->OnError = [this](TObject*, int socketHandle, int code, const std::string&) {
        Event(EventKind::Error, "error " + std::to_string(socketHandle) + " " + std::to_string(code));
    };
    client_->OnRead = [this](TObject*, TStream* stream) {
        Event(EventKind::Read, "read " + std::to_string(stream->Size()));
    };
    client_->OnReconnecting = [this](TObject*, int attempt, int delayMs) {
        if (attempt < 1 || delayMs < 0) {
            Violation("OnReconnecting with attempt " + std::to_string(attempt) + " in " + std::to_string(delayMs) +
                      " ms");
        }
        Event(EventKind::Reconnecting, "reconnecting " + std::to_string(attempt) + " " + std::to_string(delayMs));
    };
    client_->OnReconnectGiveUp = [this](TObject*) {
        if (client_->SocketActive() || client_->TimerEnabled()) {
            Violation("OnReconnectGiveUp while the client still tries");
        }
        Event(EventKind::ReconnectGiveUp, "give up");
    };
    client_->OnSendBufferFree = [this](TObject*) {
        Event(EventKind::SendBufferFree, "send buffer free " + std::to_string(client_->SendQueueSize()));
    };
    if (input_.Bool()) {
        client_->OnDataAvailable = [this](TObject*, int dataSize) {
            const SOCKET entered = Current();
            Event(EventKind::DataAvailable, "available " + std::to_string(dataSize));
            // A handler must take bytes, or the notification asks again for ever.
            if (client_ && Current() == entered && entered != INVALID_SOCKET) {
                std::vector<char> buffer(
                    static_cast<std::size_t>(input_.InRange<int>(1, std::max(1, std::min<int>(dataSize, kMaxChunk)))));
                client_->ReceiveBufFrom(*client_, buffer.data(), static_cast<int>(buffer.size()), false);
            }
        };
    }
}

ClientScript::~ClientScript() {
    Application().OnException.Clear();
}

void ClientScript::Run() {
    while (input_.Remaining() > 0) {
        Step();
        CheckInvariants("after a step");
    }
    for (Reaction& reaction : armed_) {
        reaction = Reaction::None;
    }
    FreeClient();
    testing::DrainMessages();
    if (fake_.OpenSocketCount() != 0) {
        Violation("a socket was left open");
    }
    if (fake_.PendingLookups() != 0) {
        Violation("a look-up was left pending");
    }
    if (!handles_.Unchanged()) {
        Violation("a window or timer was left");
    }
}

void ClientScript::Step() {
    switch (input_.InRange(0, 13)) {
    case 0:
    case 1:
    case 2:
        ApplicationCall();
        break;
    case 3:
        QueueNotification();
        break;
    case 4:
    case 5:
        DeliverNotification();
        break;
    case 6:
        ScriptAnswer();
        break;
    case 7:
        PeerSends();
        break;
    case 8:
        Tick();
        break;
    case 9:
        Arm();
        break;
    case 10:
        testing::DrainMessages();
        break;
    case 11:
        fake_.AnswerLookups();
        break;
    case 12:
        ConnectSequenceTick();
        break;
    default:
        poster_.Post([this] { FreeClient(); });
        break;
    }
}

void ClientScript::ApplicationCall() {
    if (!client_) {
        return;
    }
    try {
        switch (input_.InRange(0, 12)) {
        case 0:
            client_->SetConnected(input_.Bool());
            break;
        case 1:
            client_->SetHost(input_.Bool() ? input_.Pick(kHosts) : input_.Text(16));
            break;
        case 2:
            client_->SetPort(input_.Any<std::uint16_t>());
            break;
        case 3:
            client_->SetAutoReconnect(input_.Bool());
            break;
        case 4:
            client_->SetAllowChangeHostAndPortOnConnection(input_.Bool());
            break;
        case 5:
            React(Reaction::Send);
            break;
        case 6:
            React(Reaction::Receive);
            break;
        case 7:
            React(Reaction::WaitingReceive);
            break;
        case 8:
            client_->SetAddressFamily(input_.Pick(kFamilies));
            sequenceTimers_ = sequenceTimers_ || client_->AddressFamily() != afIPv4;
            break;
        case 9:
            client_->SetAsyncLookup(input_.Bool());
            // A name's several addresses race, with the delay between attempts.
            sequenceTimers_ = sequenceTimers_ || client_->AsyncLookup();
            break;
        case 10:
            client_->SetConnectTimeout(input_.Bool() ? 0 : input_.InRange(1, 100000));
            sequenceTimers_ = sequenceTimers_ || client_->ConnectTimeout() != 0;
            break;
        case 11:
            ChangeRetryOrSendSetting();
            break;
        default:
            React(input_.Bool() ? Reaction::Reconnect : Reaction::NewPort);
            break;
        }
    } catch (const Exception&) {
        // A change that the client refuses in its state, as documented.
    }
}

// The retry policy, the dead-peer options and the send queue, changed at any
// moment to small values (so that periods and limits are reached) or to any.
void ClientScript::ChangeRetryOrSendSetting() {
    using Setter = void (TSimpleTCPClient::*)(std::int32_t);
    static constexpr Setter kSetters[] = {
        &TSimpleTCPClient::SetReconnectDelay,      &TSimpleTCPClient::SetAutoReconnectMaxInterval,
        &TSimpleTCPClient::SetAutoReconnectJitter, &TSimpleTCPClient::SetKeepAliveTime,
        &TSimpleTCPClient::SetKeepAliveInterval,   &TSimpleTCPClient::SetKeepAliveCount,
        &TSimpleTCPClient::SetUserTimeout,         &TSimpleTCPClient::SetSendQueueLimit,
    };
    if (input_.Bool()) {
        // Small, so that the give-up is reached.
        client_->SetMaxReconnectAttempts(input_.InRange(0, 4));
        return;
    }
    const Setter setter = input_.Pick(kSetters);
    (client_.get()->*setter)(input_.Bool() ? input_.InRange(-2, 70) : input_.Any<std::int32_t>());
}

// Remembers a notification that the socket layer would post. For the current
// socket only what the layer can really send, in its order; for a socket
// closed meanwhile anything at all, as if it had been queued before.
void ClientScript::QueueNotification() {
    const SOCKET current = Current();
    if (current != INVALID_SOCKET && input_.Bool()) {
        const int error = input_.Bool() ? 0 : ErrorCode();
        if (!connectAnswered_.contains(current)) {
            connectAnswered_.insert(current);
            if (error == 0) {
                accepted_.insert(current);
            }
            pending_.push_back({current, FD_CONNECT, error});
        } else if (accepted_.contains(current)) {
            if (!closeQueued_.contains(current) && input_.Bool()) {
                closeQueued_.insert(current);
                pending_.push_back({current, FD_CLOSE, error});
            } else {
                pending_.push_back({current, input_.Bool() ? FD_READ : FD_WRITE, 0});
            }
        }
        return;
    }
    const SOCKET last = fake_.LastSocket();
    if (last == INVALID_SOCKET) {
        return;
    }
    const SOCKET any = input_.InRange<SOCKET>(testing::FakeSocketApi::FirstSocket, last);
    if (any == current) {
        return;
    }
    const long event = input_.Bool() ? input_.Pick(kEvents) : input_.Any<std::uint8_t>();
    pending_.push_back({any, event, input_.Bool() ? 0 : ErrorCode(), fake_.RegisteredMessage(any)});
}

// Posts one remembered notification and handles it on its own, so that what
// it caused can be told apart from anything else.
void ClientScript::DeliverNotification() {
    if (pending_.empty()) {
        return;
    }
    const std::size_t index = input_.InRange<std::size_t>(0, pending_.size() - 1);
    const Pending notification = pending_[index];
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(index));

    testing::DrainMessages();
    const SOCKET current = Current();
    // A socket racing for the connection reports to the connect sequence,
    // which acts on it while the client has no socket of its own. What the
    // layer posted while it raced keeps that message, even when the socket
    // has won and reports to the client by now.
    const bool racing = notification.message == CM_ATTEMPTMESSAGE && fake_.IsOpen(notification.socket);
    if (racing && notification.event == FD_CONNECT) {
        connectAnswered_.insert(notification.socket);
        if (notification.error == 0) {
            accepted_.insert(notification.socket);
        }
    }
    const std::size_t eventsBefore = events_.size();
    const std::size_t callsBefore = fake_.Calls().size();
    const UINT registered = fake_.RegisteredMessage(notification.socket);
    if (registered == 0 || !client_) {
        return;
    }
    if (notification.message != 0 && notification.message != registered) {
        PostMessageA(client_->Window(), notification.message, notification.socket,
                     WSAMakeSelectReply(notification.event, notification.error));
    } else if (!fake_.Notify(notification.socket, notification.event, notification.error)) {
        return;
    }
    MSG message;
    if (PeekMessageA(message, PM_REMOVE)) {
        DispatchMessageA(message);
    }
    if (notification.socket != current && !racing &&
        (events_.size() != eventsBefore || fake_.Calls().size() != callsBefore)) {
        Violation("a notification for socket " + std::to_string(notification.socket) + " (event " +
                  std::to_string(notification.event) + ", error " + std::to_string(notification.error) +
                  ") acted while socket " + std::to_string(static_cast<long long>(current)) + " was current");
    }
}

void ClientScript::ScriptAnswer() {
    const std::string function = input_.Pick(kScriptable);
    if (function == "connect" && input_.Bool()) {
        fake_.ScriptNext(function, {0, 0});  // connected at once; the notification still follows
    } else if (function == "send" && input_.Bool()) {
        fake_.ScriptNext(function, {input_.InRange(0, 64), 0});  // a partial send
    } else {
        fake_.FailNext(function, ErrorCode());
    }
}

// Bytes from the peer, and perhaps its close, with the notifications the
// socket layer posts for them.
void ClientScript::PeerSends() {
    const SOCKET current = Current();
    if (current == INVALID_SOCKET || !fake_.IsOpen(current)) {
        return;
    }
    fake_.Deliver(current, input_.Text(kMaxChunk));
    const bool closes = input_.Bool() && input_.Bool();
    if (closes) {
        fake_.ClosePeer(current);
    }
    if (accepted_.contains(current)) {
        pending_.push_back({current, FD_READ, 0});
        if (closes && !closeQueued_.contains(current)) {
            closeQueued_.insert(current);
            pending_.push_back({current, FD_CLOSE, 0});
        }
    }
}

// A tick comes only while the timer runs: the loop makes ticks for live timers.
void ClientScript::Tick() {
    testing::DrainMessages();
    if (client_ && client_->TimerEnabled()) {
        PostMessageA(client_->Window(), WM_TIMER, TKestruneTimerComponent::TimerId, 0);
        testing::DrainMessages();
    }
}

// The connect sequence's deadline or its delay between attempts, due now. A
// tick of one that does not run changes nothing, as one queued before it
// stopped.
void ClientScript::ConnectSequenceTick() {
    testing::DrainMessages();
    if (client_) {
        PostMessageA(client_->Window(), WM_TIMER,
                     input_.Bool() ? Connector::DeadlineTimerId : Connector::AttemptDelayTimerId, 0);
        testing::DrainMessages();
    }
}

void ClientScript::Arm() {
    const auto kind = input_.InRange<int>(0, static_cast<int>(EventKind::Count) - 1);
    armed_[kind] = static_cast<Reaction>(input_.InRange<int>(0, static_cast<int>(Reaction::NewPort)));
}

void ClientScript::React(Reaction reaction) {
    if (!client_) {
        return;
    }
    switch (reaction) {
    case Reaction::None:
        break;
    case Reaction::Disconnect:
        client_->SetConnected(false);
        break;
    case Reaction::Connect:
        client_->SetConnected(true);
        break;
    case Reaction::Reconnect:
        client_->SetConnected(false);
        client_->SetConnected(true);
        break;
    case Reaction::WaitingReceive:
        ReceiveWaiting(input_.InRange<int>(1, kMaxChunk));
        break;
    case Reaction::Receive: {
        std::vector<char> buffer(input_.InRange<std::size_t>(0, kMaxChunk));
        const int received = client_->ReceiveBufFrom(*client_, buffer.data(), static_cast<int>(buffer.size()), false);
        if (received < -1 || received > static_cast<int>(buffer.size())) {
            Violation("ReceiveBufFrom returned " + std::to_string(received));
        }
        break;
    }
    case Reaction::PostDeletion:
        poster_.Post([this] { FreeClient(); });
        break;
    case Reaction::Send: {
        const std::string bytes = input_.Text(kMaxChunk);
        const int sent = client_->SendBuf(bytes.data(), static_cast<int>(bytes.size()));
        if (sent < -1 || sent > static_cast<int>(bytes.size())) {
            Violation("SendBuf returned " + std::to_string(sent));
        }
        break;
    }
    case Reaction::NewPort:
        client_->SetPort(input_.Any<std::uint16_t>());
        break;
    }
}

// The wait pumps messages until its bytes have come or the connection ends.
// The script goes on from inside it, one step per posted message; when the
// script is over, the connection is given up so that the wait ends.
void ClientScript::ReceiveWaiting(int count) {
    std::vector<char> buffer(static_cast<std::size_t>(count));
    ++waitDepth_;
    poster_.Post([this] { ContinueInsideWait(); });
    const int received = client_->ReceiveBufFrom(*client_, buffer.data(), count, true);
    --waitDepth_;
    if (received < -1 || received > count) {
        Violation("a waiting ReceiveBufFrom returned " + std::to_string(received));
    }
}

void ClientScript::ContinueInsideWait() {
    if (waitDepth_ == 0) {
        return;
    }
    if (input_.Remaining() == 0) {
        for (Reaction& reaction : armed_) {
            reaction = Reaction::None;
        }
        if (client_) {
            client_->SetConnected(false);
        }
        return;
    }
    Step();
    poster_.Post([this] { ContinueInsideWait(); });
}

void ClientScript::FreeClient() {
    ComponentPtr<ScriptedClient> doomed = std::move(client_);
}

void ClientScript::Event(EventKind kind, const std::string& line) {
    events_.push_back(line);
    CheckInvariants("in the handler of " + line);
    Reaction& armed = armed_[static_cast<int>(kind)];
    const Reaction reaction = std::exchange(armed, Reaction::None);
    ++handlerDepth_;
    try {
        React(reaction);
    } catch (const Exception&) {
        // A change that the client refuses in its state.
    }
    --handlerDepth_;
}

void ClientScript::CheckInvariants(const std::string& where) {
    if (!client_) {
        return;
    }
    if (client_->Connected()) {
        const SOCKET s = client_->SocketHandle();
        if (s == INVALID_SOCKET || !fake_.IsOpen(s) || !accepted_.contains(s)) {
            Violation("Connected reads True " + where + " while socket " + std::to_string(static_cast<long long>(s)) +
                      " is not a connection the peer accepted");
        }
    }
    // Beside the retry timer, the connect sequence may run its deadline and
    // its delay between attempts once a script has asked for them.
    const std::ptrdiff_t retryTimers = client_->TimerEnabled() ? 1 : 0;
    const std::ptrdiff_t sequenceTimers = handles_.ExtraTimers() - retryTimers;
    if (handlerDepth_ == 0 && waitDepth_ == 0 && (sequenceTimers < 0 || sequenceTimers > (sequenceTimers_ ? 2 : 0))) {
        Violation("the timer flag and the live timers disagree " + where);
    }
}

void ClientScript::Violation(const std::string& what) const {
    std::fprintf(stderr, "\n*** %s\nevents:", what.c_str());
    for (const std::string& line : events_) {
        std::fprintf(stderr, " [%s]", line.c_str());
    }
    std::fprintf(stderr, "\nsocket calls:");
    for (const std::string& call : fake_.Calls()) {
        std::fprintf(stderr, " %s", call.c_str());
    }
    std::fprintf(stderr, "\n");
    std::abort();
}

int ClientScript::ErrorCode() {
    return input_.Bool() ? input_.Pick(kErrorCodes) : input_.InRange(10001, 11999);
}

SOCKET ClientScript::Current() const {
    return client_ ? client_->SocketHandle() : INVALID_SOCKET;
}

void RunClientInput(Input input) {
    ClientScript script(input);
    script.Run();
}

}  // namespace kestrune::fuzz
