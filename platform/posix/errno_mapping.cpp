#include "platform/posix/errno_mapping.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace PosixPlatform {

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

// EINTR is seen only where a call cannot be retried.
// clang-format off
constexpr std::pair<int, DWORD> kCodes[] = {
    {0, ERROR_SUCCESS},                         {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE}, {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
    {EACCES, ERROR_ACCESS_DENIED},              {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},              {ENXIO, ERROR_ACCESS_DENIED},
    {ENODEV, ERROR_ACCESS_DENIED},              {EROFS, ERROR_WRITE_PROTECT},
    {ETXTBSY, ERROR_SHARING_VIOLATION},         {EBUSY, ERROR_BUSY},
    {EEXIST, ERROR_FILE_EXISTS},                {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {ENOSPC, ERROR_DISK_FULL},                  {EDQUOT, ERROR_DISK_FULL},
    {EFBIG, ERROR_FILE_TOO_LARGE},              {EOVERFLOW, ERROR_FILE_TOO_LARGE},
    {EBADF, ERROR_INVALID_HANDLE},              {EINVAL, ERROR_INVALID_PARAMETER},
    {ESPIPE, ERROR_SEEK_ON_DEVICE},             {EIO, ERROR_IO_DEVICE},
    {EINTR, ERROR_OPERATION_ABORTED},           {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
};
// clang-format on

// Whether the folder that would hold the last part of `path` exists, as the
// kernel reads the path: '/' separates, trailing ones do not count.
bool ContainingFolderExists(const char* path) {
    std::size_t length = std::strlen(path);
    // Trailing slashes are dropped, but a lone "/" is kept; "a/b//" shrinks to length 3, "a/b".
    while (length > 1 && path[length - 1] == '/') {
        --length;
    }
    // The length now ends just after the last separator: 2 for "a/b", covering "a/".
    while (length > 0 && path[length - 1] != '/') {
        --length;
    }
    char folder[PATH_MAX] = "/";
    // With no separator the folder is the current one, taken as existing; a folder longer than the
    // buffer counts as missing.
    if (length == 0 || length > sizeof folder) {
        return length == 0;  // the current folder, or no folder at all
    }
    std::memcpy(folder, path, length - 1);
    // The final separator is left out, so "a/" gives "a". For "/x" nothing is copied, and the
    // preset "/" ends at index 1.
    folder[std::max<std::size_t>(length - 1, 1)] = '\0';
    struct stat status {};
    return ::stat(folder, &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

DWORD WindowsErrorFromErrno(int errorNumber, const char* path) noexcept {
    if (errorNumber == ENOENT) {
        const int saved = errno;
        // stat may change errno, so it is restored afterwards. A null path counts as existing and
        // gives ERROR_FILE_NOT_FOUND; an empty path gives ERROR_PATH_NOT_FOUND.
        const bool inFolder = path == nullptr || (*path != '\0' && ContainingFolderExists(path));
        errno = saved;
        return inFolder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    for (const auto& [number, code] : kCodes) {
        if (number == errorNumber) {
            return code;
        }
    }
    // If errno 200 is not in the table, it gives 0x200000C8.
    return kUnmappedErrnoFlag | static_cast<DWORD>(errorNumber);
}

void SetLastErrorCode(DWORD code) noexcept {
    lastError = code;
}

void SetLastErrorFromErrno(int errorNumber, const char* path) noexcept {
    SetLastErrorCode(WindowsErrorFromErrno(errorNumber, path));
}

}  // namespace PosixPlatform

DWORD GetLastError() {
    return PosixPlatform::lastError;
}
