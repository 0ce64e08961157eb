/*
 * Turns the text of a relay list description into a RelayListDescription, throwing
 * RelayListDescriptionError at the first problem it finds. DescriptionReader::Read cuts the text
 * into lines, and each DescriptionLine splits its line into Tokens when it is built. ReadLine then
 * hands the line to a reader chosen by its first word; that reader takes its fields in order and
 * checks that none are left over. All readers fill one shared RelayListDescription and keep
 * per-section record counts and the first line of each header setting, so questions must come
 * before records, sections must go answer, authority, additional, and each header setting may
 * appear once. A reader serves one parse only, since Read moves the description out.
 */
#include "tools/make_relay_list/relay_list_description.hpp"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dns/wire_format.hpp"
#include "tools/make_relay_list/relay_list_forms.hpp"
#include "tools/make_relay_list/relay_list_wire.hpp"

namespace {

using namespace DescriptionForms;

// These are the upper bounds passed to TakeNumber and NumberOf: for 16-bit and 32-bit wire fields,
// and for the question and per-section record caps that the 16-bit header counts set.
constexpr std::uint64_t kMax16 = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kMaxFlagField = DNSWire::kOpcodeMask;  // OPCODE and RCODE are 4 bits
constexpr std::size_t kMaxCharacterString = 255;               // a TXT string's length byte

// This is the byte order mark that Read skips at the start of the text; sizeof minus one leaves
// out the terminating null, so only its three bytes are compared.
const char kByteOrderMark[] = "\xEF\xBB\xBF";

// One field of a line: its text with the quotes taken off and every escape
// kept, so a name can still tell an escaped dot from a label separator.
struct Token {
    // Quotes are removed but escapes are not: a backslash and the character after it stay side by
    // side until Unescape resolves them.
    std::string text;
    // TXT strings accept a quoted field; numbers, names, keywords and mnemonics never do.
    bool quoted = false;
    // For an unquoted field Split wraps the text in double quotes, so every message shows the
    // field quoted; a TTL written as 3600 appears as "3600".
    std::string written;  // exactly as in the line, for messages
};

// The fields of one line, read left to right. Every problem found is thrown
// as RelayListDescriptionError naming this line.
class DescriptionLine {
  public:
    // Split runs here, so a line with an unclosed quote or a trailing backslash throws before any
    // field is taken.
    DescriptionLine(std::string_view text, std::size_t lineNumber) : number(lineNumber) {
        Split(text);
    }

    std::size_t LineNumber() const { return number; }
    bool AtEnd() const { return next == tokens.size(); }

    [[noreturn]] void Fail(const std::string& problem) const {
        throw RelayListDescriptionError(number, problem);
    }

    // Fields are taken strictly left to right, and role names the field in the missing-field
    // message. The reference lives as long as the line, since tokens is not changed after Split.
    const Token& Take(const std::string& role) {
        if (AtEnd()) {
            Fail("missing " + role);
        }
        return tokens[next++];
    }

    // Called after the last field a reader knows, so extra fields are an error rather than being
    // ignored.
    void ExpectEnd() const {
        if (!AtEnd()) {
            Fail("unexpected " + tokens[next].written + " at the end of the line");
        }
    }

    std::uint64_t TakeNumber(const std::string& role, std::uint64_t max) {
        const Token& token = Take(role);
        return NumberOf(token, role, max);
    }

    // Used when the caller has already taken the token to try it as a word first; the message
    // names the role, the field and the range from 0 to max.
    std::uint64_t NumberOf(const Token& token, const std::string& role, std::uint64_t max) const {
        std::optional<std::uint64_t> value = ParseNumber(token, max);
        if (!value) {
            Fail(role + " " + token.written + " is not a number from 0 to " + std::to_string(max));
        }
        return *value;
    }

    // Decimal, or hexadecimal after 0x. Nothing else is a number.
    static std::optional<std::uint64_t> ParseNumber(const Token& token, std::uint64_t max) {
        const std::string& text = token.text;
        if (token.quoted || text.empty()) {
            return std::nullopt;
        }
        std::uint64_t base = 10;
        std::size_t first = 0;
        // The size test requires a digit after 0x, so "0x" alone is read as decimal and fails on
        // the x. The OR with 0x20 folds X to x, so "0X1f" gives 31.
        if (text.size() > 2 && text[0] == '0' && (text[1] | 0x20) == 'x') {
            base = 16;
            first = 2;
        }
        std::uint64_t value = 0;
        for (std::size_t i = first; i < text.size(); ++i) {
            if (base == 10 ? !IsDigit(text[i]) : !IsHexDigit(text[i])) {
                return std::nullopt;
            }
            // HexValue also serves decimal digits, because the loop has already checked that the
            // digit suits the base.
            value = value * base + HexValue(text[i]);
            if (value > max) {
                return std::nullopt;
            }
        }
        return value;
    }

    NameLabels TakeName(const std::string& role) { return NameOf(Take(role), role); }

    // Exactly "." is the root name, with no labels. Otherwise a label ends at each unescaped dot,
    // while an escaped one goes through Unescape as a label byte, so "a\.b.c." has the labels
    // "a.b" and "c".
    NameLabels NameOf(const Token& token, const std::string& role) const {
        const std::string described = role + " " + token.written;
        if (token.quoted) {
            Fail(described + " must not be quoted");
        }
        NameLabels labels;
        if (token.text == ".") {
            return labels;
        }
        std::string label;
        bool labelEnded = false;
        // wireSize counts the uncompressed wire form: one length byte for the root, plus a length
        // byte and the bytes of each label. For "ab.c." it is 1 + 3 + 2 = 6.
        std::size_t wireSize = DNSWire::kLengthByteSize;  // the root label
        for (std::size_t i = 0; i < token.text.size();) {
            // labelEnded is true only when the last character read was a separator, so "a.b" fails
            // for not ending with a dot.
            labelEnded = false;
            if (token.text[i] == kLabelSeparator) {
                // An empty label comes from a name that starts with a dot (other than the root
                // itself) or has two dots in a row, as in "a..b.".
                if (label.empty()) {
                    Fail(described + " has an empty label");
                }
                wireSize += DNSWire::kLengthByteSize + label.size();
                labels.push_back(std::move(label));
                label.clear();
                labelEnded = true;
                ++i;
                continue;
            }
            label.push_back(static_cast<char>(Unescape(token.text, i)));
            // Checked after every byte, so the failure comes as soon as the 64th byte is added.
            if (label.size() > DNSWire::kMaxLabelLength) {
                Fail(described + " has a label longer than 63 bytes");
            }
        }
        if (!labelEnded) {
            Fail(described + " does not end with a dot");
        }
        if (wireSize > RelayListWire::kMaxNameWireSize) {
            Fail(described + " is longer than 255 bytes in wire form");
        }
        return labels;
    }

    // Text with its escapes resolved: \DDD is the byte of that decimal value,
    // a backslash before anything else stands for that character.
    std::string Unescaped(const Token& token) const {
        // Used for TXT strings, where a dot is just another byte.
        std::string bytes;
        for (std::size_t i = 0; i < token.text.size();) {
            bytes.push_back(static_cast<char>(Unescape(token.text, i)));
        }
        return bytes;
    }

  private:
    // The byte at text[i], or the one its escape stands for; moves i past it.
    Byte Unescape(const std::string& text, std::size_t& i) const {
        if (text[i] != kEscape) {
            return static_cast<Byte>(text[i++]);
        }
        // The line was split so that a backslash is never the last character.
        const char escaped = text[i + 1];
        // A backslash before a non-digit always consumes two characters and yields the second, so
        // an escaped backslash or quote stands for itself.
        if (!IsDigit(escaped)) {
            i += 2;
            return static_cast<Byte>(escaped);
        }
        // escape holds the backslash and up to kEscapeDigits characters after it, fewer near the
        // end of the text, and each of those must be a digit. "\12a" fails showing "\12", "\300"
        // fails as above 255, and "\065" gives 65.
        const std::string_view escape = std::string_view(text).substr(i, 1 + kEscapeDigits);
        unsigned value = 0;
        for (std::size_t digit = 1; digit <= kEscapeDigits; ++digit) {
            if (digit >= escape.size() || !IsDigit(escape[digit])) {
                Fail("escape \"" + std::string(escape.substr(0, digit)) +
                     "\" needs three decimal digits");
            }
            value = value * 10 + static_cast<unsigned>(escape[digit] - '0');
        }
        if (value > std::numeric_limits<Byte>::max()) {
            Fail("escape \"" + std::string(escape) + "\" is above 255");
        }
        // This is reached only when every digit was read, so i moves past the backslash and all
        // the digits.
        i += escape.size();
        return static_cast<Byte>(value);
    }

    // Fields are separated by blanks. An unescaped # outside quotes starts a
    // comment. A field that starts with a double quote runs to the next
    // unescaped double quote, blanks and # included.
    void Split(std::string_view text) {
        std::size_t i = 0;
        for (;;) {
            while (i < text.size() && IsBlank(text[i])) {
                ++i;
            }
            // A line that is blank or holds only a comment yields no tokens, and Read skips it.
            if (i == text.size() || text[i] == kComment) {
                return;
            }
            const std::size_t start = i;
            Token token;
            token.quoted = text[i] == kQuote;
            if (token.quoted) {
                ++i;
                for (;;) {
                    if (i == text.size()) {
                        Fail("a quoted string has no closing quote");
                    }
                    // TakeCharacter keeps a backslash together with the character after it, so an
                    // escaped quote never reaches this test and does not close the field.
                    if (text[i] == kQuote) {
                        ++i;
                        break;
                    }
                    TakeCharacter(text, i, token.text);
                }
                // The closing quote must end the field, so "ab"cd is rejected rather than being
                // read as two fields.
                if (i < text.size() && !IsBlank(text[i]) && text[i] != kComment) {
                    Fail("no blank after the closing quote of " +
                         std::string(text.substr(start, i - start)));
                }
            } else {
                // In an unquoted field a quote is an ordinary character; only an unescaped blank
                // or comment sign ends the field.
                while (i < text.size() && !IsBlank(text[i]) && text[i] != kComment) {
                    TakeCharacter(text, i, token.text);
                }
            }
            // written is cut from the line itself, so a quoted field keeps its quotes and escapes
            // as typed.
            token.written = std::string(text.substr(start, i - start));
            if (!token.quoted) {
                token.written = "\"" + token.written + "\"";
            }
            tokens.push_back(std::move(token));
        }
    }

    // An escape is kept whole, so the character after a backslash never ends
    // a field.
    void TakeCharacter(std::string_view text, std::size_t& i, std::string& out) const {
        if (text[i] == kEscape) {
            // This check is what lets Unescape read text[i + 1] after any backslash without
            // testing the length.
            if (i + 1 == text.size()) {
                Fail("a backslash ends the line");
            }
            out.push_back(text[i++]);
        }
        out.push_back(text[i++]);
    }

    std::size_t number;
    std::vector<Token> tokens;
    // This is the index of the token Take returns next; AtEnd is true once it reaches
    // tokens.size().
    std::size_t next = 0;
};

// Writes the low 16 bits of value, high byte first, so 8080 gives 0x1F and then 0x90.
void AppendBigEndian16(ByteVector& bytes, std::uint64_t value) {
    bytes.push_back(static_cast<Byte>(value >> DNSWire::kBitsPerByte));
    bytes.push_back(static_cast<Byte>(value));
}

// Reads a whole description and enforces the order and repetition rules that span lines.
class DescriptionReader {
  public:
    // Only a byte order mark at the very start is removed. Lines end at a line feed, with one
    // carriage return before it dropped, and the last line needs no line feed. number counts every
    // line, blank and comment-only ones included, so messages match the file; text ending in a
    // line feed gives no extra empty line.
    RelayListDescription Read(std::string_view text) {
        if (text.substr(0, sizeof kByteOrderMark - 1) == kByteOrderMark) {
            text.remove_prefix(sizeof kByteOrderMark - 1);
        }
        std::size_t number = 0;
        while (!text.empty()) {
            ++number;
            const std::size_t feed = text.find('\n');
            std::string_view line = text.substr(0, feed);
            text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            DescriptionLine fields(line, number);
            if (!fields.AtEnd()) {
                ReadLine(fields);
            }
        }
        // The description is moved out, so the reader holds none afterwards.
        return std::move(description);
    }

  private:
    // Section words are tried first, then question, then the header settings, and a quoted keyword
    // matches none of them. A header setting goes through Once, its reader and then ExpectEnd; the
    // question and record readers check the end themselves.
    void ReadLine(DescriptionLine& line) {
        const Token& keyword = line.Take("keyword");
        if (!keyword.quoted) {
            for (const SectionWord& section : Sections()) {
                if (SameWord(keyword.text, section.word)) {
                    ReadRecord(line, section);
                    return;
                }
            }
            if (SameWord(keyword.text, "question")) {
                ReadQuestion(line);
                return;
            }
            using HeaderLineReader = void (DescriptionReader::*)(DescriptionLine&);
            static const std::pair<const char*, HeaderLineReader> kHeaderLines[] = {
                {"id", &DescriptionReader::ReadId},
                {"flags", &DescriptionReader::ReadFlags},
                {"opcode", &DescriptionReader::ReadOpcode},
                {"rcode", &DescriptionReader::ReadRcode},
                {"counts", &DescriptionReader::ReadCounts},
                {"compression", &DescriptionReader::ReadCompression},
            };
            for (const auto& [word, reader] : kHeaderLines) {
                if (SameWord(keyword.text, word)) {
                    Once(line, word);
                    (this->*reader)(line);
                    line.ExpectEnd();
                    return;
                }
            }
        }
        line.Fail("unknown keyword " + keyword.written +
                  "; a line starts with id, flags, opcode, rcode, counts, compression, question, "
                  "answer, authority or additional");
    }

    // A header setting given twice is almost always a copy-and-paste slip.
    void Once(const DescriptionLine& line, const char* word) {
        // emplace leaves an existing entry alone, so first->second is the line where the setting
        // first appeared.
        const auto [first, inserted] = settingLines.emplace(word, line.LineNumber());
        if (!inserted) {
            line.Fail(std::string(word) + " given twice (first on line " +
                      std::to_string(first->second) + ")");
        }
    }

    void ReadId(DescriptionLine& line) {
        // The cast loses nothing, since TakeNumber refuses anything above kMax16.
        description.header.id = static_cast<std::uint16_t>(line.TakeNumber("id", kMax16));
    }

    // Every token after the keyword must be a flag, listed once each in any order.
    void ReadFlags(DescriptionLine& line) {
        DescribedHeader& header = description.header;
        // The line lists every flag that is set; a line without any describes
        // a query.
        header.qr = false;
        std::vector<const Flag*> seen;
        while (!line.AtEnd()) {
            const Token& token = line.Take("flag");
            const Flag* flag = nullptr;
            // The loop has no break, so if several words match, the last one in Flags() is used.
            for (const Flag& candidate : Flags()) {
                if (!token.quoted && SameWord(candidate.word, token.text)) {
                    flag = &candidate;
                }
            }
            if (flag == nullptr) {
                line.Fail("unknown flag " + token.written +
                          "; use qr, aa, tc, rd, ra, z, ad or cd");
            }
            for (const Flag* earlier : seen) {
                if (earlier == flag) {
                    line.Fail("flag " + token.written + " given twice");
                }
            }
            seen.push_back(flag);
            // A flag with no header member stands for a reserved bit, which is ORed into
            // reservedBits so that several of them accumulate.
            if (flag->member != nullptr) {
                header.*(flag->member) = true;
            } else {
                header.reservedBits =
                    static_cast<std::uint8_t>(header.reservedBits | flag->reservedBit);
            }
        }
    }

    // A mnemonic from names wins. Otherwise a field starting with a digit is read as a number up
    // to kMaxFlagField, and anything else fails with the list of known words. The quoted test
    // comes first, so front() is called only on unquoted text, which Split never leaves empty.
    std::uint8_t FlagField(DescriptionLine& line, const char* role,
                           std::span<const Mnemonic> names) {
        const Token& token = line.Take(role);
        if (const Mnemonic* named = token.quoted ? nullptr : FindWord(names, token.text)) {
            return static_cast<std::uint8_t>(named->value);
        }
        if (token.quoted || !IsDigit(token.text.front())) {
            std::string known;
            for (const Mnemonic& entry : names) {
                known += std::string(entry.word) + ", ";
            }
            line.Fail(std::string("unknown ") + role + " " + token.written + "; use " + known +
                      "or a number from 0 to 15");
        }
        // A field led by a digit, such as "16" or "1x", still goes through NumberOf, which fails
        // and states the range.
        return static_cast<std::uint8_t>(line.NumberOf(token, role, kMaxFlagField));
    }

    void ReadOpcode(DescriptionLine& line) {
        description.header.opcode = FlagField(line, "opcode", Opcodes());
    }

    void ReadRcode(DescriptionLine& line) {
        description.header.rcode = FlagField(line, "rcode", Rcodes());
    }

    // All four fields must be present. A bare - leaves that entry of countOverrides untouched, and
    // a number up to 65535 is stored there; "counts - 2 - -" sets only the answer count.
    void ReadCounts(DescriptionLine& line) {
        static const char* const kRoles[kCountFields] = {"question count", "answer count",
                                                         "authority count", "additional count"};
        for (std::size_t field = 0; field < kCountFields; ++field) {
            const Token& token = line.Take(kRoles[field]);
            if (!token.quoted && token.text == "-") {
                continue;
            }
            description.countOverrides[field] =
                static_cast<std::uint16_t>(line.NumberOf(token, kRoles[field], kMax16));
        }
    }

    void ReadCompression(DescriptionLine& line) {
        const Token& token = line.Take("on or off after compression");
        // Only an unquoted on or off is accepted; there is no numeric form.
        if (!token.quoted && SameWord(token.text, "on")) {
            description.compressNames = true;
        } else if (!token.quoted && SameWord(token.text, "off")) {
            description.compressNames = false;
        } else {
            line.Fail("compression is on or off, not " + token.written);
        }
    }

    // numeric tells the caller whether the type was written as a number. A number counts as
    // numeric even when a mnemonic exists for it, so that record's data is read as hex rather than
    // in the typed form.
    std::uint16_t Type(DescriptionLine& line, bool& numeric) {
        const Token& token = line.Take("record type");
        numeric = false;
        if (const Mnemonic* named = token.quoted ? nullptr : FindWord(Types(), token.text)) {
            return named->value;
        }
        if (token.quoted || !IsDigit(token.text.front())) {
            line.Fail("unknown record type " + token.written +
                      "; use A, NS, CNAME, PTR, TXT, AAAA, SRV or a number");
        }
        numeric = true;
        return static_cast<std::uint16_t>(line.NumberOf(token, "record type", kMax16));
    }

    // A mnemonic is tried first, then a number up to 65535; any quoted field, or one that is
    // neither, fails.
    std::uint16_t Class(DescriptionLine& line) {
        const Token& token = line.Take("class");
        if (const Mnemonic* named = token.quoted ? nullptr : FindWord(Classes(), token.text)) {
            return named->value;
        }
        if (token.quoted || !IsDigit(token.text.front())) {
            line.Fail("unknown class " + token.written + "; use IN, CH, HS or a number");
        }
        return static_cast<std::uint16_t>(line.NumberOf(token, "class", kMax16));
    }

    // The fields are name, class, then type, with nothing after; whether the type was numeric
    // makes no difference to a question.
    void ReadQuestion(DescriptionLine& line) {
        if (!description.records.empty()) {
            line.Fail("question after records; questions come first");
        }
        // Checked before reading, so the 65536th question fails and the count stays within the
        // 16-bit header field.
        if (description.questions.size() == kMax16) {
            line.Fail("more than 65535 questions");
        }
        DescribedQuestion question;
        question.name = line.TakeName("question name");
        question.recordClass = Class(line);
        bool numeric = false;
        question.type = Type(line, numeric);
        line.ExpectEnd();
        description.questions.push_back(std::move(question));
    }

    // A record may follow records of its own section or of earlier ones; any record already read
    // in a later section makes it fail. The fields are owner, TTL, class, type, then data.
    void ReadRecord(DescriptionLine& line, const SectionWord& section) {
        const auto index = static_cast<std::size_t>(section.section);
        for (std::size_t later = index + 1; later < Sections().size(); ++later) {
            if (recordCounts[later] != 0) {
                line.Fail(std::string(section.word) + " record after " + Sections()[later].records +
                          "; sections go in the order answer, authority, additional");
            }
        }
        if (recordCounts[index] == kMax16) {
            line.Fail(std::string("more than 65535 ") + section.records);
        }
        DescribedRecord record;
        record.section = section.section;
        record.owner = line.TakeName("owner name");
        record.ttl = static_cast<std::uint32_t>(line.TakeNumber("TTL", kMax32));
        record.recordClass = Class(line);
        bool numeric = false;
        record.type = Type(line, numeric);
        // Kept on the record so that data given as hex can be told apart from typed data.
        record.numericData = numeric;
        if (numeric) {
            record.data.emplace_back(HexData(line));
        } else {
            ReadTypedData(line, record);
        }
        line.ExpectEnd();

        // Raw pieces count their bytes and names count their uncompressed size from NameWireSize;
        // the total must fit the 16-bit RDLENGTH.
        std::size_t dataSize = 0;
        for (const RecordDataPiece& piece : record.data) {
            dataSize += std::holds_alternative<ByteVector>(piece)
                            ? std::get<ByteVector>(piece).size()
                            : NameWireSize(std::get<NameLabels>(piece));
        }
        if (dataSize > kMax16) {
            line.Fail("record data is longer than 65535 bytes");
        }
        // A record is counted only once it is complete, for the order and cap checks of later
        // lines.
        ++recordCounts[index];
        description.records.push_back(std::move(record));
    }

    // Each case takes exactly the fields its type needs; ReadRecord checks afterwards that the
    // line ends there.
    void ReadTypedData(DescriptionLine& line, DescribedRecord& record) {
        switch (record.type) {
            case RelayListWire::kTypeA: {
                const Token& token = line.Take("IPv4 address");
                // ParseIPv4 runs before the quoted test, but its result is used only for an
                // unquoted field.
                std::optional<ByteVector> address = ParseIPv4(token.text);
                if (token.quoted || !address) {
                    line.Fail("IPv4 address " + token.written +
                              " is not four numbers from 0 to 255 separated by dots");
                }
                record.data.emplace_back(std::move(*address));
                return;
            }
            case RelayListWire::kTypeAAAA: {
                const Token& token = line.Take("IPv6 address");
                std::optional<ByteVector> address = ParseIPv6(token.text);
                if (token.quoted || !address) {
                    line.Fail("IPv6 address " + token.written + " is not valid");
                }
                record.data.emplace_back(std::move(*address));
                return;
            }
            case RelayListWire::kTypeTXT: {
                // Takes one or more strings, quoted or not, with escapes resolved, each stored as
                // a length byte followed by its bytes: TXT "ab" c gives 02 61 62 01 63. With no
                // string at all, Take fails with missing TXT string.
                ByteVector strings;
                do {
                    const Token& token = line.Take("TXT string");
                    const std::string text = line.Unescaped(token);
                    if (text.size() > kMaxCharacterString) {
                        line.Fail("TXT string " + token.written + " is longer than 255 bytes");
                    }
                    strings.push_back(static_cast<Byte>(text.size()));
                    strings.insert(strings.end(), text.begin(), text.end());
                } while (!line.AtEnd());
                record.data.emplace_back(std::move(strings));
                return;
            }
            case DNSWire::kTypeSRV: {
                // Priority, weight and port go big-endian into one byte piece; the target is a
                // separate name piece, so the size check measures it with NameWireSize.
                ByteVector fixed;
                AppendBigEndian16(fixed, line.TakeNumber("SRV priority", kMax16));
                AppendBigEndian16(fixed, line.TakeNumber("SRV weight", kMax16));
                AppendBigEndian16(fixed, line.TakeNumber("SRV port", kMax16));
                record.data.emplace_back(std::move(fixed));
                record.data.emplace_back(line.TakeName("SRV target"));
                return;
            }
            default: {
                // CNAME, NS and PTR: one name.
                const Mnemonic* named = FindValue(Types(), record.type);
                record.data.emplace_back(line.TakeName(std::string(named->word) + " target"));
                return;
            }
        }
    }

    // Whatever the type, a number means the RDATA is given as hex digits,
    // in as many fields as the writer likes; nothing at all is empty RDATA.
    static ByteVector HexData(DescriptionLine& line) {
        std::string digits;
        while (!line.AtEnd()) {
            const Token& token = line.Take("record data");
            for (char c : token.text) {
                if (token.quoted || !IsHexDigit(c)) {
                    line.Fail("record data " + token.written + " is not hexadecimal");
                }
            }
            digits += token.text;
        }
        if (digits.size() % 2 != 0) {
            line.Fail("record data has an odd number of hex digits");
        }
        ByteVector bytes;
        for (std::size_t i = 0; i < digits.size(); i += 2) {
            bytes.push_back(static_cast<Byte>(HexValue(digits[i]) * 16 + HexValue(digits[i + 1])));
        }
        return bytes;
    }

    // Built up across lines and moved out by Read.
    RelayListDescription description;
    // Holds the records read so far, indexed by the section's enum value, for the section order
    // and per-section cap checks.
    std::size_t recordCounts[kRecordSections] = {};
    // Maps each header keyword to the line it first appeared on, for Once.
    std::map<std::string, std::size_t> settingLines;
};

}  // namespace

// The message becomes "line N: problem", and N is also kept in line.
RelayListDescriptionError::RelayListDescriptionError(std::size_t line, const std::string& problem)
    : ExceptionPL(("line " + std::to_string(line) + ": " + problem).c_str()), line(line) {}

// Each call uses a new reader, so the order and once-only rules start fresh for every text.
RelayListDescription ParseRelayListDescription(std::string_view text) {
    return DescriptionReader().Read(text);
}
