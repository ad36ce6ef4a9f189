// SPDX-License-Identifier: MIT
#pragma once
// A TLS server on 127.0.0.1, on a thread of the test, that answers one line
// and then closes its socket without close_notify: as some servers do, and as
// anyone on the way can make any server look by cutting the stream.

#include <chrono>
#include <cstdint>
#include <future>
#include <string>

#include "tests/kestrune-tcp/TlsServer.h"
#include "tests/support/LoopbackListener.h"

namespace kestrune::testing {

class AbruptTlsServer {
public:
    enum class Close {
        AfterAnswer,              // while the client may still send
        AfterClientsCloseNotify,  // once the client has ended its stream
    };
    struct Outcome {
        std::string received;  // the plain bytes read
        bool sawCloseNotify = false;
        std::string failure;  // what went wrong on the server's side, or empty
    };

    // Serves one connection; every wait of it ends within a few seconds.
    AbruptTlsServer(const TestCertificates& certificates, std::string answer, Close when);

    std::uint16_t Port() const { return listener_.Port(); }
    // Waits for the server to have closed.
    Outcome Finish() { return outcome_.get(); }

private:
    Outcome Serve(const TestCertificates& certificates, const std::string& answer, Close when);

    LoopbackListener listener_;
    std::future<Outcome> outcome_;
};

}  // namespace kestrune::testing
