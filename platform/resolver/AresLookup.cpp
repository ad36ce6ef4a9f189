// SPDX-License-Identifier: MIT
#include "platform/resolver/AresLookup.h"

#include <ares.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>

#include <kestrune/messages/WinUser.h>
#include "platform/messages/IoWatch.h"
#include "platform/resolver/ResolverTimeouts.h"
#include "platform/winsock/LastError.h"
#include "platform/winsock/PosixNetwork.h"

namespace kestrune {

namespace {

std::mutex configurationMutex;
ResolverConfiguration configuration;

std::atomic<LookupRequest> lastRequest{0};

using Clock = std::chrono::steady_clock;

std::string FileText(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The file's timeouts, for as many servers as the look-up asks.
ResolverTimeouts TimeoutsFor(const ResolverConfiguration& settings) {
    ResolverTimeouts timeouts = ReadResolverTimeouts(
        FileText(settings.resolvConf.empty() ? "/etc/resolv.conf" : settings.resolvConf), std::getenv("RES_OPTIONS"));
    if (!settings.servers.empty()) {
        timeouts.servers = std::clamp(static_cast<int>(std::ranges::count(settings.servers, ',')) + 1, 1, 3);
    }
    if (settings.perTry.count() > 0) {
        timeouts.perTry = settings.perTry;
    }
    return timeouts;
}

int WinsockErrorFromAres(int status) {
    switch (status) {
    case ARES_ENOTFOUND:
    case ARES_ENONAME:
        return WSAHOST_NOT_FOUND;
    case ARES_ENODATA:
        return WSANO_DATA;
    case ARES_ETIMEOUT:
    case ARES_ESERVFAIL:
    case ARES_ECONNREFUSED:
        return WSATRY_AGAIN;
    case ARES_ENOMEM:
        return WSAENOBUFS;
    default:
        return WSANO_RECOVERY;
    }
}

class AresLookup {
public:
    AresLookup(HWND window, UINT message, LookupRequest request)
        : window_(window),
          message_(message),
          request_(request),
          timerWindow_(AllocateHWnd([this](TMessage& tick) { OnTimerWindow(tick); })) {}

    ~AresLookup() {
        // Destroying the channel calls back for the pending query: nothing of
        // that may be posted any more.
        finished_ = true;
        if (channel_ != nullptr) {
            ares_destroy(channel_);
        }
        watches_.clear();
        KillTimer(timerWindow_, 1);
        DeallocateHWnd(timerWindow_);
    }

    AresLookup(const AresLookup&) = delete;
    AresLookup& operator=(const AresLookup&) = delete;

    // False with the last socket error set when no channel can be had.
    bool Start(const char* name, int family) {
        const ResolverConfiguration settings = [] {
            const std::lock_guard lock(configurationMutex);
            return configuration;
        }();
        const ResolverTimeouts timeouts = TimeoutsFor(settings);
        ares_options options{};
        options.sock_state_cb = &AresLookup::SocketStateChanged;
        options.sock_state_cb_data = this;
        options.timeout = static_cast<int>(timeouts.perTry.count());
        options.tries = timeouts.attempts;
        int mask = ARES_OPT_SOCK_STATE_CB | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES;
#ifdef ARES_OPT_MAXTIMEOUTMS
        // Where c-ares can be told, its later tries wait no longer than the
        // first, as the system resolver's do; 1.18 doubles them, and the
        // deadline below cuts the last one short instead.
        options.maxtimeout = options.timeout;
        mask |= ARES_OPT_MAXTIMEOUTMS;
#endif
        if (!settings.resolvConf.empty()) {
            options.resolvconf_path = const_cast<char*>(settings.resolvConf.c_str());
            mask |= ARES_OPT_RESOLVCONF;
        }
        if (ares_init_options(&channel_, &options, mask) != ARES_SUCCESS) {
            channel_ = nullptr;
            SetLastSocketError(WSAENOBUFS);
            return false;
        }
        if (!settings.servers.empty() &&
            ares_set_servers_ports_csv(channel_, settings.servers.c_str()) != ARES_SUCCESS) {
            SetLastSocketError(WSAEINVAL);
            return false;
        }
        deadline_ = Clock::now() + timeouts.WholeLookup();
        ares_addrinfo_hints hints{};
        hints.ai_family = family == AF_INET_ ? AF_INET : family == AF_INET6_ ? AF_INET6 : AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        ares_getaddrinfo(channel_, name, nullptr, &hints, &AresLookup::Answered, this);
        ArmTimer();
        return true;
    }

    bool Answered() const {
        return finished_;
    }
    HostAddressReply TakeReply() {
        return std::move(reply_);
    }

private:
    static void SocketStateChanged(void* data, ares_socket_t fd, int readable, int writable) {
        static_cast<AresLookup*>(data)->Watch(fd, readable != 0, writable != 0);
    }

    static void Answered(void* data, int status, int /*timeouts*/, ares_addrinfo* result) {
        static_cast<AresLookup*>(data)->Finish(status, result);
        ares_freeaddrinfo(result);
    }

    void Watch(int fd, bool readable, bool writable) {
        if (!readable && !writable) {
            watches_.erase(fd);
            return;
        }
        auto found = watches_.find(fd);
        if (found == watches_.end()) {
            found = watches_.try_emplace(fd, fd, [this, fd](unsigned ready, const LoopReceipt*) { OnReady(fd, ready); })
                        .first;
        }
        found->second.SetInterest((readable ? IoEvent::Readable : 0u) | (writable ? IoEvent::Writable : 0u));
    }

    void OnReady(int fd, unsigned ready) {
        const bool failed = (ready & (IoEvent::Error | IoEvent::HangUp)) != 0;
        const ares_socket_t readFd = (ready & IoEvent::Readable) != 0 || failed ? fd : ARES_SOCKET_BAD;
        const ares_socket_t writeFd = (ready & IoEvent::Writable) != 0 ? fd : ARES_SOCKET_BAD;
        ares_process_fd(channel_, readFd, writeFd);
        ArmTimer();
    }

    void OnTimerWindow(TMessage& tick) {
        if (tick.Msg != WM_TIMER) {
            tick.Result = DefWindowProcA(timerWindow_, tick.Msg, tick.WParam, tick.LParam);
            return;
        }
        // Without this call c-ares never sees its tries time out: a lost
        // question is not asked again and the query never ends.
        ares_process_fd(channel_, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
        if (!finished_ && Clock::now() >= deadline_) {
            GiveUp();
            return;
        }
        ArmTimer();
    }

    // The timer follows c-ares's next timeout, or the deadline if that comes
    // first; none once the look-up has ended.
    void ArmTimer() {
        if (finished_) {
            KillTimer(timerWindow_, 1);
            return;
        }
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - Clock::now());
        timeval longest{};
        longest.tv_sec = static_cast<time_t>(std::max<std::int64_t>(left.count(), 0) / 1'000'000);
        longest.tv_usec = static_cast<suseconds_t>(std::max<std::int64_t>(left.count(), 0) % 1'000'000);
        timeval wait{};
        const timeval* next = ares_timeout(channel_, &longest, &wait);
        // Rounded up: a tick before the timeout is due would only come again.
        const long ms = next->tv_sec * 1000 + (next->tv_usec + 999) / 1000;
        SetTimer(timerWindow_, 1, static_cast<UINT>(std::max(ms, 1L)));
    }

    // The system resolver would have given the name up by now. c-ares may
    // still be waiting: 1.18 doubles each round's wait, so its own end comes
    // much later.
    void GiveUp() {
        Finish(ARES_ETIMEOUT, nullptr);
        KillTimer(timerWindow_, 1);
        ares_cancel(channel_);
    }

    void Finish(int status, const ares_addrinfo* result) {
        if (finished_) {
            return;
        }
        finished_ = true;
        if (status == ARES_SUCCESS && result != nullptr) {
            for (const ares_addrinfo_node* node = result->nodes; node != nullptr; node = node->ai_next) {
                AppendHostAddress(node->ai_addr, reply_.addresses);
            }
        }
        if (reply_.addresses.empty()) {
            const int code = status == ARES_SUCCESS ? ARES_ENODATA : status;
            reply_.error = WinsockErrorFromAres(code);
            reply_.reason = ares_strerror(code);
        }
        PostMessageA(window_, message_, request_, WSAMakeSelectReply(0, reply_.error));
    }

    HWND window_;
    UINT message_;
    LookupRequest request_;
    HWND timerWindow_;
    ares_channel channel_ = nullptr;
    Clock::time_point deadline_;
    std::map<int, IoWatch> watches_;
    HostAddressReply reply_;
    bool finished_ = false;
};

thread_local std::map<LookupRequest, std::unique_ptr<AresLookup>> threadLookups;

}  // namespace

void ConfigureResolver(ResolverConfiguration settings) {
    const std::lock_guard lock(configurationMutex);
    configuration = std::move(settings);
}

LookupRequest StartAresLookup(HWND window, UINT message, const char* name, int family) {
    static std::once_flag libraryStarted;
    std::call_once(libraryStarted, [] { ares_library_init(ARES_LIB_INIT_ALL); });
    if (name == nullptr) {
        SetLastSocketError(WSAEFAULT);
        return 0;
    }
    LookupRequest request = ++lastRequest;
    if (request == 0) {
        request = ++lastRequest;
    }
    auto lookup = std::make_unique<AresLookup>(window, message, request);
    AresLookup& started = *threadLookups.emplace(request, std::move(lookup)).first->second;
    // An answer from /etc/hosts may come at once, from inside Start: it is
    // posted like any other, after the request is known.
    if (!started.Start(name, family)) {
        threadLookups.erase(request);
        return 0;
    }
    return request;
}

bool TakeAresAnswer(LookupRequest request, HostAddressReply& reply) {
    const auto found = threadLookups.find(request);
    if (found == threadLookups.end() || !found->second->Answered()) {
        return false;
    }
    reply = found->second->TakeReply();
    threadLookups.erase(found);
    return true;
}

bool CancelAresLookup(LookupRequest request) {
    return threadLookups.erase(request) != 0;
}

std::size_t PendingAresLookups() {
    return threadLookups.size();
}

}  // namespace kestrune
