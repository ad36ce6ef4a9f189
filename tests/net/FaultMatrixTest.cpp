// SPDX-License-Identifier: MIT
// Every socket call the client makes, failing with each error code it can
// return: exactly one OnError with the code and its text, the state that the
// state table gives, a later connection that succeeds, and nothing left open.

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <kestrune/net/SocketErrorText.h>
#include "tests/net/ClientFixture.h"

namespace kestrune::testing {
namespace {

class FaultMatrix;

// One socket call, reached from one state.
struct FailingCall {
    const char* name;
    ClientState from;
    // Makes the call fail with `code` and runs what reaches it.
    std::function<void(FaultMatrix&, int code)> stimulus;
    // The socket that OnError reports, or no OnError at all when the client
    // does not examine the call's result.
    enum class Report { NoSocket, Socket, Nothing } report;
    Observed after;
    std::vector<int> codes;
};

struct Fault {
    const FailingCall* call;
    int code;
};

void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.call->name << " " << fault.code;
}

class FaultMatrix : public ClientTest, public ::testing::WithParamInterface<Fault> {
public:
    ProbeClient& Client() { return *client; }
    FakeSocketApi& Fake() { return fake; }
    using ClientTest::Notify;
};

void Connect(FaultMatrix& t, const char* call, int code) {
    t.Fake().FailNext(call, code);
    t.Client().SetConnected(true);
}

void FailAndDisconnect(FaultMatrix& t, const char* call, int code) {
    t.Fake().FailNext(call, code);
    t.Client().SetConnected(false);
}

void ReadNotification(FaultMatrix& t, const char* call, int code) {
    t.Fake().Deliver(FakeSocketApi::FirstSocket, "abc");
    t.Fake().FailNext(call, code);
    t.Notify(FD_READ);
}

using Report = FailingCall::Report;

// The codes that the Windows Sockets documentation lists for each call, as
// far as they can reach a client of this kind (and the Linux layer's errno
// mapping gives them).
const FailingCall calls[] = {
    {"gethostbyname",
     ClientState::Idle,
     [](FaultMatrix& t, int code) {
         t.Fake().AddHost("peer.example", "10.1.2.3");
         t.Client().SetHost("peer.example");
         Connect(t, "gethostbyname", code);
     },
     Report::NoSocket,
     WaitingState,
     {10093, 10050, 11001, 11002, 11003, 11004}},
    {"socket",
     ClientState::Idle,
     [](FaultMatrix& t, int code) { Connect(t, "socket", code); },
     Report::NoSocket,
     WaitingState,
     {10093, 10050, 10047, 10024, 10055, 10043, 10041, 10044, 10013}},
    {"WSAAsyncSelect",
     ClientState::Idle,
     [](FaultMatrix& t, int code) { Connect(t, "WSAAsyncSelect", code); },
     Report::Socket,
     WaitingState,
     {10093, 10050, 10022, 10036, 10038}},
    {"connect",
     ClientState::Idle,
     [](FaultMatrix& t, int code) { Connect(t, "connect", code); },
     Report::Socket,
     WaitingState,
     {10093, 10050, 10013, 10022, 10037, 10038, 10047, 10049, 10051, 10055, 10056, 10060, 10061, 10065}},
    {"connectNotification",
     ClientState::Connecting,
     [](FaultMatrix& t, int code) { t.Notify(FD_CONNECT, code); },
     Report::Socket,
     WaitingState,
     {10013, 10047, 10049, 10050, 10051, 10055, 10060, 10061, 10065}},
    {"sendWhileConnecting",
     ClientState::Connecting,
     [](FaultMatrix& t, int code) {
         t.Fake().FailNext("send", code);
         EXPECT_EQ(t.Client().SendBuf("abc", 3), -1);
     },
     Report::Socket,
     WaitingState,
     {10057, 10093, 10050}},
    {"send",
     ClientState::Established,
     [](FaultMatrix& t, int code) {
         t.Fake().FailNext("send", code);
         EXPECT_EQ(t.Client().SendBuf("abc", 3), -1);
     },
     Report::Socket,
     IdleState,
     {10093, 10050, 10013, 10004, 10036, 10014, 10022, 10052, 10055, 10057, 10038, 10045, 10058, 10040, 10065, 10053,
      10054, 10060}},
    {"ioctlsocket",
     ClientState::Established,
     [](FaultMatrix& t, int code) { ReadNotification(t, "ioctlsocket", code); },
     Report::Socket,
     IdleState,
     {10093, 10050, 10038, 10014, 10036, 10022}},
    {"recv",
     ClientState::Established,
     [](FaultMatrix& t, int code) { ReadNotification(t, "recv", code); },
     Report::Socket,
     IdleState,
     {10093, 10050, 10057, 10038, 10014, 10004, 10036, 10045, 10058, 10035, 10053, 10060, 10054, 10052, 10022}},
    {"readNotification",
     ClientState::Established,
     [](FaultMatrix& t, int code) { t.Notify(FD_READ, code); },
     Report::Socket,
     IdleState,
     {10050}},
    {"closeNotification",
     ClientState::Established,
     [](FaultMatrix& t, int code) { t.Notify(FD_CLOSE, code); },
     Report::Socket,
     IdleState,
     {10050, 10052, 10053, 10054, 10060}},
    // A close that fails keeps the socket handle and, like every error outside
    // an established connection, turns the retry timer on.
    {"closesocket",
     ClientState::Established,
     [](FaultMatrix& t, int code) { FailAndDisconnect(t, "closesocket", code); },
     Report::Socket,
     WaitingState,
     {10093, 10050, 10038, 10036, 10004, 10035}},
    // The steps before the close are not examined: their failures report nothing.
    {"unregister",
     ClientState::Established,
     [](FaultMatrix& t, int code) { FailAndDisconnect(t, "WSAAsyncSelect", code); },
     Report::Nothing,
     IdleState,
     {10093, 10050, 10022, 10038}},
    {"shutdown",
     ClientState::Established,
     [](FaultMatrix& t, int code) { FailAndDisconnect(t, "shutdown", code); },
     Report::Nothing,
     IdleState,
     {10093, 10050, 10022, 10038, 10057}},
    {"setsockopt",
     ClientState::Established,
     [](FaultMatrix& t, int code) { FailAndDisconnect(t, "setsockopt", code); },
     Report::Nothing,
     IdleState,
     {10093, 10050, 10014, 10022, 10038, 10042}},
};

std::vector<Fault> AllFaults() {
    std::vector<Fault> faults;
    for (const FailingCall& call : calls) {
        for (const int code : call.codes) {
            faults.push_back(Fault{&call, code});
        }
    }
    return faults;
}

TEST_P(FaultMatrix, Fault) {
    const FailingCall& call = *GetParam().call;
    const int code = GetParam().code;
    Enter(call.from);

    call.stimulus(*this, code);
    DrainMessages();

    std::vector<std::string> errors;
    std::copy_if(events.begin(), events.end(), std::back_inserter(errors),
                 [](const std::string& line) { return line.starts_with("OnError("); });
    switch (call.report) {
    case Report::Nothing:
        EXPECT_TRUE(errors.empty());
        break;
    case Report::NoSocket:
    case Report::Socket: {
        // A failed name look-up reads "Bad address" whatever the resolver said.
        const int reported = std::string(call.name) == "gethostbyname" ? WSAEFAULT : code;
        const std::string socketText = call.report == Report::NoSocket ? "-1" : std::to_string(First);
        EXPECT_EQ(errors, std::vector<std::string>{"OnError(" + socketText + "," + std::to_string(reported) + "," +
                                                   SocketErrorText(reported) + ")"});
        break;
    }
    }
    EXPECT_EQ(State(), call.after);
    if (std::string(call.name) == "gethostbyname") {
        EXPECT_EQ(client->LastLookupError(), SocketErrorText(code)) << "the resolver's code is kept as its text";
    }

    // A later connection succeeds, and closing it leaves nothing open.
    client->SetConnected(false);
    client->SetConnected(true);
    Notify(FD_CONNECT);
    EXPECT_EQ(State(), EstablishedState);
    client->SetConnected(false);
    EXPECT_EQ(State(), IdleState);
    // The scripted layer keeps a socket whose close it was told to fail; the
    // real one releases the descriptor whatever close answers.
    expectSocketsClosed = std::string(call.name) != "closesocket";
}

INSTANTIATE_TEST_SUITE_P(Client, FaultMatrix, ::testing::ValuesIn(AllFaults()),
                         [](const ::testing::TestParamInfo<Fault>& fault) {
                             return std::string(fault.param.call->name) + "_" + std::to_string(fault.param.code);
                         });

}  // namespace
}  // namespace kestrune::testing
