// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <kestrune/components/Streams.h>
#include "platform/components/Exceptions.h"

namespace kestrune {
namespace {

// Checks that a TMemoryStream keeps its size, position and bytes in step through writes, seeks,
// resizes and copies. Tests fill it with WriteText, which moves the position past the new bytes,
// so they reposition before reading. Content is compared through this helper, which takes the
// stored bytes straight from memory and passes their length, so that zeros inside survive.
std::string Contents(TMemoryStream& stream) {
    return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
}

void WriteText(TStream& stream, const std::string& text) {
    stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
}

TEST(MemoryStreamTest, ReadsBackWhatWasWrittenFromPositionZero) {
    TMemoryStream stream;
    WriteText(stream, "hello ");
    WriteText(stream, "world");
    EXPECT_EQ(stream.Size(), 11);
    EXPECT_EQ(stream.Position(), 11);

    char buffer[32] = {};
    // Reading at the end returns 0 and is no error; asking for 32 bytes below likewise returns
    // just the 11 there are.
    EXPECT_EQ(stream.Read(buffer, 4), 0);  // at the end
    stream.SetPosition(0);
    EXPECT_EQ(stream.Read(buffer, 32), 11);
    EXPECT_EQ(std::string(buffer, 11), "hello world");

    // Moves from 11 back to 6. The six new bytes overwrite "world" and add one, so the size
    // becomes 12, and seeking back 7 from there lands on the space at index 5.
    stream.Seek(-5, SeekOrigin::End);
    WriteText(stream, "there!");
    EXPECT_EQ(Contents(stream), "hello there!");
    stream.Seek(-7, SeekOrigin::Current);
    EXPECT_EQ(stream.Read(buffer, 1), 1);
    EXPECT_EQ(buffer[0], ' ');
}

TEST(MemoryStreamTest, GrowsAcrossManyWritesKeepingEveryByte) {
    TMemoryStream stream;
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        const std::string piece = std::to_string(i) + ",";
        WriteText(stream, piece);
        expected += piece;
    }
    EXPECT_EQ(Contents(stream), expected);
}

TEST(MemoryStreamTest, GapsAndRegrownSpaceReadAsZeros) {
    TMemoryStream stream;
    WriteText(stream, "abcdefgh");
    stream.SetSize(2);  // the old bytes stay in the capacity
    // Shrinking pulls a position beyond the new end back to it, here from 8 to 2.
    EXPECT_EQ(stream.Position(), 2);
    stream.SetSize(4);
    EXPECT_EQ(Contents(stream), std::string("ab\0\0", 4));

    // A position past the end, 6 with a size of 4, is allowed. The write then fills bytes 4 and 5
    // with zeros and makes the size 7.
    stream.SetPosition(6);
    WriteText(stream, "Z");
    EXPECT_EQ(Contents(stream), std::string("ab\0\0\0\0Z", 7));
}

TEST(MemoryStreamTest, ReserveWriteFillsInPlaceAndCommitsWhatWasUsed) {
    TMemoryStream stream;
    WriteText(stream, "head:");
    // Reserved room starts at the current position and does not count as content until committed:
    // 100 bytes are asked for, 4 are used, and the size ends at 5 + 4 = 9.
    std::uint8_t* room = stream.ReserveWrite(100);
    std::memcpy(room, "body", 4);
    stream.CommitWrite(4);
    EXPECT_EQ(Contents(stream), "head:body");
    EXPECT_EQ(stream.Position(), 9);

    stream.ReserveWrite(3);
    // Committing more than was reserved is refused, while committing nothing is valid and leaves
    // the size alone.
    EXPECT_THROW(stream.CommitWrite(4), Exception);
    stream.ReserveWrite(3);
    stream.CommitWrite(0);
    EXPECT_EQ(stream.Size(), 9);
}

TEST(MemoryStreamTest, WritingItsOwnBytesWhileGrowingCopiesThemSafely) {
    TMemoryStream stream;
    WriteText(stream, "0123456789");
    for (int i = 0; i < 8; ++i) {
        // The source is the stream's own buffer, which may move when it grows, so the bytes must
        // not be read through a stale pointer. Eight doublings turn 10 bytes into 2560, and offset
        // 2550 is where the last copy begins.
        stream.WriteBuffer(stream.Memory(), stream.Size());
    }
    EXPECT_EQ(stream.Size(), 10 * 256);
    EXPECT_EQ(Contents(stream).substr(2550), "0123456789");
}

TEST(MemoryStreamTest, RefusesImpossibleRequests) {
    TMemoryStream stream;
    WriteText(stream, "abc");
    char buffer[8];
    stream.SetPosition(0);
    // ReadBuffer demands the full count and throws with 3 of 4 bytes available, where Read would
    // return a short count.
    EXPECT_THROW(stream.ReadBuffer(buffer, 4), Exception);
    EXPECT_THROW(stream.Seek(-1, SeekOrigin::Beginning), Exception);
    // From the end at 3 this would give position -1.
    EXPECT_THROW(stream.Seek(-4, SeekOrigin::End), Exception);
    EXPECT_THROW(stream.SetSize(-1), Exception);
    EXPECT_EQ(stream.Read(buffer, -1), 0);
    EXPECT_EQ(stream.Write(buffer, 0), 0);
}

TEST(MemoryStreamTest, CopyFromTakesTheRestOfTheSourceWhenCountIsZero) {
    TMemoryStream source;
    WriteText(source, "skip-copied");
    source.SetPosition(5);
    TMemoryStream target;
    // With the source at position 5 of 11, a count of zero copies the remaining 6 bytes.
    EXPECT_EQ(target.CopyFrom(source, 0), 6);
    EXPECT_EQ(Contents(target), "copied");

    source.SetPosition(0);
    EXPECT_EQ(target.CopyFrom(source, 4), 4);
    EXPECT_EQ(Contents(target), "copiedskip");
    // The source stands at 4 after the previous copy, so 7 bytes are left, too few for the 100
    // requested.
    EXPECT_THROW(target.CopyFrom(source, 100), Exception);
}

TEST(MemoryStreamTest, ClearEmptiesTheStream) {
    TMemoryStream stream;
    WriteText(stream, "abc");
    stream.Clear();
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Position(), 0);
    WriteText(stream, "x");
    EXPECT_EQ(Contents(stream), "x");
}

}  // namespace
}  // namespace kestrune
