// SPDX-License-Identifier: MIT
#include <kestrune/components/Streams.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>

#include "platform/components/Exceptions.h"

namespace kestrune {

namespace {

// Builds exact-count reads, writes and copies on a stream's Read, Write and Seek, and implements
// those three over a byte array in memory. The memory stream keeps a capacity, a size and a
// position, and the position may lie beyond the size. Write asks ReserveWrite for room at the
// position, fills it, and lets CommitWrite move position and size, so reserved bytes are not
// content until they are committed. Bad counts, sizes and positions are reported as Exception.
constexpr std::size_t kMinimumCapacity = 256;

std::size_t ToSize(std::int64_t value) {
    return static_cast<std::size_t>(value);
}
std::int64_t ToInt64(std::size_t value) {
    return static_cast<std::int64_t>(value);
}

}  // namespace

// --- TStream ---------------------------------------------------------------

std::int64_t TStream::Size() {
    // The size is found by seeking to the end, so the position moves for a moment and has to be
    // put back.
    const std::int64_t position = Position();
    const std::int64_t size = Seek(0, SeekOrigin::End);
    SetPosition(position);
    return size;
}

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
    // A short read counts as a failure, though the bytes that did arrive are already in the
    // buffer. A count of zero succeeds without calling Read.
    if (count < 0 || (count != 0 && Read(buffer, count) != count)) {
        throw Exception("Stream read error");
    }
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
    if (count < 0 || (count != 0 && Write(buffer, count) != count)) {
        throw Exception("Stream write error");
    }
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
    if (count < 0) {
        throw Exception("Stream read error");
    }
    // Zero means the rest of the source from its present position, not nothing; a source
    // positioned beyond its end gives zero bytes.
    if (count == 0) {
        count = std::max<std::int64_t>(source.Size() - source.Position(), 0);
    }
    std::array<std::uint8_t, 64 * 1024> buffer{};
    std::int64_t remaining = count;
    while (remaining > 0) {
        // Copying 150000 bytes takes chunks of 65536, 65536 and 18928. If a later chunk fails, the
        // earlier ones stay written.
        const std::int64_t chunk = std::min(remaining, ToInt64(buffer.size()));
        source.ReadBuffer(buffer.data(), chunk);
        WriteBuffer(buffer.data(), chunk);
        remaining -= chunk;
    }
    return count;
}

// --- TMemoryStream ---------------------------------------------------------

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
    // The position must be tested before the subtraction below, which is unsigned and would wrap
    // round to a huge count for a position beyond the end.
    if (count <= 0 || position_ >= size_) {
        return 0;
    }
    const std::size_t n = std::min(ToSize(count), size_ - position_);
    std::memcpy(buffer, data_.get() + position_, n);
    position_ += n;
    return ToInt64(n);
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
    if (count <= 0) {
        return 0;
    }
    const auto* source = static_cast<const std::uint8_t*>(buffer);
    // Writing the stream's own bytes into itself: growing would move them, so
    // they are copied out first.
    std::vector<std::uint8_t> ownBytes;
    // The function objects order pointers into unrelated arrays too, which the plain operators do
    // not promise. The range covers the whole capacity, not just the content.
    if (data_ && std::less_equal<>()(data_.get(), source) && std::less<>()(source, data_.get() + capacity_)) {
        ownBytes.assign(source, source + count);
        source = ownBytes.data();
    }
    // Position and size change only in CommitWrite, so a reservation that throws leaves the stream
    // as it was.
    std::uint8_t* target = ReserveWrite(ToSize(count));
    std::memmove(target, source, ToSize(count));
    CommitWrite(ToSize(count));
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, SeekOrigin origin) {
    std::int64_t base = 0;
    switch (origin) {
    case SeekOrigin::Beginning:
        base = 0;
        break;
    case SeekOrigin::Current:
        base = ToInt64(position_);
        break;
    // With a size of 10, an offset of -4 from here gives position 6.
    case SeekOrigin::End:
        base = ToInt64(size_);
        break;
    }
    // Beyond the end is allowed (a later write fills the gap with zeros); before
    // the beginning is not, and neither is an overflowing offset.
    if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) || base + offset < 0) {
        throw Exception("Invalid stream position");
    }
    position_ = ToSize(base + offset);
    return ToInt64(position_);
}

void TMemoryStream::SetSize(std::int64_t size) {
    if (size < 0) {
        throw Exception("Invalid stream size");
    }
    const std::size_t newSize = ToSize(size);
    // Grow leaves new room uninitialised, so the added bytes are zeroed here. Shrinking keeps the
    // memory and only pulls size and position back.
    if (newSize > size_) {
        Grow(newSize);
        std::fill(data_.get() + size_, data_.get() + newSize, std::uint8_t{0});
    }
    size_ = newSize;
    position_ = std::min(position_, size_);
}

// Gives the memory back as well, where SetSize(0) would keep the capacity for later writes.
void TMemoryStream::Clear() {
    data_.reset();
    capacity_ = 0;
    size_ = 0;
    position_ = 0;
    reserved_ = 0;
}

std::uint8_t* TMemoryStream::ReserveWrite(std::size_t count) {
    if (count > std::numeric_limits<std::size_t>::max() - position_) {
        throw Exception("Stream write error");
    }
    // This may move the content to a new block, so pointers from an earlier reservation no longer
    // hold after it.
    Grow(position_ + count);
    // Bytes between the end and a position set beyond it become zeros, as if written.
    if (position_ > size_) {
        std::fill(data_.get() + size_, data_.get() + position_, std::uint8_t{0});
    }
    reserved_ = count;
    return data_.get() + position_;
}

void TMemoryStream::CommitWrite(std::size_t count) {
    // Less than the reservation may be committed, as when 4096 bytes were reserved and 100
    // arrived, but not more.
    if (count > reserved_) {
        throw Exception("Stream write error");
    }
    // Each reservation serves one commit; a second one with a count above zero throws.
    reserved_ = 0;
    if (count == 0) {
        return;
    }
    position_ += count;
    size_ = std::max(size_, position_);
}

// Makes room for at least the given number of bytes and never shrinks. From a capacity of 256, a
// need of 300 gives 512 and a need of 5000 gives 5000.
void TMemoryStream::Grow(std::size_t capacity) {
    if (capacity <= capacity_) {
        return;
    }
    // Doubling keeps a long run of small writes (a socket draining in pieces)
    // linear overall. Only the content moves; the new room stays uninitialised.
    const std::size_t newCapacity = std::max({capacity, capacity_ * 2, kMinimumCapacity});
    auto larger = std::make_unique_for_overwrite<std::uint8_t[]>(newCapacity);
    // Before the first growth there is no block, and memcpy must not be given a null pointer even
    // for zero bytes.
    if (size_ > 0) {
        std::memcpy(larger.get(), data_.get(), size_);
    }
    data_ = std::move(larger);
    capacity_ = newCapacity;
}

}  // namespace kestrune
