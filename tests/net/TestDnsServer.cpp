// SPDX-License-Identifier: MIT
#include "tests/net/TestDnsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>
#include <stdexcept>
#include <system_error>

namespace kestrune::testing {

namespace {

// Answers DNS questions over loopback UDP from a table that the test fills. The constructor binds
// the socket and starts a thread running Serve, which parses each datagram, looks the name up,
// applies the entry's dropping or delay and sends what Answer builds. Add and Serve both hold
// mutex_ around the table, so entries can be added while questions are coming in. Destruction
// raises stopping_ and joins the thread before the socket and table go.
constexpr unsigned TypeA = 1;
constexpr unsigned TypeAAAA = 28;

void Put16(std::vector<std::uint8_t>& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// The question's name in dotted form, and where the question ends; false for
// a query this server does not read.
bool ReadQuestion(const std::vector<std::uint8_t>& query, std::string& name, unsigned& type, std::size_t& end) {
    // A DNS header is 12 bytes long and the question follows it; Serve has already turned away
    // anything shorter.
    std::size_t at = 12;
    name.clear();
    while (at < query.size() && query[at] != 0) {
        const std::size_t length = query[at++];
        // A label holds at most 63 bytes; larger values include compression pointers, which are
        // not followed here. The second test keeps the append below inside the datagram.
        if (length > 63 || at + length > query.size()) {
            return false;
        }
        if (!name.empty()) {
            name += '.';
        }
        name.append(reinterpret_cast<const char*>(&query[at]), length);
        at += length;
    }
    // Needs the zero that ends the name, two bytes of type and two of class. A name that ran to
    // the end of the datagram without its zero fails here too.
    if (at + 5 > query.size()) {
        return false;
    }
    type = (unsigned{query[at + 1]} << 8) | query[at + 2];
    end = at + 5;
    return true;
}

}  // namespace

TestDnsServer::TestDnsServer() : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Port 0 lets the kernel choose, and getsockname then writes the chosen port back into
    // address. The chain stops at the first failure, so errno belongs to that call.
    if (!socket_.Valid() || ::bind(socket_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket_.Get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::system_error(errno, std::generic_category(), "test name server");
    }
    port_ = ntohs(address.sin_port);
    // Started last: when the constructor throws above, there is no running thread to join.
    thread_ = std::thread([this] { Serve(); });
}

TestDnsServer::~TestDnsServer() {
    // Serve looks at the flag between polls, so the join waits for up to one 20 ms poll, or for a
    // reply delay in progress.
    stopping_ = true;
    thread_.join();
}

void TestDnsServer::Add(const std::string& name, Entry entry) {
    const std::lock_guard lock(mutex_);
    // Replaces an earlier entry of the same name, but its count in questionsFor_ goes on from
    // where it was.
    entries_[name] = std::move(entry);
}

void TestDnsServer::Serve() {
    while (!stopping_) {
        pollfd entry{socket_.Get(), POLLIN, 0};
        if (::poll(&entry, 1, 20) <= 0) {
            continue;
        }
        std::vector<std::uint8_t> query(512);
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t got =
            ::recvfrom(socket_.Get(), query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (got < 12) {
            continue;
        }
        query.resize(static_cast<std::size_t>(got));
        // Counted before parsing, so QuestionsSeen includes questions that are then refused,
        // dropped or left unanswered.
        ++questions_;
        std::string name;
        unsigned type = 0;
        std::size_t end = 0;
        if (!ReadQuestion(query, name, type, end)) {
            continue;
        }
        // Cuts off whatever follows the question, such as an EDNS record, because Answer copies
        // everything after the header into a reply that announces no additional records.
        query.resize(end);
        Entry found;
        bool known = false;
        int asked = 0;
        {
            const std::lock_guard lock(mutex_);
            asked = ++questionsFor_[name];
            if (const auto item = entries_.find(name); item != entries_.end()) {
                // The entry is copied so that the lock is not held through the sleep below.
                found = item->second;
                known = true;
            }
        }
        // With dropped = 2, questions 1 and 2 get nothing and question 3 is the first one
        // answered.
        if (known && (found.silent || asked <= found.dropped)) {
            continue;
        }
        // Dropped questions count here as well: with dropped = 1 and delayed = 2 only question 2
        // waits. The sleep holds up the one serving thread, so questions for other names wait too.
        if (known && found.delay.count() > 0 && (found.delayed < 0 || asked <= found.delayed)) {
            std::this_thread::sleep_for(found.delay);
        }
        const std::vector<std::uint8_t> reply = Answer(query, known ? &found : nullptr, type);
        ::sendto(socket_.Get(), reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromSize);
    }
}

std::vector<std::uint8_t> TestDnsServer::Answer(const std::vector<std::uint8_t>& query, const Entry* entry,
                                                unsigned type) const {
    std::vector<std::vector<std::uint8_t>> records;
    if (entry != nullptr) {
        for (const std::string& text : entry->addresses) {
            std::uint8_t bytes[16];
            // Addresses of the other family are passed over, so a known name that has only "::1"
            // answers an A question with zero records, not with "no such name".
            if (type == TypeA && ::inet_pton(AF_INET, text.c_str(), bytes) == 1) {
                records.emplace_back(bytes, bytes + 4);
            } else if (type == TypeAAAA && ::inet_pton(AF_INET6, text.c_str(), bytes) == 1) {
                records.emplace_back(bytes, bytes + 16);
            }
        }
    }
    std::vector<std::uint8_t> reply(query.begin(), query.begin() + 2);  // the query's id
    Put16(reply, entry == nullptr ? 0x8183 : 0x8180);                   // an answer; "no such name" when unknown
    Put16(reply, 1);
    Put16(reply, static_cast<unsigned>(records.size()));
    Put16(reply, 0);
    Put16(reply, 0);
    reply.insert(reply.end(), query.begin() + 12, query.end());
    for (const auto& record : records) {
        // The two top bits mark a compression pointer; the rest, 12, is the offset at which the
        // question's name starts.
        Put16(reply, 0xC00C);  // the question's name
        Put16(reply, type);
        Put16(reply, 1);
        // The time to live is 32 bits wide, sent as two halves: 0 and 60 make 60 seconds.
        Put16(reply, 0);
        Put16(reply, 60);
        Put16(reply, static_cast<unsigned>(record.size()));
        reply.insert(reply.end(), record.begin(), record.end());
    }
    return reply;
}

}  // namespace kestrune::testing
