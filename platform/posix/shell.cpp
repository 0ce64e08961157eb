#include "platform/posix/shell.hpp"

#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "platform/posix/errno_mapping.hpp"
#include "platform/posix/minidump.hpp"

using PosixPlatform::SetLastErrorCode;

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

BOOL GetUserNameA(LPSTR lpBuffer, LPDWORD pcbBuffer) {
    const passwd* account = ::getpwuid(::geteuid());
    const std::size_t needed = account != nullptr ? std::strlen(account->pw_name) + 1 : 0;
    if (needed == 0 || needed > *pcbBuffer) {
        SetLastErrorCode(needed == 0 ? ERROR_NONE_MAPPED : ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(lpBuffer, account->pw_name, needed);
    *pcbBuffer = static_cast<DWORD>(needed);
    return TRUE;
}

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
    const ssize_t size = hModule == nullptr ? ::readlink("/proc/self/exe", lpFilename, nSize) : -1;
    if (size < 0 || static_cast<DWORD>(size) == nSize) {
        SetLastErrorCode(hModule != nullptr ? ERROR_INVALID_HANDLE : ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    lpFilename[size] = '\0';
    return static_cast<DWORD>(size);
}

BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES) {
    if (::mkdir(lpPathName, 0700) == 0) {
        return TRUE;
    }
    SetLastErrorCode(errno == EEXIST ? ERROR_ALREADY_EXISTS
                                     : PosixPlatform::WindowsErrorFromErrno(errno, lpPathName));
    return FALSE;
}

const char* PosixPlatform::HomeFolder() {
    const char* home = std::getenv("HOME");
    const passwd* account = home != nullptr && home[0] == '/' ? nullptr : ::getpwuid(::geteuid());
    home = account != nullptr ? account->pw_dir : home;
    return home != nullptr && home[0] == '/' ? home : nullptr;
}

HRESULT SHGetFolderPathA(HWND, int csidl, HANDLE, DWORD, LPSTR pszPath) {
    if (csidl != (CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE)) {
        return E_INVALIDARG;
    }
    const char* const dataHome = std::getenv("XDG_DATA_HOME");
    const char* const home = PosixPlatform::HomeFolder();
    const bool own = dataHome != nullptr && dataHome[0] == '/';
    if (!own && home == nullptr) {
        return E_FAIL;
    }
    const std::size_t length =
        std::snprintf(pszPath, MAX_PATH, "%s%s", own ? dataHome : home, own ? "" : "/.local/share");
    if (length >= MAX_PATH) {
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    }
    // Every folder on the way is made when it is missing, as the XDG rules ask.
    char folder[MAX_PATH];
    for (std::size_t end = 1; end <= length; ++end) {
        if (pszPath[end] == '/' || pszPath[end] == '\0') {
            std::snprintf(folder, sizeof folder, "%.*s", static_cast<int>(end), pszPath);
            if (!CreateDirectoryA(folder, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
                return HRESULT_FROM_WIN32(GetLastError());
            }
        }
    }
    return S_OK;
}

LPSTR PathFindFileNameA(LPCSTR pszPath) {
    const char* const slash = std::strrchr(pszPath, '/');
    return const_cast<LPSTR>(slash != nullptr ? slash + 1 : pszPath);
}

BOOL PathAppendA(LPSTR pszPath, LPCSTR pszMore) {
    const std::size_t length = std::strlen(pszPath);
    const bool separate = length > 0 && pszPath[length - 1] != '/' && pszMore[0] != '\0';
    if (length + (separate ? 1 : 0) + std::strlen(pszMore) >= MAX_PATH) {
        return FALSE;
    }
    std::snprintf(pszPath + length, MAX_PATH - length, "%s%s", separate ? "/" : "", pszMore);
    return TRUE;
}

BOOL PathRenameExtensionA(LPSTR pszPath, LPCSTR pszExt) {
    char* const name = PathFindFileNameA(pszPath);
    char* const dot = std::strrchr(name, '.');
    char* const extension = dot != nullptr ? dot : name + std::strlen(name);
    if (static_cast<std::size_t>(extension - pszPath) + std::strlen(pszExt) >= MAX_PATH) {
        return FALSE;
    }
    std::memmove(extension, pszExt, std::strlen(pszExt) + 1);
    return TRUE;
}

void PathRemoveExtensionA(LPSTR pszPath) {
    PathRenameExtensionA(pszPath, "");
}

void PathStripPathA(LPSTR pszPath) {
    const char* const name = PathFindFileNameA(pszPath);
    std::memmove(pszPath, name, std::strlen(name) + 1);
}

HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
    for (const char* library : kLibraries) {
        if (::strcasecmp(lpLibFileName, library) == 0) {
            return const_cast<char*>(library);
        }
    }
    SetLastErrorCode(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    for (const auto& [library, name, address] : kExports) {
        if (hModule == library && std::strcmp(lpProcName, name) == 0) {
            return address;
        }
    }
    SetLastErrorCode(ERROR_PROC_NOT_FOUND);
    return nullptr;
}
