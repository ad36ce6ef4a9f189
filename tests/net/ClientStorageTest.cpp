// SPDX-License-Identifier: MIT
// Storing the client's published properties with a form and reading them back.

#include "platform/components/FormText.h"
#include "tests/net/ClientFixture.h"

namespace kestrune::testing {
namespace {

// These tests check the text form of a client: WriteComponentText turns its published properties
// into lines between an object header and "end", and ReadComponentText or CreateComponentFromText
// applies such lines again. The writing tests on the fixture's client name it, switch it to
// designing, set properties and compare the whole text, so a changed order, default or spelling
// fails. The two TLS tests then load the text into a second client and query its getters. The last
// test loads a client that is not designing, where a stored Connected must open a socket, but only
// after the other properties are in.
class ClientStorageTest : public ClientTest {};

TEST_F(ClientStorageTest, NewClientStoresNothing) {
    // A client of its own is needed here. The fixture's client already has a host and port that
    // differ from the defaults, as the texts of the later tests show by storing a Host or Port
    // which they never set.
    auto fresh = MakeComponent<TSimpleTCPClient>();
    fresh->SetName("TCPClient1");
    EXPECT_EQ(WriteComponentText(*fresh), "object TCPClient1: TSimpleTCPClient\nend\n");
}

TEST_F(ClientStorageTest, ChangedPropertiesAreStoredInOrder) {
    client->SetName("TCPClient1");
    // Designing has to be on before SetConnected(true) below. The property is then held and stored
    // as True while nothing is opened, which the checks after the text confirm.
    client->SetDesigning(true);
    client->SetTag(7);
    // The setters run in another order than the stored one: Port before Host here, Host before
    // Port in the text. The order of the lines therefore can't come from the order of the calls.
    client->SetPort(8080);
    client->SetHost("peer.example");
    client->SetAllowChangeHostAndPortOnConnection(true);
    client->SetConnected(true);
    client->SetAutoReconnectInterval(500);
    client->SetAutoReconnect(true);
    // One lambda serves all three notify events because it is never run. What gets stored is the
    // name given beside it, such as ClientLost, so each event needs a name of its own for the text
    // to show which is which.
    const auto handler = [](TObject*) {
    };
    client->OnError = TSimpleTCPErrorEvent(TSimpleTCPErrorEvent::Handler([](TObject*, int, int, const std::string&) {}),
                                           "ClientError");
    client->OnRead = TSimpleTCPClientIOEvent(TSimpleTCPClientIOEvent::Handler([](TObject*, TStream*) {}), "ClientRead");
    client->OnDataAvailable =
        TSimpleTCPClientDataAvailEvent(TSimpleTCPClientDataAvailEvent::Handler([](TObject*, int) {}), "ClientData");
    client->OnConnectionLost = TNotifyEvent(handler, "ClientLost");
    client->OnDisconnected = TNotifyEvent(handler, "ClientDisconnected");
    client->OnConnected = TNotifyEvent(handler, "ClientConnected");

    EXPECT_EQ(WriteComponentText(*client),
              "object TCPClient1: TSimpleTCPClient\n"
              "  Tag = 7\n"
              "  AutoReconnect = True\n"
              "  AutoReconnectInterval = 500\n"
              "  Connected = True\n"
              "  OnConnected = ClientConnected\n"
              "  OnDisconnected = ClientDisconnected\n"
              "  OnConnectionLost = ClientLost\n"
              "  OnDataAvailable = ClientData\n"
              "  OnRead = ClientRead\n"
              "  AllowChangeHostAndPortOnConnection = True\n"
              "  Host = 'peer.example'\n"
              "  Port = 8080\n"
              "  OnError = ClientError\n"
              "end\n");
    // Connected and AutoReconnect were both set to True, yet a designing client must make no
    // socket call and start no timer.
    EXPECT_TRUE(fake.Calls().empty());
    EXPECT_EQ(handles.ExtraTimers(), 0);
}

TEST_F(ClientStorageTest, ReconnectionAndSendingSettingsComeLast) {
    client->SetName("TCPClient1");
    client->SetDesigning(true);
    // The settings are made in exactly the reverse of their stored order, from SendQueueLimit,
    // which is stored last, back to Port. The events below are reversed in the same way. A writer
    // that followed the order of assignment would print the list upside down.
    client->SetSendQueueLimit(65536);
    client->SetUserTimeout(20000);
    client->SetKeepAliveCount(4);
    client->SetKeepAliveInterval(5);
    client->SetKeepAliveTime(30);
    client->SetMaxReconnectAttempts(10);
    client->SetAutoReconnectJitter(20);
    client->SetAutoReconnectMaxInterval(60000);
    client->SetReconnectDelay(1000);
    client->SetPort(8080);
    const auto handler = [](TObject*) {
    };
    client->OnSendBufferFree = TNotifyEvent(handler, "ClientFree");
    client->OnReconnectGiveUp = TNotifyEvent(handler, "ClientGiveUp");
    client->OnReconnecting = TSimpleTCPClientReconnectingEvent(
        TSimpleTCPClientReconnectingEvent::Handler([](TObject*, int, int) {}), "ClientReconnecting");
    // An event without a handler stores no line, so the exact text below can leave OnError out.
    client->OnError.Clear();
    const std::string text = WriteComponentText(*client);
    EXPECT_EQ(text,
              "object TCPClient1: TSimpleTCPClient\n"
              "  Host = '127.0.0.1'\n"
              "  Port = 8080\n"
              "  ReconnectDelay = 1000\n"
              "  AutoReconnectMaxInterval = 60000\n"
              "  AutoReconnectJitter = 20\n"
              "  MaxReconnectAttempts = 10\n"
              "  OnReconnecting = ClientReconnecting\n"
              "  OnReconnectGiveUp = ClientGiveUp\n"
              "  KeepAliveTime = 30\n"
              "  KeepAliveInterval = 5\n"
              "  KeepAliveCount = 4\n"
              "  UserTimeout = 20000\n"
              "  OnSendBufferFree = ClientFree\n"
              "  SendQueueLimit = 65536\n"
              "end\n");
}

TEST_F(ClientStorageTest, TlsSettingsComeAfterTheConnectingOnesAndReadBack) {
    client->SetName("TCPClient1");
    client->SetDesigning(true);
    // ConnectTimeout is set first and also stored ahead of the TLS group, while the TLS settings
    // after it are set in reverse. Neither the calling order nor its plain reversal would give the
    // expected text.
    client->SetConnectTimeout(5000);
    client->SetTLSKeyFile("/etc/kestrune/client.key");
    client->SetTLSCertFile("/etc/kestrune/client.pem");
    client->SetTLSCAPath("/etc/ssl/certs");
    client->SetTLSCAFile("/etc/kestrune/ca.pem");
    client->SetTLSVerifyPeer(false);
    client->SetTLSServerName("db.example");
    client->SetTLS(true);
    client->OnTLSError = TSimpleTCPClientTLSErrorEvent(
        TSimpleTCPClientTLSErrorEvent::Handler([](TObject*, const std::string&) {}), "ClientTLSError");
    client->OnError.Clear();
    const std::string text = WriteComponentText(*client);
    EXPECT_EQ(text,
              "object TCPClient1: TSimpleTCPClient\n"
              "  Host = '127.0.0.1'\n"
              "  Port = 80\n"
              "  ConnectTimeout = 5000\n"
              "  TLS = True\n"
              "  TLSServerName = 'db.example'\n"
              "  TLSVerifyPeer = False\n"
              "  TLSCAFile = '/etc/kestrune/ca.pem'\n"
              "  TLSCAPath = '/etc/ssl/certs'\n"
              "  TLSCertFile = '/etc/kestrune/client.pem'\n"
              "  TLSKeyFile = '/etc/kestrune/client.key'\n"
              "  OnTLSError = ClientTLSError\n"
              "end\n");

    // A handler is bound by its form; the settings alone read back.
    std::string settings = text;
    // The length counted is that of the whole line with its newline, so no blank line stays behind
    // for the reader. Should the line be missing, find gives npos and erase throws, which fails
    // the test instead of cutting elsewhere.
    settings.erase(settings.find("  OnTLSError"), std::string("  OnTLSError = ClientTLSError\n").size());
    auto read = MakeComponent<TSimpleTCPClient>();
    read->SetDesigning(true);
    ReadComponentText(settings, *read);
    EXPECT_TRUE(read->TLS());
    // False is the telling value, since a line that was skipped would leave the default, True.
    EXPECT_FALSE(read->TLSVerifyPeer());
    EXPECT_EQ(read->TLSServerName(), "db.example");
    EXPECT_EQ(read->TLSCAFile(), "/etc/kestrune/ca.pem");
    EXPECT_EQ(read->TLSCAPath(), "/etc/ssl/certs");
    EXPECT_EQ(read->TLSCertFile(), "/etc/kestrune/client.pem");
    EXPECT_EQ(read->TLSKeyFile(), "/etc/kestrune/client.key");

    // Verification is on unless a form says otherwise.
    EXPECT_TRUE(MakeComponent<TSimpleTCPClient>()->TLSVerifyPeer());
}

TEST_F(ClientStorageTest, NewerTlsSettingsComeLastAndThePasswordIsNeverStored) {
    client->SetName("TCPClient1");
    client->SetDesigning(true);
    client->SetTLSKeyLogFile("/tmp/keys.log");
    // Only a value other than the default, tlsv1_2, gets a line. It is stored as the bare name of
    // the enumerator, without the quotes that strings have.
    client->SetTLSMinVersion(tlsv1_3);
    client->SetTLSGroups("X25519:P-256");
    // Set on purpose: had it been left alone, its absence from the text below would prove nothing.
    // The neighbours on both sides, TLSGroups and TLSPinnedKeys, are stored.
    client->SetTLSKeyPassword("hunter2");
    client->SetTLSPinnedKeys("sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
    client->SetTLSALPN("mqtt");
    client->SetTLSCertFile("/etc/kestrune/client.p12");
    client->SetTLS(true);
    client->OnError.Clear();
    const std::string text = WriteComponentText(*client);
    EXPECT_EQ(text,
              "object TCPClient1: TSimpleTCPClient\n"
              "  Host = '127.0.0.1'\n"
              "  Port = 80\n"
              "  TLS = True\n"
              "  TLSCertFile = '/etc/kestrune/client.p12'\n"
              "  TLSALPN = 'mqtt'\n"
              "  TLSPinnedKeys = 'sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='\n"
              "  TLSGroups = 'X25519:P-256'\n"
              "  TLSMinVersion = tlsv1_3\n"
              "  TLSKeyLogFile = '/tmp/keys.log'\n"
              "end\n");
    const PropertyInfo* password = TSimpleTCPClient::StaticClassInfo().FindProperty("TLSKeyPassword");
    // An assertion that stops the test, because the next statement goes through the pointer.
    ASSERT_NE(password, nullptr) << "published, so that a form may set it";
    EXPECT_EQ(password->get(*client), PropertyValue(std::string())) << "it never reads back";

    auto read = MakeComponent<TSimpleTCPClient>();
    read->SetDesigning(true);
    ReadComponentText(text, *read);
    EXPECT_EQ(read->TLSALPN(), "mqtt");
    EXPECT_EQ(read->TLSPinnedKeys(), "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
    EXPECT_EQ(read->TLSGroups(), "X25519:P-256");
    EXPECT_EQ(read->TLSMinVersion(), tlsv1_3);
    EXPECT_EQ(read->TLSKeyLogFile(), "/tmp/keys.log");

    // A default client offers what it always did.
    const auto fresh = MakeComponent<TSimpleTCPClient>();
    EXPECT_EQ(fresh->TLSALPN(), "");
    EXPECT_EQ(fresh->TLSPinnedKeys(), "");
    EXPECT_EQ(fresh->TLSGroups(), "");
    EXPECT_EQ(fresh->TLSMinVersion(), tlsv1_2);
    EXPECT_EQ(fresh->TLSKeyLogFile(), "");
    EXPECT_EQ(fresh->TLSALPNSelected(), "");
}

TEST_F(ClientStorageTest, StoredConnectedConnectsOnlyOnceLoaded) {
    // Connected comes before Host and Port, as the writer stores them.
    const char* text =
        "object TCPClient2: TSimpleTCPClient\n"
        "  AutoReconnectInterval = 500\n"
        "  Connected = True\n"
        "  Host = '127.0.0.1'\n"
        "  Port = 8080\n"
        "end\n";
    // The class is chosen by the name in the header line. This client is not designing, so its
    // stored Connected = True is carried out for real.
    const ComponentPtr<TComponent> read(CreateComponentFromText(text, nullptr));
    auto* loaded = dynamic_cast<TSimpleTCPClient*>(read.get());
    ASSERT_NE(loaded, nullptr);

    // Port 8080 stands after Connected in the text. Had the connection been opened as soon as
    // Connected was read, the calls would not name that port.
    EXPECT_EQ(fake.Calls(), OpenCalls(First, "127.0.0.1", 8080));
    EXPECT_EQ(loaded->Name(), "TCPClient2");
    EXPECT_EQ(loaded->AutoReconnectInterval(), 500);
    // The socket is already open and connecting, though the connection is not yet made; the two
    // getters tell these states apart.
    EXPECT_TRUE(loaded->SocketActive());
    EXPECT_FALSE(loaded->Connected()) << "until the connect notification";
    EXPECT_EQ(handles.ExtraTimers(), 0);
}

}  // namespace
}  // namespace kestrune::testing
