// SPDX-License-Identifier: MIT
// Qt's QTcpSocket (Qt 6 Network), driven by a QEventLoop on the calling thread.

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QMetaObject>
#include <QTcpSocket>
#include <QTimer>

#include <array>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/Contender.h"
#include "bench/EchoChecker.h"
#include "bench/Measure.h"
#include "bench/QtPump.h"
#include "bench/SyscallCounter.h"
#include "bench/peers/QtRoundTrips.h"

namespace kestrune::bench {

namespace {

// Measures a plain QTcpSocket client, with signal handlers doing the work while RunQtLoop spins a
// local event loop. Each run makes sure of the Qt application first, connects its handlers before
// it opens a socket, and ends when a handler quits the loop or the shared deadline passes. The
// handlers write to the run's locals by reference, and the result is read from these once the loop
// is over.
constexpr qint64 ReadSize = 256 * 1024;

std::string Text(const QTcpSocket& socket) {
    return socket.errorString().toStdString();
}

Outcome Bulk(std::uint16_t port, std::uint64_t volume) {
    EnsureQtApplication();
    QEventLoop loop;
    QTcpSocket socket;
    std::vector<char> buffer(static_cast<std::size_t>(ReadSize));
    std::uint64_t received = 0;
    std::string failure;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        // Drains the socket, since readyRead is not raised again for bytes already waiting; read
        // gives 0 when nothing is left and -1 on an error, and both end the loop.
        for (qint64 count = 0; (count = socket.read(buffer.data(), ReadSize)) > 0;) {
            received += static_cast<std::uint64_t>(count);
        }
    });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&](QAbstractSocket::SocketError error) {
        // The server's close is how a bulk run normally ends: it is no failure here, and the
        // disconnected signal quits the loop.
        if (error != QAbstractSocket::RemoteHostClosedError) {
            failure = Text(socket);
            loop.quit();
        }
    });
    const auto start = Clock::now();
    socket.connectToHost(QHostAddress::LocalHost, port);
    RunQtLoop(loop);
    return BulkOutcome(received, volume, start, failure);
}

Outcome Trips(std::uint16_t port, int count) {
    EnsureQtApplication();
    QEventLoop loop;
    QTcpSocket socket;
    std::string failure;
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&](QAbstractSocket::SocketError) {
        failure = Text(socket);
        loop.quit();
    });
    return QtRoundTrips(
        socket, &QTcpSocket::connected, [&] { socket.connectToHost(QHostAddress::LocalHost, port); }, loop, failure,
        count);
}

Outcome Cycles(std::uint16_t port, int count) {
    EnsureQtApplication();
    QEventLoop loop;
    QTcpSocket socket;
    int done = 0;
    std::string failure;
    QObject::connect(&socket, &QTcpSocket::connected, [&] {
        // Qt's immediate close, its nearest to the component's reset.
        socket.abort();
        // The reconnect is queued so that it runs after this handler has returned, not while the
        // socket is still raising connected. With a count of 3, the first two connections queue
        // another and the third quits.
        if (++done < count) {
            QMetaObject::invokeMethod(
                &socket, [&] { socket.connectToHost(QHostAddress::LocalHost, port); }, Qt::QueuedConnection);
        } else {
            loop.quit();
        }
    });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&](QAbstractSocket::SocketError) {
        failure = Text(socket);
        loop.quit();
    });
    const SyscallCounter counter;
    const auto start = Clock::now();
    socket.connectToHost(QHostAddress::LocalHost, port);
    RunQtLoop(loop);
    const double seconds = Seconds(start);
    std::optional<double> perCycle;
    // Divides by the cycles that were completed, which a failure or the deadline can leave at 0;
    // 900 calls over 100 cycles give 9.
    if (const auto calls = counter.Count(); calls && done > 0) {
        perCycle = static_cast<double>(*calls) / done;
    }
    return {done / seconds, perCycle, failure};
}

void Idle(std::uint16_t port, int count, const std::function<void()>& whileConnected) {
    EnsureQtApplication();
    QEventLoop loop;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    int connected = 0;
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        auto& socket = sockets.emplace_back(std::make_unique<QTcpSocket>());
        // This handler outlives the loop's iteration, so it may use the counters and `loop` but
        // not `socket` or `i`. Successes and failures are added up: of 3 sockets, 2 connected and
        // 1 failed also end the wait.
        QObject::connect(socket.get(), &QTcpSocket::connected, [&] {
            if (++connected + failed == count) {
                loop.quit();
            }
        });
        QObject::connect(socket.get(), &QTcpSocket::errorOccurred, [&](QAbstractSocket::SocketError) {
            if (connected + ++failed == count) {
                loop.quit();
            }
        });
        socket->connectToHost(QHostAddress::LocalHost, port);
    }
    RunQtLoop(loop);
    // Catches the deadline as well as refused connections, as both leave the number short.
    if (connected != count) {
        throw std::runtime_error("QTcpSocket: idle clients did not all connect");
    }
    whileConnected();
}

}  // namespace

Contender QtContender() {
    return {"QTcpSocket", false, true, Bulk, Trips, Cycles, Idle};
}

}  // namespace kestrune::bench
