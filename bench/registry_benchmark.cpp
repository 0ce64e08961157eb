// The Linux registry stand-in's reader on settings files just under its size
// limit: a plain one, as an administrator's file grown large would be, and
// files of the shapes that make a reader slow (long runs that a careless
// loop walks again for every item, nesting, removals, long lines, the most
// lines in the bytes). Each is read for the crash-dump counter's key and
// value, as the dump writer reads it. run_benchmarks.sh sets the slowest
// shape against the plain file: a reader whose time grows faster than the
// file takes many times as long on some shape (a hex list with a long blank
// tail once took hours at this size), a linear one a small multiple.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/registry_text.hpp"

namespace {

using PosixPlatform::kMaxRegistryHiveBytes;

constexpr const char* kKey = "HKEY_CURRENT_USER\\Software\\Quorvane\\Minidumps";
constexpr const char* kValue = "Skelvin.exe";
const std::string kHeader = "Windows Registry Editor Version 5.00\n\n";
const std::string kSection = std::string("[") + kKey + "]\n";
const std::string kCounter = "\"Skelvin.exe\"=dword:00000003\n";
// Room for the header, the key's section and its value at the end.
constexpr std::size_t kBody = kMaxRegistryHiveBytes - 512;

// `start`, then `piece` as many times as fits in `size` bytes. (Starting a
// string here rather than by `+` keeps GCC 12's false overlap warnings off.)
std::string Repeated(const std::string& piece, std::size_t size, std::string start = {}) {
    std::string text = std::move(start);
    text.reserve(size);
    while (text.size() + piece.size() <= size) {
        text += piece;
    }
    return text;
}

// A file whose body is `body`, ending with the counter in its key.
std::string File(const std::string& body) {
    return kHeader + body + "\n" + kSection + kCounter;
}

// Settings as an administrator writes them, over `size` bytes.
std::string PlainBody(std::size_t size) {
    return Repeated(
        "[HKEY_LOCAL_MACHINE\\Software\\Quorvane]\n"
        "\"WriteMiniDumps\"=dword:00000001\n"
        "\"MaxDumpFiles\"=dword:0000000a\n"
        "\"DumpFolder\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,00,00\n"
        "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\n"
        "  16,17,18,19,1a\n"
        "@=\"Quorvane \\\"relay\\\" in C:\\\\Program Files\"\n"
        "; a comment\n\n",
        size);
}

std::string Plain() {
    return File(PlainBody(kBody));
}

// Items of a hex list, then blank continued lines, the list ended by a
// blank line: each item once looked at the whole tail again.
std::string HexListBlankTail() {
    const std::string items = Repeated("0,", kBody / 2, "\"Blob\"=hex:");
    return File(items + Repeated(" \\\n", kBody - items.size()) + "\n");
}

// One hex list of two million one-digit items on one line.
std::string HexListOneLine() {
    return File(Repeated("0,", kBody - 16, "\"Blob\"=hex:") + "0\n");
}

// One hex list over continued lines of one item each.
std::string HexListContinued() {
    return File(Repeated("00,\\\n", kBody - 16, "\"Blob\"=hex:") + "00\n");
}

// A million of the shortest value lines: the most work for each byte that
// any shape found so far asks.
std::string ValueLines() {
    return File(Repeated("@=-\n", kBody));
}

// One string value of escaped characters.
std::string LongString() {
    return File(Repeated("\\\"\\\\", kBody - 16, "\"Text\"=\"") + "\"\n");
}

std::string LongComment() {
    return File(Repeated("x", kBody, ";") + "\n");
}

// Blank lines, and lines of blanks.
std::string BlankLines() {
    return File(Repeated("\n \t \r\n", kBody));
}

// The deepest key a section may name, made and removed again and again: each
// comparison with the key looked for runs to the end.
std::string DeepestKey() {
    std::string key = kKey;
    for (std::size_t level = 3; level < PosixPlatform::kMaxKeyDepth; ++level) {
        key += "\\k";
    }
    return key;
}

std::string DeepSections() {
    const std::string key = DeepestKey();
    return kHeader +
           Repeated("[" + key + "]\n\"Skelvin.exe\"=dword:1\n[-" + key + "]\n",
                    kBody - key.size()) +
           "[" + key + "]\n" + kCounter;
}

// The counter's key made and removed again and again, with its value.
std::string ManyRemovals() {
    return File(Repeated(kSection + kCounter + "[-HKEY_CURRENT_USER\\Software]\n", kBody));
}

// The counter's value set again and again in its key, each time decoded.
std::string ManyValuesOfTheKey() {
    return File(
        Repeated(Repeated("00,", 3000, "\"Skelvin.exe\"=hex(4):") + "00\n", kBody, kSection));
}

// Value names of escaped characters, in another key.
std::string LongNames() {
    return File(Repeated(Repeated("\\\\", 4000, "\"") + "\"=dword:1\n", kBody,
                         "[HKEY_CURRENT_USER\\Other]\n"));
}

// The plain file in UTF-16LE with a byte order mark and CR LF line ends:
// half as many characters in the same bytes.
std::string Utf16(const std::string& text) {
    std::string bytes = "\xFF\xFE";
    for (const char c : text) {
        if (c == '\n') {
            bytes += std::string("\r\0", 2);
        }
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

std::string PlainInUtf16() {
    // Two bytes a character, and a carriage return for every line of about 40.
    return Utf16(File(PlainBody(kBody / 2 - kBody / 40)));
}

// Reads the file of `shape` for the counter's value in `key`.
void Read(benchmark::State& state, const std::function<std::string()>& shape,
          const std::string& key = kKey) {
    const std::string bytes = shape();
    const PosixPlatform::HiveText first = PosixPlatform::ReadHiveText(bytes, key, kValue);
    if (bytes.size() > kMaxRegistryHiveBytes || first.damaged ||
        first.found.data != std::string("\3\0\0\0", 4)) {
        std::fprintf(stderr, "registry_benchmark: the shape does not hold the counter\n");
        std::abort();
    }
    for (auto _ : state) {
        const PosixPlatform::HiveText hive = PosixPlatform::ReadHiveText(bytes, key, kValue);
        benchmark::DoNotOptimize(hive.found.hasValue);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
}

}  // namespace

BENCHMARK_CAPTURE(Read, plain, Plain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Read, plain_utf16, PlainInUtf16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Read, hex_list_blank_tail, HexListBlankTail)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Read, hex_list_one_line, HexListOneLine)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Read, hex_list_continued, HexListContinued)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Read, value_lines, ValueLines)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Read, long_string, LongString)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Read, long_comment, LongComment)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Read, blank_lines, BlankLines)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Read, deep_sections, DeepSections, DeepestKey())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Read, many_removals, ManyRemovals)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Read, many_values_of_the_key, ManyValuesOfTheKey)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Read, long_names, LongNames)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
