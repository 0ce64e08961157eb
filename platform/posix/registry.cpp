#include "platform/posix/registry.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>

#include "platform/posix/errno_mapping.hpp"
#include "platform/posix/shell.hpp"
#include "platform/posix/text_codec.hpp"

struct PosixPlatform::RegistryKey {
    HKEY root;
    std::string path;  // below the root, as the caller spelled it
};

namespace {

using PosixPlatform::kMaxRegistryHiveBytes;
using PosixPlatform::RegistryKey;

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kUtf16Mark = "\xFF\xFE";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
static_assert(std::endian::native == std::endian::little, "UTF-16LE is copied as it stands");

std::string_view Trim(std::string_view text, std::string_view space = " \t\r") {
    const std::size_t first = std::min(text.find_first_not_of(space), text.size());
    // For a blank text the count wraps round, and substr cuts it to nothing.
    return text.substr(first, text.find_last_not_of(space) + 1 - first);
}

bool SameName(std::string_view one, std::string_view other) {
    const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    return std::ranges::equal(one, other, {}, fold, fold);
}

std::string RootName(HKEY root) {
    return root == HKEY_CURRENT_USER ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

// Whether `key` is `ancestor` or lies below it.
bool IsWithin(std::string_view key, std::string_view ancestor) {
    return SameName(key.substr(0, ancestor.size()), ancestor) &&
           (key.size() == ancestor.size() || key[ancestor.size()] == '\\');
}

// A name that a line of the file holds and gives back unchanged.
bool IsWritable(std::string_view name) {
    std::u16string units;
    return name.find_first_of("\r\n") == name.npos && PosixPlatform::AppendUtf16(name, units);
}

std::u16string Utf16Units(std::string_view bytes) {
    std::u16string units(bytes.size() / 2, u'\0');
    std::memcpy(units.data(), bytes.data(), units.size() * 2);
    return units;
}

// Reads the quoted text at the start of `text` (a backslash takes the next
// character as it is) and moves `text` past it.
bool ReadQuoted(std::string_view& text, std::string& out) {
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '"') {
            text.remove_prefix(i + 1);
            return true;
        }
        i += text[i] == '\\' ? 1 : 0;
        out += text.substr(i, 1);
    }
    return false;
}

bool ReadHex(std::string_view digits, std::size_t maxDigits, DWORD& number) {
    const char* end = digits.data() + digits.size();
    const auto [stop, failure] = std::from_chars(digits.data(), end, number, 16);
    return digits.size() <= maxDigits && failure == std::errc{} && stop == end;
}

// The type and the bytes (as the "A" calls hand them out) of a value's data,
// the text after '='; false when it is none of the forms.
bool DecodeData(std::string_view data, bool version4, DWORD& type, std::string& decoded) {
    DWORD number = 0;
    const std::size_t close = data.find("):");
    type = REG_BINARY;
    if (data.starts_with('"')) {
        type = REG_SZ;
        if (!ReadQuoted(data, decoded) || !data.empty()) {
            return false;
        }
        decoded += '\0';
    } else if (SameName(data.substr(0, 6), "dword:")) {
        type = REG_DWORD;
        if (!ReadHex(Trim(data.substr(6)), 8, number)) {
            return false;
        }
        decoded.assign(reinterpret_cast<const char*>(&number), sizeof number);
    } else if (SameName(data.substr(0, 4), "hex:") ||
               (SameName(data.substr(0, 4), "hex(") && close != data.npos &&
                ReadHex(data.substr(4, close - 4), 8, type))) {
        // Bytes between commas; a line that ends in '\' goes on in the next.
        data.remove_prefix(data[3] == ':' ? 4 : close + 2);
        for (std::size_t comma = 0; comma != data.npos && !Trim(data, " \t\r\n\\").empty();) {
            comma = data.find(',');
            if (!ReadHex(Trim(data.substr(0, comma), " \t\r\n\\"), 2, number)) {
                return false;
            }
            decoded += static_cast<char>(number);
            data.remove_prefix(std::min(comma + 1, data.size()));
        }
        if (!version4 && (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ)) {
            const std::u16string units = Utf16Units(decoded);
            decoded.clear();
            PosixPlatform::AppendUtf8(units, decoded);
        }
    } else {
        return false;
    }
    return true;
}

// A hive file, and what it says about one key and one of its values.
// Positions are in the text; 0 is none, as the header comes first.
struct Hive {
    std::string file;
    std::string keyName;  // the key's section name
    int readFailure = 0;
    bool damaged = false;
    struct stat status {};  // st_mode 0: there was no file
    std::string mark;       // the byte order mark
    std::string lineEnd = "\n";
    std::string text;  // UTF-8
    struct Found {
        bool keyExists = false;  // a section names the key or a key below it
        // Where a new value goes: after the last value line, or else the
        // section line, of the key's last section.
        std::size_t insertAt = 0;
        // The value's latest line, continuation lines included, and what it
        // says ("-" is no value).
        std::size_t lineBegin = 0;
        std::size_t lineEnd = 0;
        bool hasValue = false;
        DWORD type = 0;
        std::string bytes;
    } found;
};

// Reads the lines in one pass, finding the key and its value `valueName`;
// false when a line makes the file damaged.
bool Scan(Hive& hive, std::string_view valueName) {
    const std::string_view text = hive.text;
    std::size_t next = 0;
    std::size_t end = 0;
    // The next line without the spaces around it; `end` is where its line
    // end starts.
    const auto nextLine = [&] {
        const std::size_t begin = next;
        end = std::min(text.find('\n', begin), text.size());
        next = end + 1;
        end -= end > begin && text[end - 1] == '\r' ? 1 : 0;
        return Trim(text.substr(begin, end - begin));
    };
    const std::string_view header = nextLine();
    const bool version4 = header == "REGEDIT4";
    bool understood = version4 || header == kHeader;
    bool inKey = false;
    while (understood && next < text.size()) {
        const std::size_t begin = next;
        const std::string_view line = nextLine();
        const bool removal = line.starts_with("[-");
        std::string_view rest = line.substr(line.starts_with('@') ? 1 : 0);
        std::string name;
        if (line.starts_with('[') && line.ends_with(']')) {
            const std::string_view section = line.substr(1 + removal, line.size() - 2 - removal);
            understood =
                std::ranges::count(section, '\\') <= std::ptrdiff_t{PosixPlatform::kMaxKeyDepth};
            if (removal && IsWithin(hive.keyName, section)) {
                hive.found = Hive::Found{};
            }
            hive.found.keyExists |= !removal && IsWithin(section, hive.keyName);
            inKey = !removal && SameName(section, hive.keyName);
            hive.found.insertAt = inKey ? end : hive.found.insertAt;
        } else if ((line.starts_with('@') || (line.starts_with('"') && ReadQuoted(rest, name))) &&
                   Trim(rest).starts_with('=')) {
            const std::size_t dataBegin =
                static_cast<std::size_t>(Trim(rest).data() - text.data()) + 1;
            for (std::string_view last = line; last.ends_with('\\') && next < text.size();) {
                last = nextLine();
            }
            const std::string_view data = Trim(text.substr(dataBegin, end - dataBegin));
            DWORD type = 0;
            std::string bytes;
            understood =
                !data.ends_with('\\') && (data == "-" || DecodeData(data, version4, type, bytes));
            hive.found.insertAt = inKey ? end : hive.found.insertAt;
            if (inKey && SameName(name, valueName)) {
                hive.found =
                    Hive::Found{true, end, begin, end, data != "-", type, std::move(bytes)};
            }
        } else {
            understood = line.empty() || line.starts_with(';');
        }
    }
    return understood;
}

// Reads the hive that holds `key` as its file is now, and finds the key and
// its value `valueName` in it.
void LoadHive(Hive& hive, const RegistryKey& key, std::string_view valueName) {
    hive.file = PosixPlatform::RegistryHiveFile(key.root);
    hive.keyName = RootName(key.root) + (key.path.empty() ? "" : "\\" + key.path);
    // Non-blocking, so that a FIFO in the hive's place cannot hold the call.
    const int descriptor = ::open(hive.file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    hive.readFailure = descriptor < 0 && errno != ENOENT && errno != ENOTDIR ? errno : 0;
    hive.damaged = descriptor >= 0 &&
                   (::fstat(descriptor, &hive.status) != 0 || !S_ISREG(hive.status.st_mode) ||
                    hive.status.st_size > off_t{kMaxRegistryHiveBytes});
    // A read that finds more or less than the size found the file changing;
    // that file is not written either.
    std::string bytes(descriptor < 0 || hive.damaged ? 0 : hive.status.st_size + 1, '\0');
    const ssize_t count = bytes.empty() ? 0 : ::read(descriptor, bytes.data(), bytes.size());
    hive.readFailure = count < 0 ? errno : hive.readFailure;
    hive.damaged |= !bytes.empty() && count != hive.status.st_size;
    bytes.resize(static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    hive.mark = bytes.substr(0, bytes.starts_with(kUtf16Mark)  ? 2
                                : bytes.starts_with(kUtf8Mark) ? 3
                                                               : 0);
    const bool utf16 = hive.mark == kUtf16Mark;
    std::string raw = bytes.substr(hive.mark.size());
    std::u16string units = utf16 ? Utf16Units(raw) : u"";
    std::string text;
    // An unpaired surrogate could not be written back as it stands.
    const bool wellFormed = utf16 ? raw.size() % 2 == 0 && PosixPlatform::AppendUtf8(units, text)
                                  : PosixPlatform::AppendUtf16(raw, units);
    hive.text = utf16 ? std::move(text) : std::move(raw);
    const std::size_t feed = hive.text.find('\n');
    const bool crLf = feed == hive.text.npos ? utf16 : feed > 0 && hive.text[feed - 1] == '\r';
    hive.lineEnd = crLf ? "\r\n" : "\n";
    if (hive.text.empty()) {
        hive.text = std::string(kHeader) + hive.lineEnd + hive.lineEnd;
    }
    hive.damaged |= hive.readFailure != 0 || !wellFormed ||
                    hive.text.find('\0') != hive.text.npos || !Scan(hive, valueName);
    if (hive.damaged) {
        hive.found = Hive::Found{};
    }
}

// Puts the hive's text in place of its file in one step: a temporary file
// beside it, flushed to the disk, then renamed over it. A user's missing
// folders are made for the user alone.
DWORD SaveHive(const Hive& hive, HKEY root) {
    const bool refused = hive.readFailure == EACCES || hive.readFailure == EPERM;
    std::u16string units;
    std::string bytes = hive.mark + (hive.mark == kUtf16Mark ? "" : hive.text);
    if (hive.mark == kUtf16Mark && PosixPlatform::AppendUtf16(hive.text, units)) {
        bytes.append(reinterpret_cast<const char*>(units.data()), units.size() * 2);
    }
    if (hive.damaged || bytes.size() > kMaxRegistryHiveBytes) {
        return !hive.damaged ? ERROR_OUTOFMEMORY : refused ? ERROR_ACCESS_DENIED : ERROR_BADDB;
    }
    // Renaming over a symbolic link would put a file in its place.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(hive.file.c_str(), nullptr),
                                                           &std::free);
    const std::string target = real ? real.get() : hive.file;
    const std::string folder = target.substr(0, target.rfind('/'));
    for (std::size_t slash = 0; root == HKEY_CURRENT_USER && slash != folder.npos;) {
        slash = folder.find('/', slash + 1);
        if (::mkdir(folder.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) {
            return PosixPlatform::WindowsErrorFromErrno(errno, folder.c_str());
        }
    }
    std::string temporary = folder + "/." + target.substr(folder.size() + 1) + ".XXXXXX";
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
        return PosixPlatform::WindowsErrorFromErrno(errno, temporary.c_str());
    }
    const bool existed = hive.status.st_mode != 0;
    // Only a privileged process may give another's file back to its owner.
    static_cast<void>(existed && ::fchown(descriptor, hive.status.st_uid, hive.status.st_gid) == 0);
    std::size_t written = 0;
    for (ssize_t count = 0; written < bytes.size() && (count >= 0 || errno == EINTR);) {
        count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        written += static_cast<std::size_t>(std::max<ssize_t>(count, 0));
    }
    const bool saved = written == bytes.size() &&
                       ::fchmod(descriptor, existed ? hive.status.st_mode & 07777 : 0600) == 0 &&
                       ::fsync(descriptor) == 0;
    int failure = saved ? 0 : errno;
    failure = ::close(descriptor) != 0 && failure == 0 && errno != EINTR ? errno : failure;
    failure = failure == 0 && ::rename(temporary.c_str(), target.c_str()) != 0 ? errno : failure;
    if (failure != 0) {
        ::unlink(temporary.c_str());
    }
    return failure == 0 ? ERROR_SUCCESS
                        : PosixPlatform::WindowsErrorFromErrno(failure, target.c_str());
}

// Adds the key's section at the end, holding `valueLine` unless it is empty,
// with a blank line before and after it as regedit leaves them.
void AppendSection(Hive& hive, const std::string& valueLine) {
    std::string& text = hive.text;
    text += text.ends_with('\n') ? "" : hive.lineEnd;
    // The last line starts after the line feed before the final one, if any.
    const std::size_t last = text.rfind('\n', text.size() - 2) + 1;
    text += Trim(std::string_view(text).substr(last), " \t\r\n").empty() ? "" : hive.lineEnd;
    text += "[" + hive.keyName + "]" + hive.lineEnd;
    text += valueLine.empty() ? hive.lineEnd : valueLine + hive.lineEnd + hive.lineEnd;
}

// "name"=dword:%08x for REG_DWORD of four bytes, else a hex list on one line.
std::string ValueLine(std::string_view name, DWORD type, const BYTE* data, DWORD size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string line = name.empty() ? "@" : "\"";
    for (const char c : name) {
        line.append(c == '\\' || c == '"' ? 1 : 0, '\\').push_back(c);
    }
    // Appended piece by piece: GCC 12 warns falsely about concatenations here.
    char typeDigits[8];
    char* typeEnd = std::to_chars(std::begin(typeDigits), std::end(typeDigits), type, 16).ptr;
    const bool dword = type == REG_DWORD && size == 4;
    line += name.empty() ? "=" : "\"=";
    line += dword ? "dword:" : "hex(";
    line.append(typeDigits, dword ? typeDigits : typeEnd).append(dword ? "" : "):");
    for (DWORD i = 0; i < size; ++i) {
        const BYTE byte = data[dword ? 3 - i : i];
        line.append(i == 0 || dword ? "" : ",").append({kDigits[byte >> 4], kDigits[byte & 0xF]});
    }
    return line;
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
        Hive hive;
        LoadHive(hive, *key, {});
        if (!path.empty() && !hive.found.keyExists && (!create || !writable)) {
            return create ? ERROR_INVALID_PARAMETER : ERROR_FILE_NOT_FOUND;
        }
        if (!path.empty() && !hive.found.keyExists) {
            AppendSection(hive, "");
            if (const DWORD failure = SaveHive(hive, key->root); failure != ERROR_SUCCESS) {
                return failure;
            }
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
    const char* home = PosixPlatform::HomeFolder();
    std::string path = home != nullptr ? home + "/.config/skelvin"s : "";
    path = configuration != nullptr && configuration[0] == '/' ? configuration + "/skelvin"s : path;
    path = root == HKEY_LOCAL_MACHINE ? "/etc/skelvin" : path;
    path = folder != nullptr && folder[0] != '\0' ? folder : path;
    const bool known = root == HKEY_CURRENT_USER || root == HKEY_LOCAL_MACHINE;
    return known && !path.empty() ? path + "/" + RootName(root) + ".reg" : "";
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
        Hive hive;
        LoadHive(hive, key, lpValueName != nullptr ? lpValueName : "");
        const std::string& data = hive.found.bytes;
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
        Hive hive;
        LoadHive(hive, key, name);
        const Hive::Found& found = hive.found;
        const std::string line = ValueLine(name, dwType, lpData, cbData);
        if (found.lineEnd != 0) {
            hive.text.replace(found.lineBegin, found.lineEnd - found.lineBegin, line);
        } else if (found.insertAt != 0) {
            hive.text.insert(found.insertAt, hive.lineEnd + line);
        } else {
            AppendSection(hive, line);
        }
        return SaveHive(hive, key.root);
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
