// SPDX-License-Identifier: MIT
// Qt's QSslSocket (Qt 6 Network, on its OpenSSL backend), driven by a
// QEventLoop on the calling thread, trusting the bench's CA and checking the
// server against 127.0.0.1 as Qt does by default.

#include <QCoreApplication>
#include <QEventLoop>
#include <QList>
#include <QMetaObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QTimer>

#include <array>
#include <optional>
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

// Measures a QSslSocket client in bulk reads, round trips and repeated handshakes. Each run
// configures its socket, connects the handlers, WatchFailures' among them, and only then starts
// the encrypted connection and the event loop. Failures end up in a string of the run's own, which
// goes into the outcome after the loop has ended.
constexpr qint64 ReadSize = 256 * 1024;
const QString Host = QStringLiteral("127.0.0.1");

// A socket that trusts the bench's CA alone and verifies the server.
void Configure(QSslSocket& socket, const std::string& caFile) {
    if (!QSslSocket::supportsSsl()) {
        throw std::runtime_error("Qt has no TLS backend");
    }
    // Works on a copy of the default configuration, so other sockets keep theirs. It has to be set
    // before the handshake starts. A file without certificates raises nothing here: fromPath then
    // gives an empty list.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(caFile)));
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket.setSslConfiguration(configuration);
}

// Ends `loop` with the reason when the socket fails or the server's
// certificate is not accepted; `closedIsError` false lets the server's
// orderly close through.
void WatchFailures(QSslSocket& socket, QEventLoop& loop, std::string& failure, bool closedIsError = true) {
    // Nothing here calls ignoreSslErrors, so Qt does not go on with the connection after a
    // certificate error.
    QObject::connect(&socket, &QSslSocket::sslErrors, [&](const QList<QSslError>& errors) {
        failure = errors.isEmpty() ? "certificate refused" : errors.first().errorString().toStdString();
        loop.quit();
    });
    // closedIsError is copied because the parameter is gone once this function returns, while the
    // handler lives on; the others are references to the caller's objects, which must outlive the
    // signals.
    QObject::connect(&socket, &QSslSocket::errorOccurred, [&, closedIsError](QAbstractSocket::SocketError error) {
        if (closedIsError || error != QAbstractSocket::RemoteHostClosedError) {
            failure = socket.errorString().toStdString();
            loop.quit();
        }
    });
}

Outcome Bulk(const std::string& caFile, std::uint16_t port, std::uint64_t volume) {
    EnsureQtApplication();
    QEventLoop loop;
    QSslSocket socket;
    Configure(socket, caFile);
    std::vector<char> buffer(static_cast<std::size_t>(ReadSize));
    std::uint64_t received = 0;
    std::string failure;
    const auto readAll = [&] {
        for (qint64 count = 0; (count = socket.read(buffer.data(), ReadSize)) > 0;) {
            received += static_cast<std::uint64_t>(count);
        }
    };
    QObject::connect(&socket, &QSslSocket::readyRead, readAll);
    // Reads once more before quitting, so that decrypted bytes still waiting in the socket at the
    // close are counted.
    QObject::connect(&socket, &QSslSocket::disconnected, [&] {
        readAll();
        loop.quit();
    });
    WatchFailures(socket, loop, failure, false);
    // The clock starts before connecting, so the handshake is part of the bulk time; in Trips it
    // is not, as QtRoundTrips starts its clock on the encrypted signal.
    const auto start = Clock::now();
    socket.connectToHostEncrypted(Host, port);
    RunQtLoop(loop);
    return BulkOutcome(received, volume, start, failure);
}

Outcome Trips(const std::string& caFile, std::uint16_t port, int count) {
    EnsureQtApplication();
    QEventLoop loop;
    QSslSocket socket;
    Configure(socket, caFile);
    std::string failure;
    // Here the server's close counts as a failure, since the client is the one to end the round
    // trips.
    WatchFailures(socket, loop, failure);
    return QtRoundTrips(
        socket, &QSslSocket::encrypted, [&] { socket.connectToHostEncrypted(Host, port); }, loop, failure, count);
}

Outcome Handshakes(const std::string& caFile, std::uint16_t port, int count) {
    EnsureQtApplication();
    QEventLoop loop;
    QSslSocket socket;
    Configure(socket, caFile);
    int done = 0;
    std::string failure;
    QObject::connect(&socket, &QSslSocket::encrypted, [&] {
        // Qt's immediate close, as in the plain cycles.
        socket.abort();
        // Queued so that the next connection starts after this handler has returned, outside the
        // encrypted signal. One socket serves all handshakes: with a count of 3, two are queued
        // and the third quits.
        if (++done < count) {
            QMetaObject::invokeMethod(
                &socket, [&] { socket.connectToHostEncrypted(Host, port); }, Qt::QueuedConnection);
        } else {
            loop.quit();
        }
    });
    WatchFailures(socket, loop, failure);
    const SyscallCounter counter;
    const auto start = Clock::now();
    socket.connectToHostEncrypted(Host, port);
    RunQtLoop(loop);
    // Braces evaluate from left to right, so the elapsed time is taken before the counter is read.
    return {done / Seconds(start), PerUnit(counter, done), failure};
}

}  // namespace

// The lambdas hold their own copy of the path, as they may be called after the caller's string is
// gone. The last entry is null because this file has no idle run.
Contender QtTlsContender(const std::string& caFile) {
    return {"QSslSocket",
            false,
            true,
            [caFile](std::uint16_t port, std::uint64_t volume) { return Bulk(caFile, port, volume); },
            [caFile](std::uint16_t port, int count) { return Trips(caFile, port, count); },
            [caFile](std::uint16_t port, int count) { return Handshakes(caFile, port, count); },
            nullptr};
}

}  // namespace kestrune::bench
