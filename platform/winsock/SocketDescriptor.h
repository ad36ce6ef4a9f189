/*
 * Keeps one descriptor number, with -1 for none; a move hands the number over and leaves -1
 * behind, so two objects never close the same one.
 */
#pragma once
// Sole owner of one POSIX socket descriptor: closes it when destroyed.

#include <utility>

namespace kestrune {

class SocketDescriptor {
public:
    SocketDescriptor() = default;
    explicit SocketDescriptor(int fd) : fd_(fd) {}
    ~SocketDescriptor() { Reset(); }

    SocketDescriptor(SocketDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    SocketDescriptor& operator=(SocketDescriptor&& other) noexcept {
        // Without this test a self-move would close the descriptor in Reset and keep -1.
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    SocketDescriptor(const SocketDescriptor&) = delete;
    SocketDescriptor& operator=(const SocketDescriptor&) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    void Reset();

private:
    int fd_ = -1;
};

}  // namespace kestrune
