// SPDX-License-Identifier: MIT
#pragma once
// A TSimpleTCPClient that exchanges numbered lines with an echo peer, one at
// a time, through whatever loop runs the thread's messages.

#include <cstdint>
#include <functional>
#include <string>

#include <kestrune/net/SimpleTCPClient.h>

namespace kestrune::testing {

enum class ReadPath { OnRead, OnDataAvailable };

class RoundTrips {
public:
    // Connects at once; `onDone` runs from a handler when every echo has
    // come back or something failed.
    RoundTrips(std::uint16_t port, ReadPath path, int count, std::function<void()> onDone);

    bool Succeeded() const { return received_ == count_ && failure_.empty(); }
    const std::string& Failure() const { return failure_; }
    int Received() const { return received_; }

private:
    void Ask();
    void Take(const char* bytes, int length);
    void Fail(std::string why);

    ComponentPtr<TSimpleTCPClient> client_;
    int count_;
    int received_ = 0;
    std::string pending_;
    std::string failure_;
    std::function<void()> onDone_;
};

}  // namespace kestrune::testing
