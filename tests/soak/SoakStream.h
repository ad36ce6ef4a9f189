// SPDX-License-Identifier: MIT
#pragma once
// What the soak's connections carry. The peer opens each connection with a
// header; after it, each side sends a stream of bytes that the other can
// recompute from the seed, so that every byte is checked where it arrives.

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

namespace kestrune::soak {

// What the peer does with one connection.
enum class PeerMode : std::uint32_t {
    Graceful,    // sends all its bytes, reads all the client's, then closes in order
    Reset,       // sends part of its bytes, then resets the connection
    SlowReader,  // sends its bytes, then reads the client's in small pieces with pauses
};

struct Header {
    PeerMode mode = PeerMode::Graceful;
    std::uint32_t seed = 0;
    std::uint32_t peerBytes = 0;    // what the peer sends after the header (all of it unless it resets)
    std::uint32_t clientBytes = 0;  // what the client is to send

    static constexpr std::size_t Size = 16;

    std::array<std::uint8_t, Size> Encode() const {
        std::array<std::uint8_t, Size> bytes{};
        const std::uint32_t fields[4] = {static_cast<std::uint32_t>(mode), seed, peerBytes, clientBytes};
        std::memcpy(bytes.data(), fields, Size);
        return bytes;
    }
    static Header Decode(std::span<const std::uint8_t, Size> bytes) {
        std::uint32_t fields[4];
        std::memcpy(fields, bytes.data(), Size);
        return Header{static_cast<PeerMode>(fields[0]), fields[1], fields[2], fields[3]};
    }
};

// Byte `index` of the stream that `seed` names; the two directions of one
// connection use different seeds.
inline std::uint8_t StreamByte(std::uint64_t seed, std::uint64_t index) {
    std::uint64_t x = seed * 0x9E3779B97F4A7C15u + (index >> 3);
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9u;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBu;
    x ^= x >> 31;
    return static_cast<std::uint8_t>(x >> (8 * (index & 7)));
}

inline void FillStream(std::uint64_t seed, std::uint64_t start, std::span<std::uint8_t> out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = StreamByte(seed, start + i);
    }
}

// The number of bytes in `in` that differ from the stream from `start` on.
inline std::uint64_t CountMismatches(std::uint64_t seed, std::uint64_t start, std::span<const std::uint8_t> in) {
    std::uint64_t mismatches = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        mismatches += in[i] != StreamByte(seed, start + i) ? 1u : 0u;
    }
    return mismatches;
}

inline std::uint64_t ClientSeed(std::uint32_t seed) {
    return std::uint64_t{seed} ^ 0xC11E47000000u;
}

}  // namespace kestrune::soak
