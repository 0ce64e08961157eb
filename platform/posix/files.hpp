// How the Linux stand-ins carry an open file in a HANDLE: the descriptor
// plus one, so that no valid handle is null, and, in a table of the handles
// that CreateFileA handed out and CloseHandle has not closed, the handle's
// own file pointer and, for a new file, where it goes when it is closed.
#pragma once

#include <climits>
#include <cstdint>

#include "platform/win32_api.hpp"

namespace PosixPlatform {

inline HANDLE HandleOf(int descriptor) {
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(descriptor) + 1);
}

// The descriptor a handle carries, or -1 for one that cannot carry any
// (null, INVALID_HANDLE_VALUE, anything made up beyond the descriptors).
inline int DescriptorOf(HANDLE handle) {
    const std::uintptr_t value = reinterpret_cast<std::uintptr_t>(handle) - 1;
    return value > static_cast<std::uintptr_t>(INT_MAX) ? -1 : static_cast<int>(value);
}

// The file pointer of an open handle into `position`; false for a handle
// that CreateFileA did not hand out or that is closed.
bool FilePointerOf(HANDLE handle, std::uint64_t& position);

// Moves the file pointer of an open handle; does nothing for any other.
void MoveFilePointer(HANDLE handle, std::uint64_t position);

// Makes CloseHandle remove a file being created instead of giving it its
// name; false for a handle that creates no file.
bool DiscardOnClose(HANDLE handle);

}  // namespace PosixPlatform
