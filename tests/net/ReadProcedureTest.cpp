// SPDX-License-Identifier: MIT
// Reading on a read notification: stream delivery, the data-available hook,
// the waiting receive, and the receive operations themselves.

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "tests/net/ClientFixture.h"

namespace kestrune::testing {
namespace {

// Tests queue bytes on a fake socket with fake.Deliver and then let the client find them. Notify
// has the read notification handled before it returns, while fake.Notify leaves it for a later
// drain or for a receive that is waiting. The client passes the bytes to OnDataAvailable if that
// is set, otherwise to OnRead as one stream, which StreamText expects to be positioned at its
// start. A waiting receive handles messages itself until its buffer is full, so tasks queued
// beforehand with TaskPoster run inside it.
std::string StreamText(TStream& stream) {
    EXPECT_EQ(stream.Position(), 0);
    std::string text(static_cast<std::size_t>(stream.Size()), '\0');
    stream.ReadBuffer(text.data(), stream.Size());
    return text;
}

// Starts with an established connection and a logging OnRead. That handler stays set when a test
// adds OnDataAvailable, so a stray stream delivery would show up in events.
class ReadTest : public ClientTest {
protected:
    ReadTest() {
        client->OnRead = [this](TObject*, TStream* stream) {
            events.push_back("OnRead(" + StreamText(*stream) + ")");
        };
        Enter(ClientState::Established);
    }

    // A data-available handler that reads `chunk` bytes per call.
    void ReadInChunks(int chunk) {
        client->OnDataAvailable = [this, chunk](TObject*, int size) {
            events.push_back("OnDataAvailable(" + std::to_string(size) + ")");
            std::string bytes(static_cast<std::size_t>(chunk), '\0');
            const int got = client->ReceiveBufFrom(*client, bytes.data(), chunk, false);
            // A failed receive gives -1, which as an unsigned length would append the whole chunk
            // of zero bytes; clamped to 0 it appends nothing.
            received += bytes.substr(0, static_cast<std::size_t>(std::max(got, 0)));
        };
    }

    // Handles every pending message; a wait that is still blocked after a few
    // seconds is ended by closing the connection, and fails the test.
    bool DrainWithDeadline() {
        const Watchdog watchdog(5s, [this] { client->SetConnected(false); });
        DrainMessages();
        return !watchdog.Expired();
    }

    // What the ReadInChunks handler has read so far, joined in order.
    std::string received;
};

TEST_F(ReadTest, OnReadGetsAllWaitingBytes) {
    fake.Deliver(First, "hello world");
    Notify(FD_READ);
    // The first count tells whether anything waits, the second gives the size to read, and the one
    // after recv finds nothing left and ends the pass.
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"ioctlsocket(101,FIONREAD)", "ioctlsocket(101,FIONREAD)",
                                                      "recv(101,11)", "ioctlsocket(101,FIONREAD)"}));
    EXPECT_EQ(events, std::vector<std::string>{"OnRead(hello world)"});
}

TEST_F(ReadTest, BytesArrivingDuringAPassAreCollectedInOneStream) {
    fake.Deliver(First, "abcde");
    // The first counts see only three bytes; the rest "arrive" during the pass.
    fake.ScriptNext("ioctlsocket", {3, 0});
    // A second scripted count is needed because two counts come before the first recv; with only
    // one, the second would already see all five bytes.
    fake.ScriptNext("ioctlsocket", {3, 0});
    Notify(FD_READ);
    // The pass reads 3 bytes, counts again, finds the other 2, reads them and stops at a count of
    // 0. OnRead is raised only then, with both parts joined.
    EXPECT_EQ(fake.Calls(),
              (std::vector<std::string>{"ioctlsocket(101,FIONREAD)", "ioctlsocket(101,FIONREAD)", "recv(101,3)",
                                        "ioctlsocket(101,FIONREAD)", "recv(101,2)", "ioctlsocket(101,FIONREAD)"}));
    EXPECT_EQ(events, std::vector<std::string>{"OnRead(abcde)"});
}

TEST_F(ReadTest, NothingWaitingDoesNothing) {
    Notify(FD_READ);
    EXPECT_EQ(fake.Calls(), std::vector<std::string>{"ioctlsocket(101,FIONREAD)"});
    EXPECT_TRUE(events.empty());
}

TEST_F(ReadTest, WithoutHandlersBytesAreDropped) {
    client->OnRead.Clear();
    fake.Deliver(First, "drop me");
    Notify(FD_READ);
    // The bytes are received just as they are with a handler, so they do not stay behind on the
    // socket.
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"ioctlsocket(101,FIONREAD)", "ioctlsocket(101,FIONREAD)",
                                                      "recv(101,7)", "ioctlsocket(101,FIONREAD)"}));
    EXPECT_TRUE(events.empty());
}

TEST_F(ReadTest, DataAvailableHandlerIsCalledWhileBytesWait) {
    ReadInChunks(4);
    fake.Deliver(First, "0123456789");
    Notify(FD_READ);
    // Each call is offered what is left: 10, then 6, then 2. The last one asks for 4 bytes and
    // gets 2.
    EXPECT_EQ(events, (std::vector<std::string>{"OnDataAvailable(10)", "OnDataAvailable(6)", "OnDataAvailable(2)"}))
        << "and never OnRead";
    EXPECT_EQ(received, "0123456789");
}

TEST_F(ReadTest, HandlerWritingConnectedFalseEndsTheProcedureQuietly) {
    client->OnDataAvailable = [this](TObject*, int size) {
        events.push_back("OnDataAvailable(" + std::to_string(size) + ")");
        client->SetConnected(false);
    };
    fake.Deliver(First, "bye");
    Notify(FD_READ);
    EXPECT_EQ(events, (std::vector<std::string>{"OnDataAvailable(3)", "OnDisconnected"}));
    // No count follows the closing calls: once the handler returns, the procedure must notice that
    // its socket is gone.
    EXPECT_EQ(fake.Calls(), Concat({"ioctlsocket(101,FIONREAD)", "ioctlsocket(101,FIONREAD)"}, CloseCalls(First)));
    EXPECT_EQ(State(), IdleState);
}

TEST_F(ReadTest, ReceiveFailureIsReportedOnce) {
    // With reconnecting on, the failed receive closes the socket and starts a new attempt while
    // the handler is still running. The read procedure must then neither report the failure again
    // nor disturb the new connection.
    client->SetAutoReconnect(true);
    ReadInChunks(3);
    fake.Deliver(First, "abc");
    fake.FailNext("recv", WSAECONNRESET);
    Notify(FD_READ);
    EXPECT_EQ(events, (std::vector<std::string>{"OnDataAvailable(3)", "OnDisconnected", "OnConnectionLost",
                                                "OnError(101,10054,Connection reset by peer)"}));
    EXPECT_EQ(State(), ConnectingState) << "the new attempt stays under way";
}

TEST_F(ReadTest, WaitingReceiveCompletesAcrossNotifications) {
    TaskPoster later;
    std::string buffer(10, '.');
    int result = 0;
    client->OnDataAvailable = [&](TObject*, int size) {
        events.push_back("OnDataAvailable(" + std::to_string(size) + ")");
        // The waiting receive runs inside the handler and handles messages from there, which is
        // how the later parts can arrive before it returns.
        result = client->ReceiveBufFrom(*client, buffer.data(), 10, true);
    };
    fake.Deliver(First, "abcd");
    fake.Notify(First, FD_READ);
    // The rest comes in two parts, each with its own notification, while the
    // handler waits.
    later.Post([&] {
        fake.Deliver(First, "efg");
        fake.Notify(First, FD_READ);
        // Posted from within the first task, so the last part is not delivered together with the
        // second.
        later.Post([&] {
            fake.Deliver(First, "hij");
            fake.Notify(First, FD_READ);
        });
    });
    EXPECT_TRUE(DrainWithDeadline());

    EXPECT_EQ(result, 10);
    EXPECT_EQ(buffer, "abcdefghij");
    // The buffer fills with 4, 3 and 3 bytes. The two later notifications feed the receive that is
    // waiting instead of raising OnDataAvailable again.
    EXPECT_EQ(events, std::vector<std::string>{"OnDataAvailable(4)"});
    EXPECT_EQ(State(), EstablishedState);
}

TEST_F(ReadTest, WaitingReceiveEndsEarlyOnClose) {
    TaskPoster later;
    std::string buffer(10, '.');
    int result = 0;
    client->OnDataAvailable = [&](TObject*, int size) {
        events.push_back("OnDataAvailable(" + std::to_string(size) + ")");
        // Posted just before the wait begins, so the close is handled inside it.
        later.Post([&] { fake.Notify(First, FD_CLOSE); });
        result = client->ReceiveBufFrom(*client, buffer.data(), 10, true);
        events.emplace_back("wait ended");
    };
    fake.Deliver(First, "abcd");
    fake.Notify(First, FD_READ);
    EXPECT_TRUE(DrainWithDeadline());

    // A wait cut short returns the count it had reached, 4 of 10, and not an error value.
    EXPECT_EQ(result, 4);
    EXPECT_EQ(buffer.substr(0, 4), "abcd");
    EXPECT_EQ(events, (std::vector<std::string>{"OnDataAvailable(4)", "OnDisconnected", "OnDisconnected",
                                                "OnConnectionLost", "wait ended"}))
        << "no error for the socket that the close took away";
    EXPECT_EQ(State(), IdleState);
}

TEST_F(ReadTest, WaitInsideAWaitKeepsEachItsOwnBufferAndCount) {
    TaskPoster later;
    std::string outer(4, '.');
    std::string inner(6, '.');
    int innerResult = 0;
    fake.Deliver(First, "ab");
    // While the outer receive waits, a handler starts a waiting receive of its
    // own; the outer one must take up its wait again when the inner one ends.
    later.Post([&] {
        fake.Deliver(First, "uv");
        // No notification is needed for "uv": the receive takes bytes that already wait, then
        // waits for the other 4.
        innerResult = client->ReceiveBufFrom(*client, inner.data(), 6, true);
        // Posted only after the inner receive has returned, so "cd" can belong only to the outer
        // one, which holds "ab" and lacks 2 bytes.
        later.Post([&] {
            fake.Deliver(First, "cd");
            fake.Notify(First, FD_READ);
        });
    });
    // Queued before the outer wait starts, this task runs while the inner receive is waiting, so
    // "wxyz" must complete "uv" and not go to the outer buffer.
    later.Post([&] {
        fake.Deliver(First, "wxyz");
        fake.Notify(First, FD_READ);
    });
    int outerResult = 0;
    {
        const Watchdog watchdog(5s, [this] { client->SetConnected(false); });
        outerResult = client->ReceiveBufFrom(*client, outer.data(), 4, true);
        ASSERT_FALSE(watchdog.Expired());
    }

    EXPECT_EQ(innerResult, 6);
    EXPECT_EQ(inner, "uvwxyz");
    EXPECT_EQ(outerResult, 4);
    EXPECT_EQ(outer, "abcd");
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(State(), EstablishedState);
}

TEST_F(ReadTest, WaitLeftByAnExceptionLeavesNoBufferBehind) {
    TaskPoster later;
    // An application exception handler that throws lets the exception out of
    // the message handling that the wait does.
    Application().OnException = [](TObject*, const std::exception&) {
        throw std::runtime_error("left the wait");
    };
    // The throw is passed to OnException, whose own exception then travels out through
    // ReceiveBufFrom.
    later.Post([] { throw Exception("from another window"); });
    fake.Deliver(First, "ab");
    auto buffer = std::make_unique<std::string>(4, '.');
    {
        const Watchdog watchdog(5s, [this] { client->SetConnected(false); });
        EXPECT_THROW(client->ReceiveBufFrom(*client, buffer->data(), 4, true), std::runtime_error);
    }
    // The buffer is freed before more bytes come, so a wait that was still registered would write
    // "cd" into released memory.
    buffer.reset();
    // The handler belongs to the application, not to the client, so it is removed before further
    // messages are handled.
    Application().OnException.Clear();

    fake.Deliver(First, "cd");
    Notify(FD_READ);
    // "ab" is absent because the abandoned receive had already taken it.
    EXPECT_EQ(events, std::vector<std::string>{"OnRead(cd)"}) << "the bytes belong to no wait any more";
    EXPECT_EQ(State(), EstablishedState);
}

TEST_F(ReadTest, ReceiveOfNothingIsAPeerClose) {
    fake.ClosePeer(First);
    char byte = 0;
    // A receive of 0 bytes ends even a waiting call, and it is reported like a close notification,
    // without OnError.
    EXPECT_EQ(client->ReceiveBufFrom(*client, &byte, 1, true), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"OnDisconnected", "OnDisconnected", "OnConnectionLost"}));
    EXPECT_EQ(State(), IdleState);
}

TEST_F(ReadTest, ReceiveWithNothingWaitingWouldBlock) {
    char byte = 0;
    // Without the wait flag, an empty socket counts as a failure that costs the connection, so
    // handlers should call this only when bytes are known to wait.
    EXPECT_EQ(client->ReceiveBufFrom(*client, &byte, 1, false), -1);
    EXPECT_EQ(events, (std::vector<std::string>{"OnDisconnected", "OnConnectionLost",
                                                "OnError(101,10035,Operation would block)"}));
}

TEST_F(ReadTest, ReceiveOfNoBytesCallsNothing) {
    TMemoryStream stream;
    char byte = 0;
    EXPECT_EQ(client->ReceiveToStream(*client, stream, 0, false), 0);
    // A size of zero or less returns before the socket is touched, even with the wait flag set.
    // Otherwise the 0 could be taken for a peer close.
    EXPECT_EQ(client->ReceiveToStream(*client, stream, -5, true), 0);
    EXPECT_EQ(client->ReceiveBufFrom(*client, &byte, 0, false), 0);
    EXPECT_TRUE(fake.Calls().empty());
    EXPECT_EQ(State(), EstablishedState);
}

TEST_F(ReadTest, ReceiveToStreamAppendsAtThePosition) {
    fake.Deliver(First, "world");
    TMemoryStream memory;
    // Leaves the position at 6, so the received bytes go behind the text and do not overwrite it.
    memory.WriteBuffer("hello ", 6);
    EXPECT_EQ(client->ReceiveToStream(*client, memory, 5, false), 5);
    memory.SetPosition(0);
    EXPECT_EQ(StreamText(memory), "hello world");
}

TEST_F(ReadTest, LargeBlockArrivesWholeInBoundedNotifications) {
    // One notification collects a bounded amount and leaves the rest to the
    // read notification that the socket layer posts again while bytes wait.
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) {
        // 256 KiB is not a multiple of 26, so each chunk starts at a different letter and swapped
        // or repeated chunks would not compare equal.
        block[i] = static_cast<char>('a' + i % 26);
    }
    fake.Deliver(First, block);
    std::string delivered;
    std::size_t largest = 0;
    int reads = 0;
    client->OnRead = [&](TObject*, TStream* stream) {
        const std::string chunk = StreamText(*stream);
        largest = std::max(largest, chunk.size());
        delivered += chunk;
        ++reads;
    };
    // The limit of 100 ends the loop if delivery stops; 4 notifications are enough.
    for (int notification = 0; notification < 100 && delivered.size() < block.size(); ++notification) {
        Notify(FD_READ);
    }
    EXPECT_EQ(delivered.size(), block.size());
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of 1 MiB.
    EXPECT_TRUE(delivered == block);
    EXPECT_EQ(largest, std::size_t{256 * 1024});
    // 1 MiB in pieces of at most 256 KiB makes exactly 4 reads.
    EXPECT_EQ(reads, 4);
    EXPECT_TRUE(client->Connected());
}

}  // namespace
}  // namespace kestrune::testing
