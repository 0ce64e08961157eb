// The crash-dump filter as the driver uses it: exceptions escape a guarded
// call, and the dump files, their names, the counter and the settings are
// checked afterwards. The registry and the dump folder are the tests' own
// (see crash_dump_settings.hpp).
#include "errors/crash_dump.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "errors/exceptions.hpp"
#include "platform/crash_dump_api.hpp"
#include "platform/guarded_call.hpp"
#include "tests/errors/crash_dump_settings.hpp"
#include "tests/support/case_name.hpp"

namespace {

namespace fs = std::filesystem;

using TestCaseNames::CaseName;
using TestCaseNames::PrintTo;

#ifdef _WIN32
// Joined paths use the platform separator so the functions under test find the folder part as they
// would in the program.
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// Machine settings are read from this key under HKEY_LOCAL_MACHINE; the dump type comes from the
// same key under HKEY_CURRENT_USER.
constexpr char kSettingsKey[] = "Software\\Quorvane";
// Holds one DWORD per executable file name, the next dump number to use.
constexpr char kCounterKey[] = "Software\\Quorvane\\Minidumps";
// What ReadMaxDumpFiles returns when MaxDumpFiles is stored as zero, per the settings cases below.
constexpr DWORD kNoLimit = 0xFFFFFFFFu;

class SettingsIsolation : public testing::Environment {
  public:
    // Registered as a global environment, so this runs once before the first test and every
    // registry call afterwards reaches the tests' own settings.
    void SetUp() override { DumpSettings::IsolateSettings(); }
};

[[maybe_unused]] testing::Environment* const isolation =
    testing::AddGlobalTestEnvironment(new SettingsIsolation);

// Joins with the separator, skipping it before the first part; an empty list gives an empty
// string.
std::string Joined(const std::vector<std::string>& parts) {
    std::string path;
    for (const std::string& part : parts) {
        if (!path.empty()) {
            path += kSeparator;
        }
        path += part;
    }
    return path;
}

// Creates the key if needed; the bytes are written as given, so type and length can deliberately
// disagree with what the reader expects.
void SetValue(HKEY root, const char* key, const char* name, DWORD type,
              const std::vector<BYTE>& bytes) {
    HKEY opened = nullptr;
    // ASSERT in a void function returns from it, so a failed create skips the write and the close.
    ASSERT_EQ(RegCreateKeyExA(root, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(opened, name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(opened);
}

std::vector<BYTE> DwordBytes(DWORD value) {
    std::vector<BYTE> bytes(sizeof value);
    // Bytes in the machine's own order, which is how REG_DWORD data is stored.
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

void SetDword(HKEY root, const char* key, const char* name, DWORD value) {
    SetValue(root, key, name, REG_DWORD, DwordBytes(value));
}

void SetMachineSetting(const char* name, DWORD value) {
    SetDword(HKEY_LOCAL_MACHINE, kSettingsKey, name, value);
}

bool KeyExists(HKEY root, const char* key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(root, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(opened);
    return true;
}

// Gives nullopt when the key or the value is missing, which the tests use to show nothing was
// stored.
std::optional<DWORD> ReadCounter(const std::string& valueName) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kCounterKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    DWORD value = 0;
    DWORD type = 0;
    // In and out: the buffer size going in, the stored length coming back.
    DWORD size = sizeof value;
    const LONG result = RegQueryValueExA(key, valueName.c_str(), nullptr, &type,
                                         reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) {
        return std::nullopt;
    }
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, sizeof value);
    return value;
}

std::string ExecutablePath() {
    char path[MAX_PATH] = {};
    // A null module handle asks for the running executable's own path.
    EXPECT_NE(GetModuleFileNameA(nullptr, path, MAX_PATH), 0u);
    return path;
}

// The test program's own file name ("crash_dump_tests.exe"): the counter's
// value name.
std::string ExecutableFileName() {
    // PathFindFileNameA returns a pointer into the temporary's buffer; the std::string is built
    // before that temporary ends with the full expression.
    return PathFindFileNameA(ExecutablePath().c_str());
}

// Its name without the extension: the start of every dump file's name.
std::string ExecutableStem() {
    char name[MAX_PATH] = {};
    const std::string fileName = ExecutableFileName();
    // PathRemoveExtensionA edits in place, so the name is copied into a writable buffer with its
    // terminator; it fits because it came from a MAX_PATH buffer.
    std::memcpy(name, fileName.c_str(), fileName.size() + 1);
    PathRemoveExtensionA(name);
    return name;
}

fs::path LocalApplicationData() {
    char path[MAX_PATH] = {};
    // SHGetFolderPathA returns an HRESULT, so success is any value of zero or more;
    // CSIDL_FLAG_CREATE makes the folder if it is missing.
    EXPECT_GE(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                               SHGFP_TYPE_CURRENT, path),
              0);
    return fs::path(path);
}

fs::path DumpFolder() {
    return LocalApplicationData() / "Quorvane";
}

std::string DumpName(std::optional<DWORD> number) {
    // With no number the name is the stem plus ".dmp"; with 3 it is the stem plus "_3.dmp".
    return ExecutableStem() + (number ? "_" + std::to_string(*number) : std::string()) + ".dmp";
}

// The names of the regular files in the dump folder, sorted.
std::vector<std::string> DumpFiles() {
    std::vector<std::string> names;
    std::error_code missing;
    // The error_code overload turns a missing folder into an empty listing instead of an
    // exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(DumpFolder(), missing)) {
        if (entry.is_regular_file()) {
            names.push_back(entry.path().filename().string());
        }
    }
    // Sorted to compare with expected lists; these tests use only single-digit numbers, so text
    // order is number order.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::uint8_t> ReadWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // istreambuf_iterator reads raw bytes, whitespace included; a missing file gives an empty
    // vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <typename Value>
Value ReadAt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    Value value{};
    // A field past the end stays zero, so a short or empty file yields zeros that the expectations
    // then reject.
    if (offset + sizeof value <= bytes.size()) {
        std::memcpy(&value, bytes.data() + offset, sizeof value);
    }
    return value;
}

// What a dump file says about itself: its signature, its type flags and the
// code in its exception stream (0 without one).
struct DumpSummary {
    std::uint32_t signature = 0;
    std::uint64_t flags = 0;
    std::uint32_t exceptionCode = 0;
    std::uint32_t exceptionThreadId = 0;
};

// Reads the stream count at offset 8, the directory offset at 12 and eight bytes of flags at 24;
// each directory entry is 12 bytes, type first and data offset at +8. For a type-6 stream the
// thread id is its first four bytes and the code sits 8 bytes in. The 64-entry cap bounds the loop
// when the count is garbage.
DumpSummary Summarise(const fs::path& path) {
    const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
    DumpSummary summary;
    summary.signature = ReadAt<std::uint32_t>(bytes, 0);
    summary.flags = ReadAt<std::uint64_t>(bytes, 24);
    const auto streams = ReadAt<std::uint32_t>(bytes, 8);
    const auto directory = ReadAt<std::uint32_t>(bytes, 12);
    for (std::uint32_t index = 0; index < streams && index < 64; ++index) {
        const std::size_t entry = directory + std::size_t{index} * 12;
        if (ReadAt<std::uint32_t>(bytes, entry) == 6) {
            const auto stream = ReadAt<std::uint32_t>(bytes, entry + 8);
            summary.exceptionThreadId = ReadAt<std::uint32_t>(bytes, stream);
            summary.exceptionCode = ReadAt<std::uint32_t>(bytes, stream + 8);
        }
    }
    return summary;
}

constexpr std::uint32_t kDumpSignature = 0x504D444D;  // "MDMP"

template <typename Exception>
void Throw(void*) {
    throw Exception();
}

// Lets a default-made `Exception` escape a call guarded by the crash-dump
// filter, as the driver's report would, and catches it afterwards.
template <typename Exception>
void EscapeThroughFilter() {
    bool caught = false;
    try {
        // The filter sees the exception first; the test expects it to still reach the catch-all
        // afterwards.
        CallWithExceptionFilter(&Throw<Exception>, nullptr, CrashDumpFilter);
    } catch (...) {
        caught = true;
    }
    EXPECT_TRUE(caught);
}

class CrashDumpTest : public testing::Test {
  protected:
    // Clearing on both sides means each test starts and ends with no settings and no dump folder;
    // removal errors are ignored because the folder is often absent.
    void SetUp() override { ClearAll(); }
    void TearDown() override { ClearAll(); }

    static void ClearAll() {
        DumpSettings::ClearSettings();
        std::error_code ignored;
        fs::remove_all(DumpFolder(), ignored);
    }
};

// ---------------------------------------------------------------------------
// Dump file numbers in the file name

struct AppendCase {
    const char* name;
    std::string path;
    DWORD number;
    bool succeeds;
    std::string expected;  // the path afterwards, when it succeeds
};

class AppendDumpNumberTest : public testing::TestWithParam<AppendCase> {};

TEST_P(AppendDumpNumberTest, ReplacesTheExtensionByTheNumber) {
    const AppendCase& test = GetParam();
    // Leaves room for the terminator; the buffer is filled in place by AppendDumpNumber.
    ASSERT_LT(test.path.size(), kDumpPathCapacity);
    char path[kDumpPathCapacity] = {};
    std::memcpy(path, test.path.c_str(), test.path.size() + 1);
    EXPECT_EQ(AppendDumpNumber(path, test.number), test.succeeds);
    if (test.succeeds) {
        EXPECT_EQ(std::string(path), test.expected);
    }
}

// Lengths fix the limit: 256 characters plus "_7" make 258 and fit, plus "_10" make 259 and fail,
// and 257 or 258 plus "_0" fail as well. In the last case, dropping ".exe" from 258 characters
// leaves 254, and "_5" makes 256.
INSTANTIATE_TEST_SUITE_P(
    Paths, AppendDumpNumberTest,
    testing::Values(
        AppendCase{"ExtensionReplaced", Joined({"d", "Skelvin.exe"}), 0, true,
                   Joined({"d", "Skelvin_0"})},
        AppendCase{"NoExtension", Joined({"d", "Skelvin"}), 12, true, Joined({"d", "Skelvin_12"})},
        AppendCase{"OnlyTheLastExtension", Joined({"d", "relay.list.exe"}), 7, true,
                   Joined({"d", "relay.list_7"})},
        AppendCase{"DotInAFolder", Joined({"d.x", "Skelvin"}), 3, true,
                   Joined({"d.x", "Skelvin_3"})},
        AppendCase{"LargestPositive", "Skelvin.exe", 2147483647, true, "Skelvin_2147483647"},
        // The number is written as a signed 32-bit number: 2^31 and above
        // come out negative, still one name per number.
        AppendCase{"HighBitSigned", "Skelvin.exe", 0x80000000u, true, "Skelvin_-2147483648"},
        AppendCase{"AllBitsSigned", "Skelvin.exe", 0xFFFFFFFFu, true, "Skelvin_-1"},
        // Room for the digits ends one byte before the buffer does.
        AppendCase{"OneDigitFitsAtTheEnd", std::string(256, 'a'), 7, true,
                   std::string(256, 'a') + "_7"},
        AppendCase{"TwoDigitsDoNotFit", std::string(256, 'a'), 10, false, ""},
        AppendCase{"NoRoomForAnyDigit", std::string(257, 'a'), 0, false, ""},
        AppendCase{"NoRoomForTheUnderscore", std::string(258, 'a'), 0, false, ""},
        AppendCase{"ExtensionMakesRoom", std::string(254, 'a') + ".exe", 5, true,
                   std::string(254, 'a') + "_5"}),
    CaseName<AppendCase>);

// ---------------------------------------------------------------------------
// The counter

TEST_F(CrashDumpTest, NumbersCountUpAndStartAgainAtTheLimit) {
    // Only the file name counts. With limit 5 the calls give 0 to 4, then 0 and 1, and the stored
    // value is the next one: (1 + 1) % 5 = 2.
    const std::string path = Joined({"folder", "Skelvin.exe"});
    std::vector<DWORD> numbers;
    for (int dump = 0; dump < 7; ++dump) {
        numbers.push_back(NextDumpNumber(path.c_str(), 5));
    }
    EXPECT_EQ(numbers, (std::vector<DWORD>{0, 1, 2, 3, 4, 0, 1}));
    EXPECT_EQ(ReadCounter("Skelvin.exe"), 2u);
}

TEST_F(CrashDumpTest, StoredNumberAboveALoweredLimitIsUsedOnce) {
    SetDword(HKEY_CURRENT_USER, kCounterKey, "Skelvin.exe", 4);
    // A stored 4 is used once even though it exceeds the limit of 3; what is stored next is (4 +
    // 1) % 3 = 2.
    EXPECT_EQ(NextDumpNumber("Skelvin.exe", 3), 4u);
    EXPECT_EQ(ReadCounter("Skelvin.exe"), 2u);
}

TEST_F(CrashDumpTest, WithoutLimitNumbersRunToTheLargest) {
    SetDword(HKEY_CURRENT_USER, kCounterKey, "Skelvin.exe", 7);
    EXPECT_EQ(NextDumpNumber("Skelvin.exe", kNoLimit), 7u);
    EXPECT_EQ(ReadCounter("Skelvin.exe"), 8u);
    // Per the test, the next value stored after 0xFFFFFFFE is (0xFFFFFFFE + 1) % 0xFFFFFFFF = 0,
    // so 0xFFFFFFFF itself is never handed out.
    SetDword(HKEY_CURRENT_USER, kCounterKey, "Skelvin.exe", 0xFFFFFFFEu);
    EXPECT_EQ(NextDumpNumber("Skelvin.exe", kNoLimit), 0xFFFFFFFEu);
    EXPECT_EQ(ReadCounter("Skelvin.exe"), 0u);
}

TEST_F(CrashDumpTest, EveryExecutableFileNameHasItsOwnCounter) {
    EXPECT_EQ(NextDumpNumber(Joined({"a", "Skelvin.exe"}).c_str(), 5), 0u);
    EXPECT_EQ(NextDumpNumber(Joined({"b", "Other.exe"}).c_str(), 5), 0u);
    // The folder plays no part: the same file name elsewhere shares it.
    EXPECT_EQ(NextDumpNumber(Joined({"c", "Skelvin.exe"}).c_str(), 5), 1u);
    EXPECT_EQ(ReadCounter("Skelvin.exe"), 2u);
    EXPECT_EQ(ReadCounter("Other.exe"), 1u);
}

TEST_F(CrashDumpTest, PathLongerThanABufferGivesZeroAndStoresNothing) {
    const std::string path = std::string(kDumpPathCapacity, 'a') + ".exe";
    // A path too long to copy gives number 0 without creating the counter key.
    EXPECT_EQ(NextDumpNumber(path.c_str(), 5), 0u);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kCounterKey));
}

// ---------------------------------------------------------------------------
// The settings

struct SettingsCase {
    const char* name;
    std::function<void()> arrange;
    DWORD maxDumpFiles;
    bool enabled;
};

// Deriving from CrashDumpTest gives each case the same clearing of settings and dumps.
class SettingsTest : public CrashDumpTest, public testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsTest, AreReadAsNumbersWithDefaults) {
    GetParam().arrange();
    EXPECT_EQ(ReadMaxDumpFiles(), GetParam().maxDumpFiles);
    EXPECT_EQ(MiniDumpsEnabled(), GetParam().enabled);
}

// The defaults are 5 files and dumps enabled; a stored zero for MaxDumpFiles means no limit.
INSTANTIATE_TEST_SUITE_P(
    Registry, SettingsTest,
    testing::Values(
        SettingsCase{"NoKey", [] {}, 5, true},
        SettingsCase{"KeyWithoutValues",
                     [] { SetDword(HKEY_LOCAL_MACHINE, kSettingsKey, "Unrelated", 0); }, 5, true},
        SettingsCase{"Stored",
                     [] {
                         SetMachineSetting("MaxDumpFiles", 3);
                         SetMachineSetting("WriteMiniDumps", 0);
                     },
                     3, false},
        SettingsCase{"AnyNonZeroEnables", [] { SetMachineSetting("WriteMiniDumps", 2); }, 5, true},
        SettingsCase{"SingleFile", [] { SetMachineSetting("MaxDumpFiles", 1); }, 1, true},
        SettingsCase{"StoredZeroMeansNoLimit", [] { SetMachineSetting("MaxDumpFiles", 0); },
                     kNoLimit, true},
        SettingsCase{"TypeIsIgnored",
                     [] {
                         // The reader ignores the value's type, so REG_BINARY bytes count like a
                         // DWORD.
                         SetValue(HKEY_LOCAL_MACHINE, kSettingsKey, "MaxDumpFiles", REG_BINARY,
                                  {3, 0, 0, 0});
                         SetValue(HKEY_LOCAL_MACHINE, kSettingsKey, "WriteMiniDumps", REG_BINARY,
                                  {0, 0, 0, 0});
                     },
                     3, false},
        // A shorter value takes the place of the default's first bytes.
        SettingsCase{
            "ShortValueReplacesFirstBytes",
            [] {
                // On a little-endian machine the default 5 is the bytes 05 00 00 00; replacing the
                // first byte with 2 gives 2.
                SetValue(HKEY_LOCAL_MACHINE, kSettingsKey, "MaxDumpFiles", REG_BINARY, {2});
                SetValue(HKEY_LOCAL_MACHINE, kSettingsKey, "WriteMiniDumps", REG_BINARY, {0});
            },
            2, false},
        SettingsCase{"LongerValueKeepsTheDefault",
                     [] {
                         // Eight and five bytes do not fit a DWORD, and the test expects both
                         // defaults to stay.
                         SetValue(HKEY_LOCAL_MACHINE, kSettingsKey, "MaxDumpFiles", REG_QWORD,
                                  {3, 0, 0, 0, 0, 0, 0, 0});
                         SetValue(HKEY_LOCAL_MACHINE, kSettingsKey, "WriteMiniDumps", REG_BINARY,
                                  {0, 0, 0, 0, 0});
                     },
                     5, true},
        SettingsCase{"OnlyTheMachineSettingsCount",
                     [] {
                         // The same names under HKEY_CURRENT_USER are ignored for these two
                         // settings.
                         SetDword(HKEY_CURRENT_USER, kSettingsKey, "MaxDumpFiles", 2);
                         SetDword(HKEY_CURRENT_USER, kSettingsKey, "WriteMiniDumps", 0);
                     },
                     5, true}),
    CaseName<SettingsCase>);

// ---------------------------------------------------------------------------
// Dumps of escaping exceptions

TEST_F(CrashDumpTest, WithoutSettingsFiveNumberedFilesTakeTurns) {
    for (DWORD dump = 0; dump < 5; ++dump) {
        EscapeThroughFilter<BadDNSReply>();
        // After dump k, counting from 0, the stored number is (k + 1) % 5: 1, 2, 3, 4, then 0.
        EXPECT_EQ(ReadCounter(ExecutableFileName()), (dump + 1) % 5);
    }
    std::vector<std::string> expected;
    for (DWORD number = 0; number < 5; ++number) {
        expected.push_back(DumpName(number));
    }
    EXPECT_EQ(DumpFiles(), expected);

    // The sixth dump replaces the first.
    fs::resize_file(DumpFolder() / DumpName(0), 0);
    // File 0 was truncated first, so a nonzero size afterwards proves it was rewritten rather than
    // left in place.
    EscapeThroughFilter<BadDNSReply>();
    EXPECT_EQ(DumpFiles(), expected);
    EXPECT_GT(fs::file_size(DumpFolder() / DumpName(0)), 0u);
    EXPECT_EQ(ReadCounter(ExecutableFileName()), 1u);
}

TEST_F(CrashDumpTest, DumpHoldsTheThrownExceptionOfThisThread) {
    EscapeThroughFilter<BadDNSReply>();
    const DumpSummary dump = Summarise(DumpFolder() / DumpName(0));
    EXPECT_EQ(dump.signature, kDumpSignature);
    EXPECT_EQ(dump.flags, 0u) << "the normal dump";
    EXPECT_EQ(dump.exceptionCode, 0xE06D7363u);
    // The exception stream names the test's own thread as the one that threw.
    EXPECT_EQ(dump.exceptionThreadId, GetCurrentThreadId());
}

TEST_F(CrashDumpTest, DumpTypeComesFromTheUserSettings) {
    // MiniDumpFilterModulePaths: modules named without their folders.
    constexpr DWORD kFilterModulePaths = 0x80;
    // Unlike the other settings, the dump type is read from the user's key.
    SetDword(HKEY_CURRENT_USER, kSettingsKey, "MINIDUMP_TYPE", kFilterModulePaths);
    EscapeThroughFilter<BadDNSReply>();
    const DumpSummary dump = Summarise(DumpFolder() / DumpName(0));
    EXPECT_EQ(dump.signature, kDumpSignature);
#ifdef _WIN32
    // Only this bit is checked, so other flags the writer sets do not matter.
    EXPECT_EQ(dump.flags & kFilterModulePaths, std::uint64_t{kFilterModulePaths});
#else
    // The Linux writer gives the normal dump whatever the type asks for.
    EXPECT_EQ(dump.flags, 0u);
#endif
}

struct ThrownCase {
    const char* name;
    void (*escape)();
};

class DumpedExceptionTest : public CrashDumpTest, public testing::WithParamInterface<ThrownCase> {};

TEST_P(DumpedExceptionTest, IsWrittenToADump) {
    // One escape gives file number 0 and leaves the counter at 1 for every thrown type, a plain
    // int included.
    GetParam().escape();
    EXPECT_EQ(DumpFiles(), std::vector<std::string>{DumpName(0)});
    EXPECT_EQ(ReadCounter(ExecutableFileName()), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    ThrownObjects, DumpedExceptionTest,
    testing::Values(ThrownCase{"ReplyWithoutBase", &EscapeThroughFilter<BadDNSReply>},
                    ThrownCase{"FamilyMember", &EscapeThroughFilter<BadDNSRecord>},
                    ThrownCase{"StandardException", &EscapeThroughFilter<std::bad_alloc>},
                    ThrownCase{"NotAClass", &EscapeThroughFilter<int>}),
    CaseName<ThrownCase>);

// NonDumpableException as a second base, and in a further derived class, still keeps the exception
// out of the dump.
struct RefusedFailure : public std::runtime_error, public NonDumpableException {
    RefusedFailure() : std::runtime_error("refused") {}
};
struct DerivedRefusal : public RefusedFailure {};

TEST_F(CrashDumpTest, NonDumpableExceptionsLeaveNoTrace) {
    EscapeThroughFilter<NonDumpableException>();
    EscapeThroughFilter<RefusedFailure>();
    EscapeThroughFilter<DerivedRefusal>();
    // Neither folder nor counter key appears, so no number is drawn for a refused exception.
    EXPECT_FALSE(fs::exists(DumpFolder()));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kCounterKey));
}

TEST_F(CrashDumpTest, DisabledDumpsLeaveNoTrace) {
    SetMachineSetting("WriteMiniDumps", 0);
    EscapeThroughFilter<BadDNSReply>();
    EXPECT_FALSE(fs::exists(DumpFolder()));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kCounterKey));
}

// With a one-file limit both dumps go to the same unnumbered file and the counter is never
// created.
TEST_F(CrashDumpTest, SingleFileLimitUsesOneFileWithoutNumberOrCounter) {
    SetMachineSetting("MaxDumpFiles", 1);
    EscapeThroughFilter<BadDNSReply>();
    EscapeThroughFilter<BadDNSRecord>();
    EXPECT_EQ(DumpFiles(), std::vector<std::string>{DumpName(std::nullopt)});
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kCounterKey));
}

// Stored 7 is used and 8 is stored, with no wrapping.
TEST_F(CrashDumpTest, NoLimitDoesNotWrap) {
    SetMachineSetting("MaxDumpFiles", 0);
    SetDword(HKEY_CURRENT_USER, kCounterKey, ExecutableFileName().c_str(), 7);
    EscapeThroughFilter<BadDNSReply>();
    EXPECT_EQ(DumpFiles(), std::vector<std::string>{DumpName(7)});
    EXPECT_EQ(ReadCounter(ExecutableFileName()), 8u);
}

TEST_F(CrashDumpTest, LoweredLimitUsesTheStoredNumberOnce) {
    SetMachineSetting("MaxDumpFiles", 3);
    SetDword(HKEY_CURRENT_USER, kCounterKey, ExecutableFileName().c_str(), 4);
    // The same once-only use of a stored number above the limit, seen through the filter.
    EscapeThroughFilter<BadDNSReply>();
    EXPECT_EQ(DumpFiles(), std::vector<std::string>{DumpName(4)});
    EXPECT_EQ(ReadCounter(ExecutableFileName()), 2u);
}

TEST_F(CrashDumpTest, FileThatCannotBeCreatedStillUsesUpItsNumber) {
    // A folder where the dump file should go: not even an administrator can
    // create the file there.
    fs::create_directories(DumpFolder() / DumpName(0));
    // The folder named like dump 0 stops the file from being created, yet the counter still moves
    // to 1; DumpFiles skips the folder because it lists only regular files.
    EscapeThroughFilter<BadDNSReply>();
    EXPECT_EQ(DumpFiles(), std::vector<std::string>{});
    EXPECT_EQ(ReadCounter(ExecutableFileName()), 1u);

    EscapeThroughFilter<BadDNSReply>();
    // The next dump takes number 1 and succeeds.
    EXPECT_EQ(DumpFiles(), std::vector<std::string>{DumpName(1)});
}

[[noreturn]] void Fault(void*) {
    // An address the compiler cannot prove invalid, so that the store stays.
    volatile std::uintptr_t address = 16;
    *reinterpret_cast<volatile int*>(address) = 1;
    // Ends the process even if the store does not fault, so [[noreturn]] holds.
    std::abort();
}

TEST_F(CrashDumpTest, ProcessorFaultIsNeverDumped) {
    // The fault happens in a re-executed child; the checks below run in this process and look for
    // anything the child left behind.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(CallWithExceptionFilter(&Fault, nullptr, CrashDumpFilter), "");
    EXPECT_FALSE(fs::exists(DumpFolder()));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kCounterKey));
}

#ifndef _WIN32

void WriteText(const std::string& path, const std::string& text) {
    // Binary mode keeps the text byte for byte, line endings included.
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
    return {bytes.begin(), bytes.end()};
}

// With the user settings unreadable the counter cannot be stored, so both dumps take number 0 and
// share one file; the dump type falls back to flags 0.
TEST_F(CrashDumpTest, DamagedUserSettingsGiveNumberZeroAndStayUntouched) {
    const std::string damaged =
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Quorvane]\n"
        "\"MINIDUMP_TYPE\"=dword:zz\n";
    WriteText(DumpSettings::UserHivePath(), damaged);
    EscapeThroughFilter<BadDNSReply>();
    EscapeThroughFilter<BadDNSReply>();
    EXPECT_EQ(DumpFiles(), std::vector<std::string>{DumpName(0)});
    EXPECT_EQ(Summarise(DumpFolder() / DumpName(0)).flags, 0u);
    // The damaged file must be left exactly as written.
    EXPECT_EQ(ReadText(DumpSettings::UserHivePath()), damaged);
}

TEST_F(CrashDumpTest, DamagedMachineSettingsGiveTheDefaults) {
    // The WriteMiniDumps line in the damaged file must not count, so the defaults apply.
    const std::string damaged = "not a registry file\n\"WriteMiniDumps\"=dword:00000000\n";
    WriteText(DumpSettings::MachineHivePath(), damaged);
    EXPECT_TRUE(MiniDumpsEnabled());
    EXPECT_EQ(ReadMaxDumpFiles(), 5u);
    EscapeThroughFilter<BadDNSReply>();
    EXPECT_EQ(DumpFiles(), std::vector<std::string>{DumpName(0)});
    EXPECT_EQ(ReadText(DumpSettings::MachineHivePath()), damaged);
}

TEST_F(CrashDumpTest, SettingsFileWrittenByAnAdministratorIsHonoured) {
    // CRLF line endings and a comment line are accepted. With MaxDumpFiles 2 the three dumps take
    // 0, 1, then 0 again, leaving the counter at (0 + 1) % 2 = 1.
    WriteText(DumpSettings::MachineHivePath(),
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "; keep two dumps per program\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Quorvane]\r\n"
              "\"MaxDumpFiles\"=dword:00000002\r\n");
    for (int dump = 0; dump < 3; ++dump) {
        EscapeThroughFilter<BadDNSReply>();
    }
    EXPECT_EQ(DumpFiles(), (std::vector<std::string>{DumpName(0), DumpName(1)}));
    EXPECT_EQ(ReadCounter(ExecutableFileName()), 1u);
}

#endif

}  // namespace
