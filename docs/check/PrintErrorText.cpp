// SPDX-License-Identifier: MIT
// Prints the library's text for each error code on the command line, one a
// line: what the error-code page's check compares the page's texts with.

#include <cstdio>
#include <cstdlib>

#include <kestrune/net/SocketErrorText.h>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const auto code = static_cast<int>(std::strtol(argv[i], nullptr, 10));
        std::printf("%s\n", kestrune::SocketErrorText(code).c_str());
    }
    return 0;
}
