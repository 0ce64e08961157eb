#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/posix/errno_mapping.hpp"
#include "platform/posix/files.hpp"
#include "platform/posix/win32_api.hpp"

using PosixPlatform::SetLastErrorCode;
using PosixPlatform::SetLastErrorFromErrno;

namespace {

static_assert(sizeof(off_t) == 8, "file positions and sizes are 64-bit");

using PosixPlatform::DescriptorOf;
using PosixPlatform::HandleOf;

// The file pointer of every open handle, by its descriptor. ReadFile reads
// at it with one positioned read, so that moving it costs no system call.
std::mutex filePointersLock;
std::unordered_map<int, std::uint64_t> filePointers;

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

// Files this layer creates are its owner's alone, whatever the umask
// would allow, as a new file under a user's default security on Windows.
constexpr mode_t kNewFileMode = 0600;

int OpenRetrying(const char* path, int flags) {
    for (;;) {
        const int descriptor = ::open(path, flags, kNewFileMode);
        if (descriptor >= 0 || errno != EINTR) {
            return descriptor;
        }
    }
}

// Opens `path` with `flags` as OPEN_EXISTING or CREATE_ALWAYS asks;
// `existed` tells whether the file was there before.
int OpenForDisposition(const char* path, int flags, DWORD disposition, bool& existed) {
    existed = false;
    if (disposition == OPEN_EXISTING) {
        return OpenRetrying(path, flags);
    }
    // The file may come or go between the two tries; try again until one of
    // them answers for certain.
    for (;;) {
        const int created = OpenRetrying(path, flags | O_CREAT | O_EXCL);
        if (created >= 0 || errno != EEXIST) {
            return created;
        }
        const int opened = OpenRetrying(path, flags | O_TRUNC);
        if (opened >= 0 || errno != ENOENT) {
            existed = opened >= 0;
            return opened;
        }
    }
}

}  // namespace

namespace PosixPlatform {

bool FilePointerOf(HANDLE handle, std::uint64_t& position) {
    const std::lock_guard<std::mutex> hold(filePointersLock);
    const auto found = filePointers.find(DescriptorOf(handle));
    if (found == filePointers.end()) {
        return false;
    }
    position = found->second;
    return true;
}

void MoveFilePointer(HANDLE handle, std::uint64_t position) {
    const std::lock_guard<std::mutex> hold(filePointersLock);
    const auto found = filePointers.find(DescriptorOf(handle));
    if (found != filePointers.end()) {
        found->second = position;
    }
}

}  // namespace PosixPlatform

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD /*dwShareMode*/,
                   LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/, DWORD dwCreationDisposition,
                   DWORD /*dwFlagsAndAttributes*/, HANDLE /*hTemplateFile*/) {
    if (lpFileName == nullptr) {
        return FailWith(ERROR_INVALID_PARAMETER);
    }
    const bool writing = dwDesiredAccess == GENERIC_WRITE;
    if ((!writing && dwDesiredAccess != GENERIC_READ) ||
        (dwCreationDisposition != OPEN_EXISTING && dwCreationDisposition != CREATE_ALWAYS)) {
        return FailWith(ERROR_INVALID_PARAMETER);
    }
    // Non-blocking so that a FIFO without a writer cannot hold the open up.
    // A handle for writing never goes through a link: whoever could put one
    // where a file is about to be written could have another file replaced,
    // with this process's rights.
    const int flags =
        O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (writing ? O_WRONLY | O_NOFOLLOW : O_RDONLY);

    bool existed = false;
    const int descriptor = OpenForDisposition(lpFileName, flags, dwCreationDisposition, existed);
    if (descriptor < 0) {
        const int failure = errno;
        struct stat link {};
        if (writing && failure == ELOOP && ::lstat(lpFileName, &link) == 0 &&
            S_ISLNK(link.st_mode)) {
            return FailWith(ERROR_ACCESS_DENIED);
        }
        SetLastErrorFromErrno(failure, lpFileName);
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
        const std::lock_guard<std::mutex> hold(filePointersLock);
        filePointers[descriptor] = 0;
    } catch (const std::bad_alloc&) {
        ::close(descriptor);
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
    {
        const std::lock_guard<std::mutex> hold(filePointersLock);
        if (filePointers.erase(descriptor) == 0) {
            SetLastErrorCode(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    // Linux releases the descriptor even when close is interrupted, so
    // EINTR is a completed close, never one to repeat.
    if (::close(descriptor) != 0 && errno != EINTR) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}
