// The Linux stand-ins for the account, executable, shell-folder, path and
// library calls of a crash dump.
#include "platform/posix/shell.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/minidump.hpp"
#include "tests/platform/test_support.hpp"
#include "tests/support/case_name.hpp"

namespace {

namespace fs = std::filesystem;
using PlatformTest::TemporaryFolder;
using TestCaseNames::CaseName;
using TestCaseNames::PrintTo;

// Sets an environment variable for the life of the object, then puts the
// old value back.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name(name) {
        // The old value is copied into `previous` before `Set` runs, because a later `setenv` or
        // `unsetenv` may change the storage that `getenv` pointed to.
        if (const char* old = std::getenv(name)) {
            previous = old;
        }
        Set(value);
    }
    // When the variable was unset to begin with, `previous` stays `nullopt`, so the destructor
    // removes it again rather than leaving it set to an empty string.
    ~ScopedVariable() { Set(previous); }
    // Copies are refused because each copy's destructor would restore the saved value on its own.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    // A `nullopt` value removes the variable, while an empty string leaves it set but empty;
    // `FallsBackToTheHomeFolder` passes both and expects each to be passed over.
    void Set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

    // Only the pointer is kept, so the name must outlive the object; every caller here passes a
    // string literal.
    const char* name;
    std::optional<std::string> previous;
};

// ---------------------------------------------------------------------------
// Path helpers

struct PathCase {
    const char* name;
    const char* path;
    // The file name is what follows the last slash, so a path that ends in a slash has an empty
    // one (`TrailingSlash`).
    const char* fileName;
    // Only a dot inside the file name starts an extension, and only the last such dot counts:
    // `DottedFolder` keeps its path whole and `TwoDots` loses just ".exe".
    const char* withoutExtension;
    const char* renamed;  // with the extension ".dmp"
};

class PathHelpersTest : public testing::TestWithParam<PathCase> {};

TEST_P(PathHelpersTest, FindTheFileNameAndItsExtension) {
    const PathCase& test = GetParam();
    char path[MAX_PATH] = {};
    std::strcpy(path, test.path);
    EXPECT_STREQ(PathFindFileNameA(path), test.fileName);
    // The returned pointer must point into `path` at the start of the file name; for
    // "/usr/bin/Skelvin.exe" that is 20 - 11 = 9 characters in, just past "/usr/bin/", and for an
    // empty file name it points at the terminator.
    EXPECT_EQ(PathFindFileNameA(path), path + (std::strlen(test.path) - std::strlen(test.fileName)))
        << "a pointer into the path itself";

    // The edits below change the buffer in place, so each one starts again from a fresh copy of
    // `test.path`.
    PathRemoveExtensionA(path);
    EXPECT_STREQ(path, test.withoutExtension);

    std::strcpy(path, test.path);
    // The call replaces an extension that is there and adds one where there is none, so
    // "/usr/bin/Skelvin" and "/usr/bin/Skelvin.exe" both end as "/usr/bin/Skelvin.dmp".
    ASSERT_TRUE(PathRenameExtensionA(path, ".dmp"));
    EXPECT_STREQ(path, test.renamed);

    std::strcpy(path, test.path);
    // Stripping the folders must leave the same text that `PathFindFileNameA` pointed at.
    PathStripPathA(path);
    EXPECT_STREQ(path, test.fileName);
}

// The last two cases show an empty file name at work: "/d/Skelvin/" gains ".dmp" right after its
// slash, and "" becomes ".dmp" alone.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathHelpersTest,
    testing::Values(PathCase{"Full", "/usr/bin/Skelvin.exe", "Skelvin.exe", "/usr/bin/Skelvin",
                             "/usr/bin/Skelvin.dmp"},
                    PathCase{"NoExtension", "/usr/bin/Skelvin", "Skelvin", "/usr/bin/Skelvin",
                             "/usr/bin/Skelvin.dmp"},
                    PathCase{"DottedFolder", "/opt/a.b/Skelvin", "Skelvin", "/opt/a.b/Skelvin",
                             "/opt/a.b/Skelvin.dmp"},
                    PathCase{"TwoDots", "/d/relay.list.exe", "relay.list.exe", "/d/relay.list",
                             "/d/relay.list.dmp"},
                    PathCase{"NoFolder", "Skelvin.exe", "Skelvin.exe", "Skelvin", "Skelvin.dmp"},
                    PathCase{"TrailingSlash", "/d/Skelvin/", "", "/d/Skelvin/", "/d/Skelvin/.dmp"},
                    PathCase{"Empty", "", "", "", ".dmp"}),
    CaseName<PathCase>);

struct AppendCase {
    const char* name;
    const char* path;
    const char* more;
    const char* expected;
};

class PathAppendTest : public testing::TestWithParam<AppendCase> {};

TEST_P(PathAppendTest, JoinsWithOneSlash) {
    char path[MAX_PATH] = {};
    std::strcpy(path, GetParam().path);
    // One slash is added only between two non-empty parts and only when the path does not already
    // end in one, so "" plus "Quorvane" is "Quorvane", "/" plus it is "/Quorvane", and an empty
    // `more` leaves the path as it was.
    ASSERT_TRUE(PathAppendA(path, GetParam().more));
    EXPECT_STREQ(path, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PathAppendTest,
    testing::Values(AppendCase{"Plain", "/home/a", "Quorvane", "/home/a/Quorvane"},
                    AppendCase{"SlashAtTheEnd", "/home/a/", "Quorvane", "/home/a/Quorvane"},
                    AppendCase{"Root", "/", "Quorvane", "/Quorvane"},
                    AppendCase{"EmptyPath", "", "Quorvane", "Quorvane"},
                    AppendCase{"NothingMore", "/home/a", "", "/home/a"}),
    CaseName<AppendCase>);

TEST(PathBufferTest, ResultsThatDoNotFitLeaveThePathAlone) {
    char path[MAX_PATH] = {};
    const std::string start(250, 'a');
    std::strcpy(path, start.c_str());
    ASSERT_TRUE(PathAppendA(path, "bcdefgh"));  // 258 characters and the terminator
    // Appending "x" would need "/x" as well, 260 characters plus the terminator, so the call fails
    // and the buffer must still hold what it had.
    EXPECT_FALSE(PathAppendA(path, "x"));
    EXPECT_EQ(std::string(path), start + "/bcdefgh");

    ASSERT_TRUE(PathRenameExtensionA(path, "."));  // the last character that fits
    // Replacing "." with ".dmp" would add three characters more than there is room for, so the
    // call fails and the old extension stays.
    EXPECT_FALSE(PathRenameExtensionA(path, ".dmp"));
    EXPECT_EQ(std::string(path), start + "/bcdefgh.");
}

// ---------------------------------------------------------------------------
// Account and executable

TEST(AccountTest, UserNameIsTheLoginName) {
    // The expected name comes from the password database entry for the effective user id, not from
    // any environment variable.
    const passwd* account = ::getpwuid(::geteuid());
    ASSERT_NE(account, nullptr);
    const std::string expected = account->pw_name;

    char name[257] = {};  // the longest user name and its terminator
    // On the way in `size` is the buffer's room; on the way out it is the name's length with its
    // terminator.
    DWORD size = sizeof name;
    ASSERT_TRUE(GetUserNameA(name, &size));
    EXPECT_EQ(std::string(name), expected);
    EXPECT_EQ(size, expected.size() + 1) << "counted with its terminator";

    // A buffer exactly as long as the name leaves no room for the terminator, so the call must
    // fail with `ERROR_INSUFFICIENT_BUFFER`.
    DWORD tooSmall = static_cast<DWORD>(expected.size());
    EXPECT_FALSE(GetUserNameA(name, &tooSmall));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

// Runs `body` in a child process as the user `user`; its exit code.
int RunAs(uid_t user, const std::function<int()>& body) {
    // The child drops the group before the user, since once `setuid` has given up root it can no
    // longer change its group; it exits with 100 when either step fails, a code the bodies here
    // never return, and `_exit` keeps it from running the parent's exit handlers.
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(::setgid(user) == 0 && ::setuid(user) == 0 ? body() : 100);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal gives -1, which no test expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An account the password database does not know, as in a container run
// with a bare user id, still has a name: its number.
TEST(AccountTest, AnUnknownUserGoesByItsNumber) {
    constexpr uid_t kUnknown = 54321;
    // The test needs root to take on another user id, and it must be an id the password database
    // lacks, or the name would come from the database.
    if (::geteuid() != 0 || ::getpwuid(kUnknown) != nullptr) {
        GTEST_SKIP() << "needs root and a user id the password database lacks";
    }
    EXPECT_EQ(
        RunAs(kUnknown,
              [] {
                  char name[257] = {};
                  DWORD size = sizeof name;
                  // The name "54321" has five characters, so with its terminator `size` must be 6;
                  // the body returns 0 only when all three checks hold.
                  return GetUserNameA(name, &size) && std::string(name) == "54321" && size == 6 ? 0
                                                                                                : 1;
              }),
        0);
}

// Root run with another account's HOME (sudo -E) works in its own home.
TEST(AccountTest, AHomeThatIsNotTheUsersOwnIsPassedOver) {
    const passwd* account = ::getpwuid(::geteuid());
    if (::geteuid() != 0 || account == nullptr) {
        GTEST_SKIP() << "giving a folder to another account needs root";
    }
    TemporaryFolder folder;
    // The folder that HOME names is given to account 12345, so it is no longer the effective
    // user's own.
    ASSERT_EQ(::chown(folder.Path().c_str(), 12345, 12345), 0);
    ScopedVariable home("HOME", folder.Path().string());
    const char* found = PosixPlatform::HomeFolder();
    // The expected answer is the account's own home folder from the password database when that
    // folder exists; otherwise the call must return null, shown here as an empty string.
    EXPECT_EQ(found == nullptr ? std::string() : std::string(found),
              fs::exists(account->pw_dir) ? std::string(account->pw_dir) : std::string());
}

TEST(ExecutableTest, ModuleFileNameIsTheRunningProgram) {
    // The link under /proc/self/exe names the running program, which the call must report in full.
    const std::string expected = fs::read_symlink("/proc/self/exe").string();
    char path[MAX_PATH] = {};
    // On success the count returned leaves out the terminator.
    ASSERT_EQ(GetModuleFileNameA(nullptr, path, MAX_PATH), expected.size());
    EXPECT_EQ(std::string(path), expected);

    // Without room for the terminator the path is not whole: no result.
    std::vector<char> small(expected.size());
    // A buffer exactly as long as the path has no room for the terminator.
    EXPECT_EQ(GetModuleFileNameA(nullptr, small.data(), static_cast<DWORD>(small.size())), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    // Only a null handle names the running program; a non-null one such as 1 is refused with
    // `ERROR_INVALID_HANDLE`.
    EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(1), path, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// ---------------------------------------------------------------------------
// The local application-data folder

class LocalApplicationDataTest : public testing::Test {
  protected:
    // gtest builds the fixture anew for each test, so each one starts with a fresh, empty
    // temporary folder.
    TemporaryFolder folder;
};

TEST_F(LocalApplicationDataTest, IsTheXdgDataHomeMadeWithTheFoldersAboveIt) {
    // Neither "deep" nor "deep/data" exists yet, so the call has to make both.
    const std::string dataHome = folder.PathOf("deep/data");
    ScopedVariable variable("XDG_DATA_HOME", dataHome);
    char path[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                               SHGFP_TYPE_CURRENT, path),
              S_OK);
    EXPECT_EQ(std::string(path), dataHome);
    struct stat status {};
    ASSERT_EQ(::stat(dataHome.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    // The folder above the data home is checked as well: every folder the call makes gets mode
    // 0700.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(folder.PathOf("deep").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // A second call finds the folder already there and must still succeed.
    EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                               SHGFP_TYPE_CURRENT, path),
              S_OK)
        << "it exists already";
}

TEST_F(LocalApplicationDataTest, FallsBackToTheHomeFolder) {
    // With HOME set to the temporary folder, the fallback is "<folder>/.local/share".
    ScopedVariable home("HOME", folder.Path().string());
    // A data home that is not the user's own alone is passed over too.
    fs::create_directory(folder.PathOf("shared"));
    // Mode 0777 makes "shared" writable by every account, so neither it nor anything below it
    // counts as the user's own.
    fs::permissions(folder.PathOf("shared"), fs::perms::all);
    // A plain file here means "file/data" can never become a folder.
    PlatformTest::WriteFile(folder.PathOf("file"), {1});
    // The cases in order: unset, empty, relative, a world-writable folder, a folder below one, a
    // path through a file, and a name longer than `MAX_PATH`; each must be passed over for HOME.
    for (const std::optional<std::string>& ignored :
         {std::optional<std::string>{}, std::optional<std::string>{""},
          std::optional<std::string>{"relative/data"},
          std::optional<std::string>{folder.PathOf("shared")},
          std::optional<std::string>{folder.PathOf("shared/data")},
          std::optional<std::string>{folder.PathOf("file/data")},
          std::optional<std::string>{folder.PathOf(std::string(MAX_PATH, 'a'))}}) {
        ScopedVariable dataHome("XDG_DATA_HOME", ignored);
        char path[MAX_PATH] = {};
        ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                                   SHGFP_TYPE_CURRENT, path),
                  S_OK);
        EXPECT_EQ(std::string(path), folder.PathOf(".local/share"));
    }
}

// Without an absolute HOME the account's home holds the folder, as it holds
// the settings.
TEST_F(LocalApplicationDataTest, FallsBackToTheAccountsHome) {
    const passwd* account = ::getpwuid(::geteuid());
    // The call makes ".local/share" in the account's real home folder, so the test is skipped when
    // it may not write there.
    if (account == nullptr || account->pw_dir[0] != '/' || ::access(account->pw_dir, W_OK) != 0) {
        GTEST_SKIP() << "the account has no home folder it may write";
    }
    ScopedVariable noDataHome("XDG_DATA_HOME", std::nullopt);
    // A relative HOME is not used, so the answer must come from the home folder in the password
    // database.
    ScopedVariable relativeHome("HOME", "relative/home");
    char path[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                               SHGFP_TYPE_CURRENT, path),
              S_OK);
    EXPECT_EQ(std::string(path), std::string(account->pw_dir) + "/.local/share");
}

TEST_F(LocalApplicationDataTest, RefusesWhatItCannotGive) {
    char path[MAX_PATH] = {};
    EXPECT_EQ(SHGetFolderPathA(nullptr, 0x0005 /* documents */, nullptr, SHGFP_TYPE_CURRENT, path),
              E_INVALIDARG);
    EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path),
              E_INVALIDARG)
        << "only the form that makes the folder is offered";

    // A data home that cannot be used is passed over for the home's; when
    // that cannot be had either, the call fails.
    ScopedVariable noDataHome("XDG_DATA_HOME", std::nullopt);
    // Two 130-character names plus the temporary folder's own path, with "/.local/share" after
    // them, cannot fit in `MAX_PATH`.
    const std::string longHome = folder.PathOf(std::string(130, 'a') + "/" + std::string(130, 'b'));
    // The folder is made so that the failure comes from the path's length alone, not from a
    // missing folder.
    fs::create_directories(longHome);
    ScopedVariable tooLong("HOME", longHome);
    EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                               SHGFP_TYPE_CURRENT, path),
              HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));

    // A file where the folder should be cannot become one.
    PlatformTest::WriteFile(folder.PathOf(".local"), {1});
    // HOME now names the folder in which ".local" is a plain file.
    ScopedVariable blocked("HOME", folder.Path().string());
    // Only a failure is required here, that is any negative HRESULT, not one code in particular.
    EXPECT_LT(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                               SHGFP_TYPE_CURRENT, path),
              0);
}

TEST_F(LocalApplicationDataTest, CreateDirectoryMakesOneFolder) {
    const std::string made = folder.PathOf("made");
    // The call makes a single folder and returns true on success.
    EXPECT_TRUE(CreateDirectoryA(made.c_str(), nullptr));
    EXPECT_TRUE(fs::is_directory(made));
    // A folder that is there already is a failure, with `ERROR_ALREADY_EXISTS`.
    EXPECT_FALSE(CreateDirectoryA(made.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // The folders above are not made, so a missing parent fails with `ERROR_PATH_NOT_FOUND`.
    EXPECT_FALSE(CreateDirectoryA(folder.PathOf("missing/made").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// ---------------------------------------------------------------------------
// Libraries loaded by name

template <typename Function>
Function Found(HMODULE library, const char* name) {
    // Turns what `GetProcAddress` gives back into the function's own pointer type, so that it can
    // be compared with the address of the function linked into the test.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

TEST(LibraryTest, BuiltInLibrariesGiveTheStandIns) {
    const HMODULE debugHelp = LoadLibraryA("dbghelp.dll");
    ASSERT_NE(debugHelp, nullptr);
    // Library names are matched without regard to case, and the same library gives back the same
    // handle.
    EXPECT_EQ(LoadLibraryA("DbgHelp.DLL"), debugHelp);
    // Each function found by name must be the very function the test links against.
    EXPECT_EQ(Found<decltype(&MiniDumpWriteDump)>(debugHelp, "MiniDumpWriteDump"),
              &MiniDumpWriteDump);

    const HMODULE shellPaths = LoadLibraryA("shlwapi.dll");
    ASSERT_NE(shellPaths, nullptr);
    EXPECT_EQ(Found<decltype(&PathFindFileNameA)>(shellPaths, "PathFindFileNameA"),
              &PathFindFileNameA);
    EXPECT_EQ(Found<decltype(&PathAppendA)>(shellPaths, "PathAppendA"), &PathAppendA);
    EXPECT_EQ(Found<decltype(&PathRenameExtensionA)>(shellPaths, "PathRenameExtensionA"),
              &PathRenameExtensionA);

    const HMODULE shell = LoadLibraryA("shell32.dll");
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(Found<decltype(&SHGetFolderPathA)>(shell, "SHGetFolderPathA"), &SHGetFolderPathA);
}

TEST(LibraryTest, UnknownNamesAreNotFound) {
    // A library name outside the known set is refused with `ERROR_MOD_NOT_FOUND`.
    EXPECT_EQ(LoadLibraryA("kernel32.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // A name is not matched by its prefix, and an empty name matches nothing.
    EXPECT_EQ(LoadLibraryA("dbghelp.dll.dll"), nullptr);
    EXPECT_EQ(LoadLibraryA(""), nullptr);

    const HMODULE shell = LoadLibraryA("shell32.dll");
    // Each library handle knows only its own functions.
    EXPECT_EQ(GetProcAddress(shell, "MiniDumpWriteDump"), nullptr)
        << "a function of another library";
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    // Function names must match exactly, including case, unlike library names.
    EXPECT_EQ(GetProcAddress(shell, "shgetfolderpatha"), nullptr) << "names are exact";
    int notALibrary = 0;
    // A pointer that `LoadLibraryA` never returned is not taken as a library.
    EXPECT_EQ(GetProcAddress(&notALibrary, "SHGetFolderPathA"), nullptr);
}

}  // namespace
