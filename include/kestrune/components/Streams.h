// SPDX-License-Identifier: MIT
#pragma once
// Byte streams: the abstract TStream and the growable in-memory TMemoryStream.

#include <kestrune/Export.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <kestrune/components/Object.h>

namespace kestrune {

enum class SeekOrigin { Beginning, Current, End };

class KESTRUNE_API TStream : public TObject {
public:
    // Reads up to `count` bytes at the position; returns the count read.
    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    // Writes `count` bytes at the position, growing the stream; returns the count written.
    virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
    virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;

    std::int64_t Position() { return Seek(0, SeekOrigin::Current); }
    void SetPosition(std::int64_t position) { Seek(position, SeekOrigin::Beginning); }
    virtual std::int64_t Size();
    virtual void SetSize(std::int64_t size) = 0;

    // Read or write exactly `count` bytes; throw Exception("Stream read error"/"Stream write error") otherwise.
    void ReadBuffer(void* buffer, std::int64_t count);
    void WriteBuffer(const void* buffer, std::int64_t count);
    // Copies `count` bytes (all from the position to the end when 0) from `source`.
    std::int64_t CopyFrom(TStream& source, std::int64_t count);
};

class KESTRUNE_API TMemoryStream : public TStream {
public:
    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(size_); }
    void SetSize(std::int64_t size) override;

    const std::uint8_t* Memory() const { return data_.get(); }
    std::uint8_t* Memory() { return data_.get(); }
    void Clear();

    // Room for `count` bytes at the position, to be filled in place and then
    // committed with CommitWrite (saves a copy when a socket reads straight in).
    // The pointer stays valid until the next operation on the stream.
    std::uint8_t* ReserveWrite(std::size_t count);
    // Makes the first `count` reserved bytes part of the stream and moves the
    // position past them; throws Exception for more than was reserved.
    void CommitWrite(std::size_t count);

private:
    // Makes the capacity at least `capacity` bytes, at least doubling it.
    void Grow(std::size_t capacity);

    // capacity_ bytes of storage, left uninitialised until written: a socket
    // receiving straight into it must not pay for zeroing first. size_ bytes
    // are the stream's content.
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
    std::size_t position_ = 0;
    std::size_t reserved_ = 0;  // bytes handed out by the last ReserveWrite
};

}  // namespace kestrune
