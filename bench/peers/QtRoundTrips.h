// SPDX-License-Identifier: MIT
#pragma once
// What the plain and the TLS Qt contenders share: running a Qt event loop to a
// deadline, and the 64-byte round trips on a socket that the caller has set up
// and watches for failures.

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "bench/EchoChecker.h"
#include "bench/Measure.h"
#include "bench/SyscallCounter.h"

namespace kestrune::bench {

inline constexpr int QtTimeoutMs = 60000;

// Runs the loop until `loop.quit()` or the deadline.
inline void RunQtLoop(QEventLoop& loop) {
    QTimer::singleShot(QtTimeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
}

// `count` round trips on `socket`, which carries bytes once it has raised
// `ready` (connected, or encrypted); `open` starts the connection. A failure
// that the caller's watch records in `failure` ends `loop`.
template <class Socket, class ReadySignal, class Open>
Outcome QtRoundTrips(Socket& socket, ReadySignal ready, Open open, QEventLoop& loop, const std::string& failure,
                     int count) {
    EchoChecker checker(count);
    std::array<char, 4096> buffer{};
    std::optional<SyscallCounter> counter;
    Clock::time_point start;
    const auto send = [&] {
        const auto message = checker.Message();
        socket.write(message.data(), static_cast<qint64>(message.size()));
    };
    QObject::connect(&socket, ready, [&] {
        counter.emplace();
        start = Clock::now();
        send();
    });
    QObject::connect(&socket, &Socket::readyRead, [&] {
        for (qint64 size = 0; (size = socket.read(buffer.data(), static_cast<qint64>(buffer.size()))) > 0;) {
            if (checker.Take({buffer.data(), static_cast<std::size_t>(size)}) && !checker.Done()) {
                send();
            }
        }
        if (checker.Done() || checker.Failed()) {
            loop.quit();
        }
    });
    open();
    RunQtLoop(loop);
    return TripsOutcome(checker, start, counter, failure);
}

}  // namespace kestrune::bench
