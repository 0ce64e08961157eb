/*
 * Tests FileReader, which is attached to an opened file at a starting position and then reads at
 * that position with Read, which fills a whole byte range, or ReadSome, which fills a MutableData
 * as far as it can. Each fixture test writes a ten-byte pattern file, opens it through
 * FileReadingPath, attaches one or two readers and checks three things: the bytes delivered, the
 * reader's Position, and which destination bytes still hold the fill value. Read copies what is
 * there and then throws NoMoreData when the file ends first. ReadSome returns quietly at the end,
 * and a failed seek throws FileSeekError without moving anything.
 */
#include "files/file_reader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "errors/exceptions.hpp"
#include "files/file_errors.hpp"
#include "platform/win32_api.hpp"
#include "tests/files/file_test_fixture.hpp"

namespace {

using WindowsPlatform::FileReadingPath;

// Fill value for destination bytes; the checks compare against it to show that a byte was left
// alone by the reader.
constexpr Byte kUntouched = 0xEE;

class FileReaderTest : public FileLayerTest {
  protected:
    void SetUp() override {
        // The base fixture's SetUp runs first, ahead of the uses of folder below.
        FileLayerTest::SetUp();
        path = folder.PathOf("ten.bin");
        PlatformTest::WriteFile(path, bytes);
    }

    std::string path;
    // The ten pattern bytes written to ten.bin; tests compare reads against slices of this vector,
    // such as bytes[6..10) for a read that starts at position 6.
    const std::vector<Byte> bytes = PlatformTest::PatternBytes(10);
};

TEST_F(FileReaderTest, AnEmptyRangeReadsNothing) {
    FileReadingPath file{FilePath(path.c_str())};
    FileReader reader;
    // Attaching at 10 puts the reader exactly at the end of the ten-byte file.
    reader.Attach(file, 10);
    Byte none[1] = {kUntouched};
    // The range [none, none) asks for zero bytes, so it must not throw even at the end; the
    // one-element array gives a real pointer whose byte must stay at the fill value.
    EXPECT_NO_THROW(reader.Read(none, none));
    EXPECT_EQ(reader.Position(), 10u);
    EXPECT_EQ(none[0], kUntouched);
}

TEST_F(FileReaderTest, ReadingPastTheEndThrowsNoMoreDataAfterTheBytesThatWereThere) {
    FileReadingPath file{FilePath(path.c_str())};
    FileReader reader;
    // From position 6 only four of the ten bytes remain, so the eight-byte request below copies
    // bytes 6 to 9 into range[0..3], leaves range[4..7] at the fill value, moves the position to
    // 10 and then throws.
    reader.Attach(file, 6);
    std::vector<Byte> range(8, kUntouched);

    EXPECT_THROW(reader.Read(range.data(), range.data() + range.size()), NoMoreData);
    EXPECT_EQ(reader.Position(), 10u);
    EXPECT_EQ(std::vector<Byte>(range.begin(), range.begin() + 4),
              std::vector<Byte>(bytes.begin() + 6, bytes.end()));
    EXPECT_EQ(range[4], kUntouched);
    EXPECT_TRUE(reader.AtEnd());
}

// A read that gives fewer bytes than asked ends the Read: it is never
// asked again.
TEST_F(FileReaderTest, ReadMakesOneReadEvenWhenTheFileEndsFirst) {
    FileReadingPath file{FilePath(path.c_str())};
    FileReader reader;
    reader.Attach(file, 6);
    std::vector<Byte> range(8, kUntouched);
    // Two counts taken back to back with nothing between them show how many calls counting itself
    // makes; an empty result from either means the platform cannot count.
    const auto first = PlatformTest::ReadCallCount();
    const auto second = PlatformTest::ReadCallCount();
    if (!first || !second) {
        GTEST_SKIP() << "this platform does not count read calls";
    }
    EXPECT_THROW(reader.Read(range.data(), range.data() + range.size()), NoMoreData);
    // If each count costs c calls, third minus second is c plus the platform reads Read made, and
    // second minus first is c, so the difference is the reads alone: exactly one, though it got
    // four bytes of eight.
    const auto third = PlatformTest::ReadCallCount();
    // What taking a count costs is the difference between the first two.
    EXPECT_EQ(*third - *second - (*second - *first), 1u);
    EXPECT_EQ(reader.Position(), 10u);
}

TEST_F(FileReaderTest, ReadSomeAtTheEndChangesNothing) {
    FileReadingPath file{FilePath(path.c_str())};
    FileReader reader;
    reader.Attach(file, 10);
    std::vector<Byte> room(4, kUntouched);
    MutableData data(room.data(), room.data() + room.size());

    // At the end ReadSome leaves cursor, start, end and every byte of room as they were, instead
    // of throwing as Read does.
    reader.ReadSome(data);
    EXPECT_EQ(data.cursor, room.data());
    EXPECT_EQ(data.start, room.data());
    EXPECT_EQ(data.end, room.data() + room.size());
    EXPECT_EQ(room, std::vector<Byte>(4, kUntouched));
    EXPECT_EQ(reader.Position(), 10u);
}

// Every read goes to the reader's own position, whatever moved the
// platform's file pointer in between.
TEST_F(FileReaderTest, ReadersOfOneFileKeepTheirOwnPositions) {
    FileReadingPath file{FilePath(path.c_str())};
    FileReader front;
    FileReader back;
    // front reads 0..1 and back reads 5..6, then front reads 2..3 and back reads 7..8, alternating
    // on the same file, so the results must be bytes 0 to 3 and 5 to 8 with nothing crossing over.
    front.Attach(file, 0);
    back.Attach(file, 5);
    Byte frontBytes[4];
    Byte backBytes[4];

    front.Read(frontBytes, frontBytes + 2);
    back.Read(backBytes, backBytes + 2);
    front.Read(frontBytes + 2, frontBytes + 4);
    back.Read(backBytes + 2, backBytes + 4);

    EXPECT_EQ(std::vector<Byte>(frontBytes, frontBytes + 4),
              std::vector<Byte>(bytes.begin(), bytes.begin() + 4));
    EXPECT_EQ(std::vector<Byte>(backBytes, backBytes + 4),
              std::vector<Byte>(bytes.begin() + 5, bytes.begin() + 9));
}

TEST_F(FileReaderTest, ReadSomeMovesCursorAndPositionByTheCountRead) {
    FileReadingPath file{FilePath(path.c_str())};
    FileReader reader;
    // From position 7 three bytes remain, so ReadSome into eight bytes of room fills three, moves
    // the cursor three past start and Position to 10, and does not throw for the short count.
    reader.Attach(file, 7);
    std::vector<Byte> room(8, kUntouched);
    MutableData data(room.data(), room.data() + room.size());

    reader.ReadSome(data);
    EXPECT_EQ(data.Filled(), 3u);
    EXPECT_EQ(reader.Position(), 10u);
    EXPECT_EQ(std::vector<Byte>(room.begin(), room.begin() + 3),
              std::vector<Byte>(bytes.begin() + 7, bytes.end()));
}

// A failure to move the file pointer carries no Windows code, so its
// message ends with the path.
TEST_F(FileReaderTest, AFailedSeekThrowsFileSeekErrorWithoutACode) {
    FileReadingPath file{FilePath(path.c_str())};
    FileReader reader;
    reader.Attach(file, 0);
    // Closing the handle behind the reader's back makes its seek fail; afterwards the position
    // must still be 0 and the cursor must not have moved.
    ASSERT_TRUE(CloseHandle(file.Handle()));
    Byte room[4];
    MutableData data(room, room + 4);

    try {
        reader.ReadSome(data);
        FAIL() << "nothing thrown";
    } catch (const FileSeekError& caught) {
        EXPECT_EQ(caught.Code(), 0u);
        // The message holds the exception's class name and the quoted path; with no code, nothing
        // follows the path.
        EXPECT_EQ(std::string(caught.what()),
                  "File error \"class FileSeekError\" on \"" + path + "\"");
    }
    EXPECT_EQ(reader.Position(), 0u);
    EXPECT_EQ(data.cursor, room);
}

TEST(UnattachedFileReaderTest, IsAtItsEndAndReadsNothing) {
    // A reader that was never attached acts like one at its end: ReadSome gives nothing, an empty
    // Read succeeds, and any nonempty Read throws NoMoreData.
    FileReader reader;
    Byte room[2] = {kUntouched, kUntouched};
    MutableData data(room, room + 2);
    EXPECT_TRUE(reader.AtEnd());
    reader.ReadSome(data);
    EXPECT_EQ(data.cursor, room);
    EXPECT_NO_THROW(reader.Read(room, room));
    EXPECT_THROW(reader.Read(room, room + 2), NoMoreData);
}

}  // namespace
