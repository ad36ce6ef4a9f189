// SPDX-License-Identifier: MIT
// The TLS reference: OpenSSL on a non-blocking socket (SSL_set_fd), one epoll
// set, SSL_read into a buffer and SSL_write, as a hand-written program would
// do them. Read-ahead is on, with a buffer of the plain loop's read size, so
// that one recv takes as much of the stream as has come (up to 256 KiB)
// instead of each record's header and body apart.

#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/EchoChecker.h"
#include "bench/EpollWait.h"
#include "bench/LoopbackServer.h"
#include "bench/Measure.h"
#include "bench/SyscallCounter.h"
#include "bench/TlsContenders.h"
#include "platform/tls/OpenSslHandles.h"

namespace kestrune::bench {

namespace {

constexpr std::size_t ReadSize = 256 * 1024;
constexpr int TimeoutMs = 60000;

std::string OpenSslReason(const std::string& what) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return what;
    }
    std::array<char, 256> text{};
    ERR_error_string_n(code, text.data(), text.size());
    return what + ": " + text.data();
}

tls::UniqueSslContext ClientContext(const std::string& caFile) {
    tls::UniqueSslContext context(SSL_CTX_new(TLS_client_method()));
    if (!context || SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1 ||
        SSL_CTX_load_verify_locations(context.get(), caFile.c_str(), nullptr) != 1) {
        throw std::runtime_error(OpenSslReason("client context"));
    }
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_read_ahead(context.get(), 1);
    SSL_CTX_set_default_read_buffer_len(context.get(), ReadSize);
    return context;
}

// One client connection: the socket (non-blocking, connected or connecting),
// its SSL object and the epoll set that waits for it.
class Connection {
public:
    Connection(SSL_CTX* context, UniqueFd socket)
        : socket_(std::move(socket)), poller_(::epoll_create1(EPOLL_CLOEXEC)), ssl_(SSL_new(context)) {
        ::fcntl(socket_.Get(), F_SETFL, ::fcntl(socket_.Get(), F_GETFL) | O_NONBLOCK);
        epoll_event interest{};
        interest.events = interest_;
        ::epoll_ctl(poller_.Get(), EPOLL_CTL_ADD, socket_.Get(), &interest);
        if (!ssl_ || SSL_set_fd(ssl_.get(), socket_.Get()) != 1 ||
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_.get()), "127.0.0.1") != 1) {
            throw std::runtime_error(OpenSslReason("client connection"));
        }
        SSL_set_connect_state(ssl_.get());
    }

    SSL* Ssl() const { return ssl_.get(); }
    int Socket() const { return socket_.Get(); }

    // Waits until the socket is ready for what the call that returned
    // `result` needs; throws when it failed instead.
    void WaitFor(int result, const char* what) {
        std::uint32_t wanted = 0;
        switch (SSL_get_error(ssl_.get(), result)) {
        case SSL_ERROR_WANT_READ:
            wanted = EPOLLIN;
            break;
        case SSL_ERROR_WANT_WRITE:
            wanted = EPOLLOUT;
            break;
        default:
            throw std::runtime_error(OpenSslReason(what));
        }
        Wait(wanted);
    }

    void Wait(std::uint32_t events) {
        if (events != interest_) {
            interest_ = events;
            epoll_event interest{};
            interest.events = events;
            ::epoll_ctl(poller_.Get(), EPOLL_CTL_MOD, socket_.Get(), &interest);
        }
        epoll_event ready{};
        WaitForOne(poller_.Get(), ready, TimeoutMs);
    }

    void Handshake() {
        for (int result = 0; (result = SSL_connect(ssl_.get())) != 1;) {
            WaitFor(result, "handshake");
        }
    }

    // A message small enough for the socket's buffer is taken whole.
    void Write(std::span<const char> bytes) {
        if (SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(bytes.size())) {
            throw std::runtime_error(OpenSslReason("SSL_write took less than a message"));
        }
    }

    // Hands each piece of plaintext to `take` until the stream's
    // close_notify or `take` returns false. The socket is waited for only
    // when OpenSSL holds nothing more.
    template <typename Take>
    void ReadEach(std::span<char> buffer, Take take) {
        for (;;) {
            const int result = SSL_read(ssl_.get(), buffer.data(), static_cast<int>(buffer.size()));
            if (result > 0) {
                if (!take(static_cast<std::size_t>(result))) {
                    return;
                }
                if (SSL_has_pending(ssl_.get()) == 0) {
                    Wait(EPOLLIN);
                }
                continue;
            }
            if (SSL_get_error(ssl_.get(), result) == SSL_ERROR_ZERO_RETURN) {
                return;
            }
            WaitFor(result, "SSL_read");
        }
    }

private:
    UniqueFd socket_;
    UniqueFd poller_;
    tls::UniqueSsl ssl_;
    std::uint32_t interest_ = EPOLLIN;
};

Outcome Bulk(const std::string& caFile, std::uint16_t port, std::uint64_t volume) {
    const auto context = ClientContext(caFile);
    const auto start = Clock::now();
    Connection connection(context.get(), ConnectLoopback(port));
    connection.Handshake();
    std::vector<char> buffer(ReadSize);
    std::uint64_t received = 0;
    connection.ReadEach(buffer, [&](std::size_t size) {
        received += size;
        return true;
    });
    return BulkOutcome(received, volume, start);
}

Outcome Trips(const std::string& caFile, std::uint16_t port, int count) {
    const auto context = ClientContext(caFile);
    Connection connection(context.get(), ConnectLoopback(port));
    connection.Handshake();
    EchoChecker checker(count);
    std::array<char, 4096> buffer{};
    const std::optional<SyscallCounter> counter(std::in_place);
    const auto start = Clock::now();
    connection.Write(checker.Message());
    connection.ReadEach(buffer, [&](std::size_t size) {
        if (checker.Take({buffer.data(), size}) && !checker.Done()) {
            connection.Write(checker.Message());
        }
        return !checker.Done() && !checker.Failed();
    });
    return TripsOutcome(checker, start, counter);
}

// connect, full handshake, close with a reset, as the plain cycles close.
Outcome Handshakes(const std::string& caFile, std::uint16_t port, int count) {
    const auto context = ClientContext(caFile);
    const sockaddr_in address = LoopbackAddress(port);
    const SyscallCounter counter;
    const auto start = Clock::now();
    for (int cycle = 0; cycle < count; ++cycle) {
        UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
            errno != EINPROGRESS) {
            throw std::runtime_error("connect failed");
        }
        Connection connection(context.get(), std::move(socket));
        connection.Wait(EPOLLOUT);
        connection.Handshake();
        const linger reset{1, 0};
        ::setsockopt(connection.Socket(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    return {count / Seconds(start), PerUnit(counter, count), {}};
}

// Idle clients as a program that keeps many connections would make them: one
// context with OpenSSL's defaults (no read-ahead buffer of the bulk loop's
// size, which an idle connection would keep) and the handshake done.
void Idle(const std::string& caFile, std::uint16_t port, int count, const std::function<void()>& whileConnected) {
    tls::UniqueSslContext context(SSL_CTX_new(TLS_client_method()));
    if (!context || SSL_CTX_load_verify_locations(context.get(), caFile.c_str(), nullptr) != 1) {
        throw std::runtime_error(OpenSslReason("client context"));
    }
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    std::vector<std::unique_ptr<Connection>> connections;
    connections.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        connections.push_back(std::make_unique<Connection>(context.get(), ConnectLoopback(port)));
        connections.back()->Handshake();
    }
    whileConnected();
}

}  // namespace

std::vector<Contender> TlsRawContenders(const std::string& caFile) {
    Contender raw{"raw OpenSSL + epoll",
                  true,
                  false,
                  [caFile](std::uint16_t port, std::uint64_t volume) { return Bulk(caFile, port, volume); },
                  [caFile](std::uint16_t port, int count) { return Trips(caFile, port, count); },
                  [caFile](std::uint16_t port, int count) { return Handshakes(caFile, port, count); },
                  [caFile](std::uint16_t port, int count, const std::function<void()>& whileConnected) {
                      Idle(caFile, port, count, whileConnected);
                  }};
    return {raw};
}

}  // namespace kestrune::bench
