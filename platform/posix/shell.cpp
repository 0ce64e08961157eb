/*
 * Linux versions of the Windows account, module, folder, path and library calls that a crash dump
 * uses. The folder calls open a parent through OpenTrustedFolder and then act on names relative to
 * that descriptor. The path helpers edit MAX_PATH buffers in place. LoadLibraryA hands out the
 * address of a kLibraries element as the module handle, and GetProcAddress compares that address
 * with the entries of kExports, so the two calls only work together. Failures set the Windows
 * error code through SetLastErrorCode, except in SHGetFolderPathA, which returns an HRESULT.
 */
#include "platform/posix/shell.hpp"

#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/posix/errno_mapping.hpp"
#include "platform/posix/minidump.hpp"
#include "platform/posix/trusted_folder.hpp"

using PosixPlatform::SetLastErrorCode;

// GetProcAddress compares the handle with these strings' addresses, not their text, so each
// kExports entry must point at an element of this array rather than at an equal literal.
constexpr const char* kLibraries[] = {"dbghelp.dll", "shlwapi.dll", "shell32.dll"};

// Each function with the library that exports it on Windows.
const std::tuple<const char*, const char*, FARPROC> kExports[] = {
    {kLibraries[0], "MiniDumpWriteDump", reinterpret_cast<FARPROC>(&MiniDumpWriteDump)},
    {kLibraries[1], "PathFindFileNameA", reinterpret_cast<FARPROC>(&PathFindFileNameA)},
    {kLibraries[1], "PathAppendA", reinterpret_cast<FARPROC>(&PathAppendA)},
    {kLibraries[1], "PathRenameExtensionA", reinterpret_cast<FARPROC>(&PathRenameExtensionA)},
    {kLibraries[1], "PathRemoveExtensionA", reinterpret_cast<FARPROC>(&PathRemoveExtensionA)},
    {kLibraries[1], "PathStripPathA", reinterpret_cast<FARPROC>(&PathStripPathA)},
    {kLibraries[2], "SHGetFolderPathA", reinterpret_cast<FARPROC>(&SHGetFolderPathA)},
};

// *pcbBuffer holds the capacity on entry and, on success, the length including the terminator. For
// example, "alice" needs 6, so a capacity of 5 fails with ERROR_INSUFFICIENT_BUFFER.
BOOL GetUserNameA(LPSTR lpBuffer, LPDWORD pcbBuffer) {
    // Every account has a name on Windows; one that the password database
    // does not know (a container's user id) goes by its number.
    const uid_t user = ::geteuid();
    const passwd* account = ::getpwuid(user);
    char number[16];
    // The number is always formatted, even when the account is known. Sixteen bytes hold any
    // 32-bit unsigned value in decimal.
    std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(user));
    const char* const name = account != nullptr ? account->pw_name : number;
    const std::size_t needed = std::strlen(name) + 1;
    if (needed > *pcbBuffer) {
        SetLastErrorCode(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(lpBuffer, name, needed);
    *pcbBuffer = static_cast<DWORD>(needed);
    return TRUE;
}

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
    // readlink does not terminate the text it writes, and the call answers only for the null
    // module.
    const ssize_t size = hModule == nullptr ? ::readlink("/proc/self/exe", lpFilename, nSize) : -1;
    // A result that fills all nSize bytes may have been cut off, so it is refused; this also keeps
    // room for the '\0'. For example, nSize 10 with "/usr/bin/app" gives 10 and fails.
    if (size < 0 || static_cast<DWORD>(size) == nSize) {
        SetLastErrorCode(hModule != nullptr ? ERROR_INVALID_HANDLE : ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    lpFilename[size] = '\0';
    return static_cast<DWORD>(size);
}

BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES) {
    const std::string_view path = lpPathName;
    // Trailing slashes are skipped when looking for the parent. For "/a/b//", the last non-slash
    // is at 3 and the slash before it is at 2, so the parent is "/a" and the name is "b//", which
    // mkdirat accepts.
    const std::size_t slash = path.find_last_not_of('/') == path.npos
                                  ? path.npos
                                  : path.rfind('/', path.find_last_not_of('/'));
    const std::string name(path.substr(slash == path.npos ? 0 : slash + 1));
    const std::string_view parent = slash == path.npos ? "."
                                    : slash == 0       ? "/"
                                                       : path.substr(0, slash);
    // The parent must pass the write rule. Holding its descriptor makes mkdirat and fchmodat act
    // in the folder that was checked.
    const PosixPlatform::Descriptor folder =
        PosixPlatform::OpenTrustedFolder(parent, PosixPlatform::FolderUse::kWrite);
    if (!folder.IsOpen()) {
        SetLastErrorCode(PosixPlatform::WindowsErrorFromErrno(errno, lpPathName));
        return FALSE;
    }
    if (::mkdirat(folder.Get(), name.c_str(), 0700) != 0) {
        // The error is ERROR_ALREADY_EXISTS whatever kind of entry takes the name.
        SetLastErrorCode(errno == EEXIST ? ERROR_ALREADY_EXISTS
                                         : PosixPlatform::WindowsErrorFromErrno(errno, lpPathName));
        return FALSE;
    }
    // The umask may have taken bits away; the mode is exact.
    if (::fchmodat(folder.Get(), name.c_str(), 0700, 0) != 0) {
        SetLastErrorCode(PosixPlatform::WindowsErrorFromErrno(errno, lpPathName));
        return FALSE;
    }
    return TRUE;
}

const char* PosixPlatform::HomeFolder() {
    // A home that is not the user's own, such as the one `sudo -E` hands
    // root, is not used: the account's own home takes its place.
    const auto own = [](const char* home) {
        // Only the check matters here: the descriptor the walk returns is closed at once.
        return home != nullptr && home[0] == '/' &&
               OpenTrustedFolder(home, FolderUse::kWrite).IsOpen();
    };
    const char* const home = std::getenv("HOME");
    if (own(home)) {
        return home;
    }
    const passwd* const account = ::getpwuid(::geteuid());
    // The pointer returned may be an environment string or a field of the record that getpwuid
    // returns, which a later getpwuid call can overwrite.
    return account != nullptr && own(account->pw_dir) ? account->pw_dir : nullptr;
}

HRESULT SHGetFolderPathA(HWND, int csidl, HANDLE, DWORD, LPSTR pszPath) {
    if (csidl != (CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE)) {
        return E_INVALIDARG;
    }
    // $XDG_DATA_HOME when it is absolute and, made where missing, the user's
    // own; else .local/share in the home.
    const char* const dataHome = std::getenv("XDG_DATA_HOME");
    // The strlen test guarantees that the snprintf below copies the whole path. Passing true makes
    // any missing folders with mode 0700. If this branch fails for any reason, the home's
    // .local/share is used instead.
    if (dataHome != nullptr && dataHome[0] == '/' && std::strlen(dataHome) < MAX_PATH &&
        PosixPlatform::OpenTrustedFolder(dataHome, PosixPlatform::FolderUse::kWrite, true)
            .IsOpen()) {
        std::snprintf(pszPath, MAX_PATH, "%s", dataHome);
        return S_OK;
    }
    const char* const home = PosixPlatform::HomeFolder();
    if (home == nullptr) {
        return E_FAIL;
    }
    // snprintf returns the length it would have written, so a home of 250 characters gives 263,
    // which is at least MAX_PATH and is refused.
    const std::size_t length = std::snprintf(pszPath, MAX_PATH, "%s/.local/share", home);
    if (length >= MAX_PATH) {
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    }
    if (!PosixPlatform::OpenTrustedFolder(pszPath, PosixPlatform::FolderUse::kWrite, true)
             .IsOpen()) {
        // errno is the one the walk left, for example EACCES for a folder that is not the user's
        // own.
        return HRESULT_FROM_WIN32(PosixPlatform::WindowsErrorFromErrno(errno, pszPath));
    }
    return S_OK;
}

LPSTR PathFindFileNameA(LPCSTR pszPath) {
    const char* const slash = std::strrchr(pszPath, '/');
    // The result points into the caller's buffer. "a/b/" gives an empty name, and a path with no
    // '/' is a name as a whole.
    return const_cast<LPSTR>(slash != nullptr ? slash + 1 : pszPath);
}

BOOL PathAppendA(LPSTR pszPath, LPCSTR pszMore) {
    const std::size_t length = std::strlen(pszPath);
    // For example, "dir" and "f" give "dir/f", while "dir/" and "f" give the same. An empty
    // pszMore adds nothing.
    const bool separate = length > 0 && pszPath[length - 1] != '/' && pszMore[0] != '\0';
    // The test uses >= so that the terminator also fits in MAX_PATH.
    if (length + (separate ? 1 : 0) + std::strlen(pszMore) >= MAX_PATH) {
        return FALSE;
    }
    std::snprintf(pszPath + length, MAX_PATH - length, "%s%s", separate ? "/" : "", pszMore);
    return TRUE;
}

BOOL PathRenameExtensionA(LPSTR pszPath, LPCSTR pszExt) {
    char* const name = PathFindFileNameA(pszPath);
    // Only the file name is searched, so "a.b/c" has no extension and the new one is appended
    // after "c".
    char* const dot = std::strrchr(name, '.');
    char* const extension = dot != nullptr ? dot : name + std::strlen(name);
    if (static_cast<std::size_t>(extension - pszPath) + std::strlen(pszExt) >= MAX_PATH) {
        return FALSE;
    }
    // For example, "dump.tmp" with ".dmp" becomes "dump.dmp". The terminator is copied along with
    // the extension.
    std::memmove(extension, pszExt, std::strlen(pszExt) + 1);
    return TRUE;
}

void PathRemoveExtensionA(LPSTR pszPath) {
    // An empty extension cuts the name at its last dot, so "x.tar.gz" becomes "x.tar".
    PathRenameExtensionA(pszPath, "");
}

void PathStripPathA(LPSTR pszPath) {
    const char* const name = PathFindFileNameA(pszPath);
    // The source lies in the same buffer, after the destination, which is why memmove is used.
    std::memmove(pszPath, name, std::strlen(name) + 1);
}

HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
    for (const char* library : kLibraries) {
        // The name must be a bare library name. A name with a folder in front of it matches
        // nothing.
        if (::strcasecmp(lpLibFileName, library) == 0) {
            return const_cast<char*>(library);
        }
    }
    SetLastErrorCode(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    for (const auto& [library, name, address] : kExports) {
        // For example, the shell32.dll handle with "PathAppendA" fails, because that entry belongs
        // to shlwapi.dll.
        if (hModule == library && std::strcmp(lpProcName, name) == 0) {
            return address;
        }
    }
    SetLastErrorCode(ERROR_PROC_NOT_FOUND);
    return nullptr;
}
