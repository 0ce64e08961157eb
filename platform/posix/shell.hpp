// The Linux stand-ins for the account, module, folder, path and library calls
// of a crash dump. Paths use '/' as their only separator; a file name's
// extension starts at its last '.'; path buffers hold MAX_PATH characters.
#pragma once

#include "platform/win32_api.hpp"

inline constexpr DWORD MAX_PATH = 260;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_NONE_MAPPED = 1332;
inline constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
inline constexpr int CSIDL_FLAG_CREATE = 0x8000;
inline constexpr DWORD SHGFP_TYPE_CURRENT = 0;

using HWND = struct HWND__*;
// A function of any type, which its caller casts back to its own.
using FARPROC = void (*)();

// The HRESULT that carries a Windows error code (facility Win32).
constexpr HRESULT HRESULT_FROM_WIN32(DWORD code) {
    return code == 0 ? 0 : static_cast<HRESULT>((code & 0xFFFFu) | 0x80070000u);
}

// The effective user's login name, or its user id in decimal when the
// password database does not know it, and the running executable's full
// path (for a null hModule alone). Either fails with
// ERROR_INSUFFICIENT_BUFFER when it cannot be had whole.
BOOL GetUserNameA(LPSTR lpBuffer, LPDWORD pcbBuffer);
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);

// One folder, mode exactly 0700, in a folder that the user alone may write
// in (trusted_folder.hpp; else ERROR_ACCESS_DENIED); ERROR_ALREADY_EXISTS
// if the name is taken.
BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);

// CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE alone (E_INVALIDARG otherwise):
// $XDG_DATA_HOME when it is absolute and the user's own, else .local/share
// in HomeFolder() (E_FAIL without one), made with the missing folders above
// it, each mode exactly 0700. Too long a path gives
// HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), a folder that cannot be
// made or that is not the user's own the HRESULT of its error.
HRESULT SHGetFolderPathA(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPSTR pszPath);

// A file name starts after the last '/'. PathAppendA puts one '/' between the
// parts; it and PathRenameExtensionA leave too long a result undone: FALSE.
LPSTR PathFindFileNameA(LPCSTR pszPath);
BOOL PathAppendA(LPSTR pszPath, LPCSTR pszMore);
BOOL PathRenameExtensionA(LPSTR pszPath, LPCSTR pszExt);
void PathRemoveExtensionA(LPSTR pszPath);
void PathStripPathA(LPSTR pszPath);

// "dbghelp.dll", "shlwapi.dll" and "shell32.dll" (in any case) are built in
// and need no release; other names fail with ERROR_MOD_NOT_FOUND.
// GetProcAddress finds MiniDumpWriteDump, the path helpers and
// SHGetFolderPathA by their exact names in the library that exports each on
// Windows, or fails with ERROR_PROC_NOT_FOUND.
HMODULE LoadLibraryA(LPCSTR lpLibFileName);
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);

// The effective user's home: $HOME when it is absolute and the user's own
// under trusted_folder.hpp's rule, else the account's home from the password
// database when that is; null without one. So root run with another
// account's HOME (sudo -E) works in its own home.
namespace PosixPlatform {
const char* HomeFolder();
}
