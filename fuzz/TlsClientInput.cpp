// SPDX-License-Identifier: MIT
// TSimpleTCPClient with TLS on the scripted socket layer, fed arbitrary bytes
// as the server's side of the connection, in chunks of sizes the input
// chooses, and then the peer's close. Whatever the bytes, the client must
// report each failure once, with a TLS reason first when TLS failed, never
// raise OnConnected after a failure, and close everything it opened.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <kestrune/application/Application.h>
#include <kestrune/net/NetworkTCP.h>
#include <kestrune/testing/ScriptedNetwork.h>

#include "fuzz/FuzzInputs.h"

namespace kestrune::fuzz {

namespace {

void Require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "TLS client: %s\n", what);
        std::abort();
    }
}

}  // namespace

void RunTlsClientInput(Input input) {
    if (input.empty()) {
        return;
    }
    // The same layout as the session's target, so that their corpora serve
    // both: verification, the name checked, and the chunk size.
    const std::uint8_t control = input[0];
    input = input.subspan(1);

    testing::ScriptedNetwork network;
    const ComponentPtr<TSimpleTCPClient> client = MakeComponent<TSimpleTCPClient>();
    client->SetHost("10.0.0.7");
    client->SetPort(443);
    client->SetTLS(true);
    client->SetTLSVerifyPeer((control & 1) != 0);
    client->SetTLSServerName((control & 2) != 0 ? "localhost" : "127.0.0.1");
    int tlsErrors = 0;
    int errors = 0;
    bool connected = false;
    client->OnTLSError = [&](TObject*, const std::string& reason) {
        Require(!reason.empty(), "a TLS error without a reason");
        ++tlsErrors;
    };
    client->OnError = [&](TObject*, int, int, const std::string&) {
        ++errors;
        Require(tlsErrors <= errors, "a TLS error without the failure that follows it");
    };
    client->OnConnected = [&](TObject*) {
        Require(errors == 0, "connected after a failure");
        connected = true;
    };
    client->OnRead = [&](TObject*, TStream* stream) {
        stream->SetPosition(stream->Size());
    };
    Application().OnException = [](TObject*, const std::exception&) {
        Require(false, "an exception reached the application");
    };

    client->SetConnected(true);
    network.Accept();
    const std::size_t chunk = (control >> 2) == 0 ? input.size() : (control >> 2);
    while (!input.empty() && errors == 0) {
        const std::size_t size = std::min(chunk, input.size());
        network.TakeSent();
        network.Arrive(std::string_view(reinterpret_cast<const char*>(input.data()), size));
        input = input.subspan(size);
        if (connected && errors == 0) {
            client->SendBuf("ok", 2);
        }
    }
    if (errors == 0) {
        network.CloseFromPeer();
    }
    client->SetConnected(false);
    Require(errors <= 1 + (connected ? 1 : 0), "one failure reported more than once");
    Require(network.OpenSockets() == 0, "a socket was left open");
    Application().OnException.Clear();
}

}  // namespace kestrune::fuzz
