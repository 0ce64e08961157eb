/*
 * Holds the words and text forms that a relay list description uses, together with their
 * conversions to and from bytes. Fixed tables give the words for types, classes, opcodes, rcodes,
 * header flags and sections, and FindWord and FindValue search them. Character tests, ASCII case
 * folding and escaping turn labels, names and strings into text. IPv4 and IPv6 addresses are
 * parsed into bytes and printed back, with IPv6 zero runs shortened to "::". The only shared state
 * is the constant tables, which the accessors hand out as spans over static storage.
 */
#include "tools/make_relay_list/relay_list_forms.hpp"

#include <limits>
#include <vector>

#include "data/ascii.hpp"
#include "dns/wire_format.hpp"
#include "tools/make_relay_list/relay_list_wire.hpp"

namespace DescriptionForms {

namespace {

constexpr std::size_t kMaxIPv4Digits = 3;  // per part, up to 255
constexpr std::size_t kIPv6Groups = 8;
constexpr std::size_t kMaxHexDigitsPerGroup = 4;
constexpr char kHexDigits[] = "0123456789abcdef";

// Searched from first to last by FindWord and FindValue, so the first entry that matches wins.
const Mnemonic kTypes[] = {
    {"A", RelayListWire::kTypeA},         {"NS", RelayListWire::kTypeNS},
    {"CNAME", RelayListWire::kTypeCNAME}, {"PTR", RelayListWire::kTypePTR},
    {"TXT", RelayListWire::kTypeTXT},     {"AAAA", RelayListWire::kTypeAAAA},
    {"SRV", DNSWire::kTypeSRV},
};
const Mnemonic kClasses[] = {
    {"IN", DNSWire::kClassIN}, {"CH", RelayListWire::kClassCH}, {"HS", RelayListWire::kClassHS}};
// Only the values listed have words. FindValue returns nullptr for any other value, such as 3.
const Mnemonic kOpcodes[] = {
    {"QUERY", 0}, {"IQUERY", 1}, {"STATUS", 2}, {"NOTIFY", 4}, {"UPDATE", 5}};
const Mnemonic kRcodes[] = {{"NOERROR", 0},  {"FORMERR", 1}, {"SERVFAIL", 2},
                            {"NXDOMAIN", 3}, {"NOTIMP", 4},  {"REFUSED", 5}};

// The first five flags name a bool member of DescribedHeader to set. The three with nullptr carry
// a bit value that goes into reservedBits instead.
const Flag kFlags[] = {
    {"qr", &DescribedHeader::qr, 0},
    {"aa", &DescribedHeader::aa, 0},
    {"tc", &DescribedHeader::tc, 0},
    {"rd", &DescribedHeader::rd, 0},
    {"ra", &DescribedHeader::ra, 0},
    {"z", nullptr, RelayListWire::kReservedZ},
    {"ad", nullptr, RelayListWire::kReservedAD},
    {"cd", nullptr, RelayListWire::kReservedCD},
};

// Must stay in the order of the RelayListSection enumerators, because WordOf indexes this table by
// the enumerator's value.
const SectionWord kSections[] = {
    {"answer", RelayListSection::Answer, "answer records"},
    {"authority", RelayListSection::Authority, "authority records"},
    {"additional", RelayListSection::Additional, "additional records"},
};

// Folds only ASCII A to Z, whatever the locale; every other byte is returned unchanged.
char LowerAscii(char c) {
    return Ascii::Uppercase().Contains(static_cast<Byte>(c)) ? static_cast<char>(c - 'A' + 'a') : c;
}

// Printable ASCII without the space: the bytes a line may hold as they are.
bool IsPlain(Byte byte) {
    // Bytes 0x21 to 0x7E.
    return byte > ' ' && byte < 0x7F;
}

// Always exactly three digits after kEscape, so byte 7 becomes the escape followed by "007", and
// byte 200 becomes the escape followed by "200".
void AppendDecimalEscape(std::string& text, Byte byte) {
    text.push_back(kEscape);
    text.push_back(static_cast<char>('0' + byte / 100));
    text.push_back(static_cast<char>('0' + byte / 10 % 10));
    text.push_back(static_cast<char>('0' + byte % 10));
}

void AppendBigEndian16(ByteVector& bytes, unsigned value) {
    bytes.push_back(static_cast<Byte>(value >> DNSWire::kBitsPerByte));
    bytes.push_back(static_cast<Byte>(value));
}

// Colon-separated groups of 1 to 4 hex digits; the last may be a dotted IPv4
// address, which stands for two groups.
std::optional<std::vector<std::uint16_t>> ParseIPv6Groups(std::string_view text, bool last) {
    std::vector<std::uint16_t> groups;
    if (text.empty()) {
        return groups;
    }
    for (;;) {
        const std::size_t colon = text.find(':');
        const std::string_view group = text.substr(0, colon);
        if (colon == std::string_view::npos && last && group.find('.') != std::string_view::npos) {
            const std::optional<ByteVector> ipv4 = ParseIPv4(group);
            if (!ipv4) {
                return std::nullopt;
            }
            groups.push_back(
                static_cast<std::uint16_t>(((*ipv4)[0] << DNSWire::kBitsPerByte) | (*ipv4)[1]));
            groups.push_back(
                static_cast<std::uint16_t>(((*ipv4)[2] << DNSWire::kBitsPerByte) | (*ipv4)[3]));
            return groups;
        }
        if (group.empty() || group.size() > kMaxHexDigitsPerGroup) {
            return std::nullopt;
        }
        unsigned value = 0;
        for (char c : group) {
            if (!IsHexDigit(c)) {
                return std::nullopt;
            }
            // At most four hex digits, so the value never exceeds 0xffff and the cast loses
            // nothing.
            value = value * 16 + HexValue(c);
        }
        groups.push_back(static_cast<std::uint16_t>(value));
        if (colon == std::string_view::npos) {
            return groups;
        }
        text.remove_prefix(colon + 1);
    }
}

}  // namespace

// Each accessor returns a span over a static table, so the span stays valid for the whole run.
std::span<const Mnemonic> Types() {
    return kTypes;
}
std::span<const Mnemonic> Classes() {
    return kClasses;
}
std::span<const Mnemonic> Opcodes() {
    return kOpcodes;
}
std::span<const Mnemonic> Rcodes() {
    return kRcodes;
}
std::span<const Flag> Flags() {
    return kFlags;
}
std::span<const SectionWord> Sections() {
    return kSections;
}

const SectionWord& WordOf(RelayListSection section) {
    return kSections[static_cast<std::size_t>(section)];
}

const Mnemonic* FindWord(std::span<const Mnemonic> table, std::string_view word) {
    for (const Mnemonic& entry : table) {
        if (SameWord(entry.word, word)) {
            return &entry;
        }
    }
    return nullptr;
}

const Mnemonic* FindValue(std::span<const Mnemonic> table, std::uint16_t value) {
    for (const Mnemonic& entry : table) {
        if (entry.value == value) {
            return &entry;
        }
    }
    return nullptr;
}

bool IsBlank(char c) {
    return Ascii::Blank().Contains(static_cast<Byte>(c));
}
bool IsDigit(char c) {
    return Ascii::Digit().Contains(static_cast<Byte>(c));
}
bool IsHexDigit(char c) {
    return Ascii::HexDigit().Contains(static_cast<Byte>(c));
}

// Expects IsHexDigit(c) to hold. OR-ing with 0x20 lowers an uppercase letter, so 'F' and 'f' both
// give 15.
unsigned HexValue(char c) {
    if (IsDigit(c)) {
        return static_cast<unsigned>(c - '0');
    }
    return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

// Compares ignoring ASCII case only, so "in" matches "IN".
bool SameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// The space, control bytes and bytes from 0x7F up become decimal escapes. The separator, escape,
// comment and quote characters are kept but prefixed with kEscape, so that reading the text back
// yields the same label.
void AppendLabel(std::string& text, std::string_view label) {
    for (const char c : label) {
        const auto byte = static_cast<Byte>(c);
        if (!IsPlain(byte)) {
            AppendDecimalEscape(text, byte);
            continue;
        }
        if (c == kLabelSeparator || c == kEscape || c == kComment || c == kQuote) {
            text.push_back(kEscape);
        }
        text.push_back(c);
    }
}

// The root is a lone separator. Any other name ends with a separator after its last label, so
// "www" and "example" become www, separator, example, separator.
std::string NameText(const NameLabels& name) {
    if (name.empty()) {
        return std::string(1, kLabelSeparator);
    }
    std::string text;
    for (const std::string& label : name) {
        AppendLabel(text, label);
        text.push_back(kLabelSeparator);
    }
    return text;
}

// Inside quotes only kEscape and kQuote need a prefix; the separator and the comment character are
// kept as they are.
std::string QuotedString(std::string_view bytes) {
    std::string text(1, kQuote);
    for (const char c : bytes) {
        const auto byte = static_cast<Byte>(c);
        // The space is kept: inside quotes it does not end the field.
        if (!IsPlain(byte) && c != ' ') {
            AppendDecimalEscape(text, byte);
            continue;
        }
        if (c == kEscape || c == kQuote) {
            text.push_back(kEscape);
        }
        text.push_back(c);
    }
    text.push_back(kQuote);
    return text;
}

std::string HexDigits(ConstData bytes) {
    std::string text;
    text.reserve(2 * bytes.Size());
    for (const Byte* byte = bytes.begin; byte != bytes.end; ++byte) {
        text.push_back(kHexDigits[*byte >> 4]);
        text.push_back(kHexDigits[*byte & 0xF]);
    }
    return text;
}

// Counts one length byte for each label and one for the closing root label. For example, the
// labels "www" and "example" take 4 + 8 + 1 = 13 bytes.
std::size_t NameWireSize(const NameLabels& name) {
    std::size_t size = DNSWire::kLengthByteSize;
    for (const std::string& label : name) {
        size += DNSWire::kLengthByteSize + label.size();
    }
    return size;
}

std::optional<ByteVector> ParseIPv4(std::string_view text) {
    ByteVector address;
    std::size_t i = 0;
    for (;;) {
        std::size_t digits = 0;
        unsigned value = 0;
        // At most three digits are read per part. In "0255" the part stops at "025", the following
        // '5' is not a dot, and the address is refused. Leading zeros are allowed, so "010" gives
        // 10.
        while (i < text.size() && IsDigit(text[i]) && digits < kMaxIPv4Digits) {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            ++digits;
            ++i;
        }
        if (digits == 0 || value > std::numeric_limits<Byte>::max()) {
            return std::nullopt;
        }
        address.push_back(static_cast<Byte>(value));
        if (i == text.size()) {
            break;
        }
        // A dot after the fourth part, or any other character, ends the parse with no result. A
        // trailing dot fails on the next pass, where it finds no digits.
        if (text[i] != '.' || address.size() == kIPv4Size) {
            return std::nullopt;
        }
        ++i;
    }
    if (address.size() != kIPv4Size) {
        return std::nullopt;
    }
    return address;
}

std::optional<ByteVector> ParseIPv6(std::string_view text) {
    // Only the first "::" is taken as the gap. A second one falls into the tail, where it yields
    // an empty group and is refused.
    const std::size_t gap = text.find("::");
    std::optional<std::vector<std::uint16_t>> head;
    std::optional<std::vector<std::uint16_t>> tail;
    if (gap == std::string_view::npos) {
        head = ParseIPv6Groups(text, true);
        tail.emplace();
        if (!head || head->size() != kIPv6Groups) {
            return std::nullopt;
        }
    } else {
        head = ParseIPv6Groups(text.substr(0, gap), false);
        tail = ParseIPv6Groups(text.substr(gap + 2), true);
        // "::" stands for at least one group of zeros.
        if (!head || !tail || head->size() + tail->size() >= kIPv6Groups) {
            return std::nullopt;
        }
    }
    ByteVector address;
    for (std::uint16_t group : *head) {
        AppendBigEndian16(address, group);
    }
    // Pads with zeros up to where the tail's groups begin. Without a gap the tail is empty and the
    // head already fills kIPv6Size bytes, so the pad adds nothing.
    address.resize(kIPv6Size - 2 * tail->size(), 0);
    for (std::uint16_t group : *tail) {
        AppendBigEndian16(address, group);
    }
    return address;
}

// Prints every byte of `address` in decimal, separated by dots, whatever its length.
std::string IPv4Text(ConstData address) {
    std::string text;
    for (const Byte* part = address.begin; part != address.end; ++part) {
        if (part != address.begin) {
            text.push_back('.');
        }
        text += std::to_string(*part);
    }
    return text;
}

// Reads exactly kIPv6Groups big-endian groups, so `address` must hold at least twice that many
// bytes.
std::string IPv6Text(ConstData address) {
    unsigned groups[kIPv6Groups];
    for (std::size_t index = 0; index < kIPv6Groups; ++index) {
        groups[index] = (unsigned{address.begin[2 * index]} << DNSWire::kBitsPerByte) |
                        address.begin[2 * index + 1];
    }
    // The first of the longest runs of zero groups, if two or more long.
    std::size_t gapStart = kIPv6Groups;
    // Starting at 1 means only runs of two or more zero groups are shortened. The strict
    // comparison keeps the first of equal runs, so 1,0,0,2,0,0,3,4 prints as "1::2:0:0:3:4".
    std::size_t gapLength = 1;
    for (std::size_t start = 0; start < kIPv6Groups;) {
        std::size_t end = start;
        while (end < kIPv6Groups && groups[end] == 0) {
            ++end;
        }
        if (end - start > gapLength) {
            gapStart = start;
            gapLength = end - start;
        }
        // Moves past the whole zero run, or one group when the group here is not zero, so every
        // index is visited.
        start = end == start ? start + 1 : end;
    }
    std::string text;
    for (std::size_t index = 0; index < kIPv6Groups; ++index) {
        if (index == gapStart) {
            text += "::";
            index += gapLength - 1;
            continue;
        }
        // No colon is added right after "::" or before the first group.
        if (!text.empty() && text.back() != ':') {
            text.push_back(':');
        }
        std::string digits;
        // Lowercase digits without leading zeros, and a single "0" for a zero group.
        for (unsigned value = groups[index]; digits.empty() || value != 0; value >>= 4) {
            digits.insert(digits.begin(), kHexDigits[value & 0xF]);
        }
        text += digits;
    }
    return text;
}

}  // namespace DescriptionForms
