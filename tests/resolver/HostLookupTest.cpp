// SPDX-License-Identifier: MIT
// gethostbyname: addresses without a look-up, names through the system
// resolver, and the per-thread entry.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include <kestrune/winsock/Winsock.h>

namespace kestrune {
namespace {

// Checks gethostbyname through the hostent_ it returns, comparing names, addresses and error
// codes. The fixture brackets each test with WSAStartup and WSACleanup, and the test that starts a
// second thread makes the same pair of calls there. Addresses walks h_addr_list up to its null end
// and copies four bytes from each item, so the results compare directly with what inet_addr
// returns; its callers first assert that the entry is not null.
std::vector<std::uint32_t> Addresses(const hostent_* entry) {
    std::vector<std::uint32_t> addresses;
    for (char** item = entry->h_addr_list; *item != nullptr; ++item) {
        std::uint32_t address = 0;
        std::memcpy(&address, *item, sizeof address);
        addresses.push_back(address);
    }
    return addresses;
}

class HostLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        WSAData data;
        ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    }
    void TearDown() override { EXPECT_EQ(WSACleanup(), 0); }
};

TEST_F(HostLookupTest, DottedAddressNeedsNoLookUp) {
    const hostent_* entry = gethostbyname("192.0.2.7");
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->h_name, "192.0.2.7");
    EXPECT_EQ(entry->h_addrtype, AF_INET_);
    EXPECT_EQ(entry->h_length, 4);
    EXPECT_EQ(Addresses(entry), std::vector<std::uint32_t>{inet_addr("192.0.2.7")});
    ASSERT_NE(entry->h_aliases, nullptr);
    EXPECT_EQ(entry->h_aliases[0], nullptr);
}

TEST_F(HostLookupTest, LocalhostResolvesToLoopback) {
    const hostent_* entry = gethostbyname("localhost");
    ASSERT_NE(entry, nullptr) << "error " << WSAGetLastError();
    EXPECT_EQ(entry->h_length, 4);
    const std::vector<std::uint32_t> addresses = Addresses(entry);
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), inet_addr("127.0.0.1")), addresses.end());
}

TEST_F(HostLookupTest, UnknownNameIsAResolverError) {
    // Cleared first, so that a code left by an earlier call cannot satisfy the range check below.
    WSASetLastError(0);
    EXPECT_EQ(gethostbyname("no-such-host.invalid"), nullptr);
    EXPECT_GE(WSAGetLastError(), WSAHOST_NOT_FOUND);
    EXPECT_LE(WSAGetLastError(), WSANO_DATA);
}

TEST_F(HostLookupTest, EachThreadHasItsOwnEntry) {
    const hostent_* mine = gethostbyname("10.1.2.3");
    ASSERT_NE(mine, nullptr);
    std::thread other([] {
        WSAData data;
        ASSERT_EQ(WSAStartup(0x0101, &data), 0);
        const hostent_* theirs = gethostbyname("10.9.9.9");
        EXPECT_NE(theirs, nullptr);
        EXPECT_EQ(WSACleanup(), 0);
    });
    other.join();
    EXPECT_STREQ(mine->h_name, "10.1.2.3");
    EXPECT_EQ(Addresses(mine), std::vector<std::uint32_t>{inet_addr("10.1.2.3")});
}

}  // namespace
}  // namespace kestrune
