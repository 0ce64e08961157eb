/*
 * Turns a RelayListDescription into lines of text through the shared word tables, so every word
 * written is one the reader looks up. Header lines come from the header fields and count
 * overrides, then one line per question and one per record. A record's data is shown in its type's
 * own form when TypedData can render it, otherwise as the type number and the flat RDATA in hex.
 */
#include "tools/make_relay_list/relay_list_text.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <variant>

#include "dns/wire_format.hpp"
#include "tools/make_relay_list/relay_list_forms.hpp"
#include "tools/make_relay_list/relay_list_wire.hpp"

using namespace DescriptionForms;

namespace {

// Hex data in groups of two bytes, as people write them.
constexpr std::size_t kHexGroupBytes = 2;

// Always four hex digits: 7 gives bytes 00 07 and "0x0007".
std::string Hex16(unsigned value) {
    const Byte bytes[] = {static_cast<Byte>(value >> DNSWire::kBitsPerByte),
                          static_cast<Byte>(value)};
    return "0x" + HexDigits(ConstData(bytes, bytes + sizeof bytes));
}

// A value with no word is written in decimal, e.g. an rcode of 11 gives "11".
std::string WordOrNumber(std::span<const Mnemonic> table, std::uint16_t value) {
    const Mnemonic* named = FindValue(table, value);
    return named != nullptr ? named->word : std::to_string(value);
}

// Reads two bytes, high byte first; the caller must have two bytes there.
unsigned BigEndian16(const Byte* bytes) {
    return (unsigned{bytes[0]} << DNSWire::kBitsPerByte) | bytes[1];
}

// The RDATA in wire form with every name written in full.
ByteVector FlatData(const DescribedRecord& record) {
    ByteVector bytes;
    for (const RecordDataPiece& piece : record.data) {
        if (const auto* fixed = std::get_if<ByteVector>(&piece)) {
            bytes.insert(bytes.end(), fixed->begin(), fixed->end());
            continue;
        }
        for (const std::string& label : std::get<NameLabels>(piece)) {
            bytes.push_back(static_cast<Byte>(label.size()));
            bytes.insert(bytes.end(), label.begin(), label.end());
        }
        bytes.push_back(DNSWire::kRootLabelLength);
    }
    return bytes;
}

// Only a record whose data is exactly one byte piece has plain bytes; any name piece gives
// nullptr.
const ByteVector* OnlyBytes(const DescribedRecord& record) {
    return record.data.size() == 1 ? std::get_if<ByteVector>(&record.data[0]) : nullptr;
}

// The data in the type's own form, or empty when they do not fit it.
std::string TypedData(const DescribedRecord& record) {
    const ByteVector* bytes = OnlyBytes(record);
    switch (record.type) {
        case RelayListWire::kTypeA:
            return bytes != nullptr && bytes->size() == kIPv4Size
                       ? IPv4Text(ConstData::Over(*bytes))
                       : std::string();
        case RelayListWire::kTypeAAAA:
            return bytes != nullptr && bytes->size() == kIPv6Size
                       ? IPv6Text(ConstData::Over(*bytes))
                       : std::string();
        case RelayListWire::kTypeTXT: {
            // Empty TXT data has no string to quote and falls back to hex.
            if (bytes == nullptr || bytes->empty()) {
                return {};
            }
            std::string text;
            for (std::size_t at = 0; at < bytes->size();) {
                const std::size_t length = (*bytes)[at];
                // Each string's length byte must leave that many bytes after it: {3,'a','b','c'}
                // passes, while {5,'a'} fails since 5 >= 2, and the whole record falls back to
                // hex.
                if (length >= bytes->size() - at) {
                    return {};
                }
                const char* first = reinterpret_cast<const char*>(bytes->data() + at + 1);
                if (!text.empty()) {
                    text += ' ';
                }
                text += QuotedString(std::string_view(first, length));
                at += 1 + length;
            }
            return text;
        }
        case DNSWire::kTypeSRV: {
            // SRV needs exactly the fixed bytes then a name; its three 16-bit fields are printed
            // in decimal in wire order, then the target.
            const ByteVector* fixed =
                record.data.size() == 2 ? std::get_if<ByteVector>(&record.data[0]) : nullptr;
            const NameLabels* target =
                record.data.size() == 2 ? std::get_if<NameLabels>(&record.data[1]) : nullptr;
            if (fixed == nullptr || target == nullptr ||
                fixed->size() != DNSWire::kServiceRecordFixedSize) {
                return {};
            }
            return std::to_string(BigEndian16(fixed->data())) + " " +
                   std::to_string(BigEndian16(fixed->data() + 2)) + " " +
                   std::to_string(BigEndian16(fixed->data() + 4)) + " " + NameText(*target);
        }
        case RelayListWire::kTypeCNAME:
        case RelayListWire::kTypeNS:
        case RelayListWire::kTypePTR: {
            const NameLabels* target =
                record.data.size() == 1 ? std::get_if<NameLabels>(&record.data[0]) : nullptr;
            return target != nullptr ? NameText(*target) : std::string();
        }
        default:
            return {};
    }
}

}  // namespace

std::vector<std::string> HeaderLines(const RelayListDescription& description) {
    const DescribedHeader& header = description.header;
    std::vector<std::string> lines;
    lines.push_back("id " + Hex16(header.id));
    std::string flags = "flags";
    // Flags are written in the table's order; an entry without a member is read from its bit in
    // reservedBits.
    for (const Flag& flag : Flags()) {
        const bool set = flag.member != nullptr ? header.*(flag.member)
                                                : (header.reservedBits & flag.reservedBit) != 0;
        if (set) {
            flags += std::string(" ") + flag.word;
        }
    }
    lines.push_back(flags);
    lines.push_back("opcode " + WordOrNumber(Opcodes(), header.opcode));
    lines.push_back("rcode " + WordOrNumber(Rcodes(), header.rcode));
    bool overridden = false;
    std::string counts = "counts";
    // One entry per count field, "-" where none is given, e.g. overrides for the answer count
    // alone give "counts - 2 - -"; the line is kept only if some override is set.
    for (const std::optional<std::uint16_t>& count : description.countOverrides) {
        overridden = overridden || count.has_value();
        counts += ' ';
        counts += count ? std::to_string(*count) : std::string("-");
    }
    if (overridden) {
        lines.push_back(counts);
    }
    if (!description.compressNames) {
        lines.push_back("compression off");
    }
    return lines;
}

std::string QuestionLine(const DescribedQuestion& question) {
    return "question " + NameText(question.name) + " " +
           WordOrNumber(Classes(), question.recordClass) + " " +
           WordOrNumber(Types(), question.type);
}

std::string RecordLine(const DescribedRecord& record) {
    std::string line = std::string(WordOf(record.section).word) + " " + NameText(record.owner) +
                       " " + std::to_string(record.ttl) + " " +
                       WordOrNumber(Classes(), record.recordClass) + " ";
    // numericData forces the hex form even when the data fit the type's own form.
    const std::string typed = record.numericData ? std::string() : TypedData(record);
    if (!typed.empty()) {
        // TypedData returns text only for types it has a case for, and the word is taken from
        // Types() for those.
        return line + FindValue(Types(), record.type)->word + " " + typed;
    }
    line += std::to_string(record.type);
    const ByteVector data = FlatData(record);
    // Hex in two-byte groups with a possible one-byte tail: five bytes give "0a0b 0c0d 0e"; empty
    // data leave the type number alone.
    for (std::size_t at = 0; at < data.size(); at += kHexGroupBytes) {
        const std::size_t end = std::min(data.size(), at + kHexGroupBytes);
        line += ' ';
        line += HexDigits(ConstData(data.data() + at, data.data() + end));
    }
    return line;
}

// Every line ends with a line feed, including the last.
std::string DescriptionText(const RelayListDescription& description) {
    std::string text;
    for (const std::string& line : HeaderLines(description)) {
        text += line + "\n";
    }
    for (const DescribedQuestion& question : description.questions) {
        text += QuestionLine(question) + "\n";
    }
    for (const DescribedRecord& record : description.records) {
        text += RecordLine(record) + "\n";
    }
    return text;
}
