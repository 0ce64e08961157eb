// What the Linux file and folder stand-ins create, and what they refuse to
// write through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/shell.hpp"
#include "platform/win32_api.hpp"
#include "tests/platform/test_support.hpp"
#include "tests/support/case_name.hpp"

namespace {

namespace fs = std::filesystem;
using PlatformTest::TemporaryFolder;
using TestCaseNames::PrintTo;

const std::vector<std::uint8_t> kTargetBytes = {'t', 'a', 'r', 'g', 'e', 't'};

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

struct LinkCase {
    const char* name;
    DWORD access;
    DWORD disposition;
    // Whether the link points at a file that does not exist.
    bool dangling;
    DWORD error;
};

class WriteThroughLinkTest : public testing::TestWithParam<LinkCase> {};

TEST_P(WriteThroughLinkTest, IsRefusedAndLeavesLinkAndTargetAlone) {
    TemporaryFolder folder;
    const std::string target = folder.PathOf("target");
    const std::string link = folder.PathOf("link");
    if (!GetParam().dangling) {
        PlatformTest::WriteFile(target, kTargetBytes);
    }
    fs::create_symlink(target, link);

    const HANDLE file = CreateFileA(link.c_str(), GetParam().access, 0, nullptr,
                                    GetParam().disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = GetLastError();
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }

    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(error, GetParam().error);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), target);
    if (GetParam().dangling) {
        EXPECT_FALSE(fs::exists(target)) << "the link's target was created";
    } else {
        EXPECT_EQ(ReadWholeFile(target), kTargetBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Dispositions, WriteThroughLinkTest,
                         testing::Values(LinkCase{"CreateAlways", GENERIC_WRITE, CREATE_ALWAYS,
                                                  false, ERROR_ACCESS_DENIED},
                                         LinkCase{"CreateAlwaysDangling", GENERIC_WRITE,
                                                  CREATE_ALWAYS, true, ERROR_ACCESS_DENIED},
                                         LinkCase{"OpenExisting", GENERIC_WRITE, OPEN_EXISTING,
                                                  false, ERROR_ACCESS_DENIED}),
                         TestCaseNames::CaseName<LinkCase>);

TEST(ReadThroughLinkTest, ReadingFollowsTheLink) {
    TemporaryFolder folder;
    const std::string target = folder.PathOf("target");
    const std::string link = folder.PathOf("link");
    PlatformTest::WriteFile(target, kTargetBytes);
    fs::create_symlink(target, link);

    const HANDLE file = CreateFileA(link.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::uint8_t bytes[16];
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file, bytes, sizeof bytes, &read, nullptr));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + read), kTargetBytes);
    CloseHandle(file);
}

HANDLE OpenForReading(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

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
    const HANDLE pipe = OpenForReading("/proc/self/fd/" + std::to_string(ends[0]));
    ::close(ends[0]);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadUpTo(pipe, 4), (std::vector<std::uint8_t>{'r', 'e', 'l', 'a'}));
    EXPECT_EQ(ReadUpTo(pipe, 4), (std::vector<std::uint8_t>{'y', 's'}));
    CloseHandle(pipe);
}

// Sets the process's umask for the life of the object.
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t previous;
};

mode_t ModeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST(PrivateCreationTest, FilesAndFoldersAreTheOwnersAloneUnderAnOpenUmask) {
    TemporaryFolder folder;
    const ScopedUmask open(0);

    const std::string file = folder.PathOf("file");
    const HANDLE created = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(created, INVALID_HANDLE_VALUE);
    CloseHandle(created);
    EXPECT_EQ(ModeOf(file), 0600u);

    const std::string made = folder.PathOf("folder");
    ASSERT_TRUE(CreateDirectoryA(made.c_str(), nullptr));
    EXPECT_EQ(ModeOf(made), 0700u);
}

}  // namespace
