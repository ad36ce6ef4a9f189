// SPDX-License-Identifier: MIT
// How FailoverHosts is read into endpoints, and how CurrentHost() tells them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/EndpointList.h"

namespace kestrune {
namespace {

struct ListCase {
    const char* list;
    TAddressFamily family;
    std::vector<Endpoint> endpoints;
    std::vector<std::string> texts;
};

// The client's Port is 6379 throughout.
const ListCase listCases[] = {
    {"", afIPv4, {}, {}},
    {" , ,", afIPv4, {}, {}},
    {"db2", afIPv4, {{"db2", 6379, true}}, {"db2:6379"}},
    {" db2:7000 , 10.0.0.3 ", afIPv4, {{"db2", 7000, true}, {"10.0.0.3", 6379, true}}, {"db2:7000", "10.0.0.3:6379"}},
    {"[::1]:7000,[fe80::1],::2",
     afAny,
     {{"::1", 7000, true}, {"fe80::1", 6379, true}, {"::2", 6379, true}},
     {"[::1]:7000", "[fe80::1]:6379", "[::2]:6379"}},
    // Not in the form: kept, so that its attempt fails in its turn.
    {"db2:0,db3:65536,db4:x,:80,[::1,[::1]x,db5:",
     afIPv4,
     {{"db2:0", 0, false},
      {"db3:65536", 0, false},
      {"db4:x", 0, false},
      {":80", 0, false},
      {"[::1", 0, false},
      {"[::1]x", 0, false},
      {"db5:", 0, false}},
     {"db2:0", "db3:65536", "db4:x", ":80", "[::1", "[::1]x", "db5:"}},
    // A path is taken whole, colons and all; the port plays no part.
    {"/run/redis/redis.sock, @kestrune:1",
     afUnix,
     {{"/run/redis/redis.sock", 0, true}, {"@kestrune:1", 0, true}},
     {"/run/redis/redis.sock", "@kestrune:1"}},
};

TEST(EndpointList, ReadsEachFormOfEntry) {
    for (const ListCase& row : listCases) {
        SCOPED_TRACE(row.list);
        const std::vector<Endpoint> endpoints = ParseEndpointList(row.list, row.family, 6379);
        EXPECT_EQ(endpoints, row.endpoints);
        std::vector<std::string> texts;
        for (const Endpoint& endpoint : endpoints) {
            texts.push_back(EndpointText(endpoint, row.family));
        }
        EXPECT_EQ(texts, row.texts);
    }
}

}  // namespace
}  // namespace kestrune
