// SPDX-License-Identifier: MIT
#include "platform/messages/Epoll.h"

#include <cerrno>
#include <climits>
#include <system_error>

namespace kestrune {
namespace {

int Control(int epoll, int operation, int fd, std::uint32_t events, std::uint64_t token) {
    epoll_event event{};
    event.events = events;
    event.data.u64 = token;
    return ::epoll_ctl(epoll, operation, fd, &event) == 0 ? 0 : errno;
}

}  // namespace

Epoll::Epoll() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
    if (!epoll_.Valid()) {
        throw std::system_error(errno, std::generic_category(), "epoll_create1");
    }
}

int Epoll::Add(int fd, std::uint32_t events, std::uint64_t token) {
    return Control(epoll_.Get(), EPOLL_CTL_ADD, fd, events, token);
}

int Epoll::Modify(int fd, std::uint32_t events, std::uint64_t token) {
    return Control(epoll_.Get(), EPOLL_CTL_MOD, fd, events, token);
}

int Epoll::Remove(int fd) {
    // Kernels before 2.6.9 insisted on a non-null event even for removal.
    return Control(epoll_.Get(), EPOLL_CTL_DEL, fd, 0, 0);
}

std::size_t Epoll::Wait(std::span<epoll_event> ready, int timeoutMs) {
    const int capacity = ready.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(ready.size());
    const int count = ::epoll_wait(epoll_.Get(), ready.data(), capacity, timeoutMs);
    if (count >= 0) {
        return static_cast<std::size_t>(count);
    }
    // A signal merely ends this wait early; the caller waits again if it must.
    if (errno == EINTR) {
        return 0;
    }
    // Anything else means the set itself is broken; waiting again would spin.
    throw std::system_error(errno, std::generic_category(), "epoll_wait");
}

}  // namespace kestrune
