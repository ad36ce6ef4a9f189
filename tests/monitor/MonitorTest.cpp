// SPDX-License-Identifier: MIT
// The connection monitor against a loopback server that the test starts,
// stops and starts again, on a real display: the labels must follow the
// connection, also while the "Test" box is open.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "MonitorForm.h"
#include "ServerArguments.h"
#include "WidgetTest.h"
#include "platform/messages/UniqueFd.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/PeerIo.h"

namespace kestrune::testing {
namespace {

using namespace std::chrono_literals;

// What the labels say, in the order they are shown.
struct Shown {
    std::string state;
    std::string error;
    std::string connections;
    std::string bytes;
    bool operator==(const Shown&) const = default;
};

// Lets the assertions below print all four labels when one fails, as in "<< Labels()".
std::ostream& operator<<(std::ostream& out, const Shown& shown) {
    return out << "{" << shown.state << ", " << shown.error << ", " << shown.connections << ", " << shown.bytes << "}";
}

// Runs the form against a listener in the same process. Each test plays the server's side through
// connection_ and reads the client's side from the labels, with WaitFor bridging the time between
// the two.
class MonitorTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        server_ = std::make_unique<LoopbackListener>();
        // The port is kept apart from the listener, because StopServer destroys the listener and
        // StartServerAgain needs the same number.
        port_ = server_->Port();
        // The override is static and has to be in place before the form is made. Tls() is virtual
        // and is called from SetUp, not from a constructor, so a derived fixture's answer is the
        // one used.
        TMonitorForm::SetServerOverride(ServerOverride{"127.0.0.1", port_, Tls()});
        form_ = MakeComponent<TMonitorForm>();
        form_->Show();
    }

    void TearDown() override {
        form_.reset();
        // The static override would otherwise outlive this test and send a form made later to a
        // port that is no longer served.
        TMonitorForm::SetServerOverride({});
        WidgetTest::TearDown();
    }

    // TLS as the command line would ask for it; plain TCP here.
    virtual std::optional<TlsOverride> Tls() const { return std::nullopt; }

    TMonitorForm& Form() { return *form_; }

    // Reads the captions as they are at this moment, without waiting. Tests use it directly where
    // a change must already be visible, and through LabelsSay or WaitFor where it arrives with a
    // socket event.
    Shown Labels() {
        return {Form().LabelState->Caption(), Form().LabelError->Caption(), Form().LabelConnections->Caption(),
                Form().LabelBytes->Caption()};
    }
    bool LabelsSay(const Shown& expected) {
        // All four labels must match in the same look; a mixture of old and new values does not
        // count. After five seconds the answer is false.
        return WaitFor([&] { return Labels() == expected; }, 5s);
    }

    // Takes the monitor's connection on the server's side.
    void AcceptConnection() {
        connection_ = server_->Accept();
        // A failed ASSERT leaves only this helper, and the calling test carries on.
        ASSERT_TRUE(connection_.Valid()) << "the monitor did not connect";
    }
    // Stops the server: nothing listens any more, and the open connection is
    // reset.
    void StopServer() {
        // The listener has to go before the reset. The monitor tries again at once when its
        // connection ends, and a listener still open would accept that attempt instead of refusing
        // it.
        server_.reset();
        if (connection_.Valid()) {
            CloseWithReset(connection_);
        }
    }
    // Listens on the old port, since that is the one the monitor keeps trying.
    void StartServerAgain() { server_ = std::make_unique<LoopbackListener>(port_); }

    std::unique_ptr<LoopbackListener> server_;
    std::uint16_t port_ = 0;
    UniqueFd connection_;

private:
    ComponentPtr<TMonitorForm> form_;
};

TEST_F(MonitorTest, FollowsTheServerStoppedAndStartedAgain) {
    EXPECT_EQ(Form().LabelServer->Caption(), "127.0.0.1:" + std::to_string(port_));
    EXPECT_TRUE(Form().CheckBoxConnected->Checked());
    // The label can say connected before the server calls Accept, because the system completes the
    // TCP handshake for a listening socket by itself.
    ASSERT_TRUE(LabelsSay({"connected", "none", "1", "0"})) << Labels();
    EXPECT_EQ(Form().LabelStep->Caption(), "connected to 127.0.0.1 port " + std::to_string(port_));
    AcceptConnection();

    ASSERT_TRUE(SendAll(connection_.Get(), "+PONG\r\n", 5s));
    // "+PONG" is five characters, and the carriage return and line feed make it 7 bytes.
    ASSERT_TRUE(LabelsSay({"connected", "none", "1", "7"})) << Labels();

    StopServer();
    // The reset ends the connection; the immediate new attempt is refused.
    ASSERT_TRUE(WaitFor([&] { return Labels().state.starts_with("retrying"); }, 5s)) << Labels();
    // 10061 is WSAECONNREFUSED, the Winsock code, which the label shows on this platform too.
    ASSERT_TRUE(WaitFor([&] { return Labels().error == "Connection refused (10061)"; }, 5s)) << Labels();
    EXPECT_TRUE(Form().LabelStep->Caption().starts_with("retry ")) << Form().LabelStep->Caption();

    // After the reconnect the connection count goes from 1 to 2, while the last error and the 7
    // received bytes stay on display: a success clears neither.
    StartServerAgain();
    // The stored retry interval is one second.
    ASSERT_TRUE(LabelsSay({"connected", "Connection refused (10061)", "2", "7"})) << Labels();
    EXPECT_TRUE(Form().CheckBoxConnected->Checked());
}

TEST_F(MonitorTest, TheCheckBoxTurnsTheConnectionOffAndOn) {
    ASSERT_TRUE(LabelsSay({"connected", "none", "1", "0"})) << Labels();
    AcceptConnection();

    QTest::mouseClick(Form().CheckBoxConnected->Widget(), Qt::LeftButton);
    // Compared without waiting: the labels must have changed by the time the click returns.
    // Turning the connection off by hand leaves the error at "none".
    EXPECT_EQ(Labels(), (Shown{"disconnected", "none", "1", "0"}));
    EXPECT_FALSE(Form().Client1->SocketActive());
    EXPECT_EQ(ReceiveUpTo(connection_.Get(), 1, 5s), "") << "the server's side did not see the connection end";

    QTest::mouseClick(Form().CheckBoxConnected->Widget(), Qt::LeftButton);
    ASSERT_TRUE(LabelsSay({"connected", "none", "2", "0"})) << Labels();
}

TEST_F(MonitorTest, UncheckingBetweenRetriesStopsThem) {
    ASSERT_TRUE(LabelsSay({"connected", "none", "1", "0"})) << Labels();
    AcceptConnection();
    StopServer();
    // Waits for the retry state so that the click below lands between two attempts and not on a
    // live connection.
    ASSERT_TRUE(WaitFor([&] { return Labels().state.starts_with("retrying"); }, 5s)) << Labels();

    QTest::mouseClick(Form().CheckBoxConnected->Widget(), Qt::LeftButton);
    EXPECT_EQ(Labels().state, "disconnected");
    StartServerAgain();
    // With the server listening again, a retry that survived the click would connect within this
    // time and raise the connection count to 2.
    QTest::qWait(1500);  // longer than the retry interval
    EXPECT_EQ(Labels().state, "disconnected");
    EXPECT_EQ(Labels().connections, "1");
}

TEST_F(MonitorTest, TheLabelsKeepFollowingWhileTheTestBoxIsOpen) {
    ASSERT_TRUE(LabelsSay({"connected", "none", "1", "0"})) << Labels();
    AcceptConnection();

    bool stopped = false;
    std::string stateWhenAnswered;
    // The box is answered only once the labels show the server gone, which
    // can only happen if socket events are handled while it is open.
    ModalBoxAnswerer answerer(ModalBoxAnswerer::ClickFirstButton, [&] {
        // The condition is asked repeatedly until it returns true. The server is stopped on the
        // first round only, and later rounds just look at the labels.
        if (!stopped) {
            StopServer();
            stopped = true;
        }
        stateWhenAnswered = Labels().state;
        return stateWhenAnswered.starts_with("retrying");
    });
    // The click returns only after the modal box has been answered, so the answerer has to exist
    // before it.
    QTest::mouseClick(Form().ButtonTest->Widget(), Qt::LeftButton);

    ASSERT_EQ(answerer.Boxes().size(), 1u);
    const std::string text = answerer.Boxes()[0].text.toStdString();
    // The box describes the moment it was opened: connected, one connection, none lost. By the
    // time it is answered the labels behind it already say retrying.
    EXPECT_NE(text.find("State: connected"), std::string::npos) << text;
    EXPECT_NE(text.find("Server: 127.0.0.1:" + std::to_string(port_)), std::string::npos) << text;
    EXPECT_NE(text.find("Connections: 1"), std::string::npos) << text;
    EXPECT_NE(text.find("Connections lost: 0"), std::string::npos) << text;
    EXPECT_TRUE(stateWhenAnswered.starts_with("retrying")) << stateWhenAnswered;
}

// The same window watching a server that is asked for TLS but does not speak it.
class MonitorTlsTest : public MonitorTest {
protected:
    // An empty TlsOverride still counts as a value and so asks for TLS with the defaults, as
    // "--tls" alone does; std::nullopt would mean plain TCP.
    std::optional<TlsOverride> Tls() const override { return TlsOverride{}; }
};

TEST_F(MonitorTlsTest, ShowsTheReasonWhyTheHandshakeFailed) {
    EXPECT_EQ(Form().LabelServer->Caption(), "127.0.0.1:" + std::to_string(port_) + " (TLS)");
    AcceptConnection();
    // Plain text where the server's TLS handshake should come.
    ASSERT_TRUE(SendAll(connection_.Get(), "+PONG\r\n", 5s));
    ASSERT_TRUE(WaitFor([&] { return Labels().error != "none"; }, 5s)) << Labels();
    // 10053 is WSAECONNABORTED. The pattern must match the whole label but leaves the wording of
    // the reason open, asking only that it start with a lower-case letter.
    EXPECT_TRUE(std::regex_match(Labels().error, std::regex("TLS: [a-z].* \\(10053\\)"))) << Labels();
    EXPECT_TRUE(Labels().state.starts_with("retrying")) << Labels();
    // The TCP connection was accepted, but one whose handshake fails is not counted.
    EXPECT_EQ(Labels().connections, "0");
    // A reason of this length is read in full, not cut off by the frame.
    Form().LabelError->SetCaption("TLS: unable to get local issuer certificate (10053)");
    EXPECT_LE(Form().LabelError->Left() + Form().LabelError->Width(), Form().GroupBox1->Width());
}

TEST(MonitorArguments, HostAndPortFromTheCommandLine) {
    using Arguments = std::vector<std::string>;
    const auto server = [](const Arguments& arguments) {
        // std::get throws when the parser returned another alternative, so an unexpected refusal
        // fails the test instead of passing as an empty override.
        return std::get<ServerOverride>(ParseServerArguments(arguments));
    };
    EXPECT_FALSE(server({}).host);
    EXPECT_EQ(server({"db.local"}).host, "db.local");
    EXPECT_FALSE(server({"db.local"}).port);
    EXPECT_EQ(server({"10.0.0.1", "6380"}).port, 6380);

    EXPECT_TRUE(std::holds_alternative<ShowUsage>(ParseServerArguments({"--help"})));
    // 0 and 65536 lie just outside the valid ports 1 to 65535. The others are trailing text, a
    // negative number, an empty host and one argument too many.
    for (const Arguments& bad : {Arguments{"h", "0"}, Arguments{"h", "65536"}, Arguments{"h", "80x"},
                                 Arguments{"h", "-1"}, Arguments{""}, Arguments{"h", "1", "2"}}) {
        EXPECT_TRUE(std::holds_alternative<BadArguments>(ParseServerArguments(bad))) << bad.size();
    }
}

TEST(MonitorArguments, TlsOptionsInEitherPlaceAndForm) {
    using Arguments = std::vector<std::string>;
    struct Case {
        Arguments arguments;
        std::optional<TlsOverride> tls;
        std::optional<std::string> host;
    };
    // The fields of TlsOverride are, in order, whether the certificate is checked, the CA file,
    // the name, the pins and the ALPN protocol. In the fifth row "--tls-name" takes "n" as its
    // value, which leaves "h" as the host.
    const std::vector<Case> cases = {
        {{"db.local"}, std::nullopt, "db.local"},
        {{"--tls"}, TlsOverride{}, std::nullopt},
        {{"db.local", "6380", "--tls-ca", "ca.pem"}, TlsOverride{true, "ca.pem", "", "", ""}, "db.local"},
        {{"--tls-name=db.example", "10.0.0.1"}, TlsOverride{true, "", "db.example", "", ""}, "10.0.0.1"},
        {{"--tls-insecure", "--tls-name", "n", "h"}, TlsOverride{false, "", "n", "", ""}, "h"},
        {{"--tls-pin", "sha256//a=;sha256//b=", "--tls-alpn=mqtt"},
         TlsOverride{true, "", "", "sha256//a=;sha256//b=", "mqtt"},
         std::nullopt},
    };
    for (const Case& c : cases) {
        const ServerOverride server = std::get<ServerOverride>(ParseServerArguments(c.arguments));
        EXPECT_EQ(server.tls, c.tls) << c.arguments[0];
        EXPECT_EQ(server.host, c.host) << c.arguments[0];
    }
    // In turn: a missing value, an empty value, a value for an option that takes none, a CA file
    // combined with switched-off checking, and an unknown option.
    for (const Arguments& bad : {Arguments{"--tls-ca"}, Arguments{"--tls-ca="}, Arguments{"--tls-insecure=1", "h"},
                                 Arguments{"--tls-insecure", "--tls-ca", "ca.pem"}, Arguments{"--tlsx", "h"}}) {
        EXPECT_TRUE(std::holds_alternative<BadArguments>(ParseServerArguments(bad))) << bad[0];
    }
}

}  // namespace
}  // namespace kestrune::testing
