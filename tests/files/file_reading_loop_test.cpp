/*
 * Tests ReadFileInto, which opens a file and reports to a DataReceiver in a fixed order: Start,
 * then Expect with the byte count from the start position, then Receive for each chunk of up to
 * kFileChunkSize bytes, then Finish. The file must be closed afterwards whether the walk ends
 * normally or by an exception. RecordingReceiver logs every call as text, and Calls builds the
 * expected log from a list of chunk sizes, so each test compares two lists. Table-driven tests
 * cover file sizes and starts and a file resized mid-walk. Single tests cover failure paths, a
 * vector appender, positions past 4 GiB, and FileReadingLoop walked by hand through a small
 * buffer.
 */
#include "files/file_reading_loop.hpp"
#include "tests/support/case_name.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "errors/exceptions.hpp"
#include "files/file_errors.hpp"
#include "tests/files/file_test_fixture.hpp"

namespace {

using WindowsPlatform::FileReadingPath;

// Records the calls it gets, and keeps the bytes. `onReceive`, when set,
// runs after each piece is kept and may throw or change the file.
class RecordingReceiver : public DataReceiver {
  public:
    void Start() override { calls.push_back("Start"); }

    void Expect(std::uint64_t size) override { calls.push_back("Expect " + std::to_string(size)); }

    // The size is logged before the bytes are kept and onReceive runs, so a throwing onReceive
    // still leaves the Receive entry and its bytes recorded.
    void Receive(ConstData data) override {
        calls.push_back("Receive " + std::to_string(data.Size()));
        bytes.insert(bytes.end(), data.begin, data.end);
        if (onReceive) {
            onReceive();
        }
    }

    void Finish() override {
        calls.push_back("Finish");
        if (throwFromFinish) {
            // The walk must let this out of ReadFileInto unchanged, and must still close the file.
            throw BadDNSRecord();
        }
    }

    std::vector<std::string> calls;
    std::vector<Byte> bytes;
    std::function<void()> onReceive;
    bool throwFromFinish = false;
};

// The chunk size that receivers are promised, as a shorter name for the
// tables below.
constexpr std::uint64_t K = 4096;
// Ties the tables to the real chunk size: if kFileChunkSize changes, this stops the build instead
// of letting the rows test the wrong boundaries.
static_assert(kFileChunkSize == K);

// The calls of a walk that expected `expected` bytes and was handed chunks
// of `chunkSizes`.
std::vector<std::string> Calls(std::uint64_t expected, const std::vector<std::uint64_t>& chunkSizes,
                               bool finished) {
    // For example, Calls(5, {5}, true) gives Start, Expect 5, Receive 5, Finish; with finished
    // false the Finish entry is left off, as happens when a receiver throws.
    std::vector<std::string> calls = {"Start", "Expect " + std::to_string(expected)};
    for (const std::uint64_t size : chunkSizes) {
        calls.push_back("Receive " + std::to_string(size));
    }
    if (finished) {
        calls.push_back("Finish");
    }
    return calls;
}

class ReadFileIntoTest : public FileLayerTest {
  protected:
    // Writes a file of `size` pattern bytes and returns its path.
    std::string MakeFile(std::size_t size) {
        // Every call uses the same name, so each test makes one file; fileBytes keeps its content
        // for the byte comparisons.
        const std::string path = folder.PathOf("Relays.dat");
        fileBytes = PlatformTest::PatternBytes(size);
        PlatformTest::WriteFile(path, fileBytes);
        return path;
    }

    std::vector<Byte> fileBytes;
    RecordingReceiver receiver;
};

// One row of the walk table: the file size, the start position, and the chunk sizes Receive must
// see, in order.
struct WalkCase {
    const char* name;
    std::size_t fileSize;
    std::uint64_t start;
    std::vector<std::uint64_t> chunkSizes;
};

// Lets gtest print a row by its name instead of by its raw contents.
void PrintTo(const WalkCase& item, std::ostream* out) {
    *out << item.name;
}

class ReadFileIntoWalkTest : public ReadFileIntoTest,
                             public testing::WithParamInterface<WalkCase> {};

TEST_P(ReadFileIntoWalkTest, HandsOnTheFileFromStartInChunksOfTheBuffer) {
    const WalkCase& item = GetParam();
    const std::string path = MakeFile(item.fileSize);

    ReadFileInto(FilePath(path.c_str()), receiver, item.start);

    // Expect gets fileSize minus start, not the file size; for example StartInside has 8292 bytes
    // and starts at 2098, so Expect 6194 is followed by one full chunk of 4096 and then 2098.
    EXPECT_EQ(receiver.calls, Calls(item.fileSize - item.start, item.chunkSizes, true));
    EXPECT_EQ(receiver.bytes, std::vector<Byte>(fileBytes.begin() + item.start, fileBytes.end()));
    // IsFileOpen shows that ReadFileInto closed its handle before returning.
    EXPECT_FALSE(PlatformTest::IsFileOpen(path));
}

// For example, TenThousandBytes splits as 4096 + 4096 + 1808. EmptyFile and StartAtTheEnd both log
// Start, Expect 0 and Finish, with no Receive at all.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ReadFileIntoWalkTest,
    testing::Values(WalkCase{"EmptyFile", 0, 0, {}}, WalkCase{"OneByte", 1, 0, {1}},
                    WalkCase{"OneByteShortOfABuffer", K - 1, 0, {K - 1}},
                    WalkCase{"OneBuffer", K, 0, {K}},
                    WalkCase{"OneByteMoreThanABuffer", K + 1, 0, {K, 1}},
                    WalkCase{"TwoAndAHalfBuffers", 5 * K / 2, 0, {K, K, K / 2}},
                    WalkCase{"TenThousandBytes", 10000, 0, {4096, 4096, 1808}},
                    WalkCase{"StartInside", 2 * K + 100, K / 2 + 50, {K, K / 2 + 50}},
                    WalkCase{"StartAtTheEnd", K + 1, K + 1, {}}),
    TestCaseNames::CaseName<WalkCase>);

TEST_F(ReadFileIntoTest, AMissingFileFailsBeforeStart) {
    EXPECT_THROW(ReadFileInto(FilePath(folder.PathOf("missing").c_str()), receiver, 0),
                 FileNotFoundError);
    // The open fails before the receiver hears anything, so not even Start is logged.
    EXPECT_TRUE(receiver.calls.empty());
}

TEST_F(ReadFileIntoTest, AStartPastTheEndFailsAfterStartAndClosesTheFile) {
    const std::string path = MakeFile(10);
    // A start of 11 in a ten-byte file fails after Start but before Expect, and the file that was
    // opened for it is still closed.
    EXPECT_THROW(ReadFileInto(FilePath(path.c_str()), receiver, 11), FileReadingLoopEndOfFileError);
    EXPECT_EQ(receiver.calls, std::vector<std::string>{"Start"});
    EXPECT_FALSE(PlatformTest::IsFileOpen(path));
}

TEST_F(ReadFileIntoTest, AFailingReceiverStopsTheWalkAndTheFileIsClosed) {
    const std::string path = MakeFile(2 * K + 10);
    // Throwing from the first Receive stops the walk after one chunk: Finish is never called, the
    // exception comes out as thrown, and the file is closed.
    receiver.onReceive = [] { throw NoMoreData(); };
    EXPECT_THROW(ReadFileInto(FilePath(path.c_str()), receiver, 0), NoMoreData);
    EXPECT_EQ(receiver.calls, Calls(2 * K + 10, {K}, false));
    EXPECT_FALSE(PlatformTest::IsFileOpen(path));
}

TEST_F(ReadFileIntoTest, AFailingFinishStillClosesTheFile) {
    const std::string path = MakeFile(5);
    receiver.throwFromFinish = true;
    EXPECT_THROW(ReadFileInto(FilePath(path.c_str()), receiver, 0), BadDNSRecord);
    EXPECT_EQ(receiver.calls, Calls(5, {5}, true));
    EXPECT_FALSE(PlatformTest::IsFileOpen(path));
}

TEST_F(ReadFileIntoTest, FillsAVectorThroughAnAppender) {
    const std::string path = MakeFile(2 * K + 9000);
    // The 0xAB byte already in content shows that the appender appends after existing data rather
    // than replacing it.
    ByteVector content = {0xAB};
    VectorAppender appender;
    ReadFileInto(FilePath(path.c_str()), appender.AppendTo(content), 0);
    // 2 * 4096 + 9000 file bytes plus the leading byte gives 17193 elements.
    ASSERT_EQ(content.size(), 2 * K + 9001);
    // The appender was told the size, so the file went into room of
    // exactly its size.
    EXPECT_EQ(content.capacity(), content.size());
    EXPECT_EQ(ByteVector(content.begin() + 1, content.end()), fileBytes);
    // After the walk the appender no longer points at content.
    EXPECT_EQ(appender.target, nullptr);
}

// The walk takes the size as fixed when it starts. Where share modes keep
// writers out nobody can change the length meanwhile; elsewhere a file cut
// short must end the walk with an error naming it, not a walk without end,
// and a file that grows is read to its old end.
struct ChangeCase {
    const char* name;
    std::uint64_t newSize;  // set during the first Receive
    std::vector<std::uint64_t> chunkSizes;
    // True when the new size is below the size the walk started with, so an EndOfFileError must
    // end the walk without Finish.
    bool cutShort;
};

void PrintTo(const ChangeCase& item, std::ostream* out) {
    *out << item.name;
}

class ReadFileIntoChangingFileTest : public ReadFileIntoTest,
                                     public testing::WithParamInterface<ChangeCase> {};

TEST_P(ReadFileIntoChangingFileTest, EndsTheWalkAtTheSizeItStartedWith) {
    // Where the share mode keeps writers out, resize_file fails during the walk, so these cases
    // cannot happen and the test is skipped.
    if (!PlatformTest::OpenFilesAdmitWriters()) {
        GTEST_SKIP() << "the share mode keeps writers out while the file is read";
    }
    const ChangeCase& item = GetParam();
    const std::string path = MakeFile(3 * K);
    bool changed = false;
    // The file is resized once, inside the first Receive, after the first 4096-byte chunk has
    // already been kept.
    receiver.onReceive = [&] {
        if (!changed) {
            changed = true;
            std::filesystem::resize_file(path, item.newSize);
        }
    };

    try {
        ReadFileInto(FilePath(path.c_str()), receiver, 0);
        EXPECT_FALSE(item.cutShort) << "no error for a file cut short";
    } catch (const EndOfFileError& caught) {
        EXPECT_TRUE(item.cutShort);
        EXPECT_EQ(caught.Code(), 38u);
        EXPECT_EQ(caught.Path(), path);
    }
    // Expect is 3 * 4096, the size at the start, in every row; even Grown stops at that size, and
    // the cut rows end without Finish.
    EXPECT_EQ(receiver.calls, Calls(3 * K, item.chunkSizes, !item.cutShort));
    std::size_t received = 0;
    // Sums the chunk sizes, for example 4096 + 904 = 5000 for CutInsideTheNextChunk, so the
    // received bytes can be checked against that many leading bytes of the original pattern.
    for (const std::uint64_t size : item.chunkSizes) {
        received += size;
    }
    EXPECT_EQ(receiver.bytes, std::vector<Byte>(fileBytes.begin(), fileBytes.begin() + received));
    EXPECT_FALSE(PlatformTest::IsFileOpen(path));
}

// Cutting to 4096 + 904 lets the second read still give the 904 bytes left before the error;
// cutting to 4096 or to 0 stops the walk after one chunk.
INSTANTIATE_TEST_SUITE_P(Changes, ReadFileIntoChangingFileTest,
                         testing::Values(ChangeCase{"CutAtAChunkBoundary", K, {K}, true},
                                         ChangeCase{
                                             "CutInsideTheNextChunk", K + 904, {K, 904}, true},
                                         ChangeCase{"CutToNothing", 0, {K}, true},
                                         ChangeCase{"Grown", 5 * K, {K, K, K}, false}),
                         TestCaseNames::CaseName<ChangeCase>);

TEST_F(ReadFileIntoTest, AnOpenFileAdmitsNoWriterWhereShareModesHold) {
    if (PlatformTest::OpenFilesAdmitWriters()) {
        GTEST_SKIP() << "this platform does not enforce share modes";
    }
    const std::string path = MakeFile(3 * K);
    bool refused = false;
    // Each Receive tries to truncate the file; refused records whether any attempt reported an
    // error, and all the original bytes must still arrive.
    receiver.onReceive = [&] {
        std::error_code error;
        std::filesystem::resize_file(path, 0, error);
        refused = refused || static_cast<bool>(error);
    };
    ReadFileInto(FilePath(path.c_str()), receiver, 0);
    EXPECT_TRUE(refused);
    EXPECT_EQ(receiver.bytes, fileBytes);
}

// Positions and counts are 64-bit: a walk that starts just below 4 GiB in
// a sparse file crosses the boundary, and its first read is at a position
// whose low half is all ones.
TEST_F(ReadFileIntoTest, WalksAcrossTheFourGibibyteBoundary) {
    const std::string path = folder.PathOf("large.bin");
    // start has all 32 low bits set, and size is 2^32 + 6000, so 6001 bytes lie past start: one
    // chunk of 4096 and then 1905.
    const std::uint64_t start = 0xFFFFFFFFull;
    const std::uint64_t size = 0x100000000ull + K + 1904;
    const std::vector<Byte> tail = PlatformTest::PatternBytes(size - start, start);
    // Only the tail is written at start, so the file does not need 4 GiB of real data.
    PlatformTest::WriteSparseFile(path, size, start, tail);

    ReadFileInto(FilePath(path.c_str()), receiver, start);

    EXPECT_EQ(receiver.calls, Calls(K + 1905, {K, 1905}, true));
    EXPECT_EQ(receiver.bytes, tail);
}

TEST_F(ReadFileIntoTest, ALoopNeedsRoomForAChunk) {
    const std::string path = MakeFile(10);
    FileReadingPath file{FilePath(path.c_str())};
    Byte buffer[1];
    // The range [buffer, buffer) has no room for a chunk, so the constructor throws DataOverflow.
    EXPECT_THROW(FileReadingLoop(buffer, buffer, file, 0), DataOverflow);
}

TEST_F(ReadFileIntoTest, ALoopWalksThroughASmallBuffer) {
    const std::string path = MakeFile(10);
    FileReadingPath file{FilePath(path.c_str())};
    Byte buffer[4];
    // With a four-byte buffer and start 1 in a ten-byte file, Remaining reads 9, then 5, then 1:
    // the constructor already holds the first chunk, and each Advance moves past at most four
    // bytes.
    FileReadingLoop loop(buffer, buffer + 4, file, 1);
    std::vector<std::uint64_t> remaining;
    std::vector<Byte> walked;
    while (loop.Remaining() != 0) {
        remaining.push_back(loop.Remaining());
        walked.insert(walked.end(), loop.chunkBegin, loop.chunkEnd);
        loop.Advance();
    }
    EXPECT_EQ(remaining, (std::vector<std::uint64_t>{9, 5, 1}));
    EXPECT_EQ(walked, std::vector<Byte>(fileBytes.begin() + 1, fileBytes.end()));
    // Once Remaining reaches 0 the current chunk is empty.
    EXPECT_EQ(loop.chunkBegin, loop.chunkEnd);
}

}  // namespace
