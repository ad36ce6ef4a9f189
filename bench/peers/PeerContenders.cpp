// SPDX-License-Identifier: MIT
// The peers this build found: each is compiled only when its headers were
// there, so a build without them still makes the benchmark.

#include "bench/Contender.h"
#include "bench/TlsContenders.h"

#ifdef KESTRUNE_BENCH_QT
#include "bench/QtPump.h"
#endif

namespace kestrune::bench {

#ifdef KESTRUNE_BENCH_LIBUV
Contender LibuvContender();
#endif
#ifdef KESTRUNE_BENCH_ASIO
Contender AsioContender();
Contender AsioTlsContender(const std::string& caFile);
#endif
#ifdef KESTRUNE_BENCH_QT
Contender QtContender();
Contender QtTlsContender(const std::string& caFile);
#endif

std::vector<Contender> PeerContenders() {
    std::vector<Contender> peers;
#ifdef KESTRUNE_BENCH_LIBUV
    peers.push_back(LibuvContender());
#endif
#ifdef KESTRUNE_BENCH_ASIO
    peers.push_back(AsioContender());
#endif
#ifdef KESTRUNE_BENCH_QT
    peers.push_back(QtContender());
#endif
    return peers;
}

PeerLibraries::~PeerLibraries() {
#ifdef KESTRUNE_BENCH_QT
    EndQtApplication();
#endif
}

std::vector<Contender> TlsPeerContenders([[maybe_unused]] const std::string& caFile) {
    std::vector<Contender> peers;
#ifdef KESTRUNE_BENCH_ASIO
    peers.push_back(AsioTlsContender(caFile));
#endif
#ifdef KESTRUNE_BENCH_QT
    peers.push_back(QtTlsContender(caFile));
#endif
    return peers;
}

}  // namespace kestrune::bench
