// SPDX-License-Identifier: MIT
// Every published property of the client, written and read by name as a form
// does and through its C++ accessor, each way checked against the other.

#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <kestrune/components/ClassInfo.h>
#include <kestrune/components/Published.h>
#include <kestrune/net/NetworkTCP.h>

namespace {

using kestrune::ClassInfo;
using kestrune::Identifier;
using kestrune::PropertyValue;
using kestrune::TObject;
using kestrune::TSimpleTCPClient;
using T = TSimpleTCPClient;

// Takes std::int64_t so that the int of a getter and the literal of a row end up as the same kind
// of PropertyValue; the comparisons in the tests depend on that.
PropertyValue Int(std::int64_t value) {
    return value;
}
// Wraps a name, such as an enumeration's value or a form's method, as an Identifier. String
// properties use Text instead, because the test's tables keep names and strings apart.
PropertyValue Word(const char* word) {
    return Identifier{word};
}
// A Boolean property takes and gives the identifiers True and False, so a getter's bool has to be
// turned into one of them before it can be compared with a value read by name.
PropertyValue Bool(bool value) {
    return Identifier{value ? "True" : "False"};
}
PropertyValue Text(const char* text) {
    return std::string(text);
}

// Looks the name up in the client's class, not in one client: get, set and isStored are each given
// the instance they work on. An unknown name throws with that name in the text, so a misspelt row
// ends its test with a clear message and no null pointer is followed.
const kestrune::PropertyInfo& Property(const std::string& name) {
    const kestrune::PropertyInfo* property = T::StaticClassInfo().FindProperty(name);
    if (property == nullptr) {
        throw std::logic_error("no property " + name);
    }
    return *property;
}

PropertyValue ReadByName(const T& client, const std::string& name) {
    return Property(name).get(client);
}

// The client is passed a second time where the event tests pass the form that holds the methods.
// The properties written through here take plain values, so no form is needed.
void WriteByName(T& client, const std::string& name, const PropertyValue& value) {
    Property(name).set(client, value, client);
}

// One stored property: its default, a value written by name and read through
// the accessor, and another written through the accessor and read by name.
struct ValueRow {
    std::string name;
    // What a new client gives when read by name. It is also written back at the end of the round
    // trip, after which the property must no longer count as stored.
    PropertyValue defaultValue;
    // Has to differ from defaultValue, because the test expects the property to count as stored
    // once this is written.
    PropertyValue byName;
    // Returns a PropertyValue, not the getter's own type, so that one comparison serves integers,
    // strings, Booleans and enumerations alike.
    std::function<PropertyValue(const T&)> read;
    std::function<void(T&)> writeOther;
    // What reading by name gives after writeOther. It is the value the client keeps, which need
    // not be the one passed in: SetLocalPort(70000) is followed by 65535,
    // SetAutoReconnectJitter(150) by 100 and SetReconnectDelay(-5) by 0, while SetTag(-3) stays
    // -3.
    PropertyValue other;
};

const std::vector<ValueRow>& ValueRows() {
    // Built on the first call and then shared by the tests. The lambdas capture nothing and get
    // their client as an argument, so the same rows serve a new client each time.
    static const std::vector<ValueRow> rows = {
        {"Tag", Int(0), Int(7), [](const T& c) { return Int(c.Tag()); }, [](T& c) { c.SetTag(-3); }, Int(-3)},
        {"AutoReconnect", Bool(false), Bool(true), [](const T& c) { return Bool(c.AutoReconnect()); },
         [](T& c) { c.SetAutoReconnect(false); }, Bool(false)},
        {"AutoReconnectInterval", Int(20000), Int(1500), [](const T& c) { return Int(c.AutoReconnectInterval()); },
         [](T& c) { c.SetAutoReconnectInterval(250); }, Int(250)},
        {"AllowChangeHostAndPortOnConnection", Bool(false), Bool(true),
         [](const T& c) { return Bool(c.AllowChangeHostAndPortOnConnection()); },
         [](T& c) { c.SetAllowChangeHostAndPortOnConnection(false); }, Bool(false)},
        {"Host", Text(""), Text("db.example.test"), [](const T& c) { return PropertyValue(c.Host()); },
         [](T& c) { c.SetHost("127.0.0.1"); }, Text("127.0.0.1")},
        {"Port", Int(0), Int(6379), [](const T& c) { return Int(c.Port()); }, [](T& c) { c.SetPort(8080); }, Int(8080)},
        {"ReconnectDelay", Int(0), Int(100), [](const T& c) { return Int(c.ReconnectDelay()); },
         [](T& c) { c.SetReconnectDelay(-5); }, Int(0)},
        {"AutoReconnectMaxInterval", Int(0), Int(60000), [](const T& c) { return Int(c.AutoReconnectMaxInterval()); },
         [](T& c) { c.SetAutoReconnectMaxInterval(30000); }, Int(30000)},
        {"AutoReconnectJitter", Int(0), Int(20), [](const T& c) { return Int(c.AutoReconnectJitter()); },
         [](T& c) { c.SetAutoReconnectJitter(150); }, Int(100)},
        {"MaxReconnectAttempts", Int(0), Int(5), [](const T& c) { return Int(c.MaxReconnectAttempts()); },
         [](T& c) { c.SetMaxReconnectAttempts(-1); }, Int(0)},
        {"KeepAliveTime", Int(0), Int(30), [](const T& c) { return Int(c.KeepAliveTime()); },
         [](T& c) { c.SetKeepAliveTime(60); }, Int(60)},
        {"KeepAliveInterval", Int(0), Int(5), [](const T& c) { return Int(c.KeepAliveInterval()); },
         [](T& c) { c.SetKeepAliveInterval(10); }, Int(10)},
        {"KeepAliveCount", Int(0), Int(3), [](const T& c) { return Int(c.KeepAliveCount()); },
         [](T& c) { c.SetKeepAliveCount(-2); }, Int(0)},
        {"UserTimeout", Int(0), Int(2000), [](const T& c) { return Int(c.UserTimeout()); },
         [](T& c) { c.SetUserTimeout(4000); }, Int(4000)},
        {"SendQueueLimit", Int(0), Int(65536), [](const T& c) { return Int(c.SendQueueLimit()); },
         [](T& c) { c.SetSendQueueLimit(-1); }, Int(0)},
        {"AddressFamily", Word("afIPv4"), Word("afAny"),
         [](const T& c) {
             // Indexed by the enumerator's number, so the names must stand in the order of the
             // enumeration's values, with one for each value it can have. After afAny is written
             // by name the getter's result picks the third entry; a changed order would show here
             // as a wrong name.
             const char* names[] = {"afIPv4", "afIPv6", "afAny", "afUnix"};
             return Word(names[c.AddressFamily()]);
         },
         [](T& c) { c.SetAddressFamily(kestrune::afUnix); }, Word("afUnix")},
        {"AsyncLookup", Bool(false), Bool(true), [](const T& c) { return Bool(c.AsyncLookup()); },
         [](T& c) { c.SetAsyncLookup(false); }, Bool(false)},
        {"ConnectTimeout", Int(0), Int(3000), [](const T& c) { return Int(c.ConnectTimeout()); },
         [](T& c) { c.SetConnectTimeout(500); }, Int(500)},
        {"TLS", Bool(false), Bool(true), [](const T& c) { return Bool(c.TLS()); }, [](T& c) { c.SetTLS(false); },
         Bool(false)},
        {"TLSServerName", Text(""), Text("good.example.test"),
         [](const T& c) { return PropertyValue(c.TLSServerName()); }, [](T& c) { c.SetTLSServerName("::1"); },
         Text("::1")},
        {"TLSVerifyPeer", Bool(true), Bool(false), [](const T& c) { return Bool(c.TLSVerifyPeer()); },
         [](T& c) { c.SetTLSVerifyPeer(true); }, Bool(true)},
        {"TLSCAFile", Text(""), Text("/etc/ssl/ca.pem"), [](const T& c) { return PropertyValue(c.TLSCAFile()); },
         [](T& c) { c.SetTLSCAFile("ca.pem"); }, Text("ca.pem")},
        {"TLSCAPath", Text(""), Text("/etc/ssl/certs"), [](const T& c) { return PropertyValue(c.TLSCAPath()); },
         [](T& c) { c.SetTLSCAPath("certs"); }, Text("certs")},
        {"TLSCertFile", Text(""), Text("client.pem"), [](const T& c) { return PropertyValue(c.TLSCertFile()); },
         [](T& c) { c.SetTLSCertFile("other.pem"); }, Text("other.pem")},
        {"TLSKeyFile", Text(""), Text("client.key"), [](const T& c) { return PropertyValue(c.TLSKeyFile()); },
         [](T& c) { c.SetTLSKeyFile("other.key"); }, Text("other.key")},
        {"TLSALPN", Text(""), Text("mqtt"), [](const T& c) { return PropertyValue(c.TLSALPN()); },
         [](T& c) { c.SetTLSALPN("h2,http/1.1"); }, Text("h2,http/1.1")},
        {"TLSPinnedKeys", Text(""), Text("sha256//AAAA"), [](const T& c) { return PropertyValue(c.TLSPinnedKeys()); },
         [](T& c) { c.SetTLSPinnedKeys("sha256//BBBB"); }, Text("sha256//BBBB")},
        {"TLSGroups", Text(""), Text("X25519"), [](const T& c) { return PropertyValue(c.TLSGroups()); },
         [](T& c) { c.SetTLSGroups("P-256"); }, Text("P-256")},
        {"TLSMinVersion", Word("tlsv1_2"), Word("tlsv1_3"),
         [](const T& c) { return Word(c.TLSMinVersion() == kestrune::tlsv1_3 ? "tlsv1_3" : "tlsv1_2"); },
         [](T& c) { c.SetTLSMinVersion(kestrune::tlsv1_3); }, Word("tlsv1_3")},
        {"TLSKeyLogFile", Text(""), Text("/tmp/keys.log"), [](const T& c) { return PropertyValue(c.TLSKeyLogFile()); },
         [](T& c) { c.SetTLSKeyLogFile("keys.log"); }, Text("keys.log")},
        {"ReceiveTimeout", Int(0), Int(30000), [](const T& c) { return Int(c.ReceiveTimeout()); },
         [](T& c) { c.SetReceiveTimeout(15000); }, Int(15000)},
        {"FailoverHosts", Text(""), Text("db2:6380,[::1]:6381"),
         [](const T& c) { return PropertyValue(c.FailoverHosts()); }, [](T& c) { c.SetFailoverHosts("db3"); },
         Text("db3")},
        {"LocalAddress", Text(""), Text("127.0.0.2"), [](const T& c) { return PropertyValue(c.LocalAddress()); },
         [](T& c) { c.SetLocalAddress("::1"); }, Text("::1")},
        {"LocalPort", Int(0), Int(4000), [](const T& c) { return Int(c.LocalPort()); },
         [](T& c) { c.SetLocalPort(70000); }, Int(65535)},
        {"ProxyType", Word("ptNone"), Word("ptHttpConnect"),
         [](const T& c) {
             // Also indexed by the enumerator's number: ptHttpConnect, the value written by name,
             // must be 2 to pick the third entry. A new proxy type needs its name added at its own
             // position.
             const char* names[] = {"ptNone", "ptSocks5", "ptHttpConnect"};
             return Word(names[c.ProxyType()]);
         },
         [](T& c) { c.SetProxyType(kestrune::ptSocks5); }, Word("ptSocks5")},
        {"ProxyHost", Text(""), Text("proxy.example.test"), [](const T& c) { return PropertyValue(c.ProxyHost()); },
         [](T& c) { c.SetProxyHost("::1"); }, Text("::1")},
        {"ProxyPort", Int(0), Int(1080), [](const T& c) { return Int(c.ProxyPort()); },
         [](T& c) { c.SetProxyPort(3128); }, Int(3128)},
        {"ProxyUser", Text(""), Text("alice"), [](const T& c) { return PropertyValue(c.ProxyUser()); },
         [](T& c) { c.SetProxyUser("bob"); }, Text("bob")},
        {"ProxyFromEnvironment", Bool(false), Bool(true), [](const T& c) { return Bool(c.ProxyFromEnvironment()); },
         [](T& c) { c.SetProxyFromEnvironment(false); }, Bool(false)},
    };
    return rows;
}

// A form of the program's own: its published methods are what the client's
// event properties are bound to by name, one for each kind of event.
class TConsumerForm : public kestrune::Published<TConsumerForm, kestrune::TComponent> {
public:
    using Published::Published;
    static ClassInfo Describe(DescribeKey);
    // The names of the methods that were called, in order. Each handler made by Method appends to
    // it, and the event test empties it before each raise.
    std::vector<std::string> calls;
};

// Args is the parameter list of the event. The std::function is handed over inside a std::any,
// which gives its content back only as exactly the type put in, so the list must match the event's
// to the letter: const std::string& and std::string make two different function types.
template <class... Args>
kestrune::MethodInfo Method(const std::string& name) {
    // The name is copied into this lambda and again into the handler it makes, since both are used
    // long after the parameter of Method is gone.
    return {name, [name](kestrune::TComponent& instance) -> std::any {
                // The cast is not checked at run time. It holds because these entries are put only
                // into the class information of TConsumerForm, so the instance has to be a form of
                // that class.
                auto* form = &static_cast<TConsumerForm&>(instance);
                // Keeps a plain pointer to the form, so the form must outlive every event bound to
                // it. The event test meets this by making the form the owner of the client.
                return std::function<void(Args...)>([form, name](Args...) { form->calls.push_back(name); });
            }};
}

ClassInfo TConsumerForm::Describe(DescribeKey) {
    ClassInfo info;
    // Must be the text that ClassName gives for a form, which the last test compares.
    info.name = "TConsumerForm";
    info.parent = &kestrune::TComponent::StaticClassInfo();
    // One method stands for each parameter list and is shared by the events that have it: Notified
    // serves five of them, from OnConnected to OnSendBufferFree, and TLSFailed serves both
    // OnTLSError and OnProxyError. Traced has the same list as TLSFailed, but a name of its own.
    info.methods = {Method<TObject*>("Notified"),
                    Method<TObject*, int>("DataAvailable"),
                    Method<TObject*, kestrune::TStream*>("ReadBytes"),
                    Method<TObject*, int, int>("Reconnecting"),
                    Method<TObject*, const std::string&>("TLSFailed"),
                    Method<TObject*, const std::string&>("Traced"),
                    Method<TObject*, int, int, const std::string&>("Failed")};
    return info;
}

// One event property: the method it is bound to by name, what the accessor
// then holds, and a call through the accessor that reaches the method.
struct EventRow {
    // The published name of the event, by which the test finds its PropertyInfo.
    std::string name;
    // A name from the methods of TConsumerForm, whose parameter list must fit the event, or
    // binding throws.
    std::string method;
    // Gives a reference to the name held by the client's event. The lambdas in the rows therefore
    // declare auto& as their result: plain auto would copy the string, and the reference would be
    // to a temporary.
    std::function<const std::string&(const T&)> boundName;
    // Calls the event's public member directly with sample arguments. No socket is involved, and
    // the handlers ignore the arguments, so their values have no effect on the result.
    std::function<void(T&)> raise;
    // Replaces the bound method with a lambda, as a program does in code. Such a handler has no
    // published name, so the property must then read as an empty word.
    std::function<void(T&)> assignInCode;
};

const std::vector<EventRow>& EventRows() {
    // Each row is independent of the others, as it touches a different event of the one client
    // that the test uses for all of them.
    static const std::vector<EventRow> rows = {
        {"OnConnected", "Notified", [](const T& c) -> auto& {return c.OnConnected.MethodName();
}
, [](T& c) { c.OnConnected(&c); }, [](T& c) {
    // The body is empty because this handler is never raised: the test only looks at the name that
    // the property gives once it is assigned.
    c.OnConnected = [](TObject*) {
    };
}
}  // namespace
, {"OnDisconnected", "Notified", [](const T& c) -> auto& {return c.OnDisconnected.MethodName();
}
, [](T& c) { c.OnDisconnected(&c); }, [](T& c) {
    c.OnDisconnected = [](TObject*) {
    };
}
}
, {"OnConnectionLost", "Notified", [](const T& c) -> auto& {return c.OnConnectionLost.MethodName();
}
, [](T& c) { c.OnConnectionLost(&c); }, [](T& c) {
    c.OnConnectionLost = [](TObject*) {
    };
}
}
, {"OnDataAvailable", "DataAvailable", [](const T& c) -> auto& {return c.OnDataAvailable.MethodName();
}
, [](T& c) { c.OnDataAvailable(&c, 5); }, [](T& c) {
    c.OnDataAvailable = [](TObject*, int) {
    };
}
}
, {"OnRead", "ReadBytes", [](const T& c) -> auto& {return c.OnRead.MethodName();
}
, [](T& c) { c.OnRead(&c, nullptr); }, [](T& c) {
    c.OnRead = [](TObject*, kestrune::TStream*) {
    };
}
}
, {"OnError", "Failed", [](const T& c) -> auto& {return c.OnError.MethodName();
}
, [](T& c) { c.OnError(&c, -1, 10061, "Connection refused"); }, [](T& c) {
    c.OnError = [](TObject*, int, int, const std::string&) {
    };
}
}
, {"OnReconnecting", "Reconnecting", [](const T& c) -> auto& {return c.OnReconnecting.MethodName();
}
, [](T& c) { c.OnReconnecting(&c, 1, 20000); }, [](T& c) {
    c.OnReconnecting = [](TObject*, int, int) {
    };
}
}
, {"OnReconnectGiveUp", "Notified", [](const T& c) -> auto& {return c.OnReconnectGiveUp.MethodName();
}
, [](T& c) { c.OnReconnectGiveUp(&c); }, [](T& c) {
    c.OnReconnectGiveUp = [](TObject*) {
    };
}
}
, {"OnSendBufferFree", "Notified", [](const T& c) -> auto& {return c.OnSendBufferFree.MethodName();
}
, [](T& c) { c.OnSendBufferFree(&c); }, [](T& c) {
    c.OnSendBufferFree = [](TObject*) {
    };
}
}
, {"OnTLSError", "TLSFailed", [](const T& c) -> auto& {return c.OnTLSError.MethodName();
}
, [](T& c) { c.OnTLSError(&c, "hostname mismatch"); }, [](T& c) {
    c.OnTLSError = [](TObject*, const std::string&) {
    };
}
}
, {"OnTrace", "Traced", [](const T& c) -> auto& {return c.OnTrace.MethodName();
}
, [](T& c) { c.OnTrace(&c, "attempt to 127.0.0.1 port 80"); }, [](T& c) {
    c.OnTrace = [](TObject*, const std::string&) {
    };
}
}
, {"OnProxyError", "TLSFailed", [](const T& c) -> auto& {return c.OnProxyError.MethodName();
}
, [](T& c) { c.OnProxyError(&c, "SOCKS5 proxy: connection refused"); }, [](T& c) {
    // This event shares the method TLSFailed with OnTLSError. The record cannot mix them up, since
    // it is emptied before each raise.
    c.OnProxyError = [](TObject*, const std::string&) {
    };
}
}
,
}
;
return rows;
}

TEST(Properties, EveryPublishedPropertyHasARowHere) {
    // Connected connects (see ClientTest); the passwords are secrets (below).
    std::set<std::string> covered = {"Connected", "TLSKeyPassword", "ProxyPassword"};
    // insert reports false for a name already in the set, so a second row for one property fails
    // here, as does a row for one of the three names set aside above.
    for (const ValueRow& row : ValueRows()) {
        EXPECT_TRUE(covered.insert(row.name).second) << row.name;
    }
    for (const EventRow& row : EventRows()) {
        EXPECT_TRUE(covered.insert(row.name).second) << row.name;
    }
    std::set<std::string> published;
    for (const kestrune::PropertyInfo* property : T::StaticClassInfo().AllProperties()) {
        published.insert(property->name);
    }
    // Comparing whole sets catches both directions: a newly published property without a row, and
    // a row whose property is no longer published.
    EXPECT_EQ(covered, published);
}

// Each step needs the state the one before it left. Port, for example, starts at 0 and is not
// stored; 6379 written by name is what Port() returns, and is stored; SetPort(8080) is then read
// by name as 8080; and writing 0 by name makes it not stored again.
TEST(Properties, ValuesWrittenByNameAreReadThroughTheAccessorAndBack) {
    for (const ValueRow& row : ValueRows()) {
        SCOPED_TRACE(row.name);
        // A new client for each row, so that its defaults are untouched and no row depends on what
        // an earlier one set.
        auto client = kestrune::MakeComponent<T>();
        const kestrune::PropertyInfo& property = Property(row.name);
        EXPECT_EQ(ReadByName(*client, row.name), row.defaultValue);
        // Being stored means differing from the default, not being other than zero or empty:
        // TLSVerifyPeer is not stored while True and is stored once it is False.
        EXPECT_FALSE(property.isStored(*client));
        WriteByName(*client, row.name, row.byName);
        EXPECT_EQ(row.read(*client), row.byName);
        EXPECT_TRUE(property.isStored(*client));
        row.writeOther(*client);
        EXPECT_EQ(ReadByName(*client, row.name), row.other);
        // Returning to the default has to clear the stored state, so isStored must go by the
        // present value and not by whether the property was ever set.
        WriteByName(*client, row.name, row.defaultValue);
        EXPECT_FALSE(property.isStored(*client));
    }
}

// A secret is written by name or through its setter, but never read back or
// stored with a form.
TEST(Properties, ThePasswordsAreWrittenButNeverReadOrStored) {
    // Pointers to members let both setters run through the same checks. Their type names the
    // parameter as std::string by value, which must match the setters' declarations exactly.
    const std::pair<std::string, void (T::*)(std::string)> secrets[] = {
        {"TLSKeyPassword", &T::SetTLSKeyPassword},
        {"ProxyPassword", &T::SetProxyPassword},
    };
    for (const auto& [name, set] : secrets) {
        SCOPED_TRACE(name);
        auto client = kestrune::MakeComponent<T>();
        const kestrune::PropertyInfo& property = Property(name);
        WriteByName(*client, name, Text("hunter2"));
        // Reading succeeds but gives empty text although a value was just written. A caller
        // therefore cannot tell from the property whether a password is set.
        EXPECT_EQ(ReadByName(*client, name), Text(""));
        // Unlike the properties in the value rows, this one stays unstored after a change, whether
        // the change came by name or, as below, through the setter.
        EXPECT_FALSE(property.isStored(*client));
        ((*client).*set)("another");
        EXPECT_EQ(ReadByName(*client, name), Text(""));
        EXPECT_FALSE(property.isStored(*client));
    }
}

// Two ways to be wrong: a value of another kind, such as text for a number, and an identifier that
// is not one of the property's names. The property names used here have to be published ones,
// since Property throws for others before the value is looked at.
TEST(Properties, AValueOfTheWrongKindIsRefused) {
    auto client = kestrune::MakeComponent<T>();
    EXPECT_THROW(WriteByName(*client, "Port", Text("80")), std::exception);
    EXPECT_THROW(WriteByName(*client, "Host", Int(1)), std::exception);
    EXPECT_THROW(WriteByName(*client, "AutoReconnect", Word("Maybe")), std::exception);
    EXPECT_THROW(WriteByName(*client, "AddressFamily", Word("afIPX")), std::exception);
    // A refused write must leave the property as it was, so both still have their defaults.
    EXPECT_EQ(client->Port(), 0);
    EXPECT_EQ(client->AddressFamily(), kestrune::afIPv4);
}

TEST(Properties, EventsBoundByNameCallTheFormsMethods) {
    auto form = kestrune::MakeComponent<TConsumerForm>();
    // The client belongs to the form, which is why only a reference is returned and nothing here
    // deletes it. It is used for all the rows, each of which starts from an event that is still
    // unbound.
    auto& client = kestrune::MakeOwnedComponent<T>(*form);
    for (const EventRow& row : EventRows()) {
        SCOPED_TRACE(row.name);
        const kestrune::PropertyInfo& property = Property(row.name);
        EXPECT_EQ(property.get(client), Word(""));
        EXPECT_FALSE(property.isStored(client));
        // The form is the third argument here, as the method's name is looked up in its class and
        // the handler is then bound to this instance.
        property.set(client, Word(row.method.c_str()), *form);
        EXPECT_EQ(row.boundName(client), row.method);
        EXPECT_EQ(property.get(client), Word(row.method.c_str()));
        EXPECT_TRUE(property.isStored(client));
        // Several events share a method, so a name left by an earlier row would look like a call
        // of this one.
        form->calls.clear();
        row.raise(client);
        // Compares the whole record, so the method must have been called exactly once and no other
        // with it.
        EXPECT_EQ(form->calls, std::vector<std::string>{row.method});
        row.assignInCode(client);
        EXPECT_EQ(property.get(client), Word(""));
    }
}

// NoSuchMethod is not among the form's methods. Failed is, but it takes four parameters where
// OnConnected passes one, so the name alone is not enough to bind it.
TEST(Properties, AnEventIsNotBoundToAMissingOrUnsuitedMethod) {
    auto form = kestrune::MakeComponent<TConsumerForm>();
    auto& client = kestrune::MakeOwnedComponent<T>(*form);
    EXPECT_THROW(Property("OnConnected").set(client, Word("NoSuchMethod"), *form), std::exception);
    EXPECT_THROW(Property("OnConnected").set(client, Word("Failed"), *form), std::exception);
    // An event converts to false while it has no handler, which shows that neither failed binding
    // left one behind.
    EXPECT_FALSE(client.OnConnected);
    // Compares addresses: the information reached through an instance must be the very object of
    // the class, not an equal copy.
    EXPECT_EQ(&form->GetClassInfo(), &TConsumerForm::StaticClassInfo());
    EXPECT_EQ(form->ClassName(), "TConsumerForm");
    EXPECT_NE(form->GetClassInfo().FindMethod("Notified"), nullptr);
}

}  // namespace
