// SPDX-License-Identifier: MIT
#pragma once
// A name server of the test's own on 127.0.0.1 (UDP, a port of the kernel's
// choosing), answering A and AAAA questions from a table: at once, after a
// delay, only from the nth question on, or never. Names it does not know get "no such name". It runs on a
// thread of its own until destroyed.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages/UniqueFd.h"

namespace kestrune::testing {

class TestDnsServer {
public:
    struct Entry {
        std::vector<std::string> addresses;  // "127.0.0.1", "::1"
        std::chrono::milliseconds delay{0};
        bool silent = false;  // never answers
        int dropped = 0;      // questions for the name it reads and drops first
        int delayed = -1;     // how many of the first questions wait `delay` (-1: all)
    };

    TestDnsServer();
    ~TestDnsServer();
    TestDnsServer(const TestDnsServer&) = delete;
    TestDnsServer& operator=(const TestDnsServer&) = delete;

    void Add(const std::string& name, Entry entry);
    std::uint16_t Port() const { return port_; }
    // "127.0.0.1:port", as c-ares takes a server.
    std::string Server() const { return "127.0.0.1:" + std::to_string(port_); }
    int QuestionsSeen() const { return questions_; }

private:
    void Serve();
    std::vector<std::uint8_t> Answer(const std::vector<std::uint8_t>& query, const Entry* entry, unsigned type) const;

    UniqueFd socket_;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    std::map<std::string, int> questionsFor_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> questions_{0};
    std::thread thread_;
};

}  // namespace kestrune::testing
