#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/posix/errno_mapping.hpp"
#include "platform/posix/files.hpp"
#include "platform/posix/trusted_folder.hpp"
#include "platform/posix/win32_api.hpp"

using PosixPlatform::SetLastErrorCode;
using PosixPlatform::SetLastErrorFromErrno;

namespace {

static_assert(sizeof(off_t) == 8, "file positions and sizes are 64-bit");

using PosixPlatform::DescriptorOf;
using PosixPlatform::HandleOf;

// What this layer keeps of every open handle, by its descriptor: its file
// pointer (ReadFile reads at it with one positioned read, so that moving it
// costs no system call) and, for a file being created, where it goes when
// it is closed.
struct OpenFile {
    std::uint64_t position = 0;
    // A new file is written under a temporary name in its folder and takes
    // its own name when it is closed, unless it is to be discarded.
    int folder = -1;
    std::string temporary;
    std::string name;
    bool discard = false;
};

std::mutex openFilesLock;
std::unordered_map<int, OpenFile> openFiles;

HANDLE FailWith(DWORD code) {
    SetLastErrorCode(code);
    return INVALID_HANDLE_VALUE;
}

// A 64-bit result as the calls give it: the high half into `high`, the low
// half returned; all ones, the failure value too, clears the last error.
DWORD SplitResult(std::uint64_t value, DWORD* high) {
    if (high != nullptr) {
        *high = static_cast<DWORD>(value >> 32);
    }
    if (static_cast<DWORD>(value) == 0xFFFFFFFFu) {
        SetLastErrorCode(ERROR_SUCCESS);
    }
    return static_cast<DWORD>(value);
}

int OpenForReading(const char* path, int flags) {
    for (;;) {
        const int descriptor = ::open(path, flags);
        if (descriptor >= 0 || errno != EINTR) {
            return descriptor;
        }
    }
}

// Starts a new file at `path`, under a temporary name in its folder, which
// must be one the user alone may write in. `existed` tells whether a file
// stood at the name. -1 with the last error set.
int CreateNewFile(const char* path, OpenFile& file, bool& existed) {
    const std::string_view whole = path;
    const std::size_t slash = whole.rfind('/');
    file.name = whole.substr(slash == whole.npos ? 0 : slash + 1);
    const std::string_view folderPath = slash == whole.npos ? "."
                                        : slash == 0        ? "/"
                                                            : whole.substr(0, slash);
    PosixPlatform::Descriptor folder =
        PosixPlatform::OpenTrustedFolder(folderPath, PosixPlatform::FolderUse::kWrite);
    if (!folder.IsOpen()) {
        SetLastErrorFromErrno(errno, path);
        return -1;
    }
    if (file.name.empty() || file.name == "." || file.name == "..") {
        SetLastErrorCode(ERROR_ACCESS_DENIED);
        return -1;
    }
    if (!PosixPlatform::MayReplace(folder.Get(), file.name, existed)) {
        // A folder or a special file at the name is refused as Windows
        // refuses to replace a folder.
        SetLastErrorCode(errno == EISDIR || errno == EEXIST
                             ? ERROR_ACCESS_DENIED
                             : PosixPlatform::WindowsErrorFromErrno(errno, path));
        return -1;
    }
    const int descriptor =
        PosixPlatform::CreateTemporaryFile(folder.Get(), file.name, file.temporary);
    if (descriptor < 0) {
        SetLastErrorFromErrno(errno, path);
        return -1;
    }
    file.folder = folder.Release();
    return descriptor;
}

// Ends a file being created: it takes its name, or is removed when it is
// to be discarded or cannot take it. Returns the errno of a failure, or 0.
int FinishNewFile(const OpenFile& file, bool closed) {
    const bool keep = closed && !file.discard;
    int failure = 0;
    if (keep && !PosixPlatform::ReplaceWithTemporary(file.folder, file.temporary, file.name)) {
        failure = errno;
    } else if (!keep) {
        ::unlinkat(file.folder, file.temporary.c_str(), 0);
    }
    ::close(file.folder);
    return failure;
}

}  // namespace

namespace PosixPlatform {

bool FilePointerOf(HANDLE handle, std::uint64_t& position) {
    const std::lock_guard<std::mutex> hold(openFilesLock);
    const auto found = openFiles.find(DescriptorOf(handle));
    if (found == openFiles.end()) {
        return false;
    }
    position = found->second.position;
    return true;
}

void MoveFilePointer(HANDLE handle, std::uint64_t position) {
    const std::lock_guard<std::mutex> hold(openFilesLock);
    const auto found = openFiles.find(DescriptorOf(handle));
    if (found != openFiles.end()) {
        found->second.position = position;
    }
}

bool DiscardOnClose(HANDLE handle) {
    const std::lock_guard<std::mutex> hold(openFilesLock);
    const auto found = openFiles.find(DescriptorOf(handle));
    if (found == openFiles.end() || found->second.folder < 0) {
        return false;
    }
    found->second.discard = true;
    return true;
}

}  // namespace PosixPlatform

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD /*dwShareMode*/,
                   LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/, DWORD dwCreationDisposition,
                   DWORD /*dwFlagsAndAttributes*/, HANDLE /*hTemplateFile*/) {
    if (lpFileName == nullptr) {
        return FailWith(ERROR_INVALID_PARAMETER);
    }
    // Reading opens what is there; writing always makes a new file.
    const bool writing = dwDesiredAccess == GENERIC_WRITE;
    if (writing ? dwCreationDisposition != CREATE_ALWAYS
                : dwDesiredAccess != GENERIC_READ || dwCreationDisposition != OPEN_EXISTING) {
        return FailWith(ERROR_INVALID_PARAMETER);
    }
    OpenFile file;
    bool existed = false;
    // Non-blocking so that a FIFO without a writer cannot hold the open up.
    const int descriptor =
        writing ? CreateNewFile(lpFileName, file, existed)
                : OpenForReading(lpFileName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) {
        if (!writing) {
            SetLastErrorFromErrno(errno, lpFileName);
        }
        return INVALID_HANDLE_VALUE;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        const int failure = errno;
        ::close(descriptor);
        SetLastErrorFromErrno(failure, lpFileName);
        return INVALID_HANDLE_VALUE;
    }
    if (S_ISDIR(status.st_mode)) {
        ::close(descriptor);
        return FailWith(ERROR_ACCESS_DENIED);
    }
    // Reads block from here on, as a synchronous ReadFile does.
    const int statusFlags = ::fcntl(descriptor, F_GETFL);
    if (statusFlags == -1 || ::fcntl(descriptor, F_SETFL, statusFlags & ~O_NONBLOCK) == -1) {
        const int failure = errno;
        ::close(descriptor);
        SetLastErrorFromErrno(failure, lpFileName);
        return INVALID_HANDLE_VALUE;
    }
    try {
        const std::lock_guard<std::mutex> hold(openFilesLock);
        openFiles[descriptor] = std::move(file);
    } catch (const std::bad_alloc&) {
        ::close(descriptor);
        if (writing) {
            FinishNewFile(file, false);
        }
        return FailWith(ERROR_NOT_ENOUGH_MEMORY);
    }
    SetLastErrorCode(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return HandleOf(descriptor);
}

DWORD GetFileType(HANDLE hFile) {
    struct stat status {};
    if (::fstat(DescriptorOf(hFile), &status) != 0) {
        SetLastErrorFromErrno(errno);
        return FILE_TYPE_UNKNOWN;
    }
    if (S_ISREG(status.st_mode)) {
        return FILE_TYPE_DISK;
    }
    if (S_ISCHR(status.st_mode)) {
        return FILE_TYPE_CHAR;
    }
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
        return FILE_TYPE_PIPE;
    }
    SetLastErrorCode(ERROR_SUCCESS);
    return FILE_TYPE_UNKNOWN;
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    struct stat status {};
    if (::fstat(DescriptorOf(hFile), &status) != 0) {
        SetLastErrorFromErrno(errno);
        return INVALID_FILE_SIZE;
    }
    return SplitResult(static_cast<std::uint64_t>(status.st_size), lpFileSizeHigh);
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                     DWORD dwMoveMethod) {
    std::uint64_t current = 0;
    if (!PosixPlatform::FilePointerOf(hFile, current)) {
        SetLastErrorCode(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    // With a high half the two halves form one signed 64-bit distance;
    // without one the low half alone is signed.
    std::int64_t distance = lDistanceToMove;
    if (lpDistanceToMoveHigh != nullptr) {
        const std::uint64_t bits =
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*lpDistanceToMoveHigh)) << 32) |
            static_cast<std::uint32_t>(lDistanceToMove);
        distance = static_cast<std::int64_t>(bits);
    }
    std::int64_t origin = 0;
    switch (dwMoveMethod) {
        case FILE_BEGIN:
            break;
        case FILE_CURRENT:
            origin = static_cast<std::int64_t>(current);
            break;
        case FILE_END: {
            struct stat status {};
            origin = ::fstat(DescriptorOf(hFile), &status) == 0 ? status.st_size : -1;
            break;
        }
        default:
            SetLastErrorCode(ERROR_INVALID_PARAMETER);
            return INVALID_SET_FILE_POINTER;
    }
    if (origin < 0) {
        SetLastErrorFromErrno(errno);
        return INVALID_SET_FILE_POINTER;
    }
    std::int64_t target = 0;
    if (__builtin_add_overflow(origin, distance, &target)) {
        SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (target < 0) {
        SetLastErrorCode(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    if (lpDistanceToMoveHigh == nullptr && target > std::numeric_limits<std::uint32_t>::max()) {
        SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    PosixPlatform::MoveFilePointer(hFile, static_cast<std::uint64_t>(target));
    return SplitResult(static_cast<std::uint64_t>(target),
                       reinterpret_cast<DWORD*>(lpDistanceToMoveHigh));
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
    if (lpOverlapped != nullptr || lpNumberOfBytesRead == nullptr ||
        (lpBuffer == nullptr && nNumberOfBytesToRead != 0)) {
        SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpNumberOfBytesRead = 0;
    std::uint64_t position = 0;
    if (!PosixPlatform::FilePointerOf(hFile, position)) {
        SetLastErrorCode(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const int descriptor = DescriptorOf(hFile);
    // Past the largest offset the kernel takes there is nothing to read.
    if (position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return TRUE;
    }
    bool positioned = true;
    for (;;) {
        const ssize_t count = positioned ? ::pread(descriptor, lpBuffer, nNumberOfBytesToRead,
                                                   static_cast<off_t>(position))
                                         : ::read(descriptor, lpBuffer, nNumberOfBytesToRead);
        if (count >= 0) {
            *lpNumberOfBytesRead = static_cast<DWORD>(count);
            if (positioned) {
                PosixPlatform::MoveFilePointer(hFile, position + static_cast<std::uint64_t>(count));
            }
            return TRUE;
        }
        if (errno == ESPIPE && positioned) {
            // A pipe or a terminal has no position: it reads as it comes.
            positioned = false;
        } else if (errno != EINTR) {
            SetLastErrorFromErrno(errno);
            return FALSE;
        }
    }
}

BOOL CloseHandle(HANDLE hObject) {
    const int descriptor = DescriptorOf(hObject);
    OpenFile file;
    {
        const std::lock_guard<std::mutex> hold(openFilesLock);
        const auto found = openFiles.find(descriptor);
        if (found == openFiles.end()) {
            SetLastErrorCode(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        file = std::move(found->second);
        openFiles.erase(found);
    }
    // Linux releases the descriptor even when close is interrupted, so
    // EINTR is a completed close, never one to repeat.
    int failure = ::close(descriptor) != 0 && errno != EINTR ? errno : 0;
    if (file.folder >= 0) {
        const int finishing = FinishNewFile(file, failure == 0);
        failure = failure != 0 ? failure : finishing;
    }
    if (failure != 0) {
        SetLastErrorFromErrno(failure);
        return FALSE;
    }
    return TRUE;
}
