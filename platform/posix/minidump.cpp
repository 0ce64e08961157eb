#include "platform/posix/minidump.hpp"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/posix/errno_mapping.hpp"
#include "platform/posix/files.hpp"
#include "platform/posix/text_codec.hpp"

// Where the kernel left the main thread's stack pointer when the program
// began: the argument count, with the argument, environment and auxiliary
// vectors and their strings above it. The dynamic loader keeps it.
extern "C" void* __libc_stack_end;

// System V AMD64: the context's address arrives in rdi; exception_record.hpp
// pins the offsets. Rip and Rsp are the return address and the stack pointer
// above it, so the context describes the caller as it resumes; FXSAVE needs
// the 16-byte alignment that every CONTEXT has.
asm(R"(
    .text
    .p2align 4
    .globl RtlCaptureContext
    .hidden RtlCaptureContext
    .type RtlCaptureContext, @function
RtlCaptureContext:
    .cfi_startproc
    movq %rax, 120(%rdi)
    movq %rcx, 128(%rdi)
    movq %rdx, 136(%rdi)
    movq %rbx, 144(%rdi)
    movq %rbp, 160(%rdi)
    movq %rsi, 168(%rdi)
    movq %rdi, 176(%rdi)
    movq %r8, 184(%rdi)
    movq %r9, 192(%rdi)
    movq %r10, 200(%rdi)
    movq %r11, 208(%rdi)
    movq %r12, 216(%rdi)
    movq %r13, 224(%rdi)
    movq %r14, 232(%rdi)
    movq %r15, 240(%rdi)
    movw %cs, 56(%rdi)
    movw %ds, 58(%rdi)
    movw %es, 60(%rdi)
    movw %fs, 62(%rdi)
    movw %gs, 64(%rdi)
    movw %ss, 66(%rdi)
    pushfq
    .cfi_adjust_cfa_offset 8
    popq %rax
    .cfi_adjust_cfa_offset -8
    movl %eax, 68(%rdi)
    leaq 8(%rsp), %rax
    movq %rax, 152(%rdi)
    movq (%rsp), %rax
    movq %rax, 248(%rdi)
    fxsave64 256(%rdi)
    stmxcsr 52(%rdi)
    movl $0x10000F, 48(%rdi)
    ret
    .cfi_endproc
    .size RtlCaptureContext, .-RtlCaptureContext
)");

static_assert((CONTEXT_FULL | CONTEXT_SEGMENTS) == 0x10000F,
              "the flags that RtlCaptureContext stores");

namespace {

using U8 = std::uint8_t;
using U16 = std::uint16_t;
using U32 = std::uint32_t;
using U64 = std::uint64_t;

constexpr U32 kSignature = 0x504D444D;  // "MDMP"
constexpr U32 kVersion = 0xA793;
constexpr U32 kHeaderSize = 32;
constexpr U32 kStreamCount = 5;
constexpr U32 kThreadListStream = 3;
constexpr U32 kModuleListStream = 4;
constexpr U32 kExceptionStream = 6;
constexpr U32 kSystemInfoStream = 7;
constexpr U32 kMiscInfoStream = 15;
constexpr U16 kProcessorArchitectureAmd64 = 9;
constexpr U32 kPlatformIdLinux = 0x8201;    // as minidump readers know it
constexpr U32 kMiscInfoSize = 24;           // MINIDUMP_MISC_INFO
constexpr U32 kMiscProcessId = 0x00000001;  // MINIDUMP_MISC1_PROCESS_ID
// A CodeView record that carries an ELF object's build id: this signature
// ('BpEL'), then the id's bytes.
constexpr U32 kCodeViewElfSignature = 0x4270454C;
constexpr char kGnuNoteName[] = "GNU";

const HANDLE kCurrentProcessHandle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// A failure that ends the dump: the Windows error code it leaves.
struct DumpFailure {
    DWORD code;
};

void FailIf(bool failed, DWORD code) {
    if (failed) {
        throw DumpFailure{code};
    }
}

// A MINIDUMP_LOCATION_DESCRIPTOR: a part of the dump by its size and offset.
struct Location {
    U32 size = 0;
    U32 rva = 0;
};

// A MINIDUMP_DIRECTORY entry.
struct Stream {
    U32 type;
    Location location;
};
static_assert(sizeof(Location) == 8 && sizeof(Stream) == 12);

// Copies what can be read of [address, address + size) of this process's
// memory, from the start; returns how many bytes it copied. The kernel reads,
// so an unreadable page ends the copy instead of faulting, and memory that a
// sanitizer has poisoned reads as it is.
std::size_t ReadOwnMemory(const void* address, void* into, std::size_t size) {
    iovec local{into, size};
    iovec remote{const_cast<void*>(address), size};
    const ssize_t copied = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    return copied > 0 ? static_cast<std::size_t>(copied) : 0;
}

template <typename Record>
void ReadWhole(const void* address, Record& into) {
    FailIf(ReadOwnMemory(address, &into, sizeof into) != sizeof into, ERROR_INVALID_PARAMETER);
}

// What a symbolic link holds; empty when it cannot be read.
std::string ReadLink(const std::string& link) {
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    return length > 0 && length < PATH_MAX ? std::string(target, static_cast<std::size_t>(length))
                                           : std::string();
}

// The dump as it is assembled; its offsets (RVAs) are 32-bit. The format's
// records are packed to 4 bytes without padding, so a record is its fields
// appended one after the other in the order the format lists them.
class DumpImage {
  public:
    // Pads with zeros to a multiple of `alignment`, then writes `size` bytes
    // of `data`, or zeros when it is null.
    Location Block(const void* data, std::size_t size, std::size_t alignment) {
        const std::size_t start = (bytes.size() + alignment - 1) / alignment * alignment;
        FailIf(start + size > UINT32_MAX, ERROR_FILE_TOO_LARGE);
        bytes.resize(start + size);
        Overwrite(static_cast<U32>(start), data, size);
        return {static_cast<U32>(size), static_cast<U32>(start)};
    }

    void Overwrite(U32 rva, const void* data, std::size_t size) {
        if (data != nullptr && size != 0) {
            std::memcpy(bytes.data() + rva, data, size);
        }
    }

    // One record, from its fields, at a 4-byte boundary.
    template <typename... Fields>
    Location Put(const Fields&... fields) {
        const U32 start = Block(nullptr, 0, 4).rva;
        (Block(&fields, sizeof fields, 1), ...);
        return {End() - start, start};
    }

    // A MINIDUMP_STRING: its length in bytes, then the UTF-16 text and a
    // terminator that the length leaves out. Text that is not UTF-8 still
    // gives a string, with U+FFFD in its place.
    U32 String(const std::string& text) {
        std::u16string units;
        PosixPlatform::AppendUtf16(text, units);
        const U32 rva = Put(static_cast<U32>(units.size() * sizeof(char16_t))).rva;
        Block(units.c_str(), (units.size() + 1) * sizeof(char16_t), 1);
        return rva;
    }

    U32 End() const { return static_cast<U32>(bytes.size()); }
    const std::vector<U8>& Bytes() const { return bytes; }

  private:
    std::vector<U8> bytes;
};

// The modules found so far: their names and CodeView records are in the
// dump, their MINIDUMP_MODULE records wait in a list of their own.
struct ModuleSearch {
    DumpImage& image;
    DumpImage records;
    U32 count = 0;
    bool failed = false;
};

U64 AlignUp(U64 value, U64 alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// The GNU build id among the notes of one PT_NOTE segment, if any.
std::vector<U8> BuildIdIn(const std::vector<U8>& notes, U64 alignment) {
    for (U64 offset = 0; offset + sizeof(ElfW(Nhdr)) <= notes.size();) {
        ElfW(Nhdr) header;
        std::memcpy(&header, notes.data() + offset, sizeof header);
        const U64 name = offset + sizeof header;
        const U64 description = AlignUp(name + header.n_namesz, alignment);
        if (description + header.n_descsz > notes.size()) {
            break;
        }
        if (header.n_type == NT_GNU_BUILD_ID && header.n_namesz == sizeof kGnuNoteName &&
            std::memcmp(notes.data() + name, kGnuNoteName, sizeof kGnuNoteName) == 0) {
            const auto first = notes.begin() + static_cast<std::ptrdiff_t>(description);
            return {first, first + static_cast<std::ptrdiff_t>(header.n_descsz)};
        }
        offset = AlignUp(description + header.n_descsz, alignment);
    }
    return {};
}

// Called by the dynamic loader while it holds its lock, which nothing may
// be thrown through.
int CollectModule(dl_phdr_info* info, std::size_t, void* data) {
    auto& search = *static_cast<ModuleSearch*>(data);
    try {
        const auto pageSize = static_cast<U64>(::sysconf(_SC_PAGESIZE));
        U64 lowest = UINT64_MAX;
        U64 highest = 0;
        std::vector<U8> buildId;
        for (ElfW(Half) index = 0; index < info->dlpi_phnum; ++index) {
            const ElfW(Phdr)& segment = info->dlpi_phdr[index];
            if (segment.p_type == PT_LOAD) {
                lowest = std::min<U64>(lowest, segment.p_vaddr / pageSize * pageSize);
                highest = std::max<U64>(highest, segment.p_vaddr + segment.p_memsz);
            } else if (segment.p_type == PT_NOTE && buildId.empty()) {
                // A note segment outside every loaded segment is not in
                // memory; the kernel's copy finds that out.
                std::vector<U8> notes(segment.p_memsz);
                const auto* address =
                    reinterpret_cast<const void*>(info->dlpi_addr + segment.p_vaddr);
                notes.resize(ReadOwnMemory(address, notes.data(), notes.size()));
                buildId = BuildIdIn(notes, segment.p_align == 8 ? 8 : 4);
            }
        }
        if (highest == 0) {
            return 0;
        }
        Location codeView;
        if (!buildId.empty()) {
            codeView = search.image.Put(kCodeViewElfSignature);
            codeView.size += search.image.Block(buildId.data(), buildId.size(), 1).size;
        }
        // The executable is the object the loader gives no name.
        const bool named = info->dlpi_name != nullptr && info->dlpi_name[0] != '\0';
        const U32 name = search.image.String(named ? info->dlpi_name : ReadLink("/proc/self/exe"));
        const U64 size = std::min<U64>(AlignUp(highest, pageSize) - lowest, UINT32_MAX);
        // MINIDUMP_MODULE: BaseOfImage, SizeOfImage, CheckSum, TimeDateStamp,
        // ModuleNameRva, VersionInfo (a VS_FIXEDFILEINFO, empty: ELF objects
        // carry no version resource), CvRecord, MiscRecord, two reserved.
        search.records.Put(info->dlpi_addr + lowest, static_cast<U32>(size), U32{0}, U32{0}, name,
                           std::array<U8, 52>{}, codeView, Location{}, U64{0}, U64{0});
        ++search.count;
        return 0;
    } catch (...) {
        search.failed = true;
        return 1;
    }
}

Location PutModuleList(DumpImage& image) {
    ModuleSearch search{image, {}, 0, false};
    ::dl_iterate_phdr(CollectModule, &search);
    FailIf(search.failed, ERROR_NOT_ENOUGH_MEMORY);
    const U32 start = image.Put(search.count).rva;
    image.Block(search.records.Bytes().data(), search.records.End(), 4);
    return {image.End() - start, start};
}

Location PutSystemInfo(DumpImage& image) {
    utsname names{};
    ::uname(&names);
    // The first numbers of a release such as "6.1.0-18-amd64".
    U32 version[3] = {0, 0, 0};
    std::sscanf(names.release, "%u.%u.%u", &version[0], &version[1], &version[2]);
    const U32 csdVersion = image.String(std::string(names.sysname) + ' ' + names.release + ' ' +
                                        names.version + ' ' + names.machine);
    const auto processors =
        static_cast<U8>(std::clamp<long>(::sysconf(_SC_NPROCESSORS_ONLN), 1, 255));
    // MINIDUMP_SYSTEM_INFO: ProcessorArchitecture, ProcessorLevel,
    // ProcessorRevision, NumberOfProcessors, ProductType, MajorVersion,
    // MinorVersion, BuildNumber, PlatformId, CSDVersionRva, SuiteMask and
    // Reserved2, then the CPU_INFORMATION, empty: readers name the processor
    // without its CPUID words.
    return image.Put(kProcessorArchitectureAmd64, U16{0}, U16{0}, processors, U8{0}, version,
                     kPlatformIdLinux, csdVersion, U32{0}, std::array<U32, 6>{});
}

// Where the frames of the calling thread end, for a stack pointer inside its
// stack: for the main thread, below the program's arguments and environment,
// which a dump must not carry (a Windows dump holds no environment block
// either); for any other thread, the end of its stack. For a stack pointer
// outside the calling thread's stack, that pointer: there are no frames.
U64 StackEnd(U64 stackPointer) {
    pthread_attr_t attributes;
    void* base = nullptr;
    std::size_t size = 0;
    if (::pthread_getattr_np(::pthread_self(), &attributes) == 0) {
        ::pthread_attr_getstack(&attributes, &base, &size);
        ::pthread_attr_destroy(&attributes);
    }
    const U64 start = reinterpret_cast<std::uintptr_t>(base);
    const U64 programStart = reinterpret_cast<std::uintptr_t>(__libc_stack_end);
    const U64 end =
        start < programStart && programStart <= start + size ? programStart : start + size;
    return start <= stackPointer && stackPointer < end ? end : stackPointer;
}

// Refuses, before anything is read or written, a call that this writer
// cannot serve; returns the handle's file pointer.
U64 CheckRequest(HANDLE hProcess, DWORD ProcessId, HANDLE hFile,
                 PMINIDUMP_EXCEPTION_INFORMATION ExceptionParam,
                 PMINIDUMP_USER_STREAM_INFORMATION UserStreamParam,
                 PMINIDUMP_CALLBACK_INFORMATION CallbackParam) {
    U64 position = 0;
    const int flags = PosixPlatform::FilePointerOf(hFile, position)
                          ? ::fcntl(PosixPlatform::DescriptorOf(hFile), F_GETFL)
                          : -1;
    FailIf(hProcess != kCurrentProcessHandle || flags == -1, ERROR_INVALID_HANDLE);
    FailIf((flags & O_ACCMODE) == O_RDONLY, ERROR_ACCESS_DENIED);
    FailIf(ProcessId != GetCurrentProcessId() || ExceptionParam == nullptr,
           ERROR_INVALID_PARAMETER);
    FailIf(ExceptionParam->ThreadId != GetCurrentThreadId() || UserStreamParam != nullptr ||
               CallbackParam != nullptr,
           ERROR_NOT_SUPPORTED);
    return position;
}

// Takes back what a failed write left of a dump: the file is cut back to
// where the dump began.
void CutBack(HANDLE hFile, off_t start) {
    const int descriptor = PosixPlatform::DescriptorOf(hFile);
    struct stat opened {};
    if (::fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode)) {
        static_cast<void>(::ftruncate(descriptor, start));
    }
}

// A new file that holds nothing after a failed dump is removed when it is
// closed, so that no empty or cut-off dump is left for a reader to stumble
// on.
void DiscardIfEmpty(HANDLE hFile) {
    struct stat opened {};
    if (::fstat(PosixPlatform::DescriptorOf(hFile), &opened) == 0 && S_ISREG(opened.st_mode) &&
        opened.st_size == 0) {
        PosixPlatform::DiscardOnClose(hFile);
    }
}

// Writes the dump at the handle's file pointer, `position`, and moves the
// pointer past it.
void WriteAll(HANDLE hFile, U64 position, const std::vector<U8>& bytes) {
    const int descriptor = PosixPlatform::DescriptorOf(hFile);
    const auto start = static_cast<off_t>(position);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::pwrite(descriptor, bytes.data() + done, bytes.size() - done,
                                         start + static_cast<off_t>(done));
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (written == 0 || errno != EINTR) {
            // A write of nothing at all can only mean the device is full.
            const int failure = written == 0 ? ENOSPC : errno;
            CutBack(hFile, start);
            throw DumpFailure{PosixPlatform::WindowsErrorFromErrno(failure)};
        }
    }
    PosixPlatform::MoveFilePointer(hFile, position + done);
}

std::vector<U8> AssembleDump(const MINIDUMP_EXCEPTION_INFORMATION& exception) {
    // Null pointers cannot be read either.
    EXCEPTION_POINTERS pointers{};
    EXCEPTION_RECORD record{};
    CONTEXT context;
    ReadWhole(exception.ExceptionPointers, pointers);
    ReadWhole(pointers.ExceptionRecord, record);
    ReadWhole(pointers.ContextRecord, context);

    DumpImage image;
    // MINIDUMP_HEADER: Signature, Version, NumberOfStreams,
    // StreamDirectoryRva, CheckSum, TimeDateStamp, Flags; the stream
    // directory follows it.
    image.Put(kSignature, kVersion, kStreamCount, kHeaderSize, U32{0},
              static_cast<U32>(std::time(nullptr)), U64{MiniDumpNormal});
    const U32 directory = image.Block(nullptr, kStreamCount * sizeof(Stream), 4).rva;

    const Location contextLocation = image.Block(&context, sizeof context, 16);
    std::vector<U8> stack(std::min<U64>(StackEnd(context.Rsp) - context.Rsp, kMiniDumpStackLimit));
    stack.resize(
        ReadOwnMemory(reinterpret_cast<const void*>(context.Rsp), stack.data(), stack.size()));
    const Location stackLocation = image.Block(stack.data(), stack.size(), 16);
    U64 parameters[EXCEPTION_MAXIMUM_PARAMETERS] = {};
    const U32 count = std::min(record.NumberParameters, EXCEPTION_MAXIMUM_PARAMETERS);
    std::copy_n(record.ExceptionInformation, count, parameters);
    // Each stream is written as its entry is made, in this order.
    const Stream streams[] = {
        {kSystemInfoStream, PutSystemInfo(image)},
        // MINIDUMP_THREAD_LIST with one MINIDUMP_THREAD: ThreadId,
        // SuspendCount, PriorityClass, Priority, Teb, Stack (its start and
        // location), ThreadContext.
        {kThreadListStream, image.Put(U32{1}, exception.ThreadId, U32{0}, U32{0}, U32{0}, U64{0},
                                      context.Rsp, stackLocation, contextLocation)},
        {kModuleListStream, PutModuleList(image)},
        // MINIDUMP_EXCEPTION_STREAM: ThreadId, alignment, MINIDUMP_EXCEPTION
        // (ExceptionCode, ExceptionFlags, ExceptionRecord, ExceptionAddress,
        // NumberParameters, alignment, ExceptionInformation), ThreadContext.
        {kExceptionStream,
         image.Put(exception.ThreadId, U32{0}, record.ExceptionCode, record.ExceptionFlags,
                   U64{reinterpret_cast<std::uintptr_t>(record.ExceptionRecord)},
                   U64{reinterpret_cast<std::uintptr_t>(record.ExceptionAddress)}, count, U32{0},
                   parameters, contextLocation)},
        // MINIDUMP_MISC_INFO: SizeOfInfo, Flags1, ProcessId and three times.
        {kMiscInfoStream,
         image.Put(kMiscInfoSize, kMiscProcessId, GetCurrentProcessId(), U32{0}, U32{0}, U32{0})},
    };
    static_assert(sizeof streams == kStreamCount * sizeof(Stream));
    image.Overwrite(directory, streams, sizeof streams);
    return image.Bytes();
}

}  // namespace

HANDLE GetCurrentProcess() {
    return kCurrentProcessHandle;
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(::getpid());
}

DWORD GetCurrentThreadId() {
    return static_cast<DWORD>(::gettid());
}

BOOL MiniDumpWriteDump(HANDLE hProcess, DWORD ProcessId, HANDLE hFile, MINIDUMP_TYPE,
                       PMINIDUMP_EXCEPTION_INFORMATION ExceptionParam,
                       PMINIDUMP_USER_STREAM_INFORMATION UserStreamParam,
                       PMINIDUMP_CALLBACK_INFORMATION CallbackParam) {
    try {
        const U64 position = CheckRequest(hProcess, ProcessId, hFile, ExceptionParam,
                                          UserStreamParam, CallbackParam);
        WriteAll(hFile, position, AssembleDump(*ExceptionParam));
    } catch (const DumpFailure& failure) {
        DiscardIfEmpty(hFile);
        PosixPlatform::SetLastErrorCode(failure.code);
        return FALSE;
    } catch (...) {
        // Nothing else fails but memory allocation.
        DiscardIfEmpty(hFile);
        PosixPlatform::SetLastErrorCode(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}
