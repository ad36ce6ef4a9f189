// SPDX-License-Identifier: MIT
#include <kestrune/winsock/SocketApi.h>

#include <atomic>

namespace kestrune {

namespace {
// Null means the POSIX layer.
std::atomic<SocketApi*> installedApi{nullptr};
}  // namespace

SocketApi& CurrentSocketApi() {
    SocketApi* api = installedApi.load(std::memory_order_acquire);
    return api != nullptr ? *api : PosixSocketApi();
}

ScopedSocketApi::ScopedSocketApi(SocketApi& api) : previous_(installedApi.exchange(&api, std::memory_order_acq_rel)) {}

ScopedSocketApi::~ScopedSocketApi() {
    installedApi.store(previous_, std::memory_order_release);
}

}  // namespace kestrune
