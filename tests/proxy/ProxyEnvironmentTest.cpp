// SPDX-License-Identifier: MIT
// The environment's proxy: the URL in all_proxy, which variable wins, and
// no_proxy as a table whose curl column was checked against curl itself
// (no-proxy-cases.txt, check-no-proxy-against-curl.sh).

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "net/proxy/ProxyEnvironment.h"

namespace kestrune::test {
namespace {

// A getenv of the test's own: the variables it holds are set, others unset.
struct FakeEnvironment {
    std::map<std::string, std::string> variables;

    EnvironmentReader Reader() const {
        return [this](const char* name) {
            const auto found = variables.find(name);
            return found == variables.end() ? nullptr : found->second.c_str();
        };
    }
};

struct NoProxyCase {
    std::string noProxy, upperNoProxy, host;
    std::uint16_t port = 0;
    std::string curl, here, why;
};

std::vector<NoProxyCase> ReadNoProxyCases() {
    std::vector<NoProxyCase> cases;
    std::ifstream file(KESTRUNE_NO_PROXY_CASES);
    std::string line;
    while (std::getline(file, line)) {
        if (line.starts_with("#")) {
            continue;
        }
        std::vector<std::string> fields;
        std::stringstream stream(line);
        for (std::string field; std::getline(stream, field, '|');) {
            fields.push_back(field);
        }
        fields.resize(7);
        cases.push_back({fields[0], fields[1], fields[2], static_cast<std::uint16_t>(std::stoi(fields[3])), fields[4],
                         fields[5], fields[6]});
    }
    return cases;
}

TEST(ProxyEnvironment, NoProxyExemptsTheHostsCurlExemptsAndSaysWhereItReadsMore) {
    const std::vector<NoProxyCase> cases = ReadNoProxyCases();
    ASSERT_GE(cases.size(), 50u);
    for (const NoProxyCase& row : cases) {
        SCOPED_TRACE("no_proxy='" + row.noProxy + "' NO_PROXY='" + row.upperNoProxy + "' " + row.host);
        FakeEnvironment environment{{{"all_proxy", "http://proxy.internal:3128"}}};
        if (row.noProxy != "-") {
            environment.variables["no_proxy"] = row.noProxy;
        }
        if (row.upperNoProxy != "-") {
            environment.variables["NO_PROXY"] = row.upperNoProxy;
        }
        const auto reads = [&environment, &row](const std::string& host) {
            return ReadEnvironmentProxy(host, row.port, environment.Reader()).type == ptNone ? "direct" : "proxy";
        };
        EXPECT_EQ(reads(row.host), row.here);
        if (row.host.starts_with("[")) {
            EXPECT_EQ(reads(row.host.substr(1, row.host.size() - 2)), row.here) << "without brackets";
        }
        EXPECT_EQ(row.curl != row.here, !row.why.empty()) << "a difference from curl is explained, and only that";
    }
}

TEST(ProxyEnvironment, AllProxyBeforeAllProxyInCapitalsAndAnEmptyOneCountsAsUnset) {
    const struct {
        FakeEnvironment environment;
        TProxyType type;
        const char* host;
    } rows[] = {
        {{}, ptNone, ""},
        {{{{"all_proxy", ""}}}, ptNone, ""},
        {{{{"all_proxy", "socks5://lower"}, {"ALL_PROXY", "http://upper"}}}, ptSocks5, "lower"},
        {{{{"ALL_PROXY", "http://upper"}}}, ptHttpConnect, "upper"},
        {{{{"all_proxy", ""}, {"ALL_PROXY", "http://upper"}}}, ptHttpConnect, "upper"},
        // The protocol-specific variables name proxies for other schemes.
        {{{{"http_proxy", "http://web"}, {"https_proxy", "http://web"}, {"HTTPS_PROXY", "http://web"}}}, ptNone, ""},
    };
    for (const auto& row : rows) {
        const EnvironmentProxy proxy = ReadEnvironmentProxy("db.internal", 6379, row.environment.Reader());
        EXPECT_EQ(proxy.type, row.type);
        EXPECT_EQ(proxy.host, row.host);
        EXPECT_EQ(proxy.problem, "");
    }
    const FakeEnvironment unusable{{{"ALL_PROXY", "socks4://old"}}};
    EXPECT_EQ(ReadEnvironmentProxy("db", 1, unusable.Reader()).problem,
              "ALL_PROXY: the proxy's scheme socks4:// is not one of socks5://, socks5h://, http://");
    const FakeEnvironment exempt{{{"all_proxy", "socks4://old"}, {"no_proxy", "db"}}};
    EXPECT_EQ(ReadEnvironmentProxy("db", 1, exempt.Reader()).problem, "") << "an exempt host needs no proxy";
}

TEST(ProxyEnvironment, ReadsTheProxyUrl) {
    const struct {
        const char* url;
        TProxyType type;
        const char* host;
        std::uint16_t port;
        const char* user;
        const char* password;
    } rows[] = {
        {"socks5://proxy.example:1081", ptSocks5, "proxy.example", 1081, "", ""},
        {"socks5h://proxy", ptSocks5, "proxy", 1080, "", ""},
        {"http://proxy", ptHttpConnect, "proxy", 1080, "", ""},
        {"proxy:3128", ptHttpConnect, "proxy", 3128, "", ""},
        {"HTTP://Proxy:3128/", ptHttpConnect, "Proxy", 3128, "", ""},
        {"SOCKS5H://10.0.0.1", ptSocks5, "10.0.0.1", 1080, "", ""},
        {"socks5://alice:s%40cret%3a1@[::1]:1080", ptSocks5, "::1", 1080, "alice", "s@cret:1"},
        {"http://[2001:db8::7]", ptHttpConnect, "2001:db8::7", 1080, "", ""},
        {"http://bob@proxy", ptHttpConnect, "proxy", 1080, "bob", ""},
        {"http://a%2Fb:p@w@proxy:1", ptHttpConnect, "proxy", 1, "a/b", "p@w"},
        {"http://:pw@proxy", ptHttpConnect, "proxy", 1080, "", "pw"},
        // An empty port is the default one (RFC 3986).
        {"http://user:pw@proxy:", ptHttpConnect, "proxy", 1080, "user", "pw"},
    };
    for (const auto& row : rows) {
        const EnvironmentProxy proxy = ReadProxyUrl(row.url);
        EXPECT_EQ(proxy.problem, "") << row.url;
        EXPECT_EQ(proxy.type, row.type) << row.url;
        EXPECT_EQ(proxy.host, row.host) << row.url;
        EXPECT_EQ(proxy.port, row.port) << row.url;
        EXPECT_EQ(proxy.user, row.user) << row.url;
        EXPECT_EQ(proxy.password, row.password) << row.url;
    }
}

TEST(ProxyEnvironment, AProxyUrlThatCannotBeUsedSaysWhy) {
    const struct {
        const char* url;
        const char* problem;
    } rows[] = {
        {"https://proxy", "the proxy's scheme https:// is not one of socks5://, socks5h://, http://"},
        {"socks4a://proxy", "the proxy's scheme socks4a:// is not one of socks5://, socks5h://, http://"},
        {"http://proxy:0", "the proxy's port is not a number from 1 to 65535"},
        {"http://proxy:65536", "the proxy's port is not a number from 1 to 65535"},
        {"http://proxy:80x", "the proxy's port is not a number from 1 to 65535"},
        {"http://", "the proxy's URL names no host"},
        {"socks5://user@:1080", "the proxy's URL names no host"},
        {"http://[::1", "the proxy's IPv6 address is malformed"},
        {"http://[proxy]:1", "the proxy's IPv6 address is malformed"},
        {"http://[::1]1080", "the proxy's IPv6 address is malformed"},
        {"http://user:%zz@proxy", "the proxy's user or password has a broken percent escape"},
        {"http://user:pw%4@proxy", "the proxy's user or password has a broken percent escape"},
    };
    for (const auto& row : rows) {
        const EnvironmentProxy proxy = ReadProxyUrl(row.url);
        EXPECT_EQ(proxy.type, ptNone) << row.url;
        EXPECT_EQ(proxy.problem, row.problem) << row.url;
        EXPECT_EQ(proxy.user + proxy.password + proxy.host, "") << row.url;
    }
}

}  // namespace
}  // namespace kestrune::test
