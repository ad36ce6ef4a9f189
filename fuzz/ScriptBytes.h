// SPDX-License-Identifier: MIT
#pragma once
// Reads a fuzzer's input as a script of choices, from the front. At the end
// of the input every choice reads as its lowest value, so any input, however
// short, is a complete script.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>

namespace kestrune::fuzz {

class ScriptBytes {
public:
    explicit ScriptBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t Remaining() const { return bytes_.size() - position_; }

    bool Bool() { return (Byte() & 1u) != 0; }

    // A value from `low` to `high`, both included, from as few bytes as the
    // range needs.
    template <class T>
    T InRange(T low, T high) {
        const auto range = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
        std::uint64_t value = 0;
        for (std::uint64_t left = range; left != 0 && Remaining() != 0; left >>= 8) {
            value = (value << 8) | Byte();
        }
        if (range != std::numeric_limits<std::uint64_t>::max()) {
            value %= range + 1;
        }
        return static_cast<T>(static_cast<std::uint64_t>(low) + value);
    }

    template <class T>
    T Any() {
        return InRange(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    }

    // Up to `maxLength` bytes of text.
    std::string Text(std::size_t maxLength) {
        std::size_t length = InRange<std::size_t>(0, maxLength);
        if (length > Remaining()) {
            length = Remaining();
        }
        std::string text(reinterpret_cast<const char*>(bytes_.data() + position_), length);
        position_ += length;
        return text;
    }

    template <class T, std::size_t N>
    const T& Pick(const T (&choices)[N]) {
        return choices[InRange<std::size_t>(0, N - 1)];
    }

private:
    std::uint8_t Byte() { return Remaining() != 0 ? bytes_[position_++] : 0; }

    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

}  // namespace kestrune::fuzz
