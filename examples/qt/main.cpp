// SPDX-License-Identifier: MIT
// A TSimpleTCPClient inside a Qt program, through the Qt adapter. The peer is
// a QTcpServer that echoes, on the same event loop, at a free port on
// 127.0.0.1; the client sends a line, and the program ends when the echo is
// back (exit code 0) or after five seconds (1).

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <string>

#include <kestrune/adapters/QtMessageLoop.h>
#include <kestrune/net/SimpleTCPClient.h>

namespace {

const std::string Line = "hello through Qt\n";

}  // namespace

int main(int argc, char** argv) {
    const QCoreApplication application(argc, argv);
    const kestrune::QtMessageLoop messages;

    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
        QTcpSocket* connection = server.nextPendingConnection();
        QObject::connect(connection, &QTcpSocket::readyRead, connection,
                         [connection] { connection->write(connection->readAll()); });
    });

    std::string echoed;
    const auto client = kestrune::MakeComponent<kestrune::TSimpleTCPClient>();
    client->OnConnected = [&](kestrune::TObject*) {
        client->SendBuf(Line.data(), static_cast<int>(Line.size()));
    };
    client->OnRead = [&](kestrune::TObject*, kestrune::TStream* stream) {
        std::string bytes(static_cast<std::size_t>(stream->Size()), '\0');
        stream->ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        echoed += bytes;
        if (echoed == Line) {
            QCoreApplication::exit(0);
        }
    };
    client->SetHost("127.0.0.1");
    client->SetPort(server.serverPort());
    client->SetConnected(true);

    QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
    const int exitCode = QCoreApplication::exec();
    client->SetConnected(false);
    std::printf("%s", echoed.c_str());
    return exitCode;
}
