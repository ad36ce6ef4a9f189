// SPDX-License-Identifier: MIT
// inet_addr and the byte-order helpers; both are pure and need no started layer.

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include <kestrune/winsock/Winsock.h>

namespace kestrune {
namespace {

using Bytes = std::array<unsigned char, 4>;

// Checks inet_addr by the bytes its result has in memory, and htons likewise. Comparing bytes
// instead of integers lets the expected values read in address order, whatever the host's byte
// order.
Bytes InMemory(std::uint32_t networkOrder) {
    Bytes bytes{};
    std::memcpy(bytes.data(), &networkOrder, sizeof networkOrder);
    return bytes;
}

struct Accepted {
    const char* text;
    Bytes address;
};

// With fewer than four parts, the last one fills the bytes that remain: in 1.2.65535 it is 0xFFFF
// and gives 255, 255. Each part has its own base, octal after a leading 0 and hexadecimal after
// 0x, so 017 is 15 and 0377 is 255.
TEST(InetAddrTest, AcceptsEveryFormOfTheAddress) {
    const Accepted cases[] = {
        {"127.0.0.1", {127, 0, 0, 1}},
        {"0.0.0.0", {0, 0, 0, 0}},
        {"192.168.1.254", {192, 168, 1, 254}},
        {"1.2.3", {1, 2, 0, 3}},
        {"1.2.65535", {1, 2, 255, 255}},
        {"127.1", {127, 0, 0, 1}},
        {"1.16777215", {1, 255, 255, 255}},
        {"4294967294", {255, 255, 255, 254}},
        {"0", {0, 0, 0, 0}},
        {"0x7f.1", {127, 0, 0, 1}},
        {"0X0A.0x0.0xFf.0x1", {10, 0, 255, 1}},
        {"017.0.0.010", {15, 0, 0, 8}},
        {"0xFFFFFFFE", {255, 255, 255, 254}},
        {"10.0x10.0377.9", {10, 16, 255, 9}},
    };
    for (const Accepted& c : cases) {
        EXPECT_EQ(InMemory(inet_addr(c.text)), c.address) << c.text;
    }
}

TEST(InetAddrTest, RejectsEverythingElse) {
    const char* const cases[] = {
        "",
        "255.255.255.255",
        "256.0.0.1",
        "1.256.0.1",
        "1.2.3.256",
        "1.2.65536",
        "1.16777216",
        "4294967296",
        "0x100000000",
        "1.2.3.4.5",
        "1.2.3.",
        ".1.2.3",
        "1..3",
        "0x",
        "08.0.0.1",
        "0.0.0.09",
        "0xg",
        " 1.2.3.4",
        "1.2.3.4 ",
        "-1",
        "+1",
        "abc",
        "localhost",
        "1.2.3.4x",
        "99999999999999999999",
    };
    for (const char* text : cases) {
        EXPECT_EQ(inet_addr(text), INADDR_NONE_) << '"' << text << '"';
    }
    EXPECT_EQ(inet_addr(nullptr), INADDR_NONE_);
}

// 0x1F90 must lie in memory high byte first, 0x1F and then 0x90.
TEST(InetAddrTest, ByteOrderOfPorts) {
    const std::uint16_t network = htons(0x1F90);
    unsigned char bytes[2] = {};
    std::memcpy(bytes, &network, sizeof network);
    EXPECT_EQ(bytes[0], 0x1F);
    EXPECT_EQ(bytes[1], 0x90);
    EXPECT_EQ(ntohs(network), 0x1F90);
}

}  // namespace
}  // namespace kestrune
