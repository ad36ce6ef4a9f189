// SPDX-License-Identifier: MIT
#include "programs/kestrune-tcp/CommandLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrune {
namespace {

// Checks ParseCommandLine from the outside: each test passes argument lists through Parse, without
// a program name in front, and compares the outcome and the resulting options. Most tests are
// tables, in which accepted rows give the expected settings and refused rows need only be Invalid.
// The last tests look for exact passages in HelpText, so rewording or rewrapping those passages
// means changing the tests too.
CommandLine Parse(std::vector<const char*> arguments) {
    return ParseCommandLine(arguments);
}

TEST(CommandLineTest, AcceptsOptionsInAnyPlaceAndBothIntervalForms) {
    struct Case {
        std::vector<const char*> arguments;
        std::string host;
        std::uint16_t port;
        bool autoReconnect;
        std::optional<std::int32_t> interval;
    };
    // The rows include the upper limits: 65535 is the largest port and 2147483647 the largest
    // 32-bit interval. A lone -- ends the options and is not itself taken as the host.
    const std::vector<Case> cases = {
        {{"localhost", "6379"}, "localhost", 6379, false, std::nullopt},
        {{"--auto-reconnect", "--interval", "200", "10.0.0.1", "1"}, "10.0.0.1", 1, true, 200},
        {{"h", "65535", "--interval=2147483647"}, "h", 65535, false, 2147483647},
        {{"--", "h", "80"}, "h", 80, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const CommandLine result = Parse(c.arguments);
        // Fatal on purpose: the options mean little unless the outcome is Run, and the parser's
        // own message explains the failure.
        ASSERT_EQ(result.outcome, CommandLine::Outcome::Run) << result.error;
        EXPECT_EQ(result.options.host, c.host);
        EXPECT_EQ(result.options.port, c.port);
        EXPECT_EQ(result.options.autoReconnect, c.autoReconnect);
        EXPECT_EQ(result.options.intervalMs, c.interval);
    }
}

TEST(CommandLineTest, ShortOptionsShareAnArgumentAndTakeTheirValueEitherWay) {
    struct Case {
        std::vector<const char*> arguments;
        bool verbose;
        bool shutdown;
        // Optional, so that a given 0 differs from an option left out: -q0 must yield 0, not
        // nullopt.
        std::optional<std::int32_t> quitAfter;
        std::optional<std::int32_t> connectTimeout;
        bool retry;
        bool trace = false;
    };
    // In -Nq0 the N is a flag and q takes the rest of the argument, 0, as its value; -w3 works the
    // same way. Trace needs verbose twice, in one argument or spread over two, in the short or the
    // long spelling. The --auto-reconnect row shows that this option sets retry as well.
    const std::vector<Case> cases = {
        {{"-vN", "-q", "5", "h", "1"}, true, true, 5, std::nullopt, false},
        {{"-Nq0", "-w3", "h", "1"}, false, true, 0, 3, false},
        {{"h", "1", "--verbose", "--retry"}, true, false, std::nullopt, std::nullopt, true},
        {{"--auto-reconnect", "h", "1"}, false, false, std::nullopt, std::nullopt, true},
        {{"-vv", "h", "1"}, true, false, std::nullopt, std::nullopt, false, true},
        {{"-v", "h", "--verbose", "1"}, true, false, std::nullopt, std::nullopt, false, true},
    };
    for (const auto& c : cases) {
        const CommandLine result = Parse(c.arguments);
        ASSERT_EQ(result.outcome, CommandLine::Outcome::Run) << result.error;
        EXPECT_EQ(result.options.verbose, c.verbose);
        EXPECT_EQ(result.options.shutdownAtEndOfInput, c.shutdown);
        EXPECT_EQ(result.options.quitAfterInputSeconds, c.quitAfter);
        EXPECT_EQ(result.options.connectTimeoutSeconds, c.connectTimeout);
        EXPECT_EQ(result.options.retry, c.retry);
        EXPECT_EQ(result.options.trace, c.trace);
    }
}

TEST(CommandLineTest, RejectsWhatIsNotPlainlyInRange) {
    // The port must be bare digits, so a sign or a leading space is refused, and 080000 is 80000,
    // above 65535. In the -q and -vq rows the option takes h as its value, which is no number.
    // 2147484 seconds would be 2147484000 ms, more than a 32-bit integer holds, while 2147483
    // would still fit.
    const std::vector<std::vector<const char*>> cases = {
        {"h", "+80"},
        {"h", " 80"},
        {"h", "080000"},
        {"", "80"},
        {"--interval=", "h", "80"},
        {"--interval=-5", "h", "80"},
        {"-q", "h", "80"},
        {"-vq", "h", "80"},
        {"-w", "2147484", "h", "80"},
        {"--retry=yes", "h", "80"},
    };
    for (const auto& arguments : cases) {
        // The message prints two arguments, so a row added here needs at least two.
        EXPECT_EQ(Parse(arguments).outcome, CommandLine::Outcome::Invalid) << arguments[0] << " " << arguments[1];
    }
}

TEST(CommandLineTest, ConnectingAndRetryOptionsReachTheClientsSettings) {
    // Long options appear both with = and with the value as the next argument, and the host is
    // written in brackets, which must be gone from options.host.
    const CommandLine paced =
        Parse({"--reconnect-delay", "500", "--max-interval=30000", "--jitter", "20", "--max-attempts=5", "--keepalive",
               "30,5,4", "-6", "--connect-timeout=700", "--receive-timeout", "9000", "[::1]", "6379"});
    ASSERT_EQ(paced.outcome, CommandLine::Outcome::Run) << paced.error;
    const ClientOptions& options = paced.options;
    EXPECT_EQ(options.host, "::1");
    EXPECT_EQ(options.reconnectDelayMs, 500);
    EXPECT_EQ(options.maxIntervalMs, 30000);
    EXPECT_EQ(options.jitterPercent, 20);
    EXPECT_EQ(options.maxAttempts, 5);
    // Fatal, because the lines below dereference the optional.
    ASSERT_TRUE(options.keepAlive);
    EXPECT_EQ(options.keepAlive->idleSeconds, 30);
    EXPECT_EQ(options.keepAlive->intervalSeconds, 5);
    EXPECT_EQ(options.keepAlive->count, 4);
    EXPECT_EQ(options.family, ClientOptions::Family::IPv6);
    EXPECT_EQ(options.connectTimeoutMs, 700);
    EXPECT_EQ(options.receiveTimeoutMs, 9000);

    // The family option is not reconciled with the host: -4 beside an IPv6 address leaves both
    // settings as given. Without -4 or -6 the family is Any.
    const CommandLine plain = Parse({"-4", "::1", "1"});
    EXPECT_EQ(plain.options.family, ClientOptions::Family::IPv4);
    EXPECT_EQ(plain.options.host, "::1");
    EXPECT_EQ(Parse({"h", "1"}).options.family, ClientOptions::Family::Any);

    // Keepalive takes exactly three numbers. The rows have two fields, four fields, an empty
    // middle one, a zero idle time, letters and nothing at all.
    for (const char* keepAlive : {"30,5", "30,5,4,1", "30,,4", "0,5,4", "a,b,c", ""}) {
        EXPECT_EQ(Parse({"--keepalive", keepAlive, "h", "1"}).outcome, CommandLine::Outcome::Invalid) << keepAlive;
    }
    // Just outside the ranges: jitter is a percentage, so 101 is too much, and zero is refused for
    // both the attempts and the receive timeout.
    EXPECT_EQ(Parse({"--jitter", "101", "h", "1"}).outcome, CommandLine::Outcome::Invalid);
    EXPECT_EQ(Parse({"--max-attempts", "0", "h", "1"}).outcome, CommandLine::Outcome::Invalid);
    EXPECT_EQ(Parse({"--receive-timeout", "0", "h", "1"}).outcome, CommandLine::Outcome::Invalid);
}

TEST(CommandLineTest, TlsOptionsTurnTlsOnAndReachTheSettings) {
    struct Case {
        std::vector<const char*> arguments;
        bool enabled;
        std::string caFile;
        std::string serverName;
        std::string certFile;
        std::string keyFile;
        bool insecure;
    };
    // Apart from the first row, each one expects TLS to be on although just one of them says
    // --tls: an option that configures TLS implies it. A certificate without a key is accepted,
    // and --tls-insecure may be joined with a server name.
    const std::vector<Case> cases = {
        {{"h", "1"}, false, "", "", "", "", false},
        {{"--tls", "h", "1"}, true, "", "", "", "", false},
        {{"--tls-ca", "ca.pem", "h", "1"}, true, "ca.pem", "", "", "", false},
        {{"--tls-name=db.example", "10.0.0.1", "1"}, true, "", "db.example", "", "", false},
        {{"--tls-insecure", "h", "1"}, true, "", "", "", "", true},
        {{"--tls-insecure", "--tls-name", "n", "h", "1"}, true, "", "n", "", "", true},
        {{"--tls-cert", "me.pem", "h", "1"}, true, "", "", "me.pem", "", false},
        {{"--tls-key=me.key", "h", "1", "--tls-cert=me.pem"}, true, "", "", "me.pem", "me.key", false},
    };
    for (const auto& c : cases) {
        const CommandLine result = Parse(c.arguments);
        ASSERT_EQ(result.outcome, CommandLine::Outcome::Run) << c.arguments[0] << ": " << result.error;
        const ClientOptions::Tls& tls = result.options.tls;
        EXPECT_EQ(tls.enabled, c.enabled) << c.arguments[0];
        EXPECT_EQ(tls.caFile, c.caFile) << c.arguments[0];
        EXPECT_EQ(tls.serverName, c.serverName) << c.arguments[0];
        EXPECT_EQ(tls.certFile, c.certFile) << c.arguments[0];
        EXPECT_EQ(tls.keyFile, c.keyFile) << c.arguments[0];
        EXPECT_EQ(tls.insecure, c.insecure) << c.arguments[0];
    }

    // Only after -N has ended the stream is a close without close_notify taken.
    const CommandLine lax = Parse({"-N", "--tls-allow-truncation", "h", "1"});
    ASSERT_EQ(lax.outcome, CommandLine::Outcome::Run) << lax.error;
    EXPECT_TRUE(lax.options.tls.allowTruncation);
    EXPECT_TRUE(lax.options.tls.enabled);

    // A key without its certificate, a CA that nothing would consult, a
    // leniency without the -N it applies after, a missing or empty value.
    const std::vector<std::vector<const char*>> invalid = {
        {"--tls-key", "me.key", "h", "1"},
        {"--tls-insecure", "--tls-ca", "ca.pem", "h", "1"},
        {"--tls-ca=", "h", "1"},
        {"--tls-name", "", "h", "1"},
        {"--tls-insecure=yes", "h", "1"},
        {"h", "1", "--tls-cert"},
        {"--tls-allow-truncation", "h", "1"},
    };
    for (const auto& arguments : invalid) {
        const CommandLine result = Parse(arguments);
        // As above, the message reads two arguments, which each row has.
        EXPECT_EQ(result.outcome, CommandLine::Outcome::Invalid) << arguments[0] << " " << arguments[1];
        // A refusal must also say why, so an empty error text fails the row.
        EXPECT_FALSE(result.error.empty());
    }
}

TEST(CommandLineTest, TheServiceOptionsOfTlsReachTheSettings) {
    // --tls-pin is given twice, once in each form, to show that repeated pins add up instead of
    // the last one winning.
    const CommandLine result = Parse({"--tls-alpn", "h2,http/1.1", "--tls-pin",
                                      "sha256//one=", "--tls-pin=sha256//two=", "--tls-key-password-env",
                                      "P12_PASSWORD", "--tls-groups", "X25519", "--tls-min", "1.3", "h", "1"});
    ASSERT_EQ(result.outcome, CommandLine::Outcome::Run) << result.error;
    const ClientOptions::Tls& tls = result.options.tls;
    EXPECT_TRUE(tls.enabled);
    EXPECT_EQ(tls.alpn, "h2,http/1.1");
    // The pins are joined with a semicolon in the order given.
    EXPECT_EQ(tls.pinnedKeys, "sha256//one=;sha256//two=");
    // The setting holds the name of the environment variable, not the password.
    EXPECT_EQ(tls.keyPasswordVariable, "P12_PASSWORD");
    EXPECT_EQ(tls.groups, "X25519");
    EXPECT_TRUE(tls.tls13Only);
    // 1.2 is a valid minimum that leaves tls13Only unset; 1.3 sets it. The versions below are
    // refused, including TLSv1.3, since the bare number is expected.
    EXPECT_FALSE(Parse({"--tls-min", "1.2", "h", "1"}).options.tls.tls13Only);
    for (const char* version : {"1.1", "1.4", "TLSv1.3", ""}) {
        EXPECT_EQ(Parse({"--tls-min", version, "h", "1"}).outcome, CommandLine::Outcome::Invalid) << version;
    }
    EXPECT_EQ(Parse({"--tls-pin=", "h", "1"}).outcome, CommandLine::Outcome::Invalid);
}

TEST(CommandLineTest, UnixSocketsAndTheSourceAddressAreGivenInNcsWords) {
    // With -U the single positional argument is a path: it is stored in host, and port stays 0.
    const CommandLine unix = Parse({"-U", "/run/redis/redis.sock"});
    ASSERT_EQ(unix.outcome, CommandLine::Outcome::Run) << unix.error;
    EXPECT_EQ(unix.options.family, ClientOptions::Family::Unix);
    EXPECT_EQ(unix.options.host, "/run/redis/redis.sock");
    EXPECT_EQ(unix.options.port, 0);

    const CommandLine source = Parse({"-s", "127.0.0.2", "-p", "4000", "h", "80"});
    ASSERT_EQ(source.outcome, CommandLine::Outcome::Run) << source.error;
    EXPECT_EQ(source.options.sourceAddress, "127.0.0.2");
    EXPECT_EQ(source.options.sourcePort, 4000);
    // An absent source port is nullopt. Zero never stands for it, as -p 0 is refused below.
    EXPECT_EQ(Parse({"h", "80"}).options.sourcePort, std::nullopt);

    // -U wants exactly one path and excludes both -s and -p. The other rows step just outside 1 to
    // 65535 for the source port, or give an empty address.
    const std::vector<std::vector<const char*>> wrong = {
        {"-U"},
        {"-U", "/a", "/b"},
        {"-U", "-s", "127.0.0.2", "/a"},
        {"-U", "-p", "4000", "/a"},
        {"-p", "0", "h", "80"},
        {"-p", "65536", "h", "80"},
        {"-s", "", "h", "80"},
    };
    for (const auto& arguments : wrong) {
        // The first row has a single argument, so the whole list is printed here instead of
        // indexing its first two entries.
        EXPECT_EQ(Parse(arguments).outcome, CommandLine::Outcome::Invalid) << ::testing::PrintToString(arguments);
    }
}

TEST(CommandLineTest, ProxyOptionsReadAsNcReadsThem) {
    using Proxy = ClientOptions::Proxy;
    struct Case {
        std::vector<const char*> arguments;
        Proxy proxy;
    };
    // A proxy port of 0 means that none was given. Brackets are needed to add a port to an IPv6
    // address: [::1]:3128 splits into ::1 and 3128, while a bare ::1 is taken whole as the host.
    // The flag is true for -X connect and false both for -X5 and when -X is missing.
    const std::vector<Case> cases = {
        {{"-x", "proxy.example.test", "h", "1"}, {"proxy.example.test", 0, false, ""}},
        {{"-x127.0.0.1:1081", "h", "1"}, {"127.0.0.1", 1081, false, ""}},
        {{"-x", "[::1]:3128", "-X", "connect", "h", "1"}, {"::1", 3128, true, ""}},
        {{"-x", "::1", "-X5", "-P", "alice", "h", "1"}, {"::1", 0, false, "alice"}},
    };
    for (const auto& c : cases) {
        const CommandLine result = Parse(c.arguments);
        ASSERT_EQ(result.outcome, CommandLine::Outcome::Run) << result.error;
        EXPECT_EQ(result.options.proxy, c.proxy) << c.arguments[1];
    }
    // Besides bad ports, an unclosed bracket, an empty host and an unsupported -X value, the table
    // refuses -X and -P when no -x names a proxy for them to apply to.
    const std::vector<std::vector<const char*>> wrong = {
        {"-x", "p:0", "h", "1"},   {"-x", "p:65536", "h", "1"},      {"-x", "[::1", "h", "1"},
        {"-x", ":80", "h", "1"},   {"-x", "p", "-X", "4", "h", "1"}, {"-X", "connect", "h", "1"},
        {"-P", "alice", "h", "1"},
    };
    for (const auto& arguments : wrong) {
        EXPECT_EQ(Parse(arguments).outcome, CommandLine::Outcome::Invalid) << arguments[0] << " " << arguments[1];
    }
    // The password has no option: the command line is readable by every user.
    EXPECT_NE(HelpText("kestrune-tcp").find("KESTRUNE_PROXY_PASSWORD"), std::string::npos);
}

TEST(CommandLineTest, HelpSaysWhatTlsInsecureGivesUp) {
    const std::string help = HelpText("kestrune-tcp");
    // The space after the name finds the option's entry in the list, and the search for the
    // warning starts from that position.
    const std::size_t option = help.find("--tls-insecure ");
    ASSERT_NE(option, std::string::npos) << help;
    // The warning is the option's own help, over two lines in its column.
    EXPECT_NE(help.find("do not check the server's certificate chain or name:\n"
                        "                        anyone in the middle can read and change the traffic\n",
                        option),
              std::string::npos)
        << help;
}

TEST(CommandLineTest, HelpSaysThatItOnlyConnects) {
    const std::string help = HelpText("kestrune-tcp");
    EXPECT_NE(help.find("It only connects: unlike nc, it does not\nlisten (-l), scan ports (-z) or speak UDP (-u).\n"),
              std::string::npos)
        << help;
}

TEST(CommandLineTest, AsksForHelpOrVersion) {
    EXPECT_EQ(Parse({"--help"}).outcome, CommandLine::Outcome::ShowHelp);
    // Options are still recognised after the host and port.
    EXPECT_EQ(Parse({"h", "80", "-h"}).outcome, CommandLine::Outcome::ShowHelp);
    // Parsing stops at --version, so the unknown option behind it is not reported.
    EXPECT_EQ(Parse({"--version", "--bogus"}).outcome, CommandLine::Outcome::ShowVersion);
    // After -- the same word is an ordinary argument: --version becomes the host and 80 the port.
    EXPECT_EQ(Parse({"--", "--version", "80"}).outcome, CommandLine::Outcome::Run);
}

}  // namespace
}  // namespace kestrune
