// SPDX-License-Identifier: MIT
#include "bench/TlsContenders.h"

namespace kestrune::bench {

std::vector<Contender> TlsClientContenders(const std::string&) {
    return {};
}

}  // namespace kestrune::bench
