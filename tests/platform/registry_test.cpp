// What the crash-dump settings and counter rely on from the registry calls.
// The same tests run against the real registry (under Windows or wine) and
// against the Linux stand-in, each in a key of its own below
// HKEY_CURRENT_USER, so that the stand-in answers as the registry does.
#include "platform/win32_api.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/platform/test_support.hpp"

namespace {

// Windows' numbers, written out here rather than taken from either header.
static_assert(KEY_READ == 0x20019 && KEY_ALL_ACCESS == 0xF003F && REG_OPTION_NON_VOLATILE == 0);
static_assert(REG_SZ == 1 && REG_EXPAND_SZ == 2 && REG_BINARY == 3 && REG_DWORD == 4 &&
              REG_MULTI_SZ == 7 && REG_QWORD == 11);
static_assert(ERROR_OUTOFMEMORY == 14 && ERROR_MORE_DATA == 234 && ERROR_BADDB == 1009);
// A 4-byte signed `LSTATUS` gives the status the same width on both builds, whatever the width of
// `long`.
static_assert(sizeof(LSTATUS) == 4 && std::is_signed_v<LSTATUS>);

// The registry calls answer LSTATUS; the error codes are DWORDs on one build
// and longs on the other.
constexpr LSTATUS Status(long code) {
    return static_cast<LSTATUS>(code);
}

struct KeyCloser {
    // `unique_ptr` calls the closer only for a non-null handle, so a failed open, which leaves a
    // null key, closes nothing.
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using Key = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

struct Opened {
    LSTATUS status;
    Key key;
};

// As the crash-dump writer opens its keys: the settings for reading, the
// counter's for everything.
Opened Open(HKEY parent, const std::string& subKey) {
    HKEY key = nullptr;
    const LSTATUS status = RegOpenKeyExA(parent, subKey.c_str(), 0, KEY_READ, &key);
    return {status, Key(key)};
}

// The key is created non-volatile, so it and its values stay after the handle is closed
// (`ADwordOutlivesItsHandle`); the disposition is not asked for.
Opened Create(HKEY parent, const std::string& subKey) {
    HKEY key = nullptr;
    const LSTATUS status =
        RegCreateKeyExA(parent, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr);
    return {status, Key(key)};
}

LSTATUS Set(HKEY key, const char* name, DWORD type, const std::vector<BYTE>& data) {
    return RegSetValueExA(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

// The bytes go lowest first, so 0x12345678 becomes 0x78, 0x56, 0x34, 0x12.
std::vector<BYTE> DwordBytes(DWORD number) {
    return {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8),
            static_cast<BYTE>(number >> 16), static_cast<BYTE>(number >> 24)};
}

struct Queried {
    LSTATUS status = 0;
    DWORD type = 0xDEAD;
    DWORD size = 0;
    // The filled part of the buffer after a success.
    std::vector<BYTE> data;
};

// Reads `name` into a buffer of `room` bytes.
Queried Query(HKEY key, const char* name, DWORD room) {
    Queried result;
    // `size` is set to `room`, not to the buffer's length, so the call is never offered the extra
    // byte.
    std::vector<BYTE> buffer(room + 1);
    // On the way in `size` is the room; on the way out it is the bytes written or, with
    // `ERROR_MORE_DATA`, the bytes needed.
    result.size = room;
    result.status = RegQueryValueExA(key, name, nullptr, &result.type, buffer.data(), &result.size);
    if (result.status == Status(ERROR_SUCCESS)) {
        // Data is copied only on success, because after `ERROR_MORE_DATA` `size` exceeds `room`
        // and would reach past what was filled.
        result.data.assign(buffer.begin(), buffer.begin() + result.size);
    }
    return result;
}

class RegistryTest : public testing::Test {
  protected:
    // The scratch key must not exist beforehand, so leftovers from an earlier run make the test
    // fail instead of mixing into its results.
    void SetUp() override {
        ASSERT_EQ(Open(HKEY_CURRENT_USER, scratch.Path()).status, Status(ERROR_FILE_NOT_FOUND));
        Opened created = Create(HKEY_CURRENT_USER, scratch.Path());
        ASSERT_EQ(created.status, Status(ERROR_SUCCESS));
        base = std::move(created.key);
    }

    // Gives a full path from HKEY_CURRENT_USER, with backslashes as separators, so that tests can
    // also open keys without going through `base`.
    std::string Below(const std::string& subKey) const { return scratch.Path() + "\\" + subKey; }

    PlatformTest::ScratchRegistryKey scratch;
    Key base;
};

TEST(PredefinedKeyTest, HaveTheWindowsValues) {
    // 32-bit negative numbers widened to a pointer.
    const auto value = [](HKEY key) { return reinterpret_cast<std::intptr_t>(key); };
    // The predefined keys are 32-bit values with the top bit set, sign-extended when widened, so
    // 0x80000001 becomes a negative pointer-sized number.
    EXPECT_EQ(value(HKEY_CURRENT_USER), std::intptr_t{static_cast<std::int32_t>(0x80000001u)});
    EXPECT_EQ(value(HKEY_LOCAL_MACHINE), std::intptr_t{static_cast<std::int32_t>(0x80000002u)});
}

TEST_F(RegistryTest, CreatingAKeyMakesTheKeysAboveIt) {
    // "Inner" is made together with the missing "Minidumps" above it.
    Opened first = Create(base.get(), "Minidumps\\Inner");
    ASSERT_EQ(first.status, Status(ERROR_SUCCESS));
    EXPECT_NE(first.key, nullptr);
    EXPECT_EQ(Open(HKEY_CURRENT_USER, Below("Minidumps")).status, Status(ERROR_SUCCESS));

    // Creating it again opens what is there, values and all.
    ASSERT_EQ(Set(first.key.get(), "Counter", REG_DWORD, DwordBytes(3)), Status(ERROR_SUCCESS));
    // Creating a key that already exists opens it, with its values as they were.
    Opened again = Create(base.get(), "Minidumps\\Inner");
    ASSERT_EQ(again.status, Status(ERROR_SUCCESS));
    EXPECT_EQ(Query(again.key.get(), "Counter", 4).data, DwordBytes(3));
}

TEST_F(RegistryTest, AMissingKeyIsNotFound) {
    ASSERT_EQ(Create(base.get(), "Present").status, Status(ERROR_SUCCESS));
    for (const char* path : {"Missing", "Missing\\Deeper", "Present\\Missing"}) {
        // `key` starts as a non-null value so the test can see the failed call reset it to null.
        HKEY key = reinterpret_cast<HKEY>(1);
        EXPECT_EQ(RegOpenKeyExA(base.get(), path, 0, KEY_READ, &key), Status(ERROR_FILE_NOT_FOUND))
            << path;
        EXPECT_EQ(key, nullptr) << path;
    }
    // The failed lookups below "Present" leave it there and still openable.
    EXPECT_EQ(Open(HKEY_CURRENT_USER, Below("Present")).status, Status(ERROR_SUCCESS));
}

TEST_F(RegistryTest, ADwordOutlivesItsHandle) {
    ASSERT_EQ(Set(base.get(), "MaxDumpFiles", REG_DWORD, DwordBytes(0x12345678)),
              Status(ERROR_SUCCESS));
    // Closing the only handle shows that the value is kept by the key, not by the handle.
    base.reset();

    Opened reopened = Open(HKEY_CURRENT_USER, scratch.Path());
    ASSERT_EQ(reopened.status, Status(ERROR_SUCCESS));
    const Queried value = Query(reopened.key.get(), "MaxDumpFiles", 4);
    EXPECT_EQ(value.status, Status(ERROR_SUCCESS));
    EXPECT_EQ(value.type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(value.size, 4u);
    EXPECT_EQ(value.data, DwordBytes(0x12345678));
}

TEST_F(RegistryTest, ANullBufferAsksForTheSizeAlone) {
    ASSERT_EQ(Set(base.get(), "Counter", REG_DWORD, DwordBytes(7)), Status(ERROR_SUCCESS));
    DWORD type = 0;
    DWORD size = 0;
    // With a null buffer, the call fills in only the type and the size the data needs.
    EXPECT_EQ(RegQueryValueExA(base.get(), "Counter", nullptr, &type, nullptr, &size),
              Status(ERROR_SUCCESS));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(size, 4u);
    // Neither the type nor the size is needed to learn that the value exists.
    EXPECT_EQ(RegQueryValueExA(base.get(), "Counter", nullptr, nullptr, nullptr, nullptr),
              Status(ERROR_SUCCESS));
}

TEST_F(RegistryTest, ASmallBufferGetsMoreDataAndTheSizeNeeded) {
    const std::vector<BYTE> data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(Set(base.get(), "Blob", REG_BINARY, data), Status(ERROR_SUCCESS));
    // Rooms 0, 4 and 9 all fall short of the 10 bytes, so each gets `ERROR_MORE_DATA` with the
    // needed size and the type.
    for (const DWORD room : {0u, 4u, 9u}) {
        const Queried small = Query(base.get(), "Blob", room);
        EXPECT_EQ(small.status, Status(ERROR_MORE_DATA)) << room;
        EXPECT_EQ(small.size, 10u) << room;
        EXPECT_EQ(small.type, static_cast<DWORD>(REG_BINARY)) << room;
    }
    const Queried exact = Query(base.get(), "Blob", 10);
    EXPECT_EQ(exact.status, Status(ERROR_SUCCESS));
    EXPECT_EQ(exact.data, data);
}

TEST_F(RegistryTest, AMissingValueIsNotFound) {
    ASSERT_EQ(Set(base.get(), "Present", REG_DWORD, DwordBytes(1)), Status(ERROR_SUCCESS));
    // Only "Present" is set, so the empty name and the null name, which both stand for the key's
    // default value, are not found either.
    for (const char* name : {"Missing", "", static_cast<const char*>(nullptr)}) {
        DWORD size = 4;
        BYTE buffer[4] = {};
        EXPECT_EQ(RegQueryValueExA(base.get(), name, nullptr, nullptr, buffer, &size),
                  Status(ERROR_FILE_NOT_FOUND))
            << (name != nullptr ? name : "(null)");
    }
}

TEST_F(RegistryTest, NamesIgnoreCase) {
    ASSERT_EQ(Create(base.get(), "Quorvane\\Minidumps").status, Status(ERROR_SUCCESS));
    EXPECT_EQ(Open(base.get(), "QUORVANE\\minidumps").status, Status(ERROR_SUCCESS));
    Opened opened = Create(HKEY_CURRENT_USER, Below("quorvane\\MINIDUMPS"));
    ASSERT_EQ(opened.status, Status(ERROR_SUCCESS));

    ASSERT_EQ(Set(opened.key.get(), "Skelvin.exe", REG_DWORD, DwordBytes(1)),
              Status(ERROR_SUCCESS));
    EXPECT_EQ(Query(opened.key.get(), "SKELVIN.EXE", 4).data, DwordBytes(1));
    // The same value, not a second one.
    ASSERT_EQ(Set(opened.key.get(), "skelvin.EXE", REG_DWORD, DwordBytes(2)),
              Status(ERROR_SUCCESS));
    // Setting a name that differs only in case replaced the first value, so the query reads 2.
    EXPECT_EQ(Query(opened.key.get(), "Skelvin.exe", 4).data, DwordBytes(2));
}

TEST_F(RegistryTest, SubkeyPathsAreRelativeToTheKeyGiven) {
    ASSERT_EQ(Create(base.get(), "Parent\\Child\\Grandchild").status, Status(ERROR_SUCCESS));
    Opened parent = Create(base.get(), "Parent");
    ASSERT_EQ(parent.status, Status(ERROR_SUCCESS));

    Opened grandchild = Create(parent.key.get(), "Child\\Grandchild");
    ASSERT_EQ(grandchild.status, Status(ERROR_SUCCESS));
    // A path is taken from the key it is given, so "Grandchild" is not found directly under
    // "Parent".
    EXPECT_EQ(Open(parent.key.get(), "Grandchild").status, Status(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(Open(parent.key.get(), "Child\\Grandchild").status, Status(ERROR_SUCCESS));
    ASSERT_EQ(Create(parent.key.get(), "Child\\Sibling").status, Status(ERROR_SUCCESS));

    ASSERT_EQ(Set(grandchild.key.get(), "Deep", REG_DWORD, DwordBytes(3)), Status(ERROR_SUCCESS));
    Opened direct = Open(HKEY_CURRENT_USER, Below("Parent\\Child\\Grandchild"));
    ASSERT_EQ(direct.status, Status(ERROR_SUCCESS));
    EXPECT_EQ(Query(direct.key.get(), "Deep", 4).data, DwordBytes(3));
    EXPECT_EQ(Open(HKEY_CURRENT_USER, Below("Parent\\Child\\Sibling")).status,
              Status(ERROR_SUCCESS));
}

TEST_F(RegistryTest, TheRootsNeedNoClosing) {
    HKEY root = nullptr;
    // With a null subkey path the root handle itself is given back.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, nullptr, 0, KEY_READ, &root), Status(ERROR_SUCCESS));
    EXPECT_EQ(root, HKEY_CURRENT_USER);
    // Closing a root succeeds and leaves it usable, as the open on the next line shows.
    EXPECT_EQ(RegCloseKey(root), Status(ERROR_SUCCESS));
    EXPECT_EQ(Open(HKEY_CURRENT_USER, scratch.Path()).status, Status(ERROR_SUCCESS));
}

TEST_F(RegistryTest, SettingAValueReplacesItsTypeAndData) {
    ASSERT_EQ(Set(base.get(), "Setting", REG_BINARY, {1, 2, 3, 4, 5, 6}), Status(ERROR_SUCCESS));
    ASSERT_EQ(Set(base.get(), "Setting", REG_DWORD, DwordBytes(9)), Status(ERROR_SUCCESS));
    // Only 4 bytes of room are offered, and that succeeds only because the old 6-byte data was
    // replaced, not kept.
    const Queried value = Query(base.get(), "Setting", 4);
    EXPECT_EQ(value.status, Status(ERROR_SUCCESS));
    EXPECT_EQ(value.type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(value.data, DwordBytes(9));
}

TEST_F(RegistryTest, NullAndClosedHandlesAreRefused) {
    HKEY result = nullptr;
    BYTE buffer[4] = {};
    DWORD size = sizeof buffer;
    // A null handle is refused by every call with `ERROR_INVALID_HANDLE`.
    EXPECT_EQ(RegOpenKeyExA(nullptr, "Software", 0, KEY_READ, &result),
              Status(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegCreateKeyExA(nullptr, "Software", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &result, nullptr),
              Status(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegQueryValueExA(nullptr, "x", nullptr, nullptr, buffer, &size),
              Status(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegSetValueExA(nullptr, "x", 0, REG_DWORD, buffer, 4), Status(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegCloseKey(nullptr), Status(ERROR_INVALID_HANDLE));

    HKEY closed = base.release();
    ASSERT_EQ(RegCloseKey(closed), Status(ERROR_SUCCESS));
    EXPECT_EQ(RegCloseKey(closed), Status(ERROR_INVALID_HANDLE));
}

}  // namespace
