// SPDX-License-Identifier: MIT
// The address parser on arbitrary text. Whatever it accepts, the C library's
// own parser must read as the same address, and the dotted form of the result
// must parse back to it.

#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <kestrune/winsock/Winsock.h>
#include "fuzz/FuzzInputs.h"
#include "platform/winsock/InetAddr.h"

namespace kestrune::fuzz {

namespace {

std::string Dotted(std::uint32_t networkOrder) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&networkOrder);
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
           std::to_string(bytes[3]);
}

}  // namespace

void RunInetAddrInput(Input input) {
    // C text: an embedded NUL ends it.
    const std::string text(reinterpret_cast<const char*>(input.data()), input.size());
    const std::uint32_t address = ParseInetAddr(text.c_str());
    if (address == INADDR_NONE_) {
        return;
    }
    in_addr reference{};
    if (inet_aton(text.c_str(), &reference) == 0 || reference.s_addr != address) {
        std::fprintf(stderr, "'%s' read as %s, the C library reads otherwise\n", text.c_str(), Dotted(address).c_str());
        std::abort();
    }
    if (ParseInetAddr(Dotted(address).c_str()) != address) {
        std::fprintf(stderr, "%s does not read back\n", Dotted(address).c_str());
        std::abort();
    }
}

}  // namespace kestrune::fuzz
