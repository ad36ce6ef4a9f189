// SPDX-License-Identifier: MIT
#include "programs/kestrune-tcp/CommandLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrune {
namespace {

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
    const std::vector<Case> cases = {
        {{"localhost", "6379"}, "localhost", 6379, false, std::nullopt},
        {{"--auto-reconnect", "--interval", "200", "10.0.0.1", "1"}, "10.0.0.1", 1, true, 200},
        {{"h", "65535", "--interval=2147483647"}, "h", 65535, false, 2147483647},
        {{"--", "h", "80"}, "h", 80, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const CommandLine result = Parse(c.arguments);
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
        std::optional<std::int32_t> quitAfter;
        std::optional<std::int32_t> connectTimeout;
        bool retry;
    };
    const std::vector<Case> cases = {
        {{"-vN", "-q", "5", "h", "1"}, true, true, 5, std::nullopt, false},
        {{"-Nq0", "-w3", "h", "1"}, false, true, 0, 3, false},
        {{"h", "1", "--verbose", "--retry"}, true, false, std::nullopt, std::nullopt, true},
        {{"--auto-reconnect", "h", "1"}, false, false, std::nullopt, std::nullopt, true},
    };
    for (const auto& c : cases) {
        const CommandLine result = Parse(c.arguments);
        ASSERT_EQ(result.outcome, CommandLine::Outcome::Run) << result.error;
        EXPECT_EQ(result.options.verbose, c.verbose);
        EXPECT_EQ(result.options.shutdownAtEndOfInput, c.shutdown);
        EXPECT_EQ(result.options.quitAfterInputSeconds, c.quitAfter);
        EXPECT_EQ(result.options.connectTimeoutSeconds, c.connectTimeout);
        EXPECT_EQ(result.options.retry, c.retry);
    }
}

TEST(CommandLineTest, RejectsWhatIsNotPlainlyInRange) {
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
        EXPECT_EQ(Parse(arguments).outcome, CommandLine::Outcome::Invalid) << arguments[0] << " " << arguments[1];
    }
}

TEST(CommandLineTest, ConnectingAndRetryOptionsReachTheClientsSettings) {
    const CommandLine paced =
        Parse({"--reconnect-delay", "500", "--max-interval=30000", "--jitter", "20", "--max-attempts=5", "--keepalive",
               "30,5,4", "-6", "--connect-timeout=700", "[::1]", "6379"});
    ASSERT_EQ(paced.outcome, CommandLine::Outcome::Run) << paced.error;
    const ClientOptions& options = paced.options;
    EXPECT_EQ(options.host, "::1");
    EXPECT_EQ(options.reconnectDelayMs, 500);
    EXPECT_EQ(options.maxIntervalMs, 30000);
    EXPECT_EQ(options.jitterPercent, 20);
    EXPECT_EQ(options.maxAttempts, 5);
    ASSERT_TRUE(options.keepAlive);
    EXPECT_EQ(options.keepAlive->idleSeconds, 30);
    EXPECT_EQ(options.keepAlive->intervalSeconds, 5);
    EXPECT_EQ(options.keepAlive->count, 4);
    EXPECT_EQ(options.family, ClientOptions::Family::IPv6);
    EXPECT_EQ(options.connectTimeoutMs, 700);

    const CommandLine plain = Parse({"-4", "::1", "1"});
    EXPECT_EQ(plain.options.family, ClientOptions::Family::IPv4);
    EXPECT_EQ(plain.options.host, "::1");
    EXPECT_EQ(Parse({"h", "1"}).options.family, ClientOptions::Family::Any);

    for (const char* keepAlive : {"30,5", "30,5,4,1", "30,,4", "0,5,4", "a,b,c", ""}) {
        EXPECT_EQ(Parse({"--keepalive", keepAlive, "h", "1"}).outcome, CommandLine::Outcome::Invalid) << keepAlive;
    }
    EXPECT_EQ(Parse({"--jitter", "101", "h", "1"}).outcome, CommandLine::Outcome::Invalid);
    EXPECT_EQ(Parse({"--max-attempts", "0", "h", "1"}).outcome, CommandLine::Outcome::Invalid);
}

TEST(CommandLineTest, AsksForHelpOrVersion) {
    EXPECT_EQ(Parse({"--help"}).outcome, CommandLine::Outcome::ShowHelp);
    EXPECT_EQ(Parse({"h", "80", "-h"}).outcome, CommandLine::Outcome::ShowHelp);
    EXPECT_EQ(Parse({"--version", "--bogus"}).outcome, CommandLine::Outcome::ShowVersion);
    EXPECT_EQ(Parse({"--", "--version", "80"}).outcome, CommandLine::Outcome::Run);
}

}  // namespace
}  // namespace kestrune
