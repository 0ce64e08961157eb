// What the Linux file and folder stand-ins create, and what they refuse to
// write through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/files.hpp"
#include "platform/posix/shell.hpp"
#include "platform/win32_api.hpp"
#include "tests/platform/posix/file_modes.hpp"
#include "tests/platform/test_support.hpp"
#include "tests/support/case_name.hpp"

namespace {

namespace fs = std::filesystem;
using PlatformTest::ModeOf;
using PlatformTest::ScopedUmask;
using PlatformTest::TemporaryFolder;
using TestCaseNames::PrintTo;

// Contents of the file that links point at; finding the same six bytes there afterwards shows that
// nothing was written through a link.
const std::vector<std::uint8_t> kTargetBytes = {'t', 'a', 'r', 'g', 'e', 't'};

// The vector is sized from file_size and then shrunk to what fread returns, so a short read shows
// as a shorter vector; if the open fails, the test fails and zero-filled bytes are returned.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
    std::vector<std::uint8_t> bytes(fs::file_size(path));
    FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr);
    if (file != nullptr) {
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
        std::fclose(file);
    }
    return bytes;
}

// What stands at a name before a new file is created there.
enum class AtName { kNothing, kFile, kHardLink, kSymbolicLink, kDanglingLink, kFolder, kFifo };

// One row: what stands at the name before CreateFileA with CREATE_ALWAYS, and the last error the
// call must leave.
struct NewFileCase {
    const char* name;
    AtName before;
    // ERROR_SUCCESS or ERROR_ALREADY_EXISTS when the file is made, else
    // the failure's code.
    DWORD error;
};

class NewFileTest : public testing::TestWithParam<NewFileCase> {};

// A file for writing is always new: whatever file or link stood at its name
// is replaced when it is closed, and nothing it pointed at is written.
TEST_P(NewFileTest, ReplacesFilesAndLinksAndNeverWritesThroughThem) {
    TemporaryFolder folder;
    const std::string path = folder.PathOf("new.dmp");
    const std::string other = folder.PathOf("other");
    const AtName before = GetParam().before;
    // other is made in every case except nothing and the dangling link, whose target must stay
    // absent; it also makes the folder hold two entries in those cases.
    if (before != AtName::kDanglingLink && before != AtName::kNothing) {
        PlatformTest::WriteFile(other, kTargetBytes);
    }
    switch (before) {
        case AtName::kFile:
            PlatformTest::WriteFile(path, {'o', 'l', 'd'});
            break;
        case AtName::kHardLink:
            fs::create_hard_link(other, path);
            break;
        case AtName::kSymbolicLink:
        case AtName::kDanglingLink:
            fs::create_symlink(other, path);
            break;
        case AtName::kFolder:
            fs::create_directory(path);
            break;
        case AtName::kFifo:
            // An ASSERT inside the switch leaves the test body at once if mkfifo fails.
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            break;
        case AtName::kNothing:
            break;
    }

    // Share mode 0 with CREATE_ALWAYS asks for a new file that replaces whatever is there;
    // ERROR_ALREADY_EXISTS together with a valid handle reports that something was replaced.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(GetLastError(), GetParam().error);
    const bool made = GetParam().error == ERROR_SUCCESS || GetParam().error == ERROR_ALREADY_EXISTS;
    if (made) {
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        if (before == AtName::kNothing) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(path)))
                << "the file took its name before it was written and closed";
        }
        // DescriptorOf gives the POSIX descriptor behind the handle, and pwrite writes the four
        // bytes at offset 0 without moving that descriptor's file offset.
        ASSERT_EQ(::pwrite(PosixPlatform::DescriptorOf(file), "dump", 4, 0), 4);
        ASSERT_TRUE(CloseHandle(file));
        // symlink_status looks at the name itself, so a link left in place fails this check even
        // when its target is a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        EXPECT_EQ(ReadWholeFile(path), (std::vector<std::uint8_t>{'d', 'u', 'm', 'p'}));
    } else {
        EXPECT_EQ(file, INVALID_HANDLE_VALUE);
        // On failure the folder or FIFO stays where it was, and no regular file appears at the
        // name.
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(path)));
    }
    // For the dangling link the missing target must still be missing; in every other case with a
    // target, its six bytes must be unchanged.
    if (before == AtName::kDanglingLink) {
        EXPECT_FALSE(fs::exists(other)) << "the link's target was created";
    } else if (before != AtName::kNothing) {
        EXPECT_EQ(ReadWholeFile(other), kTargetBytes) << "written through the name";
    }
    // No temporary file is left beside it.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.Path())) {
        ++entries;
    }
    // new.dmp stands alone when no other file was made (nothing, or a dangling link); otherwise
    // new.dmp and other make two, and a third entry would be a leftover.
    EXPECT_EQ(entries, before == AtName::kNothing || before == AtName::kDanglingLink ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P(
    WhatStandsAtTheName, NewFileTest,
    testing::Values(NewFileCase{"Nothing", AtName::kNothing, ERROR_SUCCESS},
                    NewFileCase{"File", AtName::kFile, ERROR_ALREADY_EXISTS},
                    NewFileCase{"HardLink", AtName::kHardLink, ERROR_ALREADY_EXISTS},
                    NewFileCase{"SymbolicLink", AtName::kSymbolicLink, ERROR_ALREADY_EXISTS},
                    NewFileCase{"DanglingLink", AtName::kDanglingLink, ERROR_ALREADY_EXISTS},
                    NewFileCase{"Folder", AtName::kFolder, ERROR_ACCESS_DENIED},
                    NewFileCase{"Fifo", AtName::kFifo, ERROR_ACCESS_DENIED}),
    TestCaseNames::CaseName<NewFileCase>);

TEST(NewFileTest, OnlyReadingOpensWhatIsThere) {
    TemporaryFolder folder;
    const std::string path = folder.PathOf("existing");
    PlatformTest::WriteFile(path, kTargetBytes);
    // Opening an existing file for writing with OPEN_EXISTING is refused with
    // ERROR_INVALID_PARAMETER, and the file keeps its bytes.
    EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ReadWholeFile(path), kTargetBytes);
}

TEST(ReadThroughLinkTest, ReadingFollowsTheLink) {
    TemporaryFolder folder;
    const std::string target = folder.PathOf("target");
    const std::string link = folder.PathOf("link");
    PlatformTest::WriteFile(target, kTargetBytes);
    fs::create_symlink(target, link);

    // Reading opens the link's target, unlike the writing cases above, which replace the link
    // itself.
    const HANDLE file = CreateFileA(link.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::uint8_t bytes[16];
    DWORD read = 0;
    // The sixteen-byte buffer is larger than the six-byte file, so ReadFile succeeds with read set
    // to 6.
    EXPECT_TRUE(ReadFile(file, bytes, sizeof bytes, &read, nullptr));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + read), kTargetBytes);
    CloseHandle(file);
}

HANDLE OpenForReading(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The vector is cut to the count ReadFile reports, so a read at the end gives an empty vector
// rather than an error.
std::vector<std::uint8_t> ReadUpTo(HANDLE file, DWORD count) {
    std::vector<std::uint8_t> bytes(count);
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file, bytes.data(), count, &read, nullptr));
    bytes.resize(read);
    return bytes;
}

// Each handle keeps a file pointer of its own, which reads move and which
// moving does not change for any other handle of the same file.
TEST(FilePointerTest, EachHandleReadsAtItsOwnPointer) {
    TemporaryFolder folder;
    const std::string path = folder.PathOf("file");
    const std::vector<std::uint8_t> bytes = PlatformTest::PatternBytes(10000);
    PlatformTest::WriteFile(path, bytes);
    const HANDLE first = OpenForReading(path);
    const HANDLE second = OpenForReading(path);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);

    // first reads bytes 0 to 4095; second then seeks to 8192 and reads the last 1808 bytes, ending
    // at 10000. first's pointer is still 4096, so its next ten bytes are 4096 to 4105.
    EXPECT_EQ(ReadUpTo(first, 4096),
              std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4096));
    EXPECT_EQ(SetFilePointer(second, 8192, nullptr, FILE_BEGIN), 8192u);
    EXPECT_EQ(ReadUpTo(second, 4096), std::vector<std::uint8_t>(bytes.begin() + 8192, bytes.end()));
    EXPECT_EQ(SetFilePointer(first, 0, nullptr, FILE_CURRENT), 4096u);
    EXPECT_EQ(SetFilePointer(second, 0, nullptr, FILE_CURRENT), 10000u);
    EXPECT_EQ(ReadUpTo(second, 4096), std::vector<std::uint8_t>{}) << "at the end";
    EXPECT_EQ(ReadUpTo(first, 10),
              std::vector<std::uint8_t>(bytes.begin() + 4096, bytes.begin() + 4106));
    CloseHandle(first);
    CloseHandle(second);
}

// A pipe has no position: it reads as its bytes come.
TEST(FilePointerTest, APipeReadsAsItComes) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], "relays", 6), 6);
    ::close(ends[1]);
    // Opening /proc/self/fd/N opens the pipe's read end anew, so the original descriptor can be
    // closed right away; the write end was closed first, so the bytes end after the six written.
    const HANDLE pipe = OpenForReading("/proc/self/fd/" + std::to_string(ends[0]));
    ::close(ends[0]);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    // Four bytes come first, then the two that are left, with no seek in between.
    EXPECT_EQ(ReadUpTo(pipe, 4), (std::vector<std::uint8_t>{'r', 'e', 'l', 'a'}));
    EXPECT_EQ(ReadUpTo(pipe, 4), (std::vector<std::uint8_t>{'y', 's'}));
    CloseHandle(pipe);
}

TEST(PrivateCreationTest, FilesAndFoldersAreTheOwnersAloneUnderAnOpenUmask) {
    TemporaryFolder folder;
    // With umask 0 nothing is masked off, so the 0600 and 0700 seen below are exactly the modes
    // the creation calls ask for.
    const ScopedUmask open(0);

    const std::string file = folder.PathOf("file");
    const HANDLE created = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(created, INVALID_HANDLE_VALUE);
    CloseHandle(created);
    // Owner read and write only; group and others get nothing.
    EXPECT_EQ(ModeOf(file), 0600u);

    const std::string made = folder.PathOf("folder");
    ASSERT_TRUE(CreateDirectoryA(made.c_str(), nullptr));
    EXPECT_EQ(ModeOf(made), 0700u);
}

}  // namespace
