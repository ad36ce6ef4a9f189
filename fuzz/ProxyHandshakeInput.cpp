// SPDX-License-Identifier: MIT
// A SOCKS5 or HTTP CONNECT handshake fed arbitrary bytes as the proxy's
// answers, in pieces of a size the input chooses, and once more all at once.
// Whatever the bytes, the handshake must end the same way both times, keep as
// leftover exactly the bytes past the answers it read, give a printable
// reason and a listed code when it fails, and never send a request that the
// target or the credentials could reshape.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune/winsock/Winsock.h>
#include "fuzz/FuzzInputs.h"
#include "fuzz/ScriptBytes.h"
#include "net/proxy/ProxyHandshake.h"

namespace kestrune::fuzz {

namespace {

using Progress = ProxyHandshake::Progress;

// Does not return when the condition fails, so the code after a call may rely on it, for instance
// to index bytes whose presence was just required.
void Require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "proxy handshake: %s\n", what);
        std::abort();
    }
}

// What one run leaves to compare. `consumed` is set only on Done, `reason` and `code` only on
// Failed; otherwise they keep these defaults, so two runs can be compared field by field whatever
// their outcome.
struct Outcome {
    Progress progress = Progress::NeedMore;
    std::vector<std::uint8_t> sent;
    std::size_t consumed = 0;  // the proxy's bytes the handshake read as its answers
    std::string reason;
    int code = 0;
};

// Accepts 0x20 to 0x7E. Bytes from 0x80 up fail whether char is signed (negative, below 0x20) or
// unsigned (above 0x7E). Empty text passes.
bool Printable(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

bool Listed(int code) {
    static constexpr int kCodes[] = {WSAEINVAL,       WSAEACCES,    WSAECONNABORTED, WSAENETUNREACH, WSAEHOSTUNREACH,
                                     WSAECONNREFUSED, WSAETIMEDOUT, WSAEOPNOTSUPP,   WSAEAFNOSUPPORT};
    return std::find(std::begin(kCodes), std::end(kCodes), code) != std::end(kCodes);
}

// An HTTP request is CRLF-terminated lines of printable text, the request
// line first, a Host header, perhaps Proxy-Authorization, and the blank line.
void CheckHttpRequest(const std::vector<std::uint8_t>& request) {
    const std::string text(request.begin(), request.end());
    Require(text.starts_with("CONNECT ") && text.ends_with("\r\n\r\n"), "a request that is not CONNECT");
    std::size_t lines = 0;
    // A CR or LF that is not part of a CRLF pair stays inside its line and fails the printable
    // check, both being below 0x20.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find("\r\n", start);
        Require(end != std::string::npos, "a request line without CRLF");
        Require(Printable(std::string_view(text).substr(start, end - start)), "a control character in the request");
        ++lines;
        start = end + 2;
    }
    // The blank line counts too: request line, Host and blank line make 3, Proxy-Authorization
    // makes 4.
    Require(lines == 3 || lines == 4, "a request with other headers than Host and Proxy-Authorization");
}

// Where a proxy's answers that opened the tunnel end, read again here from
// the protocols' layouts, as a check of the handshake's own reading.
std::size_t Socks5AnswersEnd(std::span<const std::uint8_t> replies) {
    // Needs at least two bytes, which a finished handshake has read. Method 0x02 adds a two-byte
    // answer to the credentials, so the connect reply starts at 4 instead of 2.
    const std::size_t reply = replies[1] == 0x02 ? 4 : 2;
    Require(replies.size() > reply + 4, "done before the reply's address");
    const std::uint8_t type = replies[reply + 3];
    Require(type == 0x01 || type == 0x03 || type == 0x04, "done with an unknown address type");
    // A name is preceded by its length byte, hence the 1. Without credentials an IPv4 reply ends
    // at 2 + 4 + 4 + 2 = 12; with them and an 11-byte name, at 4 + 4 + 12 + 2 = 22.
    const std::size_t address = type == 0x01 ? 4 : type == 0x04 ? 16 : 1 + std::size_t{replies[reply + 4]};
    return reply + 4 + address + 2;
}

std::size_t HttpAnswersEnd(std::span<const std::uint8_t> replies) {
    const std::string_view text(reinterpret_cast<const char*>(replies.data()), replies.size());
    std::size_t position = 0;
    for (;;) {
        const std::size_t statusEnd = text.find('\n', position);
        // Twelve characters reach the end of the code in "HTTP/1.1 200", so index 9, the code's
        // first digit, lies within the line.
        Require(statusEnd != std::string_view::npos && statusEnd - position >= 12, "done without a status line");
        const char statusClass = text[position + 9];
        position = statusEnd + 1;
        for (;;) {
            const std::size_t lineEnd = text.find('\n', position);
            Require(lineEnd != std::string_view::npos, "done before the head's end");
            const std::string_view line = text.substr(position, lineEnd - position);
            position = lineEnd + 1;
            if (line.empty() || line == "\r") {
                break;
            }
        }
        // A 1xx head is interim and another head follows it. "HTTP/1.1 100 Continue" with its
        // blank line takes 25 bytes and "HTTP/1.1 200 OK" with its own 19, so the answers end at
        // 44.
        if (statusClass != '1') {
            Require(statusClass == '2', "done with a status that is not 2xx");
            return position;
        }
    }
}

std::unique_ptr<ProxyHandshake> Make(bool socks5, const ProxyTarget& target, const ProxyCredentials& credentials) {
    return socks5 ? MakeSocks5Handshake(target, credentials) : MakeHttpConnectHandshake(target, credentials);
}

// Plays one fresh handshake against the replies, at most `piece` bytes per Feed, and checks it at
// each step. `piece` must be at least 1, or the loop would never advance.
Outcome Run(bool socks5, const ProxyTarget& target, const ProxyCredentials& credentials,
            std::span<const std::uint8_t> replies, std::size_t piece) {
    const auto handshake = Make(socks5, target, credentials);
    Outcome outcome;
    // Feeding nothing starts the handshake: the client speaks first, so its opening message must
    // be ready before any proxy byte. A target or credentials that cannot be sent fail here, and
    // the loop below is then skipped.
    outcome.progress = handshake->Feed(nullptr, 0);
    const std::vector<std::uint8_t> first = handshake->TakeOutput();
    if (outcome.progress == Progress::Failed) {
        Require(first.empty(), "output from a handshake that could not begin");
    } else {
        Require(!first.empty(), "no first message");
        Require(!socks5 || first[0] == 0x05, "a SOCKS5 greeting of another version");
        if (!socks5) {
            CheckHttpRequest(first);
        }
    }
    outcome.sent = first;
    std::size_t fed = 0;
    // Stops at the first Done or Failed, so `fed` may fall short of the replies and differs with
    // the piece size.
    while (outcome.progress == Progress::NeedMore && fed < replies.size()) {
        const std::size_t size = std::min(piece, replies.size() - fed);
        const Progress progress = handshake->Feed(replies.data() + fed, size);
        fed += size;
        const std::vector<std::uint8_t> output = handshake->TakeOutput();
        Require(progress != Progress::Failed || output.empty(), "output from a failed handshake");
        outcome.sent.insert(outcome.sent.end(), output.begin(), output.end());
        outcome.progress = progress;
    }
    if (outcome.progress == Progress::Done) {
        const std::vector<std::uint8_t> leftover = handshake->TakeLeftover();
        Require(leftover.size() <= fed, "more left over than was fed");
        // Independent of the piece size, unlike the leftover. With 12 bytes of answers in 20 bytes
        // of replies, pieces of 8 feed 16 and leave 4, one piece feeds 20 and leaves 8; both give
        // 12.
        outcome.consumed = fed - leftover.size();
        Require(std::equal(leftover.begin(), leftover.end(),
                           replies.begin() + static_cast<std::ptrdiff_t>(outcome.consumed)),
                "a leftover that is not the bytes past the answers");
        Require(outcome.consumed == (socks5 ? Socks5AnswersEnd(replies) : HttpAnswersEnd(replies)),
                "done elsewhere than where the answers end");
        // For SOCKS5 the method and credentials answers take 2 bytes each, and the longest reply 4
        // + 1 + 255 + 2 = 262.
        Require(outcome.consumed <= (socks5 ? 2 + 2 + 262 : 16384), "done after more than an answer can hold");
    }
    if (outcome.progress == Progress::Failed) {
        outcome.reason = handshake->FailureReason();
        outcome.code = handshake->FailureCode();
        Require(outcome.reason.starts_with(socks5 ? "SOCKS5 proxy: " : "HTTP proxy: "), "a reason without its proxy");
        Require(Printable(outcome.reason), "an unprintable reason");
        Require(outcome.reason.size() < 300, "a reason longer than a user reads");
        Require(Listed(outcome.code), "a code that is not listed");
    }
    return outcome;
}

}  // namespace

void RunProxyHandshakeInput(Input input) {
    ScriptBytes script(input);
    // The order of these reads is the layout of the input; changing it gives saved inputs another
    // meaning.
    const bool socks5 = script.Bool();
    ProxyTarget target;
    switch (script.InRange(0, 3)) {
    case 0:
        target.host = "example.com";
        break;
    case 1:
        target.host = "192.0.2.1";
        break;
    case 2:
        target.host = "[2001:db8::1]";
        break;
    default:
        // Arbitrary bytes, line breaks included, and up to 300 of them, more than the 255 that a
        // SOCKS5 length byte can count.
        target.host = script.Text(300);
        break;
    }
    ProxyCredentials credentials;
    if (script.Bool()) {
        credentials.user = script.Text(300);
        credentials.password = script.Text(300);
    }
    // Two bytes, high one first: 0x01 0xBB gives 443. Zero is possible too.
    target.port = script.Any<std::uint16_t>();
    // One byte modulo 64, plus 1: a byte of 70 gives pieces of 7.
    const std::size_t piece = script.InRange<std::size_t>(1, 64);
    // Whatever the choices above did not use is the proxy's side. It may be empty, and then both
    // runs end after the opening message.
    const std::span<const std::uint8_t> replies = input.subspan(input.size() - script.Remaining());

    const Outcome pieces = Run(socks5, target, credentials, replies, piece);
    // One more than the size keeps the piece above zero for empty replies; Run cuts it to what is
    // there.
    const Outcome whole = Run(socks5, target, credentials, replies, replies.size() + 1);
    Require(pieces.progress == whole.progress, "another outcome in pieces than whole");
    Require(pieces.reason == whole.reason && pieces.code == whole.code, "another failure in pieces than whole");
    Require(pieces.consumed == whole.consumed, "another end in pieces than whole");
    // Sent bytes may rightly differ on failure. If the proxy asks for credentials and then refuses
    // them, a run in pieces may have sent them before the refusal arrives, while the whole run
    // meets both answers in one Feed, and a failed Feed must leave no output.
    if (pieces.progress == Progress::Done) {
        Require(pieces.sent == whole.sent, "other bytes sent in pieces than whole");
    }
}

}  // namespace kestrune::fuzz
