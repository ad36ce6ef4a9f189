// SPDX-License-Identifier: MIT
// A TSimpleTCPClient driven by a Boost.Asio io_context: a descriptor object
// waits for the message loop's descriptor and dispatches what is due when it
// turns readable. The peer is an Asio echo server on the same io_context, at
// a free port on 127.0.0.1; the client sends a line, and the program ends
// when the echo is back (exit code 0) or after five seconds (1).

// Boost 1.74 uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio.hpp>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <kestrune/messages/OutsideLoop.h>
#include <kestrune/net/SimpleTCPClient.h>

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

const std::string Line = "hello through Boost.Asio\n";

// The thread's message loop, folded into an io_context.
class AsioMessageLoop {
public:
    explicit AsioMessageLoop(asio::io_context& context) : descriptor_(context), again_(context) {
        kestrune::ReceiveThroughReadinessOnly();
        descriptor_.assign(kestrune::MessageLoopFd());
        Wait();
    }
    ~AsioMessageLoop() {
        // The descriptor belongs to the message loop: Asio must not close it.
        descriptor_.release();
    }
    AsioMessageLoop(const AsioMessageLoop&) = delete;
    AsioMessageLoop& operator=(const AsioMessageLoop&) = delete;

    void Stop() {
        stopped_ = true;
        descriptor_.cancel();
        again_.cancel();
    }

private:
    void Wait() {
        descriptor_.async_wait(asio::posix::descriptor_base::wait_read, [this](const boost::system::error_code& error) {
            if (!error && !stopped_) {
                Turn();
                Wait();
            }
        });
    }

    void Turn() {
        if (kestrune::DispatchDueMessages().quit) {
            Stop();
            return;
        }
        // Work that the descriptor does not show: another turn, after the
        // io_context's other handlers.
        if (kestrune::MessageLoopTimeout() == 0) {
            again_.expires_after(std::chrono::milliseconds(0));
            again_.async_wait([this](const boost::system::error_code& error) {
                if (!error && !stopped_) {
                    Turn();
                }
            });
        }
    }

    asio::posix::stream_descriptor descriptor_;
    asio::steady_timer again_;
    bool stopped_ = false;
};

// Echoes one connection, enough for the example.
class EchoServer {
public:
    explicit EchoServer(asio::io_context& context)
        : acceptor_(context, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)), connection_(context) {
        acceptor_.async_accept(connection_, [this](const boost::system::error_code& error) {
            if (!error) {
                Read();
            }
        });
    }
    unsigned short Port() const { return acceptor_.local_endpoint().port(); }

private:
    void Read() {
        connection_.async_read_some(
            asio::buffer(buffer_), [this](const boost::system::error_code& error, std::size_t got) {
                if (!error) {
                    asio::async_write(connection_, asio::buffer(buffer_.data(), got),
                                      [this](const boost::system::error_code& failed, std::size_t) {
                                          if (!failed) {
                                              Read();
                                          }
                                      });
                }
            });
    }

    tcp::acceptor acceptor_;
    tcp::socket connection_;
    std::array<char, 4096> buffer_{};
};

}  // namespace

int main() {
    asio::io_context context;
    AsioMessageLoop messages(context);
    EchoServer server(context);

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
            context.stop();
        }
    };
    client->SetHost("127.0.0.1");
    client->SetPort(server.Port());
    client->SetConnected(true);

    asio::steady_timer watchdog(context, std::chrono::seconds(5));
    watchdog.async_wait([&context](const boost::system::error_code&) { context.stop(); });
    context.run();

    client->SetConnected(false);
    messages.Stop();
    std::printf("%s", echoed.c_str());
    return echoed == Line ? 0 : 1;
}
