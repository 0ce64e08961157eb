#include "platform/posix/registry_text.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <utility>

#include "platform/posix/text_codec.hpp"

namespace PosixPlatform {

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kUtf16Mark = "\xFF\xFE";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
// What may stand around an item of a hex list, over continued lines.
constexpr std::string_view kListSpace = " \t\r\n\\";
static_assert(std::endian::native == std::endian::little, "UTF-16LE is copied as it stands");

// Walks in from each end over the blanks alone: trimming a line or one item
// costs its own length, never that of the text after it.
std::string_view Trim(std::string_view text, std::string_view space = " \t\r") {
    const std::size_t first = std::min(text.find_first_not_of(space), text.size());
    // For a blank text the count wraps round, and substr cuts it to nothing.
    return text.substr(first, text.find_last_not_of(space) + 1 - first);
}

bool SameName(std::string_view one, std::string_view other) {
    const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    return one.size() == other.size() && std::ranges::equal(one, other, {}, fold, fold);
}

// Whether `key` is `ancestor` or lies below it.
bool IsWithin(std::string_view key, std::string_view ancestor) {
    return SameName(key.substr(0, ancestor.size()), ancestor) &&
           (key.size() == ancestor.size() || key[ancestor.size()] == '\\');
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
    if (digits.empty() || digits.size() > maxDigits) {
        return false;
    }
    const char* end = digits.data() + digits.size();
    const auto [stop, failure] = std::from_chars(digits.data(), end, number, 16);
    return failure == std::errc{} && stop == end;
}

// Bytes between commas, each of one or two hex digits; a comma may end the
// list. Each item is looked at once, on its own.
bool DecodeHexList(std::string_view list, std::string& decoded) {
    for (std::size_t begin = 0; begin <= list.size();) {
        const std::size_t comma = std::min(list.find(',', begin), list.size());
        const std::string_view item = Trim(list.substr(begin, comma - begin), kListSpace);
        DWORD number = 0;
        if (comma == list.size() && item.empty()) {
            break;
        }
        if (!ReadHex(item, 2, number)) {
            return false;
        }
        decoded += static_cast<char>(number);
        begin = comma + 1;
    }
    return true;
}

// The type and the bytes (as the "A" calls hand them out) of a value's data,
// the text after '='; false when it is none of the forms.
bool DecodeData(std::string_view data, bool version4, DWORD& type, std::string& decoded) {
    DWORD number = 0;
    type = REG_BINARY;
    const bool typed = SameName(data.substr(0, 4), "hex(");
    const std::size_t close = typed ? data.find("):") : data.npos;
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
               (close != data.npos && ReadHex(data.substr(4, close - 4), 8, type))) {
        if (!DecodeHexList(data.substr(typed ? close + 2 : 4), decoded)) {
            return false;
        }
        if (!version4 && (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ)) {
            const std::u16string units = Utf16Units(decoded);
            decoded.clear();
            AppendUtf8(units, decoded);
        }
    } else {
        return false;
    }
    return true;
}

// Reads the lines in one pass, finding the key and its value `valueName`;
// false when a line makes the file damaged.
bool Scan(HiveText& hive, std::string_view valueName) {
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
            understood = std::ranges::count(section, '\\') <= std::ptrdiff_t{kMaxKeyDepth};
            if (removal && IsWithin(hive.keyName, section)) {
                hive.found = HiveText::Found{};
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
                    HiveText::Found{true, end, begin, end, data != "-", type, std::move(bytes)};
            }
        } else {
            understood = line.empty() || line.starts_with(';');
        }
    }
    return understood;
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

// Adds the key's section at the end, holding `valueLine` unless it is empty.
void AppendSection(HiveText& hive, const std::string& valueLine) {
    std::string& text = hive.text;
    text += text.ends_with('\n') ? "" : hive.lineEnd;
    // The last line starts after the line feed before the final one, if any.
    const std::size_t last = text.rfind('\n', text.size() - 2) + 1;
    text += Trim(std::string_view(text).substr(last), " \t\r\n").empty() ? "" : hive.lineEnd;
    text += "[" + hive.keyName + "]" + hive.lineEnd;
    text += valueLine.empty() ? hive.lineEnd : valueLine + hive.lineEnd + hive.lineEnd;
}

}  // namespace

HiveText ReadHiveText(std::string_view bytes, std::string keyName, std::string_view valueName) {
    HiveText hive;
    hive.keyName = std::move(keyName);
    hive.mark = bytes.substr(0, bytes.starts_with(kUtf16Mark)  ? 2
                                : bytes.starts_with(kUtf8Mark) ? 3
                                                               : 0);
    const bool utf16 = hive.mark == kUtf16Mark;
    const std::string_view raw = bytes.substr(hive.mark.size());
    std::u16string units = utf16 ? Utf16Units(raw) : u"";
    // An unpaired surrogate could not be written back as it stands.
    const bool wellFormed =
        utf16 ? raw.size() % 2 == 0 && AppendUtf8(units, hive.text) : AppendUtf16(raw, units);
    if (!utf16) {
        hive.text = raw;
    }
    const std::size_t feed = hive.text.find('\n');
    const bool crLf = feed == hive.text.npos ? utf16 : feed > 0 && hive.text[feed - 1] == '\r';
    hive.lineEnd = crLf ? "\r\n" : "\n";
    if (hive.text.empty()) {
        hive.text = std::string(kHeader) + hive.lineEnd + hive.lineEnd;
    }
    hive.damaged = bytes.size() > kMaxRegistryHiveBytes || !wellFormed ||
                   hive.text.find('\0') != hive.text.npos || !Scan(hive, valueName);
    if (hive.damaged) {
        hive.found = HiveText::Found{};
    }
    return hive;
}

std::string HiveBytes(const HiveText& hive) {
    if (hive.mark != kUtf16Mark) {
        return hive.mark + hive.text;
    }
    std::u16string units;
    AppendUtf16(hive.text, units);
    std::string bytes = hive.mark;
    bytes.append(reinterpret_cast<const char*>(units.data()), units.size() * 2);
    return bytes;
}

void AddKeySection(HiveText& hive) {
    AppendSection(hive, "");
}

void SetHiveValue(HiveText& hive, std::string_view valueName, DWORD type, const BYTE* data,
                  DWORD size) {
    const std::string line = ValueLine(valueName, type, data, size);
    const HiveText::Found& found = hive.found;
    if (found.lineEnd != 0) {
        hive.text.replace(found.lineBegin, found.lineEnd - found.lineBegin, line);
    } else if (found.insertAt != 0) {
        hive.text.insert(found.insertAt, hive.lineEnd + line);
    } else {
        AppendSection(hive, line);
    }
}

}  // namespace PosixPlatform
