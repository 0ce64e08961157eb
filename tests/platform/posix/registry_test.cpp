// The Linux registry stand-in's own side: the hive files it reads and
// writes, where they lie, whose folders it trusts, how they are replaced,
// and what it does with files it does not understand.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/win32_api.hpp"
#include "tests/platform/posix/file_modes.hpp"
#include "tests/platform/test_support.hpp"
#include "tests/support/case_name.hpp"

namespace {

using namespace std::string_literals;
using PlatformTest::ModeOf;
using PlatformTest::TemporaryFolder;
using TestCaseNames::PrintTo;
using Bytes = std::vector<std::uint8_t>;

// LSTATUS is a signed type while the error codes are DWORDs; the cast lets EXPECT_EQ compare
// values of one type.
constexpr LSTATUS Status(DWORD code) {
    return static_cast<LSTATUS>(code);
}

// Value type numbers that queries report and that the file writes as hex(0) and hex(5).
constexpr DWORD kRegNone = 0;
constexpr DWORD kRegDwordBigEndian = 5;

// ---------------------------------------------------------------------------
// Files and their encodings.

Bytes Utf8(std::string_view text) {
    // The bytes of the text as given, with no mark and no change to line ends.
    return Bytes(text.begin(), text.end());
}

// Puts a carriage return before every line feed; text that already holds CR LF would come out with
// CR CR LF.
std::string WithCrLf(std::string_view text) {
    std::string result;
    for (const char c : text) {
        if (c == '\n') {
            result += '\r';
        }
        result += c;
    }
    return result;
}

// UTF-16LE of well-formed UTF-8 `text`, without a byte order mark.
Bytes Utf16(std::string_view text) {
    // Decodes one UTF-8 sequence at a time, taking its length from the lead byte, then writes the
    // code point as one 16-bit unit, low byte first. For é, bytes C3 A9 give length 2 and point
    // (0xC3 & 0x1F) << 6 | 0x29 = 0xE9, written as E9 00.
    Bytes bytes;
    const auto unit = [&](std::uint32_t value) {
        bytes.push_back(static_cast<std::uint8_t>(value));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The payload mask of the lead byte: 0x7F >> 2 = 0x1F for two bytes, 0x0F for three, 0x07
        // for four.
        std::uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        i += length;
        // Points above U+FFFF become a surrogate pair: for U+1F511, 0xF511 >> 10 = 0x3D gives D83D
        // and 0xF511 & 0x3FF = 0x111 gives DD11.
        if (point >= 0x10000) {
            unit(0xD800 + ((point - 0x10000) >> 10));
            unit(0xDC00 + ((point - 0x10000) & 0x3FF));
        } else {
            unit(point);
        }
    }
    return bytes;
}

// Joins the parts in the order given.
Bytes Concatenated(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The UTF-16LE and UTF-8 byte order marks that FileOf puts before the text.
const Bytes kUtf16Mark = {0xFF, 0xFE};
const Bytes kUtf8Mark = {0xEF, 0xBB, 0xBF};

// The three forms the hive files are tested in; both forms with a mark also use CR LF line ends.
enum class FileForm { Utf8, Utf8WithMarkCrLf, Utf16CrLf };

// The mark goes in front after the line ends are changed, so no carriage return is added before
// it. The final return is reached only for a value outside the enumeration.
Bytes FileOf(std::string_view text, FileForm form) {
    switch (form) {
        case FileForm::Utf8:
            return Utf8(text);
        case FileForm::Utf8WithMarkCrLf:
            return Concatenated({kUtf8Mark, Utf8(WithCrLf(text))});
        case FileForm::Utf16CrLf:
            return Concatenated({kUtf16Mark, Utf16(WithCrLf(text))});
    }
    return {};
}

Bytes ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
    const Bytes bytes = ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// File names in a folder, sorted, so that a test can show that no temporary or extra file was left
// behind.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every file, folder and link below `top` with its mode, owner and content,
// to show that nothing there changed.
std::map<std::string, std::string> TreeOf(const std::filesystem::path& top) {
    // lstat describes each link itself rather than its target; only regular files add their
    // content to the entry.
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
        struct stat status {};
        EXPECT_EQ(::lstat(entry.path().c_str(), &status), 0) << entry.path();
        tree[entry.path().string()] =
            std::to_string(status.st_mode) + " " + std::to_string(status.st_uid) + " " +
            (entry.is_regular_file() ? ReadText(entry.path().string()) : "");
    }
    return tree;
}

// ---------------------------------------------------------------------------
// Accounts. CI runs the tests as root; what root must not do, and what
// another account may not, is shown with an account that does not exist.

constexpr uid_t kOtherAccount = 12345;
// chown's "leave as it is".
constexpr uid_t kKeepOwner = static_cast<uid_t>(-1);

// By effective user id.
bool IsRoot() {
    return ::geteuid() == 0;
}

// Gives `path` to the account that AsUnprivilegedAccount runs as: the other
// account under root, else the test's own, which holds it already.
void GiveToUnprivilegedAccount(const std::filesystem::path& path) {
    // Without root the test's own account already owns the path, so nothing needs changing.
    if (IsRoot()) {
        ASSERT_EQ(::chown(path.c_str(), kOtherAccount, kOtherAccount), 0) << path;
    }
}

// Runs `body` in a child process that is not root (root switches to the
// other account for it, as setpriv would) and returns the numbers it gave.
std::vector<long> AsUnprivilegedAccount(const std::function<std::vector<long>()>& body) {
    // The child drops its supplementary groups, then the group, then the user; after setresuid it
    // could no longer change groups. The results go back as raw longs through a pipe, and the
    // parent reads until end of file. The child leaves with _exit, so no test framework cleanup or
    // atexit handler runs in it a second time.
    int channel[2];
    if (::pipe(channel) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const bool switched =
            !IsRoot() || (::setgroups(0, nullptr) == 0 &&
                          ::setresgid(kOtherAccount, kOtherAccount, kOtherAccount) == 0 &&
                          ::setresuid(kOtherAccount, kOtherAccount, kOtherAccount) == 0);
        // When the switch fails, body never runs and the child exits with status 1, which the
        // parent's check reports.
        const std::vector<long> results = switched ? body() : std::vector<long>{};
        const auto size = static_cast<ssize_t>(results.size() * sizeof(long));
        const bool sent =
            ::write(channel[1], results.data(), results.size() * sizeof(long)) == size;
        ::_exit(switched && sent ? 0 : 1);
    }
    ::close(channel[1]);
    std::vector<long> results;
    // End of file comes once the child has exited, because the parent closed its own copy of the
    // write end before reading.
    for (long value = 0; ::read(channel[0], &value, sizeof value) == sizeof value;) {
        results.push_back(value);
    }
    ::close(channel[0]);
    int status = 0;
    // Reaps the child and fails the test unless it exited with status 0.
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child could not switch to account " << kOtherAccount << " or failed";
    return results;
}

// ---------------------------------------------------------------------------
// The calls.

struct KeyCloser {
    // Lets Key close a handle on reset or at the end of its scope; unique_ptr never hands a null
    // handle to this deleter.
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using Key = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

// key always takes whatever the call left in opened, so a failed open also drops any handle key
// held before.
LSTATUS OpenKey(HKEY parent, const std::string& subKey, Key& key) {
    HKEY opened = nullptr;
    const LSTATUS status = RegOpenKeyExA(parent, subKey.c_str(), 0, KEY_READ, &opened);
    key.reset(opened);
    return status;
}

// Without an out-parameter, any handle the call made is closed at once, for tests that only need
// the key to exist.
LSTATUS CreateKey(HKEY parent, const std::string& subKey, Key* key = nullptr) {
    HKEY created = nullptr;
    const LSTATUS status =
        RegCreateKeyExA(parent, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &created, nullptr);
    if (key != nullptr) {
        key->reset(created);
    } else if (created != nullptr) {
        RegCloseKey(created);
    }
    return status;
}

// The value's data and size both come from the byte vector.
LSTATUS SetValue(HKEY key, const char* name, DWORD type, const Bytes& data) {
    return RegSetValueExA(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

// The four bytes of number, lowest first: 0x1234abcd gives cd ab 34 12.
Bytes DwordBytes(DWORD number) {
    return {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
            static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)};
}

// type starts as a value no test expects, so a type the call never wrote shows up as a mismatch.
struct Queried {
    LSTATUS status = 0;
    DWORD type = 0xDEAD;
    DWORD size = 0;
    std::string data;
};

// Offers room bytes; on success size is the number of bytes written, and data keeps exactly that
// many. On ERROR_MORE_DATA size holds the size needed and data stays empty.
Queried QueryValue(HKEY key, const char* name, DWORD room = 1024) {
    Queried result;
    std::vector<char> buffer(room + 1);
    result.size = room;
    result.status = RegQueryValueExA(key, name, nullptr, &result.type,
                                     reinterpret_cast<LPBYTE>(buffer.data()), &result.size);
    if (result.status == Status(ERROR_SUCCESS)) {
        result.data.assign(buffer.data(), result.size);
    }
    return result;
}

// Sets environment variables for a test and puts back what was there.
class EnvironmentVariables {
  public:
    // Records each named variable, or the fact that it is unset, when constructed; the destructor
    // sets or removes each one back, whatever the test did to it.
    EnvironmentVariables(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            saved[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
        }
    }
    ~EnvironmentVariables() {
        for (const auto& [name, value] : saved) {
            Set(name.c_str(), value ? value->c_str() : nullptr);
        }
    }
    EnvironmentVariables(const EnvironmentVariables&) = delete;
    EnvironmentVariables& operator=(const EnvironmentVariables&) = delete;

    // A null `value` removes the variable.
    static void Set(const char* name, const char* value) {
        // setenv with overwrite set replaces any value already there.
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }

  private:
    // The value each variable had, or nullopt for one that was unset.
    std::map<std::string, std::optional<std::string>> saved;
};

// Both hives in a temporary folder of the test's own.
class HiveTest : public testing::Test {
  protected:
    // Points SKELVIN_REGISTRY_DIR at this test's folder, so both hives are read and written there;
    // the environment member puts the old value back.
    void SetUp() override {
        // The user's alone, whatever the umask, as the stand-in asks.
        std::filesystem::permissions(folder.Path(), std::filesystem::perms::owner_all);
        EnvironmentVariables::Set("SKELVIN_REGISTRY_DIR", folder.Path().c_str());
    }

    // The hive file names that the tests expect inside the registry folder.
    std::string MachineHive() const { return folder.PathOf("HKEY_LOCAL_MACHINE.reg"); }
    std::string UserHive() const { return folder.PathOf("HKEY_CURRENT_USER.reg"); }

    // Declared before environment, so environment is destroyed first and the variables are put
    // back before the folder is removed.
    TemporaryFolder folder;
    EnvironmentVariables environment{"SKELVIN_REGISTRY_DIR", "XDG_CONFIG_HOME", "HOME"};
};

// ---------------------------------------------------------------------------
// Reading.

const std::string kRegeditExport = R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Quorvane]
@="Quorvane \"relay\" in C:\\Program Files\\Café"
"WriteMiniDumps"=dword:00000001
"MaxDumpFiles"=dword:0000000a
"DumpFolder"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,00,00
"Names"=hex(7):61,00,00,00,62,00,00,00,00,00
"Big"=hex(b):01,02,03,04,05,06,07,08
"Blob"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\
  17,18,19,1a

[HKEY_LOCAL_MACHINE\Software\Quorvane\Minidumps]
"Skelvin.exe"=dword:00000004

)";

// Odd spacing, an uppercase DWORD, a comment, a value removed with =-, hex continued across lines,
// a removed key with a value after it in the same section, and a lowercase hive name; the lookups
// below show how each one reads.
const std::string kAdministratorsFile = R"(Windows Registry Editor Version 5.00
; crash dump settings for this machine

[HKEY_LOCAL_MACHINE\Software\Quorvane]
  "WriteMiniDumps" = DWORD:0	
"MaxDumpFiles"=dword:3
"Old"=dword:1
"Old"=-
"Blob"=hex:AB, cd ,\
    ef
"Empty"=""

[HKEY_CURRENT_USER\Software\Quorvane]
"MINIDUMP_TYPE"=dword:00000002

[HKEY_LOCAL_MACHINE\Software\Gone]
"x"=dword:1
[-HKEY_LOCAL_MACHINE\Software\Gone]
"y"=dword:1

[hkey_local_machine\Software\Only\Deep\Key]
)";

// In the REGEDIT4 form hex(2) data holds one byte per character, yet DumpFolder reads back the
// same as the UTF-16 form in the export.
const std::string kVersion4File = R"(REGEDIT4

[HKEY_LOCAL_MACHINE\Software\Quorvane]
"DumpFolder"=hex(2):25,54,45,4d,50,25,00
"Greeting"="Grüße"
)";

// Removing Software also removes the Quorvane key and its values, so the later section makes the
// key again with MaxDumpFiles 7 alone.
const std::string kRecreatedFile = R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Quorvane]
"WriteMiniDumps"=dword:00000000
"MaxDumpFiles"=dword:00000002

[-HKEY_LOCAL_MACHINE\Software]

[HKEY_LOCAL_MACHINE\Software\Quorvane]
"MaxDumpFiles"=dword:00000007
)";

// Lines that are not what regedit writes, and yet leave nothing in doubt.
const std::string kOddButReadable = R"(Windows Registry Editor Version 5.00
"Stray"=dword:00000001

[HKEY_NOWHERE\Software\Quorvane]
"MaxDumpFiles"=dword:00000009

[HKEY_LOCAL_MACHINE\Software\\Quorvane]
"MaxDumpFiles"=dword:00000008

[HKEY_LOCAL_MACHINE\Software\Quorvane]
"Tab\tbed"="a\tb"
)";

// Hex lists with long runs of blank continued lines after and between their
// items, the last run ended by a blank line, then a value that must still be
// found: shapes that once took time in the square of their length.
std::string LongHexLists() {
    // Each of the 5000 lines holds only spaces, a tab and a continuation backslash, so it adds
    // nothing to the list it continues.
    std::string blanks;
    for (int line = 0; line < 5000; ++line) {
        blanks += " \t \\\n";
    }
    return "Windows Registry Editor Version 5.00\n\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Quorvane]\n"
           "\"Between\"=hex:01,\\\n" +
           blanks + "  02,03\n" + "\"Tail\"=hex(4):04,05,06,07,\\\n" + blanks + "\n" +
           "\"After\"=dword:00000008\n";
}

// One key (value: nullptr) or value of HKEY_LOCAL_MACHINE, as an "A" call
// sees it.
struct Lookup {
    // The subkey below HKEY_LOCAL_MACHINE, and the value name, or nullptr when only opening the
    // key is checked.
    const char* key;
    const char* value;
    // The status the open or the query must give, and for a value that is found, its type and its
    // data as the "A" call returns it.
    DWORD status;
    DWORD type;
    std::string data;
};

// hex(4) types Tail as REG_DWORD; After must still be found once both long lists have ended.
const std::vector<Lookup> kLongHexListLookups = {
    {"Software\\Quorvane", "Between", ERROR_SUCCESS, REG_BINARY, "\x01\x02\x03"},
    {"Software\\Quorvane", "Tail", ERROR_SUCCESS, REG_DWORD, "\x04\x05\x06\x07"},
    {"Software\\Quorvane", "After", ERROR_SUCCESS, REG_DWORD, "\x08\0\0\0"s},
};

// A machine hive file and the lookups it must answer.
struct ReadCase {
    const char* name;
    Bytes file;
    std::vector<Lookup> lookups;
};

class HiveReadingTest : public HiveTest, public testing::WithParamInterface<ReadCase> {};

// Each lookup opens its key below HKEY_LOCAL_MACHINE and, when it names a value, queries that
// value; reading must leave the file byte for byte as written.
TEST_P(HiveReadingTest, FindsEveryKeyAndValue) {
    PlatformTest::WriteFile(MachineHive(), GetParam().file);
    for (const Lookup& lookup : GetParam().lookups) {
        // Names the key and value in any failure, "(key)" for an open-only lookup.
        SCOPED_TRACE(std::string(lookup.key) + " " + (lookup.value ? lookup.value : "(key)"));
        Key key;
        const LSTATUS opened = OpenKey(HKEY_LOCAL_MACHINE, lookup.key, key);
        if (lookup.value == nullptr) {
            EXPECT_EQ(opened, Status(lookup.status));
            continue;
        }
        // A value lookup needs its key, so a failed open ends the test here.
        ASSERT_EQ(opened, Status(ERROR_SUCCESS));
        const Queried value = QueryValue(key.get(), lookup.value);
        EXPECT_EQ(value.status, Status(lookup.status));
        if (lookup.status == ERROR_SUCCESS) {
            EXPECT_EQ(value.type, lookup.type);
            EXPECT_EQ(value.data, lookup.data);
        }
    }
    // Reading never rewrites the file.
    EXPECT_EQ(ReadWholeFile(MachineHive()), GetParam().file);
}

// An empty name reads the default value and names match whatever the case of their ASCII letters.
// String data arrives as UTF-8 with its terminator even from a UTF-16 file, and an empty file has
// no keys at all.
INSTANTIATE_TEST_SUITE_P(
    Files, HiveReadingTest,
    testing::Values(
        ReadCase{
            "RegeditExportInUtf16",
            FileOf(kRegeditExport, FileForm::Utf16CrLf),
            {
                {"Software\\Quorvane", "", ERROR_SUCCESS, REG_SZ,
                 "Quorvane \"relay\" in C:\\Program Files\\Caf\xC3\xA9\0"s},
                {"Software\\Quorvane", "WriteMiniDumps", ERROR_SUCCESS, REG_DWORD, "\x01\0\0\0"s},
                {"Software\\Quorvane", "maxdumpfiles", ERROR_SUCCESS, REG_DWORD, "\x0a\0\0\0"s},
                {"Software\\Quorvane", "DumpFolder", ERROR_SUCCESS, REG_EXPAND_SZ, "%TEMP%\0"s},
                {"Software\\Quorvane", "Names", ERROR_SUCCESS, REG_MULTI_SZ, "a\0b\0\0"s},
                {"Software\\Quorvane", "Big", ERROR_SUCCESS, REG_QWORD,
                 "\x01\x02\x03\x04\x05\x06\x07\x08"s},
                {"Software\\Quorvane", "Blob", ERROR_SUCCESS, REG_BINARY,
                 "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
                 "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a"s},
                {"Software\\Quorvane\\Minidumps", "Skelvin.exe", ERROR_SUCCESS, REG_DWORD,
                 "\x04\0\0\0"s},
            }},
        ReadCase{
            "AdministratorsUtf8",
            FileOf(kAdministratorsFile, FileForm::Utf8),
            {
                {"Software\\Quorvane", "WriteMiniDumps", ERROR_SUCCESS, REG_DWORD, "\0\0\0\0"s},
                {"Software\\Quorvane", "MaxDumpFiles", ERROR_SUCCESS, REG_DWORD, "\x03\0\0\0"s},
                {"Software\\Quorvane", "Old", ERROR_FILE_NOT_FOUND, 0, ""},
                {"Software\\Quorvane", "Blob", ERROR_SUCCESS, REG_BINARY, "\xab\xcd\xef"},
                {"Software\\Quorvane", "Empty", ERROR_SUCCESS, REG_SZ, "\0"s},
                // A section of HKEY_CURRENT_USER, kept in the file but not read.
                {"Software\\Quorvane", "MINIDUMP_TYPE", ERROR_FILE_NOT_FOUND, 0, ""},
                {"Software\\Gone", nullptr, ERROR_FILE_NOT_FOUND, 0, ""},
                {"Software\\Only", nullptr, ERROR_SUCCESS, 0, ""},
                {"Software\\Only\\Deep\\Key", nullptr, ERROR_SUCCESS, 0, ""},
                {"Software\\Only\\Deep\\Key\\Deeper", nullptr, ERROR_FILE_NOT_FOUND, 0, ""},
                {"Software\\On", nullptr, ERROR_FILE_NOT_FOUND, 0, ""},
            }},
        ReadCase{
            "Version4WithMarkAndCrLf",
            FileOf(kVersion4File, FileForm::Utf8WithMarkCrLf),
            {
                {"Software\\Quorvane", "DumpFolder", ERROR_SUCCESS, REG_EXPAND_SZ, "%TEMP%\0"s},
                {"Software\\Quorvane", "Greeting", ERROR_SUCCESS, REG_SZ,
                 "Gr\xC3\xBC\xC3\x9F"
                 "e\0"s},
            }},
        ReadCase{
            "KeyRemovedAndMadeAgain",
            FileOf(kRecreatedFile, FileForm::Utf8),
            {
                {"Software\\Quorvane", "WriteMiniDumps", ERROR_FILE_NOT_FOUND, 0, ""},
                {"Software\\Quorvane", "MaxDumpFiles", ERROR_SUCCESS, REG_DWORD, "\x07\0\0\0"s},
            }},
        ReadCase{"OddButReadable",
                 FileOf(kOddButReadable, FileForm::Utf8),
                 {
                     {"Software\\Quorvane", "MaxDumpFiles", ERROR_FILE_NOT_FOUND, 0, ""},
                     {"Software\\Quorvane", "Stray", ERROR_FILE_NOT_FOUND, 0, ""},
                     // A backslash takes the character after it as it is.
                     {"Software\\Quorvane", "Tabtbed", ERROR_SUCCESS, REG_SZ, "atb\0"s},
                 }},
        ReadCase{"LongHexLists", FileOf(LongHexLists(), FileForm::Utf8), kLongHexListLookups},
        ReadCase{"LongHexListsInUtf16", FileOf(LongHexLists(), FileForm::Utf16CrLf),
                 kLongHexListLookups},
        ReadCase{"EmptyFile", {}, {{"Software", nullptr, ERROR_FILE_NOT_FOUND, 0, ""}}}),
    TestCaseNames::CaseName<ReadCase>);

// The crash-dump settings are read into four bytes whatever their type: what
// fits arrives as the "A" call hands it out, what does not reports its size.
struct FourByteCase {
    // One value line, the status the 4-byte query must give, and the type it reports.
    const char* name;
    std::string line;
    long status;
    DWORD type;
    std::string data;  // the size alone when the data does not fit
};

class FourByteTest : public HiveTest, public testing::WithParamInterface<FourByteCase> {};

// Writes a user hive holding the case's one line, then queries MINIDUMP_TYPE with four bytes of
// room.
TEST_P(FourByteTest, ReadsAnyTypeIntoFourBytes) {
    PlatformTest::WriteFile(UserHive(), Utf8("Windows Registry Editor Version 5.00\n\n"
                                             "[HKEY_CURRENT_USER\\Software\\Quorvane]\n" +
                                             GetParam().line + "\n"));
    Key key;
    ASSERT_EQ(OpenKey(HKEY_CURRENT_USER, "Software\\Quorvane", key), Status(ERROR_SUCCESS));
    const Queried value = QueryValue(key.get(), "MINIDUMP_TYPE", 4);
    EXPECT_EQ(value.status, Status(GetParam().status));
    EXPECT_EQ(value.type, GetParam().type);
    // When the data does not fit, data is only a length: "1234" needs 5 bytes with its terminator,
    // so its case holds five characters.
    EXPECT_EQ(value.size, GetParam().data.size());
    if (GetParam().status == Status(ERROR_SUCCESS)) {
        EXPECT_EQ(value.data, GetParam().data);
    }
}

// Four bytes or fewer arrive as stored, strings with their terminator; an expand string is not
// expanded, and a QWORD, a four-character string or five binary bytes report their size with
// ERROR_MORE_DATA.
INSTANTIATE_TEST_SUITE_P(
    Types, FourByteTest,
    testing::Values(
        FourByteCase{"Dword", "\"MINIDUMP_TYPE\"=dword:00000080", ERROR_SUCCESS, REG_DWORD,
                     "\x80\0\0\0"s},
        FourByteCase{"ShortString", "\"MINIDUMP_TYPE\"=\"7\"", ERROR_SUCCESS, REG_SZ, "7\0"s},
        FourByteCase{"ThreeCharacterString", "\"MINIDUMP_TYPE\"=\"123\"", ERROR_SUCCESS, REG_SZ,
                     "123\0"s},
        FourByteCase{"LongString", "\"MINIDUMP_TYPE\"=\"1234\"", ERROR_MORE_DATA, REG_SZ, "12345"},
        // Two characters of UTF-16 become two bytes and a terminator.
        FourByteCase{"ExpandStringIsNotExpanded", "\"MINIDUMP_TYPE\"=hex(2):25,00,41,00,00,00",
                     ERROR_SUCCESS, REG_EXPAND_SZ, "%A\0"s},
        FourByteCase{"MultiString", "\"MINIDUMP_TYPE\"=hex(7):61,00,00,00,00,00", ERROR_SUCCESS,
                     REG_MULTI_SZ, "a\0\0"s},
        FourByteCase{"ShortBinary", "\"MINIDUMP_TYPE\"=hex:01,02,03", ERROR_SUCCESS, REG_BINARY,
                     "\x01\x02\x03"},
        FourByteCase{"EmptyBinary", "\"MINIDUMP_TYPE\"=hex:", ERROR_SUCCESS, REG_BINARY, ""},
        FourByteCase{"None", "\"MINIDUMP_TYPE\"=hex(0):09,08", ERROR_SUCCESS, kRegNone, "\x09\x08"},
        FourByteCase{"BigEndianDword", "\"MINIDUMP_TYPE\"=hex(5):00,00,00,03", ERROR_SUCCESS,
                     kRegDwordBigEndian, "\0\0\0\x03"s},
        FourByteCase{"Qword", "\"MINIDUMP_TYPE\"=hex(b):01,00,00,00,00,00,00,00", ERROR_MORE_DATA,
                     REG_QWORD, "12345678"},
        FourByteCase{"LongBinary", "\"MINIDUMP_TYPE\"=hex:01,02,03,04,05", ERROR_MORE_DATA,
                     REG_BINARY, "12345"}),
    TestCaseNames::CaseName<FourByteCase>);

// A string's size counts its UTF-8 bytes and the terminator, not its characters.
TEST_F(HiveTest, StringSizesAreThoseOfTheUtf8Text) {
    PlatformTest::WriteFile(MachineHive(), FileOf(kRegeditExport, FileForm::Utf16CrLf));
    Key key;
    ASSERT_EQ(OpenKey(HKEY_LOCAL_MACHINE, "Software\\Quorvane", key), Status(ERROR_SUCCESS));
    // "Quorvane "relay" in C:\Program Files\Café" and its terminator.
    constexpr DWORD kSize = 43;
    DWORD size = 0;
    // A null name queries the default value; with no buffer the call gives only the size.
    EXPECT_EQ(RegQueryValueExA(key.get(), nullptr, nullptr, nullptr, nullptr, &size),
              Status(ERROR_SUCCESS));
    EXPECT_EQ(size, kSize);
    // One byte short gives ERROR_MORE_DATA and still reports the full size.
    EXPECT_EQ(QueryValue(key.get(), nullptr, kSize - 1).status, Status(ERROR_MORE_DATA));
    EXPECT_EQ(QueryValue(key.get(), nullptr, kSize - 1).size, kSize);
    EXPECT_EQ(QueryValue(key.get(), nullptr, kSize).status, Status(ERROR_SUCCESS));
}

// How a key and value are spelled when created, how they are spelled when looked up, and the
// status the lookup must give.
struct NameCase {
    const char* name;
    const char* spelled;
    const char* looked;
    long status;
};

class NameCaseTest : public HiveTest, public testing::WithParamInterface<NameCase> {};

// The key is created as Software\spelled with a value named spelled, then opened as
// SOFTWARE\looked and queried as looked.
TEST_P(NameCaseTest, OnlyAsciiLettersIgnoreTheirCase) {
    Key created;
    ASSERT_EQ(CreateKey(HKEY_LOCAL_MACHINE, "Software\\"s + GetParam().spelled, &created),
              Status(ERROR_SUCCESS));
    ASSERT_EQ(SetValue(created.get(), GetParam().spelled, REG_DWORD, DwordBytes(1)),
              Status(ERROR_SUCCESS));
    Key opened;
    EXPECT_EQ(OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\"s + GetParam().looked, opened),
              Status(GetParam().status));
    EXPECT_EQ(QueryValue(created.get(), GetParam().looked).status, Status(GetParam().status));
}

// Only the ASCII case folds: an uppercase É or a Cyrillic capital differs from its lowercase
// letter.
INSTANTIATE_TEST_SUITE_P(Scripts, NameCaseTest,
                         testing::Values(NameCase{"Ascii", "Quorvane", "qUORVANE", ERROR_SUCCESS},
                                         NameCase{"Latin1", "Café", "CAFÉ", ERROR_FILE_NOT_FOUND},
                                         NameCase{"Cyrillic", "ключ", "КЛЮЧ",
                                                  ERROR_FILE_NOT_FOUND}),
                         TestCaseNames::CaseName<NameCase>);

// ---------------------------------------------------------------------------
// Damaged files.

const std::string kReadableBase = R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Quorvane]
"MaxDumpFiles"=dword:00000003
)";

// A machine hive that must read as damaged.
struct DamagedCase {
    const char* name;
    Bytes file;
};

// A subkey path of `depth` keys, each below the one before.
std::string NestedKeys(std::size_t depth) {
    // depth 3 gives k\k\k.
    std::string path = "k";
    for (std::size_t level = 1; level < depth; ++level) {
        path += "\\k";
    }
    return path;
}

// Appends one line to kReadableBase, which reads without trouble on its own, as the next test
// shows.
DamagedCase WithLine(const char* name, const std::string& line) {
    return {name, Utf8(kReadableBase + line + "\n")};
}

class DamagedHiveTest : public HiveTest, public testing::WithParamInterface<DamagedCase> {};

// Shows that each damaged case differs from a readable file only by its fault.
TEST_F(HiveTest, TheDamagedFilesWouldBeReadableWithoutTheirFault) {
    PlatformTest::WriteFile(MachineHive(), Utf8(kReadableBase));
    Key key;
    ASSERT_EQ(OpenKey(HKEY_LOCAL_MACHINE, "Software\\Quorvane", key), Status(ERROR_SUCCESS));
    EXPECT_EQ(QueryValue(key.get(), "MaxDumpFiles").data, "\x03\0\0\0"s);
}

// A damaged hive reads as empty, and every write fails with ERROR_BADDB. The file stays byte for
// byte as it was, with no temporary file beside it.
TEST_P(DamagedHiveTest, ReadsAsEmptyAndIsNeverWritten) {
    PlatformTest::WriteFile(MachineHive(), GetParam().file);

    Key key;
    EXPECT_EQ(OpenKey(HKEY_LOCAL_MACHINE, "Software\\Quorvane", key), Status(ERROR_FILE_NOT_FOUND));
    // Even a key below one that does not exist is refused, so the damaged file is never replaced.
    EXPECT_EQ(CreateKey(HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Minidumps"), Status(ERROR_BADDB));
    EXPECT_EQ(SetValue(HKEY_LOCAL_MACHINE, "Setting", REG_DWORD, DwordBytes(1)),
              Status(ERROR_BADDB));
    // The query goes straight to the hive's root key, so only the root is involved.
    EXPECT_EQ(QueryValue(HKEY_LOCAL_MACHINE, "Setting").status, Status(ERROR_FILE_NOT_FOUND));

    EXPECT_EQ(ReadWholeFile(MachineHive()), GetParam().file);
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"HKEY_LOCAL_MACHINE.reg"});
}

// Each case breaks one rule: the header, a string, a hex list, a DWORD, a value or section line,
// nesting depth, the encoding, or the size limit.
INSTANTIATE_TEST_SUITE_P(
    Faults, DamagedHiveTest,
    testing::Values(
        DamagedCase{"Garbage", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0x00, 0xFF}},
        DamagedCase{"OlderHeader", Utf8("Windows Registry Editor Version 4.00\n" +
                                        kReadableBase.substr(kReadableBase.find('\n')))},
        DamagedCase{"HeaderAfterABlankLine", Utf8("\n" + kReadableBase)},
        WithLine("UnterminatedString", "\"Name\"=\"abc"),
        WithLine("UnterminatedName", "\"Name=\"abc\""),
        WithLine("TextAfterTheString", "\"Name\"=\"abc\" x"),
        WithLine("BadHexDigit", "\"Blob\"=hex:0g"), WithLine("HexItemTooLong", "\"Blob\"=hex:001"),
        WithLine("EmptyHexItem", "\"Blob\"=hex:00,,01"),
        WithLine("EmptyHexItemOverContinuedLines", "\"Blob\"=hex:00,\\\n  \\\n  ,01"),
        WithLine("BadHexType", "\"Blob\"=hex(x):00"),
        WithLine("DwordTooLong", "\"Number\"=dword:123456789"),
        WithLine("DwordNotHex", "\"Number\"=dword:12z"),
        WithLine("UnknownValueForm", "\"Number\"=word:1"), WithLine("ValueWithoutName", "=dword:1"),
        WithLine("ValueWithoutData", "\"Number\""), WithLine("StrayText", "MaxDumpFiles=3"),
        WithLine("UnclosedSection", "[HKEY_LOCAL_MACHINE\\Software"),
        WithLine("KeyNestedTooDeep",
                 "[HKEY_LOCAL_MACHINE\\" + NestedKeys(PosixPlatform::kMaxKeyDepth + 1) + "]"),
        WithLine("OtherHiveNestedTooDeep",
                 "[HKEY_CURRENT_USER\\" + NestedKeys(PosixPlatform::kMaxKeyDepth + 1) + "]"),
        WithLine("NotUtf8", "; caf\xE9"), WithLine("NulCharacter", "; a\0b"s),
        DamagedCase{"HexContinuedPastTheEnd", Utf8(kReadableBase + "\"Blob\"=hex:00,\\\n")},
        DamagedCase{"DefaultValueWithoutDataAtTheEnd", Utf8(kReadableBase + "@")},
        DamagedCase{"Utf16OfOddLength",
                    Concatenated({kUtf16Mark, Utf16(kReadableBase), Bytes{'\n'}})},
        DamagedCase{"Utf16UnpairedSurrogate", Concatenated({kUtf16Mark, Utf16(kReadableBase + ";"),
                                                            Bytes{0x00, 0xD8}, Utf16("\n")})},
        DamagedCase{"Utf16BigEndian", Concatenated({Bytes{0xFE, 0xFF}, Utf16(kReadableBase)})},
        DamagedCase{"LargerThanTheLimit",
                    Utf8(kReadableBase + ";" +
                         std::string(PosixPlatform::kMaxRegistryHiveBytes, 'x') + "\n")}),
    TestCaseNames::CaseName<DamagedCase>);

// A folder at the hive's name counts as damaged and is left as it is.
TEST_F(HiveTest, AHiveThatIsNoFileIsDamaged) {
    std::filesystem::create_directory(MachineHive());
    EXPECT_EQ(CreateKey(HKEY_LOCAL_MACHINE, "Software"), Status(ERROR_BADDB));
    EXPECT_TRUE(std::filesystem::is_directory(MachineHive()));

    // A FIFO must not hold the call up waiting for a writer.
    ASSERT_EQ(::mkfifo(UserHive().c_str(), 0600), 0);
    // Returning at all shows the call did not wait on the FIFO; it is still there afterwards.
    EXPECT_EQ(CreateKey(HKEY_CURRENT_USER, "Software"), Status(ERROR_BADDB));
    Key key;
    EXPECT_EQ(OpenKey(HKEY_CURRENT_USER, "Software", key), Status(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(std::filesystem::is_fifo(UserHive()));
}

// File permissions do not bind root: an account they do bind plays the user.
TEST_F(HiveTest, AHiveThatCannotBeReadIsNeverWritten) {
    // Mode 0200 lets the owner write but not read: the open reports not found, and the write is
    // denied rather than replacing content it could not read.
    const Bytes original = Utf8(kReadableBase);
    PlatformTest::WriteFile(MachineHive(), original);
    ASSERT_EQ(::chmod(MachineHive().c_str(), 0200), 0);
    GiveToUnprivilegedAccount(folder.Path());
    GiveToUnprivilegedAccount(MachineHive());
    const std::vector<long> statuses = AsUnprivilegedAccount([] {
        Key key;
        return std::vector<long>{OpenKey(HKEY_LOCAL_MACHINE, "Software\\Quorvane", key),
                                 SetValue(HKEY_LOCAL_MACHINE, "Setting", REG_DWORD, DwordBytes(1))};
    });
    EXPECT_EQ(statuses, (std::vector<long>{ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED}));
    EXPECT_EQ(ReadWholeFile(MachineHive()), original);
}

// Sections by the hundred thousand, each one line, and the value goes after
// the last. (How long that takes is bench/registry_benchmark's to tell.)
TEST_F(HiveTest, AFileAtTheLimitIsReadAndWritten) {
    // Sections are added while more than 64 bytes of room remain under the limit, enough for the
    // one value line the test then adds.
    const std::string section = "[HKEY_CURRENT_USER\\Software\\Quorvane\\Minidumps]\n";
    std::string text = "Windows Registry Editor Version 5.00\n";
    while (text.size() + section.size() + 64 < PosixPlatform::kMaxRegistryHiveBytes) {
        text += section;
    }
    PlatformTest::WriteFile(UserHive(), Utf8(text));
    Key key;
    ASSERT_EQ(CreateKey(HKEY_CURRENT_USER, "Software\\Quorvane\\Minidumps", &key),
              Status(ERROR_SUCCESS));
    ASSERT_EQ(SetValue(key.get(), "Skelvin.exe", REG_DWORD, DwordBytes(1)), Status(ERROR_SUCCESS));
    EXPECT_EQ(QueryValue(key.get(), "Skelvin.exe").data, "\x01\0\0\0"s);
    // The value goes after the last section, the Minidumps key's own, and nothing else in the file
    // changes.
    EXPECT_EQ(ReadText(UserHive()), text + "\"Skelvin.exe\"=dword:00000001\n");
}

// ---------------------------------------------------------------------------
// Writing: only what the call changes.

// Creates `key` below HKEY_LOCAL_MACHINE when `value` is null, else sets the
// value there (the key exists).
struct Change {
    // The subkey, the value name or nullptr, and the type and data to set.
    const char* key;
    const char* value;
    DWORD type;
    Bytes data;
};

// The file in some form before the change, the change, and the whole text expected afterwards in
// the same form.
struct EditCase {
    const char* name;
    FileForm form;
    std::string before;
    Change change;
    std::string after;
};

class HiveEditTest : public HiveTest, public testing::WithParamInterface<EditCase> {};

// Writes the file, makes the one change, then compares the whole file.
TEST_P(HiveEditTest, ChangesOnlyWhatTheCallChanges) {
    const EditCase& edit = GetParam();
    PlatformTest::WriteFile(MachineHive(), FileOf(edit.before, edit.form));
    if (edit.change.value == nullptr) {
        ASSERT_EQ(CreateKey(HKEY_LOCAL_MACHINE, edit.change.key), Status(ERROR_SUCCESS));
    } else {
        Key key;
        ASSERT_EQ(OpenKey(HKEY_LOCAL_MACHINE, edit.change.key, key), Status(ERROR_SUCCESS));
        ASSERT_EQ(SetValue(key.get(), edit.change.value, edit.change.type, edit.change.data),
                  Status(ERROR_SUCCESS));
    }
    // The expected text is encoded in the same form, so the UTF-16 cases compare encoded bytes.
    const Bytes expected = FileOf(edit.after, edit.form);
    EXPECT_EQ(ReadText(MachineHive()), std::string(expected.begin(), expected.end()));
}

const std::string kSettings = R"(Windows Registry Editor Version 5.00
; keep me: ключ 🔑

[HKEY_LOCAL_MACHINE\Software\Quorvane]
"WriteMiniDumps"=dword:00000001
; between
  "MaxDumpFiles" = dword:5   

[HKEY_LOCAL_MACHINE\Software\Other]
"Unknown"=hex(7):61,00,00,00,00,00
)";

// kSettings with one line added after MaxDumpFiles, whose odd spacing stays as it was.
const std::string kSettingsWithType = R"(Windows Registry Editor Version 5.00
; keep me: ключ 🔑

[HKEY_LOCAL_MACHINE\Software\Quorvane]
"WriteMiniDumps"=dword:00000001
; between
  "MaxDumpFiles" = dword:5   
"MINIDUMP_TYPE"=dword:00000002

[HKEY_LOCAL_MACHINE\Software\Other]
"Unknown"=hex(7):61,00,00,00,00,00
)";

// Adds a DWORD of 2 to Software\Quorvane, a key kSettings already has.
const Change kAddType{"Software\\Quorvane", "MINIDUMP_TYPE", REG_DWORD, DwordBytes(2)};

// A replaced line takes the name as the call spells it and the usual form. A new value goes after
// the last value line of its key's last live section, before any comment after it. A key with no
// section of its own gets one at the end, with a blank line after it. A missing final line end is
// added only before new text that needs it.
INSTANTIATE_TEST_SUITE_P(
    Changes, HiveEditTest,
    testing::Values(
        EditCase{"ReplacesTheValuesOwnLine", FileForm::Utf8, kSettings,
                 Change{"Software\\Quorvane", "maxdumpfiles", REG_DWORD, DwordBytes(3)},
                 R"(Windows Registry Editor Version 5.00
; keep me: ключ 🔑

[HKEY_LOCAL_MACHINE\Software\Quorvane]
"WriteMiniDumps"=dword:00000001
; between
"maxdumpfiles"=dword:00000003

[HKEY_LOCAL_MACHINE\Software\Other]
"Unknown"=hex(7):61,00,00,00,00,00
)"},
        EditCase{"AddsAValueAfterTheLastOfItsKey", FileForm::Utf8, kSettings, kAddType,
                 kSettingsWithType},
        EditCase{"KeepsUtf16AndCrLf", FileForm::Utf16CrLf, kSettings, kAddType, kSettingsWithType},
        EditCase{"KeepsTheByteOrderMarkOfUtf8", FileForm::Utf8WithMarkCrLf, kSettings, kAddType,
                 kSettingsWithType},
        EditCase{"KeepsAVersion4File", FileForm::Utf8,
                 "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Quorvane]\n", kAddType,
                 "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Quorvane]\n"
                 "\"MINIDUMP_TYPE\"=dword:00000002\n"},
        EditCase{"ReplacesAllLinesOfAHexValue", FileForm::Utf8,
                 R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Quorvane]
"Blob"=hex:00,01,\
  02,03
"After"=dword:00000001
)",
                 Change{"Software\\Quorvane", "Blob", REG_DWORD, DwordBytes(7)},
                 R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Quorvane]
"Blob"=dword:00000007
"After"=dword:00000001
)"},
        EditCase{"ReplacesTheLineThatRemovedTheValue", FileForm::Utf8,
                 R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Quorvane]
"Old"=dword:00000001
"Old"=-
"After"=dword:00000001
)",
                 Change{"Software\\Quorvane", "Old", REG_DWORD, DwordBytes(2)},
                 R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Quorvane]
"Old"=dword:00000001
"Old"=dword:00000002
"After"=dword:00000001
)"},
        EditCase{"WritesIntoTheSectionAfterARemoval", FileForm::Utf8,
                 R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Quorvane]
"A"=dword:00000001

[-HKEY_LOCAL_MACHINE\Software]

[HKEY_LOCAL_MACHINE\Software\Quorvane]
"B"=dword:00000002
; comment after the last value
)",
                 Change{"Software\\Quorvane", "A", REG_DWORD, DwordBytes(3)},
                 R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Quorvane]
"A"=dword:00000001

[-HKEY_LOCAL_MACHINE\Software]

[HKEY_LOCAL_MACHINE\Software\Quorvane]
"B"=dword:00000002
"A"=dword:00000003
; comment after the last value
)"},
        EditCase{"WritesIntoASectionWithoutValues", FileForm::Utf8,
                 R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Quorvane]

[HKEY_LOCAL_MACHINE\Software\Other]
)",
                 kAddType,
                 R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Quorvane]
"MINIDUMP_TYPE"=dword:00000002

[HKEY_LOCAL_MACHINE\Software\Other]
)"},
        EditCase{"GivesAKeyWithoutASectionItsOwn", FileForm::Utf8,
                 R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\quorvane\Minidumps]
)",
                 Change{"Software\\Quorvane", "WriteMiniDumps", REG_DWORD, DwordBytes(0)},
                 R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\quorvane\Minidumps]

[HKEY_LOCAL_MACHINE\Software\Quorvane]
"WriteMiniDumps"=dword:00000000

)"},
        EditCase{"LeavesAnotherHivesSectionAlone", FileForm::Utf8,
                 R"(Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Quorvane]
"MINIDUMP_TYPE"=dword:00000002

[HKEY_LOCAL_MACHINE\Software\Quorvane\Minidumps]

)",
                 Change{"Software\\Quorvane", "MINIDUMP_TYPE", REG_DWORD, DwordBytes(1)},
                 R"(Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Quorvane]
"MINIDUMP_TYPE"=dword:00000002

[HKEY_LOCAL_MACHINE\Software\Quorvane\Minidumps]

[HKEY_LOCAL_MACHINE\Software\Quorvane]
"MINIDUMP_TYPE"=dword:00000001

)"},
        EditCase{"AddsAKeyAfterAFileWithoutLineEnd", FileForm::Utf8,
                 "Windows Registry Editor Version 5.00\n\n"
                 "[HKEY_LOCAL_MACHINE\\Software\\Quorvane]\n"
                 "\"MaxDumpFiles\"=dword:00000005",
                 Change{"Software\\Quorvane\\Minidumps", nullptr, 0, {}},
                 "Windows Registry Editor Version 5.00\n\n"
                 "[HKEY_LOCAL_MACHINE\\Software\\Quorvane]\n"
                 "\"MaxDumpFiles\"=dword:00000005\n\n"
                 "[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Minidumps]\n\n"},
        EditCase{"AddsAValueToALastLineWithoutLineEnd", FileForm::Utf8,
                 "Windows Registry Editor Version 5.00\n\n"
                 "[HKEY_LOCAL_MACHINE\\Software\\Quorvane]\n"
                 "\"MaxDumpFiles\"=dword:00000005",
                 kAddType,
                 "Windows Registry Editor Version 5.00\n\n"
                 "[HKEY_LOCAL_MACHINE\\Software\\Quorvane]\n"
                 "\"MaxDumpFiles\"=dword:00000005\n"
                 "\"MINIDUMP_TYPE\"=dword:00000002"}),
    TestCaseNames::CaseName<EditCase>);

// How each kind of value is written, and that it reads back as it was set.
struct FormatCase {
    // The value's name, nullptr for the default value, its type and data, and the one line it must
    // be written as.
    const char* name;
    const char* value;
    DWORD type;
    Bytes data;
    std::string line;
};

class ValueFormatTest : public HiveTest, public testing::WithParamInterface<FormatCase> {};

// Creates the key in a new hive, sets one value, checks the whole file text, then reads the value
// back.
TEST_P(ValueFormatTest, WritesTheValueOnOneLine) {
    Key key;
    ASSERT_EQ(CreateKey(HKEY_LOCAL_MACHINE, "Software\\Quorvane", &key), Status(ERROR_SUCCESS));
    ASSERT_EQ(SetValue(key.get(), GetParam().value, GetParam().type, GetParam().data),
              Status(ERROR_SUCCESS));

    EXPECT_EQ(ReadText(MachineHive()),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Quorvane]\n" +
                  GetParam().line + "\n\n");
    const Queried value = QueryValue(key.get(), GetParam().value);
    EXPECT_EQ(value.type, GetParam().type);
    EXPECT_EQ(value.data, std::string(GetParam().data.begin(), GetParam().data.end()));
}

// Bytes counting up from 0, wrapping after 255.
Bytes Sequence(std::size_t count) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    return bytes;
}

// Two lowercase hex digits for each of 0 to count - 1, joined by commas: 3 gives 00,01,02. It is
// meant for counts up to 256.
std::string HexList(std::size_t count) {
    std::string list;
    for (std::size_t i = 0; i < count; ++i) {
        list += (i == 0 ? "" : ",") + std::string{"0123456789abcdef"[i >> 4 & 0xF]} +
                "0123456789abcdef"[i & 0xF];
    }
    return list;
}

// Only a DWORD of exactly four bytes uses the dword: form. Any other type, binary included, is
// written as hex with its type number in lowercase hex, on one line however long the data.
INSTANTIATE_TEST_SUITE_P(
    Types, ValueFormatTest,
    testing::Values(
        FormatCase{"Dword", "V", REG_DWORD, DwordBytes(0x1234abcd), "\"V\"=dword:1234abcd"},
        FormatCase{"DefaultValue", nullptr, REG_DWORD, DwordBytes(1), "@=dword:00000001"},
        FormatCase{"NameWithQuotes", "a \"b\" \\c", REG_DWORD, DwordBytes(1),
                   R"("a \"b\" \\c"=dword:00000001)"},
        FormatCase{"Qword", "V", REG_QWORD, Sequence(8), "\"V\"=hex(b):00,01,02,03,04,05,06,07"},
        FormatCase{"ShortDword", "V", REG_DWORD, {1, 2}, "\"V\"=hex(4):01,02"},
        FormatCase{
            "BigEndianDword", "V", kRegDwordBigEndian, {0, 0, 0, 1}, "\"V\"=hex(5):00,00,00,01"},
        FormatCase{"LargeTypeNumber", "V", 0x12345678, {1}, "\"V\"=hex(12345678):01"},
        FormatCase{"EmptyNone", "V", kRegNone, {}, "\"V\"=hex(0):"},
        FormatCase{"LongBinaryOnOneLine", "V", REG_BINARY, Sequence(200),
                   "\"V\"=hex(3):" + HexList(200)}),
    TestCaseNames::CaseName<FormatCase>);

// Each string type is refused with ERROR_INVALID_PARAMETER, and the file stays byte for byte as it
// was.
TEST_F(HiveTest, StringTypesAreNotWritten) {
    const Bytes original = Utf8(kReadableBase);
    PlatformTest::WriteFile(MachineHive(), original);
    Key key;
    ASSERT_EQ(OpenKey(HKEY_LOCAL_MACHINE, "Software\\Quorvane", key), Status(ERROR_SUCCESS));
    for (const DWORD type : {REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ}) {
        EXPECT_EQ(SetValue(key.get(), "MaxDumpFiles", type, Utf8("3\0"s)),
                  Status(ERROR_INVALID_PARAMETER))
            << type;
    }
    EXPECT_EQ(ReadWholeFile(MachineHive()), original);
}

// ---------------------------------------------------------------------------
// Replacing the file.

TEST_F(HiveTest, AWriteReplacesTheFileInOneStep) {
    // The write must put a new file in place: a stream opened before it keeps reading the old file
    // in full, and no temporary file remains.
    const Bytes original = Utf8(kReadableBase);
    PlatformTest::WriteFile(MachineHive(), original);
    struct stat before {};
    ASSERT_EQ(::stat(MachineHive().c_str(), &before), 0);
    std::ifstream reader(MachineHive(), std::ios::binary);

    ASSERT_EQ(SetValue(HKEY_LOCAL_MACHINE, "Setting", REG_DWORD, DwordBytes(1)),
              Status(ERROR_SUCCESS));

    struct stat after {};
    ASSERT_EQ(::stat(MachineHive().c_str(), &after), 0);
    // A new inode means the file was replaced, not rewritten in place.
    EXPECT_NE(after.st_ino, before.st_ino);
    // A reader of the old file still sees the whole of it.
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(reader), std::istreambuf_iterator<char>()),
              original);
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"HKEY_LOCAL_MACHINE.reg"});
    EXPECT_EQ(QueryValue(HKEY_LOCAL_MACHINE, "Setting").data, "\x01\0\0\0"s);
}

// The mode set before the test, and who owns the file when not the user.
struct ModeCase {
    const char* name;
    mode_t before;
    // The mode after a write; 0: the file is not believed, neither read nor
    // written.
    mode_t after;
    // Who owns the file, when not the user.
    std::optional<uid_t> owner = std::nullopt;
};

class HiveModeTest : public HiveTest, public testing::WithParamInterface<ModeCase> {};

// A file that someone else could have written is as good as none: whatever
// it says is not read, and it is never replaced.
TEST_P(HiveModeTest, AWriteKeepsTheModeAndAFileOthersCouldWriteIsNotBelieved) {
    // Giving the file to another account needs chown, which only root may do.
    if (GetParam().owner && ::geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another account needs root";
    }
    // The root section holds Setting as 7, so a believed file answers the first query.
    const Bytes original =
        Utf8(kReadableBase + "\n[HKEY_LOCAL_MACHINE]\n\"Setting\"=dword:00000007\n");
    PlatformTest::WriteFile(MachineHive(), original);
    ASSERT_EQ(::chmod(MachineHive().c_str(), GetParam().before), 0);
    if (GetParam().owner) {
        ASSERT_EQ(::chown(MachineHive().c_str(), *GetParam().owner, *GetParam().owner), 0);
    }
    // A file that is not believed reads as missing, and the write is denied and changes neither
    // its mode nor its content.
    const bool believed = GetParam().after != 0;
    EXPECT_EQ(QueryValue(HKEY_LOCAL_MACHINE, "Setting").status,
              Status(believed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(SetValue(HKEY_LOCAL_MACHINE, "Setting", REG_DWORD, DwordBytes(1)),
              Status(believed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED));
    if (believed) {
        EXPECT_EQ(ModeOf(MachineHive()), GetParam().after);
        EXPECT_EQ(QueryValue(HKEY_LOCAL_MACHINE, "Setting").data, "\x01\0\0\0"s);
    } else {
        EXPECT_EQ(ModeOf(MachineHive()), GetParam().before);
        EXPECT_EQ(ReadWholeFile(MachineHive()), original);
    }
}

// Write access for group or others, or another account's ownership, makes a file not believed. A
// believed file keeps its mode on rewrite except for the set-user-id bit, so 04755 becomes 0755.
INSTANTIATE_TEST_SUITE_P(Modes, HiveModeTest,
                         testing::Values(ModeCase{"Private", 0600, 0600},
                                         ModeCase{"ReadableByGroup", 0640, 0640},
                                         ModeCase{"WritableByGroup", 0660, 0},
                                         ModeCase{"WritableByAll", 0666, 0},
                                         ModeCase{"AnotherAccountsFile", 0644, 0, 12345},
                                         ModeCase{"SetUserId", 04755, 0755}),
                         TestCaseNames::CaseName<ModeCase>);

// A symbolic link at the hive's name, as dotfile managers leave them: the
// target is read and written where its folder passes the rule, and where it
// does not, the hive is missing and nothing is written.
struct LinkCase {
    // The target folder's mode and owner, and whether the link is followed.
    const char* name;
    mode_t targetFolderMode;
    uid_t targetFolderOwner;
    bool followed;
};

class LinkedHiveTest : public HiveTest, public testing::WithParamInterface<LinkCase> {};

// Puts the hive in a folder called real, links the hive's name to it, and gives that folder the
// case's mode and owner.
TEST_P(LinkedHiveTest, FollowsTheLinkOnlyIntoATrustedFolder) {
    if (GetParam().targetFolderOwner != kKeepOwner && !IsRoot()) {
        GTEST_SKIP() << "only root can give a folder to another account";
    }
    const std::filesystem::path real = folder.Path() / "real";
    std::filesystem::create_directory(real);
    const std::string target = (real / "machine.reg").string();
    PlatformTest::WriteFile(target, Utf8(kReadableBase));
    std::filesystem::create_symlink(target, MachineHive());
    ASSERT_EQ(::chmod(real.c_str(), GetParam().targetFolderMode), 0);
    // kKeepOwner leaves the group as it is, and for the user's own case the owner too.
    ASSERT_EQ(::chown(real.c_str(), GetParam().targetFolderOwner, kKeepOwner), 0);

    Key key;
    const bool followed = GetParam().followed;
    EXPECT_EQ(OpenKey(HKEY_LOCAL_MACHINE, "Software\\Quorvane", key),
              Status(followed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(SetValue(HKEY_LOCAL_MACHINE, "Setting", REG_DWORD, DwordBytes(1)),
              Status(followed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED));

    // The link itself stays, and the target's folder holds only the target, so no temporary file
    // is left there.
    EXPECT_TRUE(std::filesystem::is_symlink(MachineHive()));
    EXPECT_EQ(ReadText(target).find("\"Setting\"=dword:00000001") != std::string::npos, followed);
    EXPECT_EQ(FolderEntries(real), std::vector<std::string>{"machine.reg"});
}

// A folder anyone may write in, or another account's folder, keeps the link from being followed.
INSTANTIATE_TEST_SUITE_P(Targets, LinkedHiveTest,
                         testing::Values(LinkCase{"InTheUsersFolder", 0700, kKeepOwner, true},
                                         LinkCase{"InAFolderAllMayWrite", 0777, kKeepOwner, false},
                                         LinkCase{"InAnotherAccountsFolder", 0755, kOtherAccount,
                                                  false}),
                         TestCaseNames::CaseName<LinkCase>);

// umask 0277 would leave new files read-only for the owner; the folders made for the hive still
// come out 0700 and the hive 0600.
TEST_F(HiveTest, ANewUserHiveIsPrivateWhateverTheUmask) {
    // With no registry folder set, the user hive lies in XDG_CONFIG_HOME under skelvin.
    EnvironmentVariables::Set("SKELVIN_REGISTRY_DIR", nullptr);
    const std::string configuration = folder.PathOf("config");
    EnvironmentVariables::Set("XDG_CONFIG_HOME", configuration.c_str());

    LSTATUS created = ERROR_SUCCESS;
    {
        const PlatformTest::ScopedUmask tight(0277);
        created = CreateKey(HKEY_CURRENT_USER, "Software\\Quorvane\\Minidumps");
    }
    ASSERT_EQ(created, Status(ERROR_SUCCESS));
    const std::string hive = configuration + "/skelvin/HKEY_CURRENT_USER.reg";
    EXPECT_EQ(ModeOf(configuration), 0700u);
    EXPECT_EQ(ModeOf(configuration + "/skelvin"), 0700u);
    EXPECT_EQ(ModeOf(hive), 0600u);
    EXPECT_EQ(ReadText(hive),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_CURRENT_USER\\Software\\Quorvane\\Minidumps]\n\n");
}

// A missing folder is made only for the user hive. The machine hive fails with
// ERROR_PATH_NOT_FOUND until the folder exists.
TEST_F(HiveTest, OnlyTheUserHiveGetsItsFolderMade) {
    const std::string missing = folder.PathOf("missing");
    EnvironmentVariables::Set("SKELVIN_REGISTRY_DIR", missing.c_str());

    EXPECT_EQ(CreateKey(HKEY_LOCAL_MACHINE, "Software"), Status(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(std::filesystem::exists(missing));

    EXPECT_EQ(CreateKey(HKEY_CURRENT_USER, "Software"), Status(ERROR_SUCCESS));
    EXPECT_EQ(ModeOf(missing + "/HKEY_CURRENT_USER.reg"), 0600u);

    // Once the folder is there, a new machine hive is made, as private as
    // every file the stand-ins create.
    EXPECT_EQ(CreateKey(HKEY_LOCAL_MACHINE, "Software"), Status(ERROR_SUCCESS));
    EXPECT_EQ(ModeOf(missing + "/HKEY_LOCAL_MACHINE.reg"), 0600u);
}

// Data of a third of the limit written at three characters a byte, two hex digits and a comma,
// already fills the limit before the line's name and prefix, so the file would pass it.
TEST_F(HiveTest, AWriteThatWouldPassTheSizeLimitChangesNothing) {
    const Bytes original = Utf8(kReadableBase);
    PlatformTest::WriteFile(MachineHive(), original);
    // Three characters of text for each byte: past the limit.
    const Bytes large(PosixPlatform::kMaxRegistryHiveBytes / 3, 0x5A);
    EXPECT_EQ(SetValue(HKEY_LOCAL_MACHINE, "Large", REG_BINARY, large), Status(ERROR_OUTOFMEMORY));

    EXPECT_EQ(ReadWholeFile(MachineHive()), original);
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"HKEY_LOCAL_MACHINE.reg"});
}

// Mode 0500 lets the folder be read but not written, so the new file cannot be made beside the
// hive; the write is denied and the hive is unchanged.
TEST_F(HiveTest, AFolderThatCannotBeWrittenIsAccessDenied) {
    const Bytes original = Utf8(kReadableBase);
    PlatformTest::WriteFile(MachineHive(), original);
    GiveToUnprivilegedAccount(folder.Path());
    GiveToUnprivilegedAccount(MachineHive());
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0500), 0);
    const std::vector<long> statuses = AsUnprivilegedAccount([] {
        return std::vector<long>{SetValue(HKEY_LOCAL_MACHINE, "Setting", REG_DWORD, DwordBytes(1))};
    });
    // Given write access back before the checks, so the temporary folder can later be removed.
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0700), 0);
    EXPECT_EQ(statuses, std::vector<long>{ERROR_ACCESS_DENIED});
    EXPECT_EQ(ReadWholeFile(MachineHive()), original);
}

// The dump counter may be advanced from any thread; no rewrite may undo
// another's.
TEST_F(HiveTest, WritesFromManyThreadsAreAllKept) {
    // Four threads write eight values each through one handle, 32 different names in all, and
    // every one must read back with its own data.
    constexpr int kThreads = 4;
    constexpr int kValuesEach = 8;
    Key key;
    ASSERT_EQ(CreateKey(HKEY_CURRENT_USER, "Software\\Quorvane\\Minidumps", &key),
              Status(ERROR_SUCCESS));
    std::vector<std::thread> threads;
    std::vector<LSTATUS> failures(kThreads, Status(ERROR_SUCCESS));
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([&, thread] {
            for (int value = 0; value < kValuesEach; ++value) {
                const std::string name = std::to_string(thread) + "-" + std::to_string(value);
                const LSTATUS status = SetValue(key.get(), name.c_str(), REG_DWORD,
                                                DwordBytes(static_cast<DWORD>(value)));
                if (status != Status(ERROR_SUCCESS)) {
                    // Each thread writes only its own slot, so failures needs no lock.
                    failures[thread] = status;
                }
            }
        });
    }
    // All writes have finished before anything is read back.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int thread = 0; thread < kThreads; ++thread) {
        EXPECT_EQ(failures[thread], Status(ERROR_SUCCESS)) << thread;
        for (int value = 0; value < kValuesEach; ++value) {
            const std::string name = std::to_string(thread) + "-" + std::to_string(value);
            const Bytes expected = DwordBytes(static_cast<DWORD>(value));
            EXPECT_EQ(QueryValue(key.get(), name.c_str()).data,
                      std::string(expected.begin(), expected.end()))
                << name;
        }
    }
}

// ---------------------------------------------------------------------------
// Whose folders the hives may lie in.

const std::string kUserSettings = R"(Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER]
"Setting"=dword:00000001

[HKEY_CURRENT_USER\Software\Quorvane]
"MINIDUMP_TYPE"=dword:00000002
)";

// The user hive in `inner`, inside `outer`, inside the test's folder.
struct FolderCase {
    // The outer folder's mode and owner, the inner folder's mode and owner, and whether the hive
    // there is trusted.
    const char* name;
    mode_t outerMode;
    uid_t outerOwner;
    mode_t innerMode;  // 0: there is no inner folder (nor hive) yet
    uid_t innerOwner;
    bool trusted;
};

class HiveFolderTest : public HiveTest, public testing::WithParamInterface<FolderCase> {};

// Puts the user hive in inner, below outer, below the test folder, and points SKELVIN_REGISTRY_DIR
// at inner.
TEST_P(HiveFolderTest, AHiveOthersMayChangeIsMissingAndNeverWritten) {
    const FolderCase& place = GetParam();
    if ((place.outerOwner != kKeepOwner || place.innerOwner != kKeepOwner) && !IsRoot()) {
        GTEST_SKIP() << "only root can give a folder to another account";
    }
    const std::filesystem::path outer = folder.Path() / "outer";
    const std::filesystem::path inner = outer / "inner";
    std::filesystem::create_directory(outer);
    if (place.innerMode != 0) {
        std::filesystem::create_directory(inner);
        PlatformTest::WriteFile((inner / "HKEY_CURRENT_USER.reg").string(), Utf8(kUserSettings));
        ASSERT_EQ(::chmod(inner.c_str(), place.innerMode), 0);
        ASSERT_EQ(::chown(inner.c_str(), place.innerOwner, kKeepOwner), 0);
    }
    ASSERT_EQ(::chmod(outer.c_str(), place.outerMode), 0);
    ASSERT_EQ(::chown(outer.c_str(), place.outerOwner, kKeepOwner), 0);
    EnvironmentVariables::Set("SKELVIN_REGISTRY_DIR", inner.c_str());
    // A snapshot of everything below outer, so an untrusted case can show that nothing changed.
    const auto before = TreeOf(outer);

    // Values are read only from a trusted folder where the hive exists.
    const bool read = place.trusted && place.innerMode != 0;
    Key key;
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, "Setting").status,
              Status(read ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(OpenKey(HKEY_CURRENT_USER, "Software\\Quorvane", key),
              Status(read ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND));
    // Writes succeed only in a trusted folder, even one made on that first write.
    const DWORD written = place.trusted ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    EXPECT_EQ(CreateKey(HKEY_CURRENT_USER, "Software\\Quorvane\\Minidumps"), Status(written));
    EXPECT_EQ(SetValue(HKEY_CURRENT_USER, "Setting", REG_DWORD, DwordBytes(2)), Status(written));
    if (!place.trusted) {
        EXPECT_EQ(TreeOf(outer), before);
    }
}

// Group or world write access on either folder, the sticky bit included, or another account owning
// either one, makes the hive untrusted.
INSTANTIATE_TEST_SUITE_P(
    Places, HiveFolderTest,
    testing::Values(
        FolderCase{"TheUsersOwn", 0755, kKeepOwner, 0700, kKeepOwner, true},
        FolderCase{"TheUsersOwnMadeOnWriting", 0755, kKeepOwner, 0, kKeepOwner, true},
        FolderCase{"WritableByGroup", 0755, kKeepOwner, 0770, kKeepOwner, false},
        FolderCase{"WritableByAll", 0755, kKeepOwner, 0777, kKeepOwner, false},
        // Sticky is no help for the folder the hive is in.
        FolderCase{"WritableByAllAndSticky", 0755, kKeepOwner, 01777, kKeepOwner, false},
        FolderCase{"InAFolderAllMayWrite", 0777, kKeepOwner, 0700, kKeepOwner, false},
        FolderCase{"AnotherAccounts", 0755, kKeepOwner, 0755, kOtherAccount, false},
        FolderCase{"InAnotherAccountsTree", 0755, kOtherAccount, 0700, kKeepOwner, false},
        FolderCase{"MissingInAnotherAccountsTree", 0755, kOtherAccount, 0, kKeepOwner, false}),
    TestCaseNames::CaseName<FolderCase>);

// To read, the hive's folder may be root's, as /etc/skelvin is; to write, it
// must be the user's own.
TEST_F(HiveTest, AnotherAccountReadsRootsHiveButNeverWritesIt) {
    // Only root can make the folder and file root's own.
    if (!IsRoot()) {
        GTEST_SKIP() << "only root can make a folder of root's";
    }
    const Bytes original = Utf8(kReadableBase);
    PlatformTest::WriteFile(MachineHive(), original);
    // Root owns both; the folder 0755 and the file 0644 let another account read but not write.
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(MachineHive().c_str(), 0644), 0);
    const std::vector<long> results = AsUnprivilegedAccount([] {
        Key key;
        const LSTATUS opened = OpenKey(HKEY_LOCAL_MACHINE, "Software\\Quorvane", key);
        const Queried value = QueryValue(key.get(), "MaxDumpFiles");
        // The results come back as longs through the pipe, so the data check is sent as 1 or 0.
        return std::vector<long>{opened, value.status, value.data == "\x03\0\0\0"s,
                                 CreateKey(HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Minidumps"),
                                 SetValue(HKEY_LOCAL_MACHINE, "Setting", REG_DWORD, DwordBytes(1))};
    });
    EXPECT_EQ(results, (std::vector<long>{ERROR_SUCCESS, ERROR_SUCCESS, true, ERROR_ACCESS_DENIED,
                                          ERROR_ACCESS_DENIED}));
    EXPECT_EQ(ReadWholeFile(MachineHive()), original);
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"HKEY_LOCAL_MACHINE.reg"});
}

// ---------------------------------------------------------------------------
// Another program editing the hive while a write is under way.

// The dump counter's key holding `lines`.
std::string CounterFile(const std::string& lines) {
    // lines goes under the Minidumps key's section of the user hive.
    return "Windows Registry Editor Version 5.00\n\n"
           "[HKEY_CURRENT_USER\\Software\\Quorvane\\Minidumps]\n" +
           lines;
}

// Lines another program may write meanwhile; kCounter is the one the call adds.
const std::string kOther1 = "\"Other\"=dword:00000001\n";
const std::string kOther2 = "\"Other\"=dword:00000002\n";
const std::string kOther3 = "\"Other\"=dword:00000003\n";
const std::string kCounter = "\"Skelvin.exe\"=dword:00000007\n";

// What another program leaves in the hive's place as each check before the
// rename comes (nothing: it removes the file), and what setting the counter
// then gives.
struct InterleavedCase {
    // The hive before the call, or nullopt for no file; what the other program leaves at each
    // check, nullopt meaning it removes the file; and the status and text expected.
    const char* name;
    std::optional<std::string> before;
    std::vector<std::optional<std::string>> others;
    DWORD status;
    std::string after;
};

class InterleavedEditTest : public HiveTest, public testing::WithParamInterface<InterleavedCase> {
  protected:
    // Clears the hook so that later tests run without the other program.
    void TearDown() override {
        PosixPlatform::beforeHiveCheck = nullptr;
        current = nullptr;
    }

    // From now on, the other program edits the hive at each check.
    void StartTheOtherProgram() {
        // The hook is given a lambda without captures, so it reaches this fixture through the
        // static current.
        current = this;
        PosixPlatform::beforeHiveCheck = [] { current->OtherProgramEdits(); };
    }

    // At check n, writes others[n] or removes the hive when that entry is empty; past the end of
    // the list it does nothing. Every call counts as a check.
    void OtherProgramEdits() {
        const std::vector<std::optional<std::string>>& others = GetParam().others;
        if (checks < others.size() && others[checks]) {
            PlatformTest::WriteFile(UserHive(), Utf8(*others[checks]));
        } else if (checks < others.size()) {
            std::filesystem::remove(UserHive());
        }
        ++checks;
    }

    static inline InterleavedEditTest* current = nullptr;
    std::size_t checks = 0;
};

TEST_P(InterleavedEditTest, MakesTheChangeOnTheNewTextOrNotAtAll) {
    // The key is created before the hook is set, so its own write meets no other program.
    Key key;
    ASSERT_EQ(CreateKey(HKEY_CURRENT_USER, "Software\\Quorvane\\Minidumps", &key),
              Status(ERROR_SUCCESS));
    if (GetParam().before) {
        PlatformTest::WriteFile(UserHive(), Utf8(*GetParam().before));
    } else {
        std::filesystem::remove(UserHive());
    }
    StartTheOtherProgram();

    // A single set of the counter, during which the hook runs at each check.
    EXPECT_EQ(SetValue(key.get(), "Skelvin.exe", REG_DWORD, DwordBytes(7)),
              Status(GetParam().status));
    EXPECT_EQ(ReadText(UserHive()), GetParam().after);
    // Only the hive is left in the folder, with no temporary file.
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"HKEY_CURRENT_USER.reg"});
}

// After one or two edits the counter is added to the newest text, or to a new file after a
// removal. Damaged text gives ERROR_BADDB and is left alone, and an edit at each of three checks
// gives ERROR_SHARING_VIOLATION, leaving the other program's last text.
INSTANTIATE_TEST_SUITE_P(
    Edits, InterleavedEditTest,
    testing::Values(
        InterleavedCase{"NoOtherEdit",
                        CounterFile(kOther1),
                        {},
                        ERROR_SUCCESS,
                        CounterFile(kOther1 + kCounter)},
        InterleavedCase{"AValueChangedMeanwhile",
                        CounterFile(kOther1),
                        {CounterFile(kOther2)},
                        ERROR_SUCCESS,
                        CounterFile(kOther2 + kCounter)},
        InterleavedCase{"TheFileMadeMeanwhile",
                        std::nullopt,
                        {CounterFile(kOther1)},
                        ERROR_SUCCESS,
                        CounterFile(kOther1 + kCounter)},
        InterleavedCase{"TheFileRemovedMeanwhile",
                        CounterFile(kOther1),
                        {std::nullopt},
                        ERROR_SUCCESS,
                        CounterFile(kCounter) + "\n"},
        InterleavedCase{
            "TheFileDamagedMeanwhile", CounterFile(kOther1), {"damaged"}, ERROR_BADDB, "damaged"},
        InterleavedCase{"EditedAtTwoChecks",
                        CounterFile(kOther1),
                        {CounterFile(kOther2), CounterFile(kOther3)},
                        ERROR_SUCCESS,
                        CounterFile(kOther3 + kCounter)},
        InterleavedCase{"EditedAtEveryCheck",
                        CounterFile(kOther1),
                        {CounterFile(kOther2), CounterFile(kOther3), CounterFile(kOther1)},
                        ERROR_SHARING_VIOLATION,
                        CounterFile(kOther1)}),
    TestCaseNames::CaseName<InterleavedCase>);

// ---------------------------------------------------------------------------
// Where the hives lie.

// In the paths, "{home}" stands for a home the rule accepts, with a folder
// "config" in it; "{shared}" for a folder anyone may write in; "{foreign}"
// for another account's; "~" for the account's home from the password
// database.
struct LocationCase {
    // The three variables' values, nullptr meaning unset, and the hive paths that must result;
    // user paths may use the place tokens.
    const char* name;
    const char* registryFolder;  // null: unset
    const char* configurationHome;
    const char* home;
    std::string userHive;
    std::string machineHive;
};

class HiveLocationTest : public testing::TestWithParam<LocationCase> {
  protected:
    // The test folder and home are the user's alone, shared is open to all, and foreign belongs to
    // the other account only under root.
    void SetUp() override {
        std::filesystem::permissions(places.Path(), std::filesystem::perms::owner_all);
        std::filesystem::create_directories(places.Path() / "home" / "config");
        std::filesystem::permissions(places.Path() / "home", std::filesystem::perms::owner_all);
        std::filesystem::create_directory(places.Path() / "shared");
        std::filesystem::permissions(places.Path() / "shared", std::filesystem::perms::all);
        std::filesystem::create_directory(places.Path() / "foreign");
        if (IsRoot()) {
            ASSERT_EQ(::chown(places.PathOf("foreign").c_str(), kOtherAccount, kOtherAccount), 0);
        }
    }

    // `text` with the places in it spelled out; null stays null.
    std::optional<std::string> Spelled(const char* text) const {
        // Replaces every occurrence of each token, then a leading ~ with the home from the
        // password database, or with nothing when the account has no entry there.
        if (text == nullptr) {
            return std::nullopt;
        }
        std::string spelled = text;
        for (const auto& [token, place] : {std::pair{"{home}", places.PathOf("home")},
                                           std::pair{"{shared}", places.PathOf("shared")},
                                           std::pair{"{foreign}", places.PathOf("foreign")}}) {
            for (std::size_t at = spelled.find(token); at != spelled.npos;
                 at = spelled.find(token)) {
                spelled.replace(at, std::string_view(token).size(), place);
            }
        }
        const passwd* entry = ::getpwuid(::geteuid());
        if (spelled.starts_with('~')) {
            spelled.replace(0, 1, entry != nullptr ? entry->pw_dir : "");
        }
        return spelled;
    }

    // nullopt removes the variable.
    static void Set(const char* name, const std::optional<std::string>& value) {
        EnvironmentVariables::Set(name, value ? value->c_str() : nullptr);
    }

    TemporaryFolder places;
    EnvironmentVariables environment{"SKELVIN_REGISTRY_DIR", "XDG_CONFIG_HOME", "HOME"};
};

TEST_P(HiveLocationTest, FollowsTheEnvironment) {
    const LocationCase& location = GetParam();
    // Cases with Foreign in their name need a folder of another account's, which only root can
    // make.
    if (std::string_view(location.name).find("Foreign") != std::string_view::npos && !IsRoot()) {
        GTEST_SKIP() << "only root can give a folder to another account";
    }
    Set("SKELVIN_REGISTRY_DIR", Spelled(location.registryFolder));
    Set("XDG_CONFIG_HOME", Spelled(location.configurationHome));
    Set("HOME", Spelled(location.home));

    EXPECT_EQ(PosixPlatform::RegistryHiveFile(HKEY_CURRENT_USER),
              Spelled(location.userHive.c_str()));
    // The machine hive path is compared as written, with no tokens in it.
    EXPECT_EQ(PosixPlatform::RegistryHiveFile(HKEY_LOCAL_MACHINE), location.machineHive);
}

const std::string kUserHiveInHome = "{home}/.config/skelvin/HKEY_CURRENT_USER.reg";
const std::string kMachineHive = "/etc/skelvin/HKEY_LOCAL_MACHINE.reg";

// An empty registry folder counts as unset. XDG_CONFIG_HOME is used only when absolute and not
// shared or foreign, and a missing one below a shared folder is refused, so the hive falls back to
// .config in HOME. Without an absolute HOME, the password database's home is used.
INSTANTIATE_TEST_SUITE_P(
    Environments, HiveLocationTest,
    testing::Values(LocationCase{"RegistryFolder", "/r", "/x", "{home}", "/r/HKEY_CURRENT_USER.reg",
                                 "/r/HKEY_LOCAL_MACHINE.reg"},
                    LocationCase{"EmptyRegistryFolder", "", "{home}/config", "{home}",
                                 "{home}/config/skelvin/HKEY_CURRENT_USER.reg", kMachineHive},
                    LocationCase{"ConfigurationHome", nullptr, "{home}/config", "{home}",
                                 "{home}/config/skelvin/HKEY_CURRENT_USER.reg", kMachineHive},
                    // The first write makes it, under the rule.
                    LocationCase{"MissingConfigurationHome", nullptr, "/x", "{home}",
                                 "/x/skelvin/HKEY_CURRENT_USER.reg", kMachineHive},
                    LocationCase{"RelativeConfigurationHome", nullptr, "x", "{home}",
                                 kUserHiveInHome, kMachineHive},
                    LocationCase{"EmptyConfigurationHome", nullptr, "", "{home}", kUserHiveInHome,
                                 kMachineHive},
                    LocationCase{"SharedConfigurationHome", nullptr, "{shared}", "{home}",
                                 kUserHiveInHome, kMachineHive},
                    LocationCase{"MissingConfigurationHomeInASharedFolder", nullptr, "{shared}/x",
                                 "{home}", kUserHiveInHome, kMachineHive},
                    LocationCase{"ForeignConfigurationHome", nullptr, "{foreign}", "{home}",
                                 kUserHiveInHome, kMachineHive},
                    LocationCase{"NoHome", nullptr, nullptr, nullptr,
                                 "~/.config/skelvin/HKEY_CURRENT_USER.reg", kMachineHive},
                    LocationCase{"RelativeHome", nullptr, nullptr, "h",
                                 "~/.config/skelvin/HKEY_CURRENT_USER.reg", kMachineHive}),
    TestCaseNames::CaseName<LocationCase>);

// With HOME the only variable set, the first write makes the hive under .config/skelvin in that
// home.
TEST_F(HiveTest, WritesGoWhereTheUserHiveIsNow) {
    EnvironmentVariables::Set("SKELVIN_REGISTRY_DIR", nullptr);
    EnvironmentVariables::Set("XDG_CONFIG_HOME", nullptr);
    EnvironmentVariables::Set("HOME", folder.Path().c_str());
    ASSERT_EQ(CreateKey(HKEY_CURRENT_USER, "Software"), Status(ERROR_SUCCESS));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.Path() / ".config" / "skelvin" /
                                                 "HKEY_CURRENT_USER.reg"));
}

// ---------------------------------------------------------------------------
// Keys, names and arguments.

TEST_F(HiveTest, AKeyGoneFromTheFileComesBackWithTheNextValue) {
    // The handle stays valid after its key has gone from the file: the query finds nothing, and
    // the next write puts the key's section back.
    Key key;
    ASSERT_EQ(CreateKey(HKEY_LOCAL_MACHINE, "Software\\Quorvane", &key), Status(ERROR_SUCCESS));
    ASSERT_EQ(SetValue(key.get(), "Setting", REG_DWORD, DwordBytes(1)), Status(ERROR_SUCCESS));
    // Another program leaves only the header.
    PlatformTest::WriteFile(MachineHive(), Utf8("Windows Registry Editor Version 5.00\n"));

    EXPECT_EQ(QueryValue(key.get(), "Setting").status, Status(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(SetValue(key.get(), "Setting", REG_DWORD, DwordBytes(2)), Status(ERROR_SUCCESS));
    EXPECT_EQ(ReadText(MachineHive()),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Quorvane]\n"
              "\"Setting\"=dword:00000002\n\n");
}

// The subkey path, and what opening it and creating it must each give.
struct PathCase {
    const char* name;
    std::string subKey;
    DWORD openStatus;
    DWORD createStatus;
};

class SubkeyPathTest : public HiveTest, public testing::WithParamInterface<PathCase> {};

// Makes Software\Quorvane first; any refused create must leave the file's text as it was.
TEST_P(SubkeyPathTest, OpensAndCreatesWithinTheRules) {
    ASSERT_EQ(CreateKey(HKEY_LOCAL_MACHINE, "Software\\Quorvane"), Status(ERROR_SUCCESS));
    const std::string before = ReadText(MachineHive());
    Key key;
    EXPECT_EQ(OpenKey(HKEY_LOCAL_MACHINE, GetParam().subKey, key), Status(GetParam().openStatus));
    EXPECT_EQ(CreateKey(HKEY_LOCAL_MACHINE, GetParam().subKey), Status(GetParam().createStatus));
    if (GetParam().createStatus == ERROR_SUCCESS) {
        EXPECT_EQ(OpenKey(HKEY_LOCAL_MACHINE, GetParam().subKey, key), Status(ERROR_SUCCESS));
    } else {
        EXPECT_EQ(ReadText(MachineHive()), before);
    }
}

// A malformed path cannot be opened and cannot be created. A path at the deepest depth allowed is
// not there to open, yet it can be created, while one level more is refused.
INSTANTIATE_TEST_SUITE_P(
    Paths, SubkeyPathTest,
    testing::Values(
        PathCase{"Existing", "Software\\Quorvane", ERROR_SUCCESS, ERROR_SUCCESS},
        PathCase{"LeadingBackslash", "\\Software", ERROR_FILE_NOT_FOUND, ERROR_INVALID_PARAMETER},
        PathCase{"DoubledBackslash", "Software\\\\Other", ERROR_FILE_NOT_FOUND,
                 ERROR_INVALID_PARAMETER},
        PathCase{"TrailingBackslash", "Software\\Other\\", ERROR_FILE_NOT_FOUND,
                 ERROR_INVALID_PARAMETER},
        PathCase{"NameWithALineBreak", "Soft\nware", ERROR_FILE_NOT_FOUND, ERROR_INVALID_PARAMETER},
        PathCase{"NameNotUtf8", "Caf\xE9", ERROR_FILE_NOT_FOUND, ERROR_INVALID_PARAMETER},
        PathCase{"DeepestKey", NestedKeys(PosixPlatform::kMaxKeyDepth), ERROR_FILE_NOT_FOUND,
                 ERROR_SUCCESS},
        PathCase{"KeyTooDeep", NestedKeys(PosixPlatform::kMaxKeyDepth + 1), ERROR_FILE_NOT_FOUND,
                 ERROR_INVALID_PARAMETER}),
    TestCaseNames::CaseName<PathCase>);

// Each call misses a pointer it needs or gets a name the file could not hold, and no hive file is
// made.
TEST_F(HiveTest, RefusesWhatTheCallsDoNotOffer) {
    // Four bytes, offered with no size pointer.
    BYTE buffer[4] = {};
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "", 0, KEY_READ, nullptr),
              Status(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, nullptr, nullptr),
              Status(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(RegQueryValueExA(HKEY_LOCAL_MACHINE, "x", nullptr, nullptr, buffer, nullptr),
              Status(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(RegSetValueExA(HKEY_LOCAL_MACHINE, "x", 0, REG_BINARY, nullptr, 4),
              Status(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(SetValue(HKEY_LOCAL_MACHINE, "line\nbreak", REG_DWORD, DwordBytes(1)),
              Status(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(SetValue(HKEY_LOCAL_MACHINE, "caf\xE9", REG_DWORD, DwordBytes(1)),
              Status(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(FolderEntries(folder.Path()).empty());
}

// A handle already closed and an address that never was a key both give ERROR_INVALID_HANDLE from
// every call, a second close included.
TEST_F(HiveTest, AStaleOrMadeUpHandleIsRefused) {
    Key key;
    ASSERT_EQ(CreateKey(HKEY_LOCAL_MACHINE, "Software", &key), Status(ERROR_SUCCESS));
    // Taken out of Key, so that Key will not close it a second time.
    HKEY closed = key.release();
    ASSERT_EQ(RegCloseKey(closed), Status(ERROR_SUCCESS));
    int notAKey = 0;
    // key is reused as the open's out-parameter, so a failed open leaves it with whatever that
    // call returned.
    for (HKEY stale : {closed, reinterpret_cast<HKEY>(&notAKey)}) {
        EXPECT_EQ(QueryValue(stale, "x").status, Status(ERROR_INVALID_HANDLE));
        EXPECT_EQ(SetValue(stale, "x", REG_DWORD, DwordBytes(1)), Status(ERROR_INVALID_HANDLE));
        EXPECT_EQ(OpenKey(stale, "", key), Status(ERROR_INVALID_HANDLE));
        EXPECT_EQ(CreateKey(stale, "Below"), Status(ERROR_INVALID_HANDLE));
        EXPECT_EQ(RegCloseKey(stale), Status(ERROR_INVALID_HANDLE));
    }
}

}  // namespace
