// The settings reader of the Linux registry stand-in over arbitrary bytes, as
// the content of a hive file: read for the dump counter, for another value
// of its key and for a value of another key, then, where the file is not
// damaged, edited as RegSetValueExA and RegCreateKeyExA edit it and read
// again. What must hold for every input:
// - every reading of the bytes agrees on whether they are damaged, and an
//   undamaged file with any text gives back its bytes as they were;
// - setting the counter leaves an undamaged file in which the key exists,
//   the counter reads back with the type and bytes it was set to, the other
//   values read as before, the byte order mark stays, and the text differs
//   from the old one only in place of the counter's old lines, or by what
//   was put in at one place where there were none;
// - giving a missing key its section leaves the old text at the start of
//   the new one, and the key there.
// Inputs over kMaxCheckedBytes are only read for the counter: what they are
// for is the timeout tools/fuzz.sh sets, which reading them in more than
// linear time passes (the seeds hold a few of 32 KiB), and every check
// would slow the run down for nothing new.
// Anything else escaping but std::bad_alloc is a bug, and so is any broken
// rule: the run aborts with a line saying which.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "platform/posix/registry_text.hpp"

namespace {

using PosixPlatform::HiveText;

constexpr const char* kCounterKey = "HKEY_CURRENT_USER\\Software\\Quorvane\\Minidumps";
constexpr const char* kSettingsKey = "HKEY_LOCAL_MACHINE\\Software\\Quorvane";
constexpr std::size_t kMaxCheckedBytes = 4096;

void Check(bool condition, const char* rule) {
    if (!condition) {
        std::fprintf(stderr, "registry_text_fuzzer: broken rule: %s\n", rule);
        std::abort();
    }
}

bool SameValue(const HiveText::Found& one, const HiveText::Found& other) {
    return one.hasValue == other.hasValue &&
           (!one.hasValue || (one.type == other.type && one.data == other.data));
}

// Whether `after` is `before` with [begin, end) of it replaced.
bool ChangedOnlyWithin(std::string_view before, std::string_view after, std::size_t begin,
                       std::size_t end) {
    const std::string_view tail = before.substr(end);
    return after.size() >= begin + tail.size() &&
           after.substr(0, begin) == before.substr(0, begin) && after.ends_with(tail);
}

// The bytes of the file, read again for `key` and `value`; must not be
// damaged.
HiveText ReadAgain(const HiveText& edited, const char* key, std::string_view value) {
    const HiveText again =
        PosixPlatform::ReadHiveText(PosixPlatform::HiveBytes(edited), key, value);
    Check(!again.damaged, "an edit leaves the file undamaged");
    Check(again.mark == edited.mark, "an edit keeps the byte order mark");
    return again;
}

void SetTheCounter(const HiveText& hive, const HiveText& other, const HiveText& settings,
                   DWORD type, std::string_view data) {
    HiveText edited = hive;
    PosixPlatform::SetHiveValue(edited, "Skelvin.exe", type,
                                reinterpret_cast<const BYTE*>(data.data()),
                                static_cast<DWORD>(data.size()));
    if (PosixPlatform::HiveBytes(edited).size() > PosixPlatform::kMaxRegistryHiveBytes) {
        return;  // the call refuses it
    }
    const HiveText::Found& old = hive.found;
    const std::size_t begin = old.lineEnd != 0    ? old.lineBegin
                              : old.insertAt != 0 ? old.insertAt
                                                  : hive.text.size();
    const std::size_t end = old.lineEnd != 0 ? old.lineEnd : begin;
    Check(ChangedOnlyWithin(hive.text, edited.text, begin, end),
          "setting a value changes no line but the value's own");

    const HiveText counter = ReadAgain(edited, kCounterKey, "Skelvin.exe");
    Check(counter.found.keyExists, "the key of a value set exists");
    const bool dword = type == REG_DWORD && data.size() == 4;
    Check(counter.found.hasValue && counter.found.type == type && counter.found.data == data,
          dword ? "a dword reads back as it was set" : "a hex value reads back as it was set");
    Check(SameValue(ReadAgain(edited, kCounterKey, "MINIDUMP_TYPE").found, other.found),
          "setting a value leaves another of its key as it was");
    Check(SameValue(ReadAgain(edited, kSettingsKey, "WriteMiniDumps").found, settings.found),
          "setting a value leaves another key's as it was");
}

void AddTheKey(const HiveText& hive) {
    HiveText edited = hive;
    PosixPlatform::AddKeySection(edited);
    if (PosixPlatform::HiveBytes(edited).size() > PosixPlatform::kMaxRegistryHiveBytes) {
        return;
    }
    Check(edited.text.starts_with(hive.text), "a new section goes after every old line");
    Check(ReadAgain(edited, kCounterKey, "").found.keyExists, "a key given a section exists");
}

void Run(std::string_view bytes) {
    const HiveText hive = PosixPlatform::ReadHiveText(bytes, kCounterKey, "Skelvin.exe");
    if (bytes.size() > kMaxCheckedBytes) {
        return;
    }
    const HiveText other = PosixPlatform::ReadHiveText(bytes, kCounterKey, "MINIDUMP_TYPE");
    const HiveText settings = PosixPlatform::ReadHiveText(bytes, kSettingsKey, "WriteMiniDumps");
    Check(hive.damaged == other.damaged && hive.damaged == settings.damaged,
          "every reading agrees whether a file is damaged");
    Check(hive.found.keyExists == other.found.keyExists,
          "every reading agrees whether a key exists");
    if (hive.damaged) {
        Check(!hive.found.keyExists && !hive.found.hasValue, "a damaged file has no keys");
        return;
    }
    // A file of no text reads as a new one, the header alone.
    Check(bytes.size() == hive.mark.size() || PosixPlatform::HiveBytes(hive) == bytes,
          "an undamaged file gives back its bytes");
    // The value set comes from the input too: a dword, or a hex list of one
    // of the other types, the largest type number included.
    static constexpr DWORD kTypes[] = {REG_BINARY, REG_QWORD, 0, 0xFFFFFFFF};
    const std::string_view data = bytes.substr(bytes.size() / 2, bytes.size() % 9);
    SetTheCounter(hive, other, settings, data.size() == 4 ? REG_DWORD : kTypes[bytes.size() % 4],
                  data);
    if (!hive.found.keyExists) {
        AddTheKey(hive);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        Run(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
