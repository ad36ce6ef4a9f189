// SPDX-License-Identifier: MIT
// How long a look-up waits for its name servers, read from resolv.conf's text
// and RES_OPTIONS as the system resolver reads them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/resolver/ResolverTimeouts.h"

namespace kestrune {
namespace {

// Runs ReadResolverTimeouts over a table of file texts and environment strings, comparing the time
// per try, the attempts and the servers, then checks the whole wait.
TEST(ResolverTimeouts, ReadAsTheSystemResolverReadsThem) {
    struct Case {
        const char* file;
        const char* environment;
        long perTryMs;
        int attempts;
        int servers;
    };
    // Later options add to earlier ones and the environment comes last: attempts:1 beats the
    // file's 3 while timeout:2 stays. Values are clamped, so timeouts 0 and 99 give 1000 and 30000
    // ms. No nameserver counts as one, four count as three.
    const std::vector<Case> cases = {
        {"", nullptr, 5000, 2, 1},
        {"nameserver 10.0.0.1\noptions timeout:2 attempts:3\n", nullptr, 2000, 3, 1},
        {"options timeout:2\noptions attempts:4 rotate\n", nullptr, 2000, 4, 1},
        {"options timeout:2 attempts:3\n", "attempts:1", 2000, 1, 1},
        {"options timeout:0 attempts:0\n", nullptr, 1000, 1, 1},
        {"options timeout:99 attempts:9\n", nullptr, 30000, 5, 1},
        {"options timeout:x attempts:-1 timeout: attempts\n", nullptr, 5000, 2, 1},
        {"# options timeout:1\n;options attempts:4\n", nullptr, 5000, 2, 1},
        {"nameserver 10.0.0.1\nnameserver ::1\n", nullptr, 5000, 2, 2},
        {"nameserver a\nnameserver b\nnameserver c\nnameserver d\n", nullptr, 5000, 2, 3},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(std::string(each.file) + " | " + (each.environment ? each.environment : "-"));
        const ResolverTimeouts timeouts = ReadResolverTimeouts(each.file, each.environment);
        EXPECT_EQ(timeouts.perTry.count(), each.perTryMs);
        EXPECT_EQ(timeouts.attempts, each.attempts);
        EXPECT_EQ(timeouts.servers, each.servers);
    }
    // An empty environment changes nothing: two servers, 2000 ms and three attempts make 12000 ms.
    const ResolverTimeouts two = ReadResolverTimeouts("nameserver a\nnameserver b\noptions timeout:2 attempts:3\n", "");
    EXPECT_EQ(two.WholeLookup().count(), 2 * 2000 * 3);
}

}  // namespace
}  // namespace kestrune
