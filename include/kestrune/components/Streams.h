// SPDX-License-Identifier: MIT
#pragma once
/// \file
/// Byte streams: the abstract TStream and the growable in-memory TMemoryStream.

#include <kestrune/Export.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <kestrune/components/Object.h>

namespace kestrune {

/// Where Seek counts its offset from.
enum class SeekOrigin { Beginning, Current, End };

/// A sequence of bytes with a position that reads and writes move past.
///
/// \linkswith{net}
class KESTRUNE_API TStream : public TObject {
public:
    /// Reads up to `count` bytes at the position and moves past them.
    /// \param buffer where the bytes go; room for `count`.
    /// \param count the most bytes to read.
    /// \return the count read, fewer at the end of the stream.
    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    /// Writes `count` bytes at the position, growing the stream, and moves past them.
    /// \param buffer the bytes.
    /// \param count how many bytes of `buffer` to write.
    /// \return the count written.
    virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
    /// Moves the position.
    /// \param offset bytes from `origin`; may be negative.
    /// \param origin where `offset` counts from.
    /// \return the new position, in bytes from the beginning.
    virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;

    /// The position, in bytes from the beginning.
    /// \return the position.
    std::int64_t Position() { return Seek(0, SeekOrigin::Current); }
    /// Moves the position.
    /// \param position bytes from the beginning.
    void SetPosition(std::int64_t position) { Seek(position, SeekOrigin::Beginning); }
    /// The stream's length; the base finds it by seeking to the end and back.
    /// \return the length in bytes.
    virtual std::int64_t Size();
    /// Makes the stream `size` bytes long, cutting or growing it.
    /// \param size the new length in bytes.
    virtual void SetSize(std::int64_t size) = 0;

    /// Reads exactly `count` bytes; throws Exception("Stream read error") otherwise.
    /// \param buffer where the bytes go; room for `count`.
    /// \param count how many bytes to read.
    void ReadBuffer(void* buffer, std::int64_t count);
    /// Writes exactly `count` bytes; throws Exception("Stream write error") otherwise.
    /// \param buffer the bytes.
    /// \param count how many bytes of `buffer` to write.
    void WriteBuffer(const void* buffer, std::int64_t count);
    /// Copies bytes from `source`, at its position, to this stream.
    /// \param source the stream read from.
    /// \param count how many bytes; 0 copies all from the position to the end.
    /// \return the count copied.
    std::int64_t CopyFrom(TStream& source, std::int64_t count);
};

/// A stream held in memory, growing as it is written; what a client's OnRead
/// hands out, positioned at the received bytes.
///
/// \linkswith{net}
class KESTRUNE_API TMemoryStream : public TStream {
public:
    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
    /// The stream's length, without seeking.
    /// \return the length in bytes.
    std::int64_t Size() override { return static_cast<std::int64_t>(size_); }
    void SetSize(std::int64_t size) override;

    /// The stream's bytes, valid until the stream next grows.
    /// \return the first byte, or null for an empty stream that never held any.
    const std::uint8_t* Memory() const { return data_.get(); }
    /// The stream's bytes, writable in place, valid until the stream next grows.
    /// \return the first byte, or null for an empty stream that never held any.
    std::uint8_t* Memory() { return data_.get(); }
    /// Empties the stream and frees its storage.
    void Clear();

    /// Room for `count` bytes at the position, to be filled in place and then
    /// committed with CommitWrite (saves a copy when a socket reads straight in).
    /// The pointer stays valid until the next operation on the stream.
    /// \param count the most bytes to be written.
    /// \return the room, `count` bytes long.
    std::uint8_t* ReserveWrite(std::size_t count);
    /// Makes the first `count` reserved bytes part of the stream and moves the
    /// position past them; throws Exception for more than was reserved.
    /// \param count the bytes written into the room, at most what was reserved.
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
