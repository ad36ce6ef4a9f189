// SPDX-License-Identifier: MIT
#include "tests/proxy/HandshakeDriver.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestrune::test {

void PrintTo(const HandshakeOutcome& outcome, std::ostream* out) {
    *out << "progress " << static_cast<int>(outcome.progress) << ", " << outcome.sent.size() << " bytes sent, "
         << outcome.leftover.size() << " left over, ended after " << outcome.endedAfter << ", \"" << outcome.reason
         << "\" (" << outcome.code << ")";
}

namespace {

void Collect(ProxyHandshake& handshake, Bytes& sent) {
    const Bytes output = handshake.TakeOutput();
    sent.insert(sent.end(), output.begin(), output.end());
}

}  // namespace

HandshakeOutcome Drive(const HandshakeFactory& make, const Bytes& replies, std::size_t piece, std::size_t first) {
    const std::unique_ptr<ProxyHandshake> handshake = make();
    HandshakeOutcome outcome;
    outcome.progress = handshake->Feed(nullptr, 0);
    Collect(*handshake, outcome.sent);
    std::size_t fed = 0;
    while (outcome.progress == ProxyHandshake::Progress::NeedMore && fed < replies.size()) {
        const std::size_t size = std::min(fed == 0 && first != 0 ? first : piece, replies.size() - fed);
        outcome.progress = handshake->Feed(replies.data() + fed, size);
        fed += size;
        Collect(*handshake, outcome.sent);
    }
    if (outcome.progress != ProxyHandshake::Progress::NeedMore) {
        outcome.endedAfter = fed;
    }
    if (outcome.progress == ProxyHandshake::Progress::Done) {
        outcome.leftover = handshake->TakeLeftover();
        outcome.leftover.insert(outcome.leftover.end(), replies.begin() + static_cast<std::ptrdiff_t>(fed),
                                replies.end());
    }
    if (outcome.progress == ProxyHandshake::Progress::Failed) {
        outcome.reason = handshake->FailureReason();
        outcome.code = handshake->FailureCode();
    }
    return outcome;
}

HandshakeOutcome DriveAtEverySplit(const HandshakeFactory& make, const Bytes& replies) {
    // Fed a byte at a time, a handshake ends at the byte that ends it (where
    // its answer ends, or at the first byte that is wrong): that is the point
    // the outcome tells.
    // A failure drops what was still to be sent: fed the proxy's later
    // answers early, a handshake fails before it has sent all it would have.
    const HandshakeOutcome bytewise = Drive(make, replies, 1);
    const auto expectSame = [&bytewise](HandshakeOutcome other, const std::string& how) {
        other.endedAfter = bytewise.endedAfter;
        if (other.progress == ProxyHandshake::Progress::Failed) {
            EXPECT_TRUE(std::equal(other.sent.begin(), other.sent.end(), bytewise.sent.begin())) << how;
            other.sent = bytewise.sent;
        }
        EXPECT_EQ(other, bytewise) << how;
    };
    expectSame(Drive(make, replies, replies.size() + 1), "fed whole");
    for (std::size_t cut = 1; cut < replies.size(); ++cut) {
        expectSame(Drive(make, replies, replies.size(), cut), "split after " + std::to_string(cut) + " bytes");
    }
    return bytewise;
}

}  // namespace kestrune::test
