#include "platform/posix/registry.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>

#include "platform/posix/errno_mapping.hpp"
#include "platform/posix/registry_text.hpp"
#include "platform/posix/shell.hpp"
#include "platform/posix/text_codec.hpp"
#include "platform/posix/trusted_folder.hpp"

struct PosixPlatform::RegistryKey {
    HKEY root;
    std::string path;  // below the root, as the caller spelled it
};

void (*PosixPlatform::beforeHiveCheck)() = nullptr;

namespace {

using PosixPlatform::Descriptor;
using PosixPlatform::FolderUse;
using PosixPlatform::HiveText;
using PosixPlatform::kMaxRegistryHiveBytes;
using PosixPlatform::RegistryKey;

std::string RootName(HKEY root) {
    return root == HKEY_CURRENT_USER ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

std::string SectionName(const RegistryKey& key) {
    return RootName(key.root) + (key.path.empty() ? "" : "\\" + key.path);
}

// A name that a line of the file holds and gives back unchanged.
bool IsWritable(std::string_view name) {
    std::u16string units;
    return name.find_first_of("\r\n") == name.npos && PosixPlatform::AppendUtf16(name, units);
}

// A hive file as one reading found it.
struct HiveFile {
    bool existed = false;
    mode_t mode = 0;
    int failure = 0;       // why it could not be read
    bool damaged = false;  // no plain file, too large, or changing as it was read
    // Another account's file, or one that others may write: whoever else
    // could have written it, it is neither believed nor written.
    bool untrusted = false;
    std::string bytes;

    bool operator==(const HiveFile&) const = default;
};

// Reads `name` in `folder` whole, never through a symbolic link.
HiveFile ReadHiveFile(int folder, const std::string& name) {
    HiveFile file;
    // Non-blocking, so that a FIFO in the hive's place cannot hold the call.
    const Descriptor descriptor(
        ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    struct stat status {};
    file.existed = descriptor.IsOpen();
    file.failure = !file.existed && errno != ENOENT ? errno : 0;
    file.damaged =
        file.existed && (::fstat(descriptor.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
                         status.st_size > off_t{kMaxRegistryHiveBytes});
    file.mode = status.st_mode;
    file.untrusted = file.existed && !file.damaged &&
                     ((status.st_uid != 0 && status.st_uid != ::geteuid()) ||
                      (status.st_mode & (S_IWGRP | S_IWOTH)) != 0);
    if (!file.existed || file.damaged || file.untrusted) {
        return file;
    }
    // A read that finds more or less than the size found the file changing.
    file.bytes.resize(static_cast<std::size_t>(status.st_size) + 1);
    const ssize_t count = ::read(descriptor.Get(), file.bytes.data(), file.bytes.size());
    file.failure = count < 0 ? errno : 0;
    file.damaged = count != status.st_size;
    file.bytes.resize(static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
    return file;
}

HiveText TextOf(const HiveFile& file, const RegistryKey& key, std::string_view valueName) {
    if (file.failure != 0 || file.damaged) {
        HiveText damaged;
        damaged.damaged = true;
        return damaged;
    }
    return PosixPlatform::ReadHiveText(file.bytes, SectionName(key), valueName);
}

// The hive that holds `key` as its file is now, read for the key and its
// value `valueName`. A file the rule does not let the user believe is one
// that is not there.
HiveText ReadHive(const RegistryKey& key, std::string_view valueName) {
    Descriptor folder;
    std::string name;
    const bool trusted = PosixPlatform::ResolveTrustedFile(
        PosixPlatform::RegistryHiveFile(key.root), FolderUse::kRead, false, folder, name);
    const HiveFile file = trusted ? ReadHiveFile(folder.Get(), name) : HiveFile{};
    return TextOf(file.untrusted ? HiveFile{} : file, key, valueName);
}

// Writes `bytes` whole into a new temporary file beside `name`, with the
// mode it is to have, and flushes it to the disk. Returns 0 or the errno.
int WriteTemporary(int folder, const std::string& name, const std::string& bytes, mode_t mode,
                   std::string& temporary) {
    const int descriptor = PosixPlatform::CreateTemporaryFile(folder, name, temporary);
    if (descriptor < 0) {
        return errno;
    }
    std::size_t written = 0;
    for (ssize_t count = 0; written < bytes.size() && (count >= 0 || errno == EINTR);) {
        count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        written += static_cast<std::size_t>(std::max<ssize_t>(count, 0));
    }
    const bool saved =
        written == bytes.size() && ::fchmod(descriptor, mode) == 0 && ::fsync(descriptor) == 0;
    int failure = saved ? 0 : errno;
    failure = ::close(descriptor) != 0 && failure == 0 && errno != EINTR ? errno : failure;
    if (failure != 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
    }
    return failure;
}

// Makes one change in the hive of `key`, read for the key and its value
// `valueName`: `edit` changes the text, or returns false when there is
// nothing to change. The new text goes to a temporary file beside the hive,
// which is renamed over it only if the file is still as the change found
// it; else the change is made again on the file as it is now. The user's
// missing folders are made; HKEY_LOCAL_MACHINE's are the system's.
template <typename Edit>
DWORD EditHive(const RegistryKey& key, std::string_view valueName, Edit edit) {
    const std::string path = PosixPlatform::RegistryHiveFile(key.root);
    if (path.empty()) {
        return ERROR_PATH_NOT_FOUND;
    }
    for (int attempt = 0; attempt < PosixPlatform::kHiveWriteAttempts; ++attempt) {
        Descriptor folder;
        std::string name;
        if (!PosixPlatform::ResolveTrustedFile(path, FolderUse::kWrite,
                                               key.root == HKEY_CURRENT_USER, folder, name)) {
            return PosixPlatform::WindowsErrorFromErrno(errno, path.c_str());
        }
        const HiveFile file = ReadHiveFile(folder.Get(), name);
        if (file.untrusted) {
            return ERROR_ACCESS_DENIED;
        }
        HiveText hive = TextOf(file, key, valueName);
        if (hive.damaged) {
            const bool refused = file.failure == EACCES || file.failure == EPERM;
            return refused ? ERROR_ACCESS_DENIED : ERROR_BADDB;
        }
        if (!edit(hive)) {
            return ERROR_SUCCESS;
        }
        const std::string bytes = PosixPlatform::HiveBytes(hive);
        if (bytes.size() > kMaxRegistryHiveBytes) {
            return ERROR_OUTOFMEMORY;
        }
        // Others may keep reading the file; no one else could write it.
        const mode_t mode = file.existed ? file.mode & 0755 : 0600;
        std::string temporary;
        if (const int failure = WriteTemporary(folder.Get(), name, bytes, mode, temporary)) {
            return PosixPlatform::WindowsErrorFromErrno(failure, path.c_str());
        }
        if (PosixPlatform::beforeHiveCheck != nullptr) {
            PosixPlatform::beforeHiveCheck();
        }
        if (ReadHiveFile(folder.Get(), name) == file) {
            return PosixPlatform::ReplaceWithTemporary(folder.Get(), temporary, name)
                       ? ERROR_SUCCESS
                       : PosixPlatform::WindowsErrorFromErrno(errno, path.c_str());
        }
        ::unlinkat(folder.Get(), temporary.c_str(), 0);
    }
    return ERROR_SHARING_VIOLATION;
}

std::mutex registryLock;
std::set<HKEY> openKeys;

// Runs `body` with the key a handle names, under the lock; a handle not
// handed out is refused, and nothing the standard library throws gets out.
template <typename Body>
LSTATUS WithKey(HKEY handle, Body body) noexcept {
    try {
        const std::lock_guard<std::mutex> hold(registryLock);
        const bool root = handle == HKEY_CURRENT_USER || handle == HKEY_LOCAL_MACHINE;
        return root                        ? body(RegistryKey{handle, ""})
               : openKeys.contains(handle) ? body(*handle)
                                           : ERROR_INVALID_HANDLE;
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

// Opens lpSubKey below hKey, creating it (with `create`) when it is missing.
LSTATUS OpenKey(HKEY hKey, LPCSTR lpSubKey, bool create, PHKEY phkResult) {
    if (phkResult == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *phkResult = nullptr;
    return WithKey(hKey, [&](const RegistryKey& base) -> DWORD {
        const std::string below = lpSubKey != nullptr ? lpSubKey : "";
        auto key = std::make_unique<RegistryKey>(RegistryKey{
            base.root, base.path + (base.path.empty() || below.empty() ? "" : "\\") + below});
        const std::string& path = key->path;
        // Every name of a new key is one that a section line holds.
        const bool writable =
            IsWritable(path) && !path.starts_with('\\') && !path.ends_with('\\') &&
            path.find("\\\\") == path.npos &&
            std::ranges::count(path, '\\') < std::ptrdiff_t{PosixPlatform::kMaxKeyDepth};
        const bool exists = path.empty() || ReadHive(*key, {}).found.keyExists;
        if (!exists && (!create || !writable)) {
            return create ? ERROR_INVALID_PARAMETER : ERROR_FILE_NOT_FOUND;
        }
        // The key may have come since it was looked for.
        const DWORD created = exists ? ERROR_SUCCESS : EditHive(*key, {}, [](HiveText& hive) {
            if (!hive.found.keyExists) {
                PosixPlatform::AddKeySection(hive);
            }
            return !hive.found.keyExists;
        });
        if (created != ERROR_SUCCESS) {
            return created;
        }
        // A root comes back as itself.
        *phkResult = path.empty() ? hKey : *openKeys.insert(key.get()).first;
        if (*phkResult != hKey) {
            key.release();
        }
        return ERROR_SUCCESS;
    });
}

}  // namespace

std::string PosixPlatform::RegistryHiveFile(HKEY root) {
    using namespace std::string_literals;
    const char* folder = std::getenv("SKELVIN_REGISTRY_DIR");
    const char* configuration = std::getenv("XDG_CONFIG_HOME");
    if (root != HKEY_CURRENT_USER && root != HKEY_LOCAL_MACHINE) {
        return "";
    }
    const std::string file = "/" + RootName(root) + ".reg";
    if (folder != nullptr && folder[0] != '\0') {
        return folder + file;
    }
    if (root == HKEY_LOCAL_MACHINE) {
        return "/etc/skelvin" + file;
    }
    // One that another account could change is passed over; a missing one is
    // made, under the rule, by the first write.
    if (configuration != nullptr && configuration[0] == '/' &&
        (OpenTrustedFolder(configuration, FolderUse::kWrite).IsOpen() || errno == ENOENT)) {
        return configuration + "/skelvin"s + file;
    }
    const char* home = HomeFolder();
    return home != nullptr ? home + "/.config/skelvin"s + file : "";
}

LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*ulOptions*/, REGSAM /*samDesired*/,
                      PHKEY phkResult) {
    return OpenKey(hKey, lpSubKey, false, phkResult);
}

LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*Reserved*/, LPSTR /*lpClass*/,
                        DWORD /*dwOptions*/, REGSAM /*samDesired*/,
                        const SECURITY_ATTRIBUTES* /*lpSecurityAttributes*/, PHKEY phkResult,
                        LPDWORD /*lpdwDisposition*/) {
    return OpenKey(hKey, lpSubKey, true, phkResult);
}

LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD /*lpReserved*/, LPDWORD lpType,
                         LPBYTE lpData, LPDWORD lpcbData) {
    if (lpData != nullptr && lpcbData == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    return WithKey(hKey, [&](const RegistryKey& key) -> DWORD {
        const HiveText hive = ReadHive(key, lpValueName != nullptr ? lpValueName : "");
        const std::string& data = hive.found.data;
        if (!hive.found.hasValue) {
            return ERROR_FILE_NOT_FOUND;
        }
        const bool fits = lpData == nullptr || *lpcbData >= data.size();
        if (lpData != nullptr && fits) {
            std::copy(data.begin(), data.end(), lpData);
        }
        if (lpType != nullptr) {
            *lpType = hive.found.type;
        }
        if (lpcbData != nullptr) {
            *lpcbData = static_cast<DWORD>(data.size());
        }
        return fits ? ERROR_SUCCESS : ERROR_MORE_DATA;
    });
}

LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD /*Reserved*/, DWORD dwType,
                       const BYTE* lpData, DWORD cbData) {
    const std::string_view name = lpValueName != nullptr ? lpValueName : "";
    if (dwType == REG_SZ || dwType == REG_EXPAND_SZ || dwType == REG_MULTI_SZ ||
        (lpData == nullptr && cbData != 0) || !IsWritable(name)) {
        return ERROR_INVALID_PARAMETER;
    }
    // Each byte takes two characters at least.
    if (cbData > kMaxRegistryHiveBytes / 2) {
        return ERROR_OUTOFMEMORY;
    }
    return WithKey(hKey, [&](const RegistryKey& key) {
        return EditHive(key, name, [&](HiveText& hive) {
            PosixPlatform::SetHiveValue(hive, name, dwType, lpData, cbData);
            return true;
        });
    });
}

LSTATUS RegCloseKey(HKEY hKey) {
    return WithKey(hKey, [&](const RegistryKey&) {
        if (openKeys.erase(hKey) != 0) {
            delete hKey;
        }
        return ERROR_SUCCESS;
    });
}
