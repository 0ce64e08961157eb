// The Linux stand-ins for the registry calls of the crash-dump writer, over
// one text file per hive in regedit's export format, so that a settings file
// imported on Windows works here unchanged.
// - HKEY_LOCAL_MACHINE is /etc/skelvin/HKEY_LOCAL_MACHINE.reg; HKEY_CURRENT_USER
//   is skelvin/HKEY_CURRENT_USER.reg in XDG_CONFIG_HOME when that is absolute
//   and the user's own under trusted_folder.hpp's rule (or not there yet),
//   else in .config of HomeFolder(); a non-empty SKELVIN_REGISTRY_DIR holds
//   both. Found anew at every call. No other root is offered.
// - Only what the rule lets the user believe is read: a hive whose folder
//   (or, for a symbolic link at its name, whose target's folder) fails it
//   counts as missing, and so does a hive file that another account than
//   root or the user owns, or that group or others may write. Only a hive in
//   a folder of the user's own is written, and never such a file, else
//   ERROR_ACCESS_DENIED; so root never changes another account's tree.
// - A file: the header "Windows Registry Editor Version 5.00" or "REGEDIT4",
//   then blank lines, ';' comments, [key] sections, [-key] sections (the key
//   and those below it are gone, as far as the file has come) and value
//   lines: "name" or @, '=', then - (no value), "text" (a backslash takes the
//   next character as it is), dword: and 1 to 8 hex digits, or hex: or
//   hex(type): and bytes between commas, over lines ending in '\'. Spaces
//   around a line and '=' count for nothing. UTF-8, with or without a byte
//   order mark, or UTF-16LE with one. Sections of another root, and values
//   before the first section, are kept and not read. Any file is read in
//   time in proportion to its size (registry_text.hpp).
// - Damaged: larger than kMaxRegistryHiveBytes, not UTF-8 or UTF-16LE, a NUL,
//   no header, or a line that is none of the above (a section without its
//   closing bracket, a value of none of the forms), or a section more than
//   kMaxKeyDepth keys below its root. A damaged file, and one that cannot be
//   read, has no keys and is never written: ERROR_BADDB, or
//   ERROR_ACCESS_DENIED when reading was refused.
// - Names compare without regard to ASCII case. Quoted strings read as UTF-8
//   and a terminator; hex data of the string types as UTF-8 from UTF-16LE
//   (from REGEDIT4 files, as it stands).
// - A write re-reads the file and changes one place. RegCreateKeyExA adds a
//   missing key's section at the end. RegSetValueExA writes "name"=dword:%08x
//   for REG_DWORD of four bytes, and for other types but the string types
//   (ERROR_INVALID_PARAMETER) a hex(type): list on one line: in place of the
//   value's line, after the last value of the key's last section, or in a new
//   section at the end. Every other byte, the encoding and the line ends
//   stay. The whole text goes to a new temporary file beside the hive (or a
//   symbolic link's target), 0600 for a new hive, else the old file's
//   permission bits; it is flushed, and renamed
//   over the hive only if the hive still holds what the change was made on.
//   Should another program have changed it (or made or removed it) since,
//   the change is made again on its new text, kHiveWriteAttempts tries in
//   all, then ERROR_SHARING_VIOLATION: an older text never goes back over
//   another program's edit, but for one made in the moment between that
//   check and the rename. HKEY_CURRENT_USER's missing folders are made 0700.
//   ERROR_OUTOFMEMORY for a file that would pass the limit; errno_mapping.hpp's
//   codes otherwise.
// - A key handle is a heap object; one not handed out, or closed, gets
//   ERROR_INVALID_HANDLE. The roots need no closing. Access rights, options,
//   classes, security attributes and dispositions are ignored. A path with an
//   empty name names no key. A key that left the file has no values, and
//   setting one gives it a section again.
// - One lock serialises the calls. No call throws: ERROR_NOT_ENOUGH_MEMORY.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/posix/win32_api.hpp"

namespace PosixPlatform {
struct RegistryKey;
inline constexpr std::size_t kMaxRegistryHiveBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxKeyDepth = 512;  // as on Windows
inline constexpr int kHiveWriteAttempts = 3;

// Called, when set, after a write has flushed its new text and before it
// looks at the hive again: where the tests play another program that edits
// the file at the worst moment.
extern void (*beforeHiveCheck)();

// The file of `root`'s hive now; empty for other keys and a user without a
// home. Throws std::bad_alloc.
std::string RegistryHiveFile(RegistryKey* root);
}  // namespace PosixPlatform

using HKEY = PosixPlatform::RegistryKey*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;
using LPBYTE = BYTE*;

// Windows' values: a 32-bit negative number widened to a pointer.
inline const HKEY HKEY_CURRENT_USER =
    reinterpret_cast<HKEY>(static_cast<std::intptr_t>(static_cast<LONG>(0x80000001u)));
inline const HKEY HKEY_LOCAL_MACHINE =
    reinterpret_cast<HKEY>(static_cast<std::intptr_t>(static_cast<LONG>(0x80000002u)));

inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_BADDB = 1009;

LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                      PHKEY phkResult);
LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes,
                        PHKEY phkResult, LPDWORD lpdwDisposition);
LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                         LPBYTE lpData, LPDWORD lpcbData);
LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                       const BYTE* lpData, DWORD cbData);
LSTATUS RegCloseKey(HKEY hKey);
