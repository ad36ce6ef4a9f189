// SPDX-License-Identifier: MIT
#pragma once
// What each fuzz target does with one input. A finding ends the process with
// a message on standard error (abort), or is reported by the sanitizers; a
// function that returns found nothing. The libFuzzer targets and the replay
// of saved findings in the unit tests call the same functions.

#include <cstdint>
#include <span>

namespace kestrune::fuzz {

using Input = std::span<const std::uint8_t>;

// The text form reader: read, or refused with the reader's Exception.
void RunFormReaderInput(Input input);
// TSimpleTCPClient on the scripted socket layer, driven by ClientScript.
void RunClientInput(Input input);
// The address parser, checked against the C library's.
void RunInetAddrInput(Input input);
// The console client's command line, arguments separated by NUL bytes.
void RunCommandLineInput(Input input);
// A TLS client session fed arbitrary bytes as the server's side.
void RunTlsServerBytesInput(Input input);
// TSimpleTCPClient with TLS on the scripted socket layer, fed arbitrary bytes
// as the server's side.
void RunTlsClientInput(Input input);
// A SOCKS5 or HTTP CONNECT handshake fed arbitrary bytes as the proxy's
// answers.
void RunProxyHandshakeInput(Input input);

}  // namespace kestrune::fuzz
