// SPDX-License-Identifier: MIT
#pragma once
// What the proxy handshakes share: the pending output, the proxy's bytes not
// yet read, the leftover after the end, and the outcome. A handshake reads
// its proxy's answers one message at a time in Consume(); Feed() gathers the
// bytes and hands them over until a message is incomplete or the handshake
// has ended.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "net/proxy/ProxyHandshake.h"

namespace kestrune {

class BufferedHandshake : public ProxyHandshake {
public:
    BufferedHandshake(const BufferedHandshake&) = delete;
    BufferedHandshake& operator=(const BufferedHandshake&) = delete;
    ~BufferedHandshake() override;

    std::vector<std::uint8_t> TakeOutput() final;
    Progress Feed(const std::uint8_t* bytes, std::size_t count) final;
    std::vector<std::uint8_t> TakeLeftover() final;
    std::string FailureReason() const final { return failureReason_; }
    int FailureCode() const final { return failureCode_; }

protected:
    BufferedHandshake() = default;

    /// Reads one message from the front of `received` (the proxy's bytes not
    /// yet consumed) and returns its length, or 0 while it is incomplete.
    /// It may Send(), Fail() or Finish().
    virtual std::size_t Consume(std::span<const std::uint8_t> received) = 0;

    /// Queues `bytes` for the proxy, wiping `bytes`.
    void Send(std::vector<std::uint8_t>& bytes);
    void Fail(std::string reason, int code);
    /// The tunnel is open: what follows the consumed message is leftover.
    void Finish() { progress_ = Progress::Done; }
    Progress Current() const { return progress_; }

private:
    Progress progress_ = Progress::NeedMore;
    std::vector<std::uint8_t> output_;
    std::vector<std::uint8_t> received_;
    std::vector<std::uint8_t> leftover_;
    std::string failureReason_;
    int failureCode_ = 0;
};

}  // namespace kestrune
