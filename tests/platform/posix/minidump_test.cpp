// The Linux MiniDumpWriteDump: dumps written from a thrown exception, read
// back by a parser of the file's own here and, when one is installed, by an
// independent minidump reader (SKELVIN_MINIDUMP_STACKWALK, the path of a
// minidump_stackwalk; tools/install-minidump-reader.sh installs one).
#include "platform/posix/minidump.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/guarded_call.hpp"
#include "platform/posix/files.hpp"
#include "tests/platform/test_support.hpp"
#include "tests/support/case_name.hpp"

namespace {

using PlatformTest::TemporaryFolder;

// The file's numbers, written out here rather than taken from the writer.
constexpr std::uint32_t kSignature = 0x504D444D;  // "MDMP"
// Only the low 16 bits of the header's version field are compared with this; the upper half of
// that field is not checked.
constexpr std::uint16_t kVersion = 0xA793;
// Stream type numbers as the directory entries hold them; the header test expects exactly these
// five, each once.
constexpr std::uint32_t kThreadList = 3;
constexpr std::uint32_t kModuleList = 4;
constexpr std::uint32_t kException = 6;
constexpr std::uint32_t kSystemInfo = 7;
constexpr std::uint32_t kMiscInfo = 15;
// Byte size of one thread entry; the thread list stream is a 4-byte count followed by entries of
// this size, so a single thread gives 52 bytes.
constexpr std::size_t kThreadSize = 48;
// Byte size of one module entry; Dump::Modules requires the module list stream to be exactly 4 +
// count * 108 bytes, for example 220 bytes for two modules.
constexpr std::size_t kModuleSize = 108;
// Size of the processor context the dump stores for the thread; the thread-list test compares this
// many bytes against the CONTEXT the filter copied, so the two must agree byte for byte.
constexpr std::size_t kContextSize = 1232;
// The first four bytes of a module's CodeView record; whatever follows them is searched for in the
// executable's own file.
constexpr std::uint32_t kElfBuildIdSignature = 0x4270454C;  // "BpEL"
// Used as two bounds: how far below the marker the captured stack pointer may lie, and how many
// bytes of stack memory the dump may hold for the thread.
constexpr std::size_t kStackLimit = 256 * 1024;

// Copied into the throwing frame in this order; the thread-list test searches the dumped stack
// memory for all 32 bytes as one run.
constexpr std::uint64_t kStackMarker[] = {0x51E1F1D0C0FFEE01, 0x51E1F1D0C0FFEE02,
                                          0x51E1F1D0C0FFEE03, 0x51E1F1D0C0FFEE04};

// Reads every byte of the file; a missing or unreadable file gives an empty vector, which Dump
// then rejects with out_of_range because the four signature bytes are not there.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Resolves the /proc/self/exe link to the running test binary's absolute path, the form the module
// list must name it in.
std::string OwnExecutablePath() {
    return std::filesystem::read_symlink("/proc/self/exe");
}

// Only the last path component, which is how the independent reader's module lines name a module.
std::string FileNameOf(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// A size and an offset as a directory entry or descriptor stores them, size first; every offset
// counts from the dump's first byte.
struct Location {
    std::uint32_t size = 0;
    std::uint32_t rva = 0;
};

// The parts of one module entry that the tests look at: load address, image size, the path read
// from its name string and the raw CodeView record.
struct Module {
    std::uint64_t base = 0;
    std::uint32_t size = 0;
    std::string name;
    std::vector<std::uint8_t> codeView;
};

// A minidump read back with nothing but the format's published layout.
// Every read is bounds-checked; a dump that points outside itself throws.
class Dump {
  public:
    // Reads the header, then walks the stream directory of 12-byte entries (type, size, offset).
    // Each stream's range is sliced once so that a directory pointing past the end throws here
    // rather than inside a test. A repeated type keeps only its last location in the map but
    // appears twice in streamTypes, which is how the header test can catch duplicates.
    explicit Dump(std::vector<std::uint8_t> fileBytes) : bytes(std::move(fileBytes)) {
        if (U32(0) != kSignature) {
            throw std::runtime_error("no MDMP signature");
        }
        // Header fields at fixed offsets: version at 4, stream count at 8, directory offset at 12
        // and a 64-bit flags value at 24.
        version = U32(4);
        flags = U64(24);
        const std::uint32_t count = U32(8);
        const std::uint32_t directory = U32(12);
        for (std::uint32_t index = 0; index < count; ++index) {
            // Computed in size_t so that a large index cannot wrap in 32 bits before Slice checks
            // it; for a directory at 32, entry 2 starts at 56.
            const std::size_t entry = directory + std::size_t{12} * index;
            const std::uint32_t type = U32(entry);
            streamTypes.push_back(type);
            streams[type] = {U32(entry + 4), U32(entry + 8)};
            // Called only for its bounds check; the copy it returns is discarded.
            Slice(streams[type].rva, streams[type].size);
        }
    }

    // Copies out of a bounds-checked slice with memcpy, so an unaligned offset is fine; the value
    // is taken in host byte order.
    template <typename Value>
    Value At(std::size_t offset) const {
        Value value;
        std::memcpy(&value, Slice(offset, sizeof value).data(), sizeof value);
        return value;
    }
    std::uint16_t U16(std::size_t offset) const { return At<std::uint16_t>(offset); }
    std::uint32_t U32(std::size_t offset) const { return At<std::uint32_t>(offset); }
    std::uint64_t U64(std::size_t offset) const { return At<std::uint64_t>(offset); }

    // Tests offset first and then compares size with what remains, so offset + size is never
    // formed before it is known to fit; with 100 bytes, Slice(96, 4) passes and Slice(97, 4)
    // throws. Returns a copy of the range.
    std::vector<std::uint8_t> Slice(std::size_t offset, std::size_t size) const {
        if (offset > bytes.size() || size > bytes.size() - offset) {
            throw std::out_of_range("the dump points outside itself");
        }
        return {bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                bytes.begin() + static_cast<std::ptrdiff_t>(offset + size)};
    }
    std::vector<std::uint8_t> Slice(Location location) const {
        return Slice(location.rva, location.size);
    }

    // A MINIDUMP_STRING holding ASCII text.
    std::string String(std::uint32_t rva) const {
        // The length counts bytes of UTF-16 and excludes the terminator, so the loop steps by two;
        // any unit at or above 0x80 turns into '?'.
        const std::uint32_t length = U32(rva);
        std::string text;
        for (std::uint32_t offset = 0; offset < length; offset += 2) {
            const std::uint16_t unit = U16(rva + 4 + offset);
            text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
        }
        // The zero unit sits right after length bytes of text; for "ab" the length is 4 and the
        // terminator is read at rva + 8.
        if (U16(rva + 4 + length) != 0) {
            throw std::runtime_error("string without its terminator");
        }
        return text;
    }

    // A missing stream throws with its type number, which fails the calling test with that number
    // in the message.
    Location Stream(std::uint32_t type) const {
        const auto found = streams.find(type);
        if (found == streams.end()) {
            throw std::runtime_error("stream " + std::to_string(type) + " is missing");
        }
        return found->second;
    }

    // Entries follow the 4-byte count; within each one the tests use the base at 0, the size at 8,
    // the name string's offset at 20 and the CodeView descriptor's size and offset at 76 and 80.
    std::vector<Module> Modules() const {
        const Location list = Stream(kModuleList);
        std::vector<Module> modules;
        const std::uint32_t count = U32(list.rva);
        // Computed in size_t, so a count that does not match the stream's size is refused before
        // any entry is read, however large that count is.
        if (list.size != 4 + count * kModuleSize) {
            throw std::runtime_error("module list size disagrees with its count");
        }
        for (std::uint32_t index = 0; index < count; ++index) {
            const std::size_t entry = list.rva + 4 + index * kModuleSize;
            Module module;
            module.base = U64(entry);
            module.size = U32(entry + 8);
            module.name = String(U32(entry + 20));
            module.codeView = Slice(Location{U32(entry + 76), U32(entry + 80)});
            modules.push_back(module);
        }
        return modules;
    }

    // Filled by the constructor; streamTypes keeps directory order and duplicates, unlike the
    // private map.
    std::uint32_t version = 0;
    std::uint64_t flags = 0;
    std::vector<std::uint32_t> streamTypes;

  private:
    // The whole file; every accessor copies out of it through Slice.
    std::vector<std::uint8_t> bytes;
    // The last location seen for each stream type.
    std::map<std::uint32_t, Location> streams;
};

Dump ReadDump(const std::string& path) {
    return Dump(ReadWholeFile(path));
}

// True when the needle's bytes occur anywhere as one run; an empty needle matches any non-empty
// haystack.
bool Contains(const std::vector<std::uint8_t>& haystack, const void* needle, std::size_t size) {
    const auto* first = static_cast<const std::uint8_t*>(needle);
    return std::search(haystack.begin(), haystack.end(), first, first + size) != haystack.end();
}

// Wraps text in single quotes for the shell and writes each quote inside as '\'' (close, escaped
// quote, reopen), so a path with spaces or quotes reaches the reader as one argument; it's becomes
// 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char character : text) {
        quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
    }
    return quoted + "'";
}

// What the independent reader printed for a dump.
struct ReaderOutput {
    // The reader's standard output and standard error, read back from the files they were sent to.
    std::string out;
    std::string errors;
};

// An unset variable and an empty one both mean there is no reader, so every check that needs one
// is skipped.
std::optional<std::string> ReaderPath() {
    const char* path = std::getenv("SKELVIN_MINIDUMP_STACKWALK");
    if (path == nullptr || *path == '\0') {
        return std::nullopt;
    }
    return std::string(path);
}

// Runs the reader through the shell with -m, sending its output and errors to files beside the
// dump, then reads both back. A non-zero status fails the test and shows the command, but the
// output is still returned for the other checks.
ReaderOutput RunReader(const std::string& reader, const std::string& dumpPath) {
    const std::string outPath = dumpPath + ".out";
    const std::string errorPath = dumpPath + ".err";
    const std::string command = ShellQuoted(reader) + " -m " + ShellQuoted(dumpPath) + " >" +
                                ShellQuoted(outPath) + " 2>" + ShellQuoted(errorPath);
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command;
    const std::vector<std::uint8_t> out = ReadWholeFile(outPath);
    const std::vector<std::uint8_t> errors = ReadWholeFile(errorPath);
    return {std::string(out.begin(), out.end()), std::string(errors.begin(), errors.end())};
}

// rfind with position 0 can only match at the start, so this keeps the lines that begin with
// prefix; getline leaves off the newline.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Every dump a test writes goes through the independent reader too, when
// one is installed: it must read the dump without an error and find the
// system, the thread with at least one frame and this executable among the
// modules. Returns the reader's output for further checks.
std::optional<ReaderOutput> CheckWithReader(const std::string& dumpPath) {
    const std::optional<std::string> reader = ReaderPath();
    if (!reader) {
        return std::nullopt;
    }
    ReaderOutput output = RunReader(*reader, dumpPath);
    EXPECT_EQ(output.errors.find("ERROR"), std::string::npos) << output.errors;
    EXPECT_EQ(LinesStartingWith(output.out, "OS|Linux|").size(), 1u) << output.out;
    EXPECT_EQ(LinesStartingWith(output.out, "CPU|amd64|").size(), 1u) << output.out;
    EXPECT_EQ(
        LinesStartingWith(output.out, "Module|" + FileNameOf(OwnExecutablePath()) + "|").size(), 1u)
        << output.out;
    // A line beginning 0|0| is taken as the first frame of the first thread; at least one must be
    // there.
    EXPECT_FALSE(LinesStartingWith(output.out, "0|0|").empty()) << output.out;
    return output;
}

// CREATE_ALWAYS creates the file or truncates an existing one; the handle is opened for writing
// only.
HANDLE CreateForWriting(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// What the filter saw and did while the exception was on its way.
struct FilterVisit {
    // Set before the throw; the filter writes the dump to this path.
    std::string dumpPath;
    // The dump type passed to the writer; the suite leaves it at MiniDumpNormal.
    MINIDUMP_TYPE dumpType = MiniDumpNormal;
    bool called = false;
    // The writer's result and the last error read right after it.
    BOOL written = FALSE;
    DWORD lastError = 0;
    // Whether the exception pointers carried a context at all; context is copied only when they
    // did.
    bool hadContext = false;
    CONTEXT context{};
    EXCEPTION_RECORD record{};
    // The address of the marker array in the throwing frame. Only the address is compared later,
    // since the frame is gone once the exception has left it.
    const volatile std::uint64_t* marker = nullptr;
};

// A global because the filter gets only the exception pointers; DumpThrownException points it at
// one FilterVisit for a single call and clears it afterwards.
FilterVisit* visit = nullptr;

// Copies the record and context while the pointers are still valid, writes a dump of the current
// thread, then records the result and last error. Returning EXCEPTION_CONTINUE_SEARCH lets the
// exception go on to the catch in DumpThrownException.
LONG DumpingFilter(EXCEPTION_POINTERS* exception) {
    visit->called = true;
    visit->record = *exception->ExceptionRecord;
    visit->hadContext = exception->ContextRecord != nullptr;
    if (visit->hadContext) {
        visit->context = *exception->ContextRecord;
    }
    const HANDLE file = CreateForWriting(visit->dumpPath);
    // FALSE because the exception pointers live in this process's own memory.
    MINIDUMP_EXCEPTION_INFORMATION information{GetCurrentThreadId(), exception, FALSE};
    visit->written = MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file,
                                       visit->dumpType, &information, nullptr, nullptr);
    // Read straight after the write, before CloseHandle can change it.
    visit->lastError = GetLastError();
    CloseHandle(file);
    return EXCEPTION_CONTINUE_SEARCH;
}

// Leaves a recognisable pattern in its frame, which the dump's stack memory
// must hold, then throws.
[[gnu::noinline]] void ThrowWithMarkerOnStack(void*) {
    // volatile keeps the stores from being dropped as dead code, so the words really sit in the
    // frame when the dump copies the stack.
    volatile std::uint64_t marker[std::size(kStackMarker)];
    for (std::size_t index = 0; index < std::size(kStackMarker); ++index) {
        marker[index] = kStackMarker[index];
    }
    // Published before the throw so that the tests can compare the captured stack pointer with the
    // frame's address.
    visit->marker = marker;
    throw std::runtime_error("relay list unreadable");
}

// Throws through CallWithExceptionFilter with the dumping filter and
// catches the exception again.
void DumpThrownException(FilterVisit& into) {
    // Points the filter at the caller's record for the length of this one throw.
    visit = &into;
    try {
        CallWithExceptionFilter(ThrowWithMarkerOnStack, nullptr, DumpingFilter);
        // Reached only when the call returns without the exception coming out.
        ADD_FAILURE() << "the exception did not leave the call";
    } catch (const std::runtime_error&) {
    }
    // Cleared because into may not outlive this call.
    visit = nullptr;
}

// One dump of a thrown exception, written once and read by every test.
class ThrownExceptionDumpTest : public testing::Test {
  protected:
    // Runs once for the whole suite, so every test reads the same dump and the same FilterVisit
    // and their checks all describe a single throw. The folder is kept until TearDownTestSuite.
    static void SetUpTestSuite() {
        folder = std::make_unique<TemporaryFolder>();
        seen = std::make_unique<FilterVisit>();
        seen->dumpPath = folder->PathOf("Skelvin_0.dmp");
        DumpThrownException(*seen);
    }
    static void TearDownTestSuite() {
        // Released in the reverse order of their creation.
        seen.reset();
        folder.reset();
    }
    // Every test stops here when that one throw never reached the filter or the write failed, and
    // the last error is shown.
    void SetUp() override {
        ASSERT_TRUE(seen->called);
        ASSERT_TRUE(seen->written) << "last error " << seen->lastError;
    }

    // Reads the file again for each test, so no test can change what another one sees.
    static Dump Read() { return ReadDump(seen->dumpPath); }

    // The first thread entry begins 4 bytes into the thread list; its context descriptor's size is
    // at 40 and its offset at 44 within that entry.
    static std::vector<std::uint8_t> ThreadContext(const Dump& dump) {
        const Location threads = dump.Stream(kThreadList);
        return dump.Slice(Location{dump.U32(threads.rva + 4 + 40), dump.U32(threads.rva + 4 + 44)});
    }

    static std::unique_ptr<TemporaryFolder> folder;
    static std::unique_ptr<FilterVisit> seen;
};

std::unique_ptr<TemporaryFolder> ThrownExceptionDumpTest::folder;
std::unique_ptr<FilterVisit> ThrownExceptionDumpTest::seen;

// The filter must get a full context whose stack pointer lies below the thrower's marker and
// within kStackLimit of it.
TEST_F(ThrownExceptionDumpTest, FilterGetsTheContextOfTheSearchBelowTheThrowingFrame) {
    ASSERT_TRUE(seen->hadContext);
    const CONTEXT& context = seen->context;
    EXPECT_EQ(context.ContextFlags & CONTEXT_FULL, CONTEXT_FULL);
    // The stack grows down: the capture happened in frames called from the
    // throw, so below the thrower's marker, and not far below it.
    const auto marker = reinterpret_cast<std::uintptr_t>(seen->marker);
    EXPECT_LT(context.Rsp, marker);
    EXPECT_LT(marker - context.Rsp, kStackLimit);
    // The exception address the filter is given must equal the instruction pointer in the context
    // it is given.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(seen->record.ExceptionAddress), context.Rip);
}

// Zero flags means the header claims no optional data; sorting removes directory order from the
// check while still catching a missing, extra or repeated stream.
TEST_F(ThrownExceptionDumpTest, HasHeaderAndEveryStreamOnce) {
    const Dump dump = Read();
    EXPECT_EQ(dump.version & 0xFFFF, kVersion);
    EXPECT_EQ(dump.flags, 0u);
    std::vector<std::uint32_t> types = dump.streamTypes;
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<std::uint32_t>{kThreadList, kModuleList, kException, kSystemInfo,
                                                 kMiscInfo}));
}

// The system info stream must be 56 bytes long; the offset of the operating-system version string
// is at 24, and that text must begin with "Linux ".
TEST_F(ThrownExceptionDumpTest, SystemInfoNamesAmd64AndLinux) {
    const Dump dump = Read();
    const Location info = dump.Stream(kSystemInfo);
    ASSERT_EQ(info.size, 56u);
    EXPECT_EQ(dump.U16(info.rva), 9u);                   // AMD64
    EXPECT_GE(dump.At<std::uint8_t>(info.rva + 6), 1u);  // processors
    EXPECT_EQ(dump.U32(info.rva + 20), 0x8201u);         // Linux
    EXPECT_EQ(dump.String(dump.U32(info.rva + 24)).rfind("Linux ", 0), 0u);
}

// Exactly one thread, the one that threw, with the context the filter saw and stack memory that
// holds the marker.
TEST_F(ThrownExceptionDumpTest, ThreadListHoldsTheThrowingThreadWithItsStack) {
    const Dump dump = Read();
    const Location threads = dump.Stream(kThreadList);
    ASSERT_EQ(dump.U32(threads.rva), 1u);
    ASSERT_EQ(threads.size, 4 + kThreadSize);
    const std::size_t thread = threads.rva + 4;
    EXPECT_EQ(dump.U32(thread), GetCurrentThreadId());

    const std::vector<std::uint8_t> context = ThreadContext(dump);
    ASSERT_EQ(context.size(), kContextSize);
    // Byte for byte the context the filter copied, so the writer stored the context it was handed.
    EXPECT_EQ(0, std::memcmp(context.data(), &seen->context, kContextSize));

    // The stack descriptor: its start address at 24 and then its size and offset at 32 and 36
    // within the thread entry; it must start at the captured stack pointer.
    const std::uint64_t stackStart = dump.U64(thread + 24);
    const Location stack{dump.U32(thread + 32), dump.U32(thread + 36)};
    EXPECT_EQ(stackStart, seen->context.Rsp);
    EXPECT_GT(stack.size, 0u);
    EXPECT_LE(stack.size, kStackLimit);
    EXPECT_TRUE(Contains(dump.Slice(stack), kStackMarker, sizeof kStackMarker))
        << "the throwing frame is missing from the stack memory";
}

// The module list must name this binary by its full path, list it first, cover one of its
// functions and carry a build id that also occurs in the file on disk.
TEST_F(ThrownExceptionDumpTest, ModuleListNamesThisExecutableWithItsBuildId) {
    const Dump dump = Read();
    const std::vector<Module> modules = dump.Modules();
    const std::string executable = OwnExecutablePath();
    const auto found = std::find_if(modules.begin(), modules.end(), [&](const Module& module) {
        return module.name == executable;
    });
    ASSERT_NE(found, modules.end()) << executable;
    EXPECT_EQ(found, modules.begin()) << "the executable comes first";
    // The address of a function in this binary must lie in the half-open range from the module's
    // base to base + size.
    const auto code = reinterpret_cast<std::uintptr_t>(&ThrowWithMarkerOnStack);
    EXPECT_LE(found->base, code);
    EXPECT_LT(code, found->base + found->size);

    // More than four bytes means the signature is followed by at least one byte of id.
    ASSERT_GT(found->codeView.size(), 4u) << "no build id";
    std::uint32_t signature;
    std::memcpy(&signature, found->codeView.data(), sizeof signature);
    EXPECT_EQ(signature, kElfBuildIdSignature);
    // The linker wrote the same id into the file.
    EXPECT_TRUE(Contains(ReadWholeFile(executable), found->codeView.data() + 4,
                         found->codeView.size() - 4));
}

// The exception stream is 168 bytes: the thread id at 0, the record from 8, and the context
// descriptor's size and offset at 160 and 164.
TEST_F(ThrownExceptionDumpTest, ExceptionStreamDescribesTheThrow) {
    const Dump dump = Read();
    const Location stream = dump.Stream(kException);
    ASSERT_EQ(stream.size, 168u);
    EXPECT_EQ(dump.U32(stream.rva), GetCurrentThreadId());
    const std::size_t record = stream.rva + 8;
    // The record's code comes first; its address is at 16, the parameter count at 24 and the
    // 64-bit parameters from 32, the first fixed and the next two copied from what the filter saw.
    EXPECT_EQ(dump.U32(record), 0xE06D7363u);
    EXPECT_EQ(dump.U64(record + 16),
              reinterpret_cast<std::uintptr_t>(seen->record.ExceptionAddress));
    ASSERT_EQ(dump.U32(record + 24), 3u);
    EXPECT_EQ(dump.U64(record + 32), 0x19930520u);
    EXPECT_EQ(dump.U64(record + 40), seen->record.ExceptionInformation[1]);
    EXPECT_EQ(dump.U64(record + 48), seen->record.ExceptionInformation[2]);
    const Location context{dump.U32(stream.rva + 160), dump.U32(stream.rva + 164)};
    // The exception's context descriptor must lead to the same bytes as the thread entry's
    // context.
    EXPECT_EQ(dump.Slice(context), ThreadContext(dump));
}

// 24 bytes: the structure's own size first, then a flags word whose lowest bit must be set, then
// the process id at 8.
TEST_F(ThrownExceptionDumpTest, MiscInfoHoldsTheProcessId) {
    const Dump dump = Read();
    const Location info = dump.Stream(kMiscInfo);
    ASSERT_EQ(info.size, 24u);
    EXPECT_EQ(dump.U32(info.rva), 24u);
    EXPECT_EQ(dump.U32(info.rva + 4) & 1u, 1u);
    EXPECT_EQ(dump.U32(info.rva + 8), static_cast<std::uint32_t>(::getpid()));
}

// Runs only with a reader installed; beyond the common checks, the reader must print exactly one
// Crash line, naming the exception code and the captured instruction pointer.
TEST_F(ThrownExceptionDumpTest, IndependentReaderShowsThreadModulesAndCrashReason) {
    if (!ReaderPath()) {
        GTEST_SKIP() << "no minidump_stackwalk: run tools/install-minidump-reader.sh, "
                        "then configure again (or set SKELVIN_MINIDUMP_STACKWALK)";
    }
    const std::optional<ReaderOutput> output = CheckWithReader(seen->dumpPath);
    ASSERT_TRUE(output);
    std::ostringstream crash;
    // The address is written in lowercase hex with no padding, and the line is compared whole.
    crash << "Crash|0xe06d7363 / 0x00000000|0x" << std::hex << seen->context.Rip << "|0";
    EXPECT_EQ(LinesStartingWith(output->out, "Crash|"), std::vector<std::string>{crash.str()})
        << output->out;
}

// Stores its own frame address and then the context as RtlCaptureContext returns into it, so the
// captured frame pointer must be this frame's and the instruction pointer must fall inside this
// function.
[[gnu::noinline]] void CaptureHere(CONTEXT* context, void** frame) {
    *frame = __builtin_frame_address(0);
    RtlCaptureContext(context);
    // Keeps the call from becoming a jump, which would leave this frame.
    asm volatile("" ::: "memory");
}

TEST(RtlCaptureContextTest, DescribesItsCallerAsItResumes) {
    CONTEXT context{};
    void* frame = nullptr;
    CaptureHere(&context, &frame);
    // No more and no fewer flags than these two sets.
    EXPECT_EQ(context.ContextFlags, CONTEXT_FULL | CONTEXT_SEGMENTS);
    const auto caller = reinterpret_cast<std::uintptr_t>(&CaptureHere);
    // Just after CaptureHere's entry point and within 512 bytes of it, taken as room enough for
    // this small function.
    EXPECT_GT(context.Rip, caller);
    EXPECT_LT(context.Rip, caller + 512);
    EXPECT_EQ(context.Rbp, reinterpret_cast<std::uintptr_t>(frame));
    // The stack grows down, so the stack pointer is at or below the frame pointer.
    EXPECT_LE(context.Rsp, context.Rbp);
    // MXCSR must be stored both in the context's own field and in the floating-point save area.
    EXPECT_EQ(context.MxCsr, _mm_getcsr());
    EXPECT_EQ(context.FltSave.MxCsr, _mm_getcsr());
}

// Exception information for an exception made up where this is made: its
// context is the constructor's, so the stack above it is the caller's.
struct CallersException {
    // noinline gives the constructor a frame of its own. Copying is deleted because pointers and
    // information hold addresses inside this object, which a copy would still point back into.
    [[gnu::noinline]] CallersException() { RtlCaptureContext(&context); }
    CallersException(const CallersException&) = delete;
    CallersException& operator=(const CallersException&) = delete;

    EXCEPTION_RECORD record{};
    CONTEXT context{};
    // Declared after record and context so that their addresses are taken once they are
    // constructed, and information is declared after pointers for the same reason.
    EXCEPTION_POINTERS pointers{&record, &context};
    MINIDUMP_EXCEPTION_INFORMATION information{GetCurrentThreadId(), &pointers, FALSE};
};

// Dumps written by direct calls, with every argument under the test's
// control.
class MiniDumpCallTest : public testing::Test {
  protected:
    // A path inside this test's own folder.
    std::string PathOf(const char* name) const { return folder.PathOf(name); }

    // Creates path and writes a dump of this thread with a freshly captured exception. A failure
    // is reported through EXPECT and also returned, so callers can ASSERT on it.
    BOOL WriteTo(const std::string& path, MINIDUMP_TYPE type) {
        const HANDLE file = CreateForWriting(path);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        CallersException exception;
        const BOOL written = MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file,
                                               type, &exception.information, nullptr, nullptr);
        // Read before CloseHandle can change it.
        const DWORD error = GetLastError();
        CloseHandle(file);
        EXPECT_TRUE(written) << "last error " << error;
        return written;
    }

    // A new folder for each test, removed when the fixture goes.
    TemporaryFolder folder;
};

// The stack's end, its start at 24 plus its size at 32 in the thread entry, must lie below the
// program's name string.
TEST_F(MiniDumpCallTest, StackEndsBelowTheProgramsArgumentsAndEnvironment) {
    const std::string path = PathOf("plain.dmp");
    ASSERT_TRUE(WriteTo(path, MiniDumpNormal));
    const Dump dump = ReadDump(path);
    const std::size_t thread = dump.Stream(kThreadList).rva + 4;
    const std::uint64_t stackEnd = dump.U64(thread + 24) + dump.U32(thread + 32);
    // The kernel puts the argument and environment strings at the top of the
    // main thread's stack, the program's own name lowest.
    EXPECT_LT(stackEnd, reinterpret_cast<std::uintptr_t>(program_invocation_name));
}

// A new file for writing that holds `content` before its file pointer is
// moved; it takes its name when it is closed.
HANDLE CreateWithContent(const std::string& path, const std::string& content) {
    // Share mode 0. pwrite writes the content at offset 0 through the descriptor behind the handle
    // and leaves the handle's file pointer where it was.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        EXPECT_EQ(::pwrite(PosixPlatform::DescriptorOf(file), content.data(), content.size(), 0),
                  static_cast<ssize_t>(content.size()));
    }
    return file;
}

TEST_F(MiniDumpCallTest, WritesAtTheFilePointerAndMovesItPast) {
    const std::string path = PathOf("after.dmp");
    const std::string before = "kept: not a dump\n";
    const HANDLE file = CreateWithContent(path, before);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Moves the file pointer past the content; SetFilePointer returns the new position, which must
    // equal the content's length.
    ASSERT_EQ(SetFilePointer(file, 0, nullptr, FILE_END), before.size());
    CallersException exception;
    const BOOL written =
        MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal,
                          &exception.information, nullptr, nullptr);
    // The position after the write, read before the handle is closed.
    const DWORD end = SetFilePointer(file, 0, nullptr, FILE_CURRENT);
    CloseHandle(file);
    ASSERT_TRUE(written);

    const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
    // The writer left the file pointer at the end of what it wrote.
    EXPECT_EQ(end, bytes.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + before.size()), before);
    // Every offset counts from the dump's own header: read from there, the
    // dump points nowhere outside itself.
    const Dump dump(std::vector<std::uint8_t>(bytes.begin() + before.size(), bytes.end()));
    // Parsed from the dump's own first byte, a dump with all five streams.
    EXPECT_EQ(dump.streamTypes.size(), 5u);
}

// A file size limit stops the dump part of the way, as a full disk would.
class FileSizeLimit {
  public:
    // SIGXFSZ is ignored first, so that a write past the limit fails with an error instead of
    // ending the process. Only the soft limit is lowered; the hard limit stays, so the destructor
    // can raise the soft one again.
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous);
        const rlimit limited{bytes, previous.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // Puts the limit back before the old signal handler returns.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }

  private:
    // The limits and handler in force before the constructor ran.
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
};

struct CutOffCase {
    const char* name;
    // What the file holds before the dump is written after it.
    std::string before;
};

class CutOffDumpTest : public testing::TestWithParam<CutOffCase> {};

// A dump stopped by the size limit must fail with ERROR_FILE_TOO_LARGE. A file that was new is
// removed along with any temporary file, while earlier content is cut back to exactly what it was.
TEST_P(CutOffDumpTest, LeavesNothingOfTheDumpBehind) {
    TemporaryFolder folder;
    const std::string path = folder.PathOf("cut.dmp");
    const std::string& before = GetParam().before;
    const HANDLE file = CreateWithContent(path, before);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_EQ(SetFilePointer(file, 0, nullptr, FILE_END), before.size());
    // Starts as success, so only the call itself can make the test see a failure.
    BOOL written = TRUE;
    DWORD error = ERROR_SUCCESS;
    {
        // Less than the processor context alone takes.
        const FileSizeLimit limit(1024);
        CallersException exception;
        written = MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file,
                                    MiniDumpNormal, &exception.information, nullptr, nullptr);
        // Read inside the scope, before the limit's destructor makes calls of its own.
        error = GetLastError();
    }
    // Closed only after the limit is lifted.
    CloseHandle(file);
    EXPECT_FALSE(written);
    EXPECT_EQ(error, ERROR_FILE_TOO_LARGE);
    // The folder holds nothing else, so an empty folder means neither the dump nor any temporary
    // file of it remains.
    if (before.empty()) {
        EXPECT_TRUE(std::filesystem::is_empty(folder.Path()))
            << "a cut-off dump or its temporary file was left behind";
    } else {
        const std::vector<std::uint8_t> left = ReadWholeFile(path);
        ASSERT_EQ(left.size(), before.size()) << "the file was not cut back";
        EXPECT_EQ(std::string(left.begin(), left.end()), before);
    }
}

// Each case gets a readable test name from its name field.
INSTANTIATE_TEST_SUITE_P(Files, CutOffDumpTest,
                         testing::Values(CutOffCase{"NewFileIsRemoved", ""},
                                         CutOffCase{"EarlierContentIsKept", "kept: not a dump\n"}),
                         TestCaseNames::CaseName<CutOffCase>);

// The type is a DWORD so that bits the enumeration does not name can be passed and then cast.
struct TypeCase {
    const char* name;
    DWORD type;
};

class MiniDumpTypeTest : public MiniDumpCallTest, public testing::WithParamInterface<TypeCase> {};

// Whatever type bits are asked for, the dump is the normal one: zero flags, five streams and this
// executable first, named with its full path.
TEST_P(MiniDumpTypeTest, GivesTheNormalDump) {
    const std::string path = PathOf("typed.dmp");
    ASSERT_TRUE(WriteTo(path, static_cast<MINIDUMP_TYPE>(GetParam().type)));
    const Dump dump = ReadDump(path);
    EXPECT_EQ(dump.flags, 0u) << "the header claims data the dump does not hold";
    EXPECT_EQ(dump.streamTypes.size(), 5u);
    const std::vector<Module> modules = dump.Modules();
    ASSERT_FALSE(modules.empty());
    EXPECT_EQ(modules.front().name, OwnExecutablePath()) << "named with its folders";
    CheckWithReader(path);
}

// An undefined bit and every bit at once are still accepted and give the same dump.
INSTANTIATE_TEST_SUITE_P(Types, MiniDumpTypeTest,
                         testing::Values(TypeCase{"Normal", 0x00000000},
                                         TypeCase{"FilterModulePaths", 0x00000080},
                                         TypeCase{"FullMemoryAndHandles", 0x00000002 | 0x00000004},
                                         TypeCase{"UndefinedBit", 0x02000000},
                                         TypeCase{"EveryBit", 0xFFFFFFFF}),
                         TestCaseNames::CaseName<TypeCase>);

// The arguments of one call, each case changing what it refuses.
struct Arguments {
    // The defaults describe a call that succeeds; each refusal case changes one member. exception
    // is declared before information, which takes its address.
    HANDLE process = GetCurrentProcess();
    DWORD processId = GetCurrentProcessId();
    // Writable and ReadOnly both make a file at the path; Invalid passes INVALID_HANDLE_VALUE and
    // makes none.
    enum class File { Writable, ReadOnly, Invalid } file = File::Writable;
    CallersException exception;
    PMINIDUMP_EXCEPTION_INFORMATION information = &exception.information;
    PMINIDUMP_USER_STREAM_INFORMATION userStreams = nullptr;
    PMINIDUMP_CALLBACK_INFORMATION callback = nullptr;
};

// A case's name, the change it makes to the arguments, and the error the call must fail with, or
// ERROR_SUCCESS when it must succeed.
struct RefusalCase {
    const char* name;
    void (*change)(Arguments&);
    DWORD error;
};
using TestCaseNames::PrintTo;

class MiniDumpRefusalTest : public testing::TestWithParam<RefusalCase> {};

// Builds the arguments, applies the case's change, opens the file the case asks for and makes one
// call, then checks the result, the last error and what was left at the path.
TEST_P(MiniDumpRefusalTest, FailsWithTheErrorAndWritesNothing) {
    TemporaryFolder folder;
    const std::string path = folder.PathOf("refused.dmp");
    Arguments arguments;
    GetParam().change(arguments);
    HANDLE file = INVALID_HANDLE_VALUE;
    if (arguments.file != Arguments::File::Invalid) {
        file = CreateForWriting(path);
        // The file is created and then reopened for reading only, so the writer is handed a handle
        // it cannot write through.
        if (arguments.file == Arguments::File::ReadOnly) {
            CloseHandle(file);
            file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        }
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
    }
    const BOOL written =
        MiniDumpWriteDump(arguments.process, arguments.processId, file, MiniDumpNormal,
                          arguments.information, arguments.userStreams, arguments.callback);
    // Read before CloseHandle can change it.
    const DWORD error = GetLastError();
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        // Only meaningful for the writable file: a successful call leaves the dump there, while a
        // refused one leaves nothing.
        const bool refused = GetParam().error != ERROR_SUCCESS;
        if (arguments.file == Arguments::File::ReadOnly) {
            // A handle open only for reading is never written through, so the file stays at the
            // path, still empty.
            EXPECT_EQ(std::filesystem::file_size(path), 0u);
        } else {
            // A refused dump leaves no empty file in its place.
            EXPECT_EQ(std::filesystem::exists(path), !refused);
        }
    }
    // The call fails exactly when the case expects an error; the error itself is compared only on
    // failure.
    EXPECT_EQ(written == FALSE, GetParam().error != ERROR_SUCCESS);
    if (!written) {
        EXPECT_EQ(error, GetParam().error);
    }
}

// Stands for any user stream or callback information, which the writer
// refuses before it reads them.
template <typename Information>
Information* Unread() {
    // static so the address stays valid for the whole run.
    static int placeholder;
    return reinterpret_cast<Information*>(&placeholder);
}

// Each case changes one argument. NothingChangedIsWritten shows that the defaults succeed, which
// the meaning of every refusal relies on.
INSTANTIATE_TEST_SUITE_P(
    Cases, MiniDumpRefusalTest,
    testing::Values(
        RefusalCase{"NothingChangedIsWritten", [](Arguments&) {}, ERROR_SUCCESS},
        RefusalCase{"AnotherProcessHandle",
                    [](Arguments& call) { call.process = reinterpret_cast<HANDLE>(0x1234); },
                    ERROR_INVALID_HANDLE},
        RefusalCase{"AnotherProcessId", [](Arguments& call) { call.processId += 1; },
                    ERROR_INVALID_PARAMETER},
        RefusalCase{"NoFile", [](Arguments& call) { call.file = Arguments::File::Invalid; },
                    ERROR_INVALID_HANDLE},
        RefusalCase{"FileOpenForReading",
                    [](Arguments& call) { call.file = Arguments::File::ReadOnly; },
                    ERROR_ACCESS_DENIED},
        RefusalCase{"NoExceptionInformation", [](Arguments& call) { call.information = nullptr; },
                    ERROR_INVALID_PARAMETER},
        RefusalCase{"NoExceptionPointers",
                    [](Arguments& call) { call.exception.information.ExceptionPointers = nullptr; },
                    ERROR_INVALID_PARAMETER},
        RefusalCase{"NoExceptionRecord",
                    [](Arguments& call) { call.exception.pointers.ExceptionRecord = nullptr; },
                    ERROR_INVALID_PARAMETER},
        RefusalCase{"NoContext",
                    [](Arguments& call) { call.exception.pointers.ContextRecord = nullptr; },
                    ERROR_INVALID_PARAMETER},
        RefusalCase{"UnreadableExceptionRecord",
                    [](Arguments& call) {
                        call.exception.pointers.ExceptionRecord =
                            reinterpret_cast<EXCEPTION_RECORD*>(0x10);
                    },
                    ERROR_INVALID_PARAMETER},
        RefusalCase{"UnreadableContext",
                    [](Arguments& call) {
                        call.exception.pointers.ContextRecord = reinterpret_cast<CONTEXT*>(0x10);
                    },
                    ERROR_INVALID_PARAMETER},
        RefusalCase{"AnotherThreadsException",
                    [](Arguments& call) { call.exception.information.ThreadId += 1; },
                    ERROR_NOT_SUPPORTED},
        RefusalCase{
            "UserStreams",
            [](Arguments& call) { call.userStreams = Unread<MINIDUMP_USER_STREAM_INFORMATION>(); },
            ERROR_NOT_SUPPORTED},
        RefusalCase{
            "Callback",
            [](Arguments& call) { call.callback = Unread<MINIDUMP_CALLBACK_INFORMATION>(); },
            ERROR_NOT_SUPPORTED}),
    TestCaseNames::CaseName<RefusalCase>);

}  // namespace
