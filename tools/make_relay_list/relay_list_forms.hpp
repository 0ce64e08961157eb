// The pieces of the description format that reading a description and
// writing one share: the words for types, classes, opcodes, RCODEs, flags and
// sections, the characters with a meaning of their own and their escapes, and
// the text forms of addresses. Reading and writing go through these tables
// only, so a word or an escape cannot be known to one direction and not the
// other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "data/bytes.hpp"
#include "tools/make_relay_list/relay_list_description.hpp"

namespace DescriptionForms {

// A name for a number: a record type, a class, an opcode or an RCODE.
struct Mnemonic {
    const char* word;
    std::uint16_t value;
};

std::span<const Mnemonic> Types();    // A, NS, CNAME, PTR, TXT, AAAA, SRV
std::span<const Mnemonic> Classes();  // IN, CH, HS
std::span<const Mnemonic> Opcodes();  // QUERY, IQUERY, STATUS, NOTIFY, UPDATE
std::span<const Mnemonic> Rcodes();   // NOERROR, FORMERR, SERVFAIL, NXDOMAIN, NOTIMP, REFUSED

// The entry whose word is `word`, ASCII case ignored; nullptr when none is.
const Mnemonic* FindWord(std::span<const Mnemonic> table, std::string_view word);
// The entry for `value`; nullptr when the table has no word for it.
const Mnemonic* FindValue(std::span<const Mnemonic> table, std::uint16_t value);

// One word of a "flags" line: a flag of the header, or one of the reserved
// bits (member null, reservedBit its bit in DescribedHeader::reservedBits).
struct Flag {
    const char* word;
    bool DescribedHeader::*member;
    std::uint8_t reservedBit;
};

// In the order the header holds them: qr aa tc rd ra z ad cd.
std::span<const Flag> Flags();

struct SectionWord {
    const char* word;  // the line's keyword
    RelayListSection section;
    const char* records;  // "answer records", in messages
};

inline constexpr std::size_t kRecordSections = 3;

// answer, authority, additional, in message order.
std::span<const SectionWord> Sections();
const SectionWord& WordOf(RelayListSection section);

// Characters with a meaning of their own in a line.
inline constexpr char kEscape = '\\';            // gives the next character, or \DDD a byte
inline constexpr char kComment = '#';            // starts a comment outside quotes
inline constexpr char kQuote = '"';              // encloses a string with blanks or #
inline constexpr char kLabelSeparator = '.';     // ends each label of a name
inline constexpr std::size_t kEscapeDigits = 3;  // \DDD

// ASCII classes and case, as the format uses them.
bool IsBlank(char c);
bool IsDigit(char c);
bool IsHexDigit(char c);
unsigned HexValue(char c);                              // of a hex digit
bool SameWord(std::string_view a, std::string_view b);  // ASCII case ignored

// Appends one label of a name so that reading it back gives exactly `label`:
// the separator, the escape, the comment and quote characters behind a
// backslash, every byte outside printable ASCII (and the space) as \DDD.
void AppendLabel(std::string& text, std::string_view label);
// The name's text, "." for the root name.
std::string NameText(const NameLabels& name);
// A TXT string in quotes, with the quote and escape characters behind a
// backslash and every byte outside printable ASCII as \DDD.
std::string QuotedString(std::string_view bytes);
// Bytes as lowercase hex digits, without separators.
std::string HexDigits(ConstData bytes);

// The wire size of `name` written in full, length bytes and root included.
std::size_t NameWireSize(const NameLabels& name);

inline constexpr std::size_t kIPv4Size = 4;
inline constexpr std::size_t kIPv6Size = 16;

// Four decimal parts separated by dots.
std::optional<ByteVector> ParseIPv4(std::string_view text);
// Colon-separated groups with at most one "::" and an optional final dotted
// IPv4 part.
std::optional<ByteVector> ParseIPv6(std::string_view text);
// The text of a 4-byte address ("192.0.2.11").
std::string IPv4Text(ConstData address);
// The text of a 16-byte address, the longest run of two or more zero groups
// as "::" ("2001:db8::7").
std::string IPv6Text(ConstData address);

}  // namespace DescriptionForms
