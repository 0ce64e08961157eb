// How the Linux stand-ins turn a POSIX failure into the Windows error code
// that the callers' error tables expect, and keep it as the calling thread's
// last error.
#pragma once

#include "platform/posix/win32_api.hpp"

namespace PosixPlatform {

// Bit 29 marks a code as defined by an application rather than by Windows;
// an errno value without a Windows counterpart is carried under it, so the
// value is kept and no Windows text claims to describe it.
inline constexpr DWORD kUnmappedErrnoFlag = 0x20000000u;

// The Windows error code for `errorNumber`, the errno value of a call that
// was given `path` (or none: null), by the one table in errno_mapping.cpp.
// ENOENT is ERROR_PATH_NOT_FOUND when a folder on the way is missing or the
// path is empty, else ERROR_FILE_NOT_FOUND; a special file that cannot be
// opened as a file (ENXIO, ENODEV) is refused as every non-disk file is,
// with ERROR_ACCESS_DENIED. Never throws.
DWORD WindowsErrorFromErrno(int errorNumber, const char* path = nullptr) noexcept;

// Makes `code` the calling thread's last error, as GetLastError reports it.
void SetLastErrorCode(DWORD code) noexcept;

// SetLastErrorCode(WindowsErrorFromErrno(errorNumber, path)).
void SetLastErrorFromErrno(int errorNumber, const char* path = nullptr) noexcept;

}  // namespace PosixPlatform
