// The rule by which the Linux stand-ins trust a folder: only root and the
// effective user may have a say over every folder on the way.
#include "platform/posix/trusted_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/platform/posix/file_modes.hpp"
#include "tests/platform/test_support.hpp"
#include "tests/support/case_name.hpp"

namespace {

namespace fs = std::filesystem;
using PlatformTest::ScopedUmask;
using PlatformTest::TemporaryFolder;
using PosixPlatform::FolderUse;
using PosixPlatform::OpenTrustedFolder;
using TestCaseNames::PrintTo;

// An account that no test runs as and that owns nothing here.
constexpr uid_t kOtherAccount = 12345;

// Makes `path` a folder with `mode`, owned by `owner` when that is not -1.
void MakeFolder(const fs::path& path, mode_t mode, uid_t owner = static_cast<uid_t>(-1)) {
    // Folders made above `path` keep the mode the umask gives them; only `path` itself gets
    // `mode`, set by `chmod` afterwards so that the umask cannot narrow it.
    fs::create_directories(path);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    // Giving a folder to another owner needs root, so every case that passes `owner` also sets
    // `needsRoot`.
    if (owner != static_cast<uid_t>(-1)) {
        ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
    }
}

struct TrustCase {
    const char* name;
    // Prepares the folder `root` and returns the path to open, below it.
    std::function<std::string(const fs::path& root)> prepare;
    // `kRead` or `kWrite`; some cases check that the rules are the same for reading.
    FolderUse use;
    // 0 when the folder opens, else errno.
    int error;
    // Cases that need root are skipped, not failed, when the tests run as another user.
    bool needsRoot = false;
};

class TrustedFolderTest : public testing::TestWithParam<TrustCase> {};

TEST_P(TrustedFolderTest, OpensOnlyWhatRootAndTheUserAloneControl) {
    if (GetParam().needsRoot && ::geteuid() != 0) {
        GTEST_SKIP() << "giving a folder to another account needs root";
    }
    TemporaryFolder folder;
    const std::string path = GetParam().prepare(folder.Path());
    // `errno` is cleared first so that a value left over from earlier cannot pass for the expected
    // error; it is only read when the open failed.
    errno = 0;
    const PosixPlatform::Descriptor opened = OpenTrustedFolder(path, GetParam().use);
    EXPECT_EQ(opened.IsOpen() ? 0 : errno, GetParam().error) << path;
}

// Two cases need no preparation: "/tmp", a sticky world-writable folder as the last step, is
// refused for writing, and "/usr", owned by root, may be read.
INSTANTIATE_TEST_SUITE_P(
    Folders, TrustedFolderTest,
    testing::Values(
        TrustCase{"OwnPrivateFolder",
                  [](const fs::path& root) {
                      MakeFolder(root / "own", 0700);
                      return (root / "own").string();
                  },
                  FolderUse::kWrite, 0},
        TrustCase{"OwnFolderThatOthersMayRead",
                  [](const fs::path& root) {
                      MakeFolder(root / "own", 0755);
                      return (root / "own").string();
                  },
                  FolderUse::kWrite, 0},
        TrustCase{"GroupWritable",
                  [](const fs::path& root) {
                      // Owning the folder is not enough; a group write bit also gives others a
                      // say, so the folder is refused.
                      MakeFolder(root / "shared", 0770);
                      return (root / "shared").string();
                  },
                  FolderUse::kWrite, EACCES},
        TrustCase{"BelowAWorldWritableFolder",
                  [](const fs::path& root) {
                      // Every folder on the way is checked, not just the last, so a world-writable
                      // parent spoils a private child.
                      MakeFolder(root / "open", 0777);
                      MakeFolder(root / "open/own", 0700);
                      return (root / "open/own").string();
                  },
                  FolderUse::kWrite, EACCES},
        TrustCase{"StickyFolderAsTheLast", [](const fs::path&) { return std::string("/tmp"); },
                  FolderUse::kWrite, EACCES},
        TrustCase{"AnotherAccountsFolder",
                  [](const fs::path& root) {
                      MakeFolder(root / "theirs", 0700, kOtherAccount);
                      return (root / "theirs").string();
                  },
                  FolderUse::kWrite, EACCES, true},
        TrustCase{"AnotherAccountsFolderEvenToRead",
                  [](const fs::path& root) {
                      MakeFolder(root / "theirs", 0755, kOtherAccount);
                      return (root / "theirs").string();
                  },
                  FolderUse::kRead, EACCES, true},
        TrustCase{"OwnFolderBelowAnotherAccounts",
                  [](const fs::path& root) {
                      // The folder at the end is the user's own, but another account owns a folder
                      // on the way to it, and that alone is enough to refuse.
                      MakeFolder(root / "theirs/own", 0700);
                      MakeFolder(root / "theirs", 0755, kOtherAccount);
                      return (root / "theirs/own").string();
                  },
                  FolderUse::kWrite, EACCES, true},
        TrustCase{"LinkInAnOwnFolder",
                  [](const fs::path& root) {
                      MakeFolder(root / "real", 0700);
                      // A link is followed, and it opens when the link, the folder it lies in and
                      // its target all belong to the user.
                      fs::create_directory_symlink(root / "real", root / "link");
                      return (root / "link").string();
                  },
                  FolderUse::kWrite, 0},
        TrustCase{
            "LinkInAnotherAccountsFolder",
            [](const fs::path& root) {
                MakeFolder(root / "real", 0700);
                MakeFolder(root / "theirs", 0755);
                fs::create_directory_symlink(root / "real", root / "theirs/link");
                // `lchown` changes the owner of the link itself, not of the folder it points to.
                EXPECT_EQ(::lchown((root / "theirs/link").c_str(), kOtherAccount, kOtherAccount),
                          0);
                EXPECT_EQ(::chown((root / "theirs").c_str(), kOtherAccount, kOtherAccount), 0);
                return (root / "theirs/link").string();
            },
            FolderUse::kWrite, EACCES, true},
        TrustCase{"AnotherAccountsLinkInAStickyFolder",
                  [](const fs::path& root) {
                      // Mode 01777 is a sticky, world-writable folder, in which other accounts may
                      // own entries; a link owned by another account there is refused even though
                      // it points to the user's own folder.
                      MakeFolder(root / "sticky", 01777);
                      MakeFolder(root / "real", 0700);
                      fs::create_directory_symlink(root / "real", root / "sticky/link");
                      EXPECT_EQ(
                          ::lchown((root / "sticky/link").c_str(), kOtherAccount, kOtherAccount),
                          0);
                      return (root / "sticky/link").string();
                  },
                  FolderUse::kWrite, EACCES, true},
        TrustCase{"LinkToAnotherAccountsFolder",
                  [](const fs::path& root) {
                      // Here the link belongs to the user, but its target belongs to another
                      // account.
                      MakeFolder(root / "theirs", 0700, kOtherAccount);
                      fs::create_directory_symlink(root / "theirs", root / "link");
                      return (root / "link").string();
                  },
                  FolderUse::kWrite, EACCES, true},
        TrustCase{"UpAndDownAgain",
                  [](const fs::path& root) {
                      MakeFolder(root / "a/b", 0700);
                      // "." and ".." are resolved, and the path still opens because every folder
                      // it passes through is the user's.
                      return (root / "a/b/../b/./").string();
                  },
                  FolderUse::kWrite, 0},
        TrustCase{"Missing", [](const fs::path& root) { return (root / "missing").string(); },
                  FolderUse::kWrite, ENOENT},
        TrustCase{"AFileOnTheWay",
                  [](const fs::path& root) {
                      PlatformTest::WriteFile((root / "file").string(), {1});
                      // A file in the middle of the path gives `ENOTDIR`.
                      return (root / "file/below").string();
                  },
                  FolderUse::kWrite, ENOTDIR},
        TrustCase{"LinkLoop",
                  [](const fs::path& root) {
                      // A link that points to itself gives `ELOOP`.
                      fs::create_directory_symlink(root / "loop", root / "loop");
                      return (root / "loop").string();
                  },
                  FolderUse::kWrite, ELOOP},
        TrustCase{"RootsOwnFolderToRead", [](const fs::path&) { return std::string("/usr"); },
                  FolderUse::kRead, 0}),
    TestCaseNames::CaseName<TrustCase>);

mode_t ModeOf(const fs::path& path) {
    return PlatformTest::ModeOf(path.string());
}

// The third argument asks for missing folders to be made; each one must end as exactly 0700
// whatever the umask takes away, even 0277, which would otherwise strip the owner's own write bit.
TEST(TrustedFolderCreationTest, MakesMissingFoldersExactly0700WhateverTheUmask) {
    TemporaryFolder folder;
    for (const mode_t mask : {mode_t{0}, mode_t{0277}, mode_t{0777}}) {
        const ScopedUmask umask(mask);
        // The folder's name carries the mask in decimal, so 0277 gives "umask191" and 0777 gives
        // "umask511".
        const fs::path deep = folder.Path() / ("umask" + std::to_string(mask)) / "a/b";
        EXPECT_TRUE(OpenTrustedFolder(deep.string(), FolderUse::kWrite, true).IsOpen()) << mask;
        // The walk checks each folder made, here "b", "a" and "umaskN", and stops at the temporary
        // folder, which the call did not make.
        for (fs::path made = deep; made != folder.Path(); made = made.parent_path()) {
            EXPECT_EQ(ModeOf(made), 0700u) << made << " under umask " << mask;
        }
    }
}

TEST(TrustedFolderCreationTest, MakesNothingInAnotherAccountsFolder) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a folder to another account needs root";
    }
    TemporaryFolder folder;
    MakeFolder(folder.Path() / "theirs", 0755, kOtherAccount);
    // The owner is checked before any folder is made, so the call fails and leaves nothing behind
    // inside another account's folder.
    EXPECT_FALSE(
        OpenTrustedFolder((folder.Path() / "theirs/mine").string(), FolderUse::kWrite, true)
            .IsOpen());
    EXPECT_FALSE(fs::exists(folder.Path() / "theirs/mine"));
}

TEST(TemporaryFileTest, IsNewPrivateAndTakesItsNameOnlyWhenAsked) {
    TemporaryFolder folder;
    // With a umask of 0, the 0600 mode checked below must come from the call itself.
    const ScopedUmask open(0);
    const PosixPlatform::Descriptor place =
        OpenTrustedFolder(folder.Path().string(), FolderUse::kWrite);
    ASSERT_TRUE(place.IsOpen());
    std::string first;
    std::string second;
    // Each call makes a new file under a fresh name and hands that name back through its last
    // argument, so two calls with the same base name get different files.
    const PosixPlatform::Descriptor one(
        PosixPlatform::CreateTemporaryFile(place.Get(), "settings.reg", first));
    const PosixPlatform::Descriptor two(
        PosixPlatform::CreateTemporaryFile(place.Get(), "settings.reg", second));
    ASSERT_TRUE(one.IsOpen());
    ASSERT_TRUE(two.IsOpen());
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.starts_with(".settings.reg.")) << first;
    EXPECT_EQ(ModeOf(folder.Path() / first), 0600u);

    PlatformTest::WriteFile((folder.Path() / "victim").string(), {'v'});
    // "settings.reg" starts as a hard link to "victim", so replacing it must swap the name to the
    // new file rather than write through the link.
    fs::create_hard_link(folder.Path() / "victim", folder.Path() / "settings.reg");
    // After the swap, "settings.reg" is the empty temporary file and "victim" still holds its one
    // byte.
    EXPECT_TRUE(PosixPlatform::ReplaceWithTemporary(place.Get(), first, "settings.reg"));
    EXPECT_EQ(fs::file_size(folder.Path() / "settings.reg"), 0u);
    EXPECT_EQ(fs::file_size(folder.Path() / "victim"), 1u) << "written through a hard link";

    fs::create_directory(folder.Path() / "taken");
    // A folder cannot be replaced by a file, so the call fails; it then removes the temporary file
    // and leaves the folder untouched.
    EXPECT_FALSE(PosixPlatform::ReplaceWithTemporary(place.Get(), second, "taken"));
    EXPECT_FALSE(fs::exists(folder.Path() / second)) << "the temporary file was left";
    EXPECT_TRUE(fs::is_directory(folder.Path() / "taken"));
}

}  // namespace
