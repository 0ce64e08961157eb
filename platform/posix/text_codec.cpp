/*
 * Converts text between UTF-8 and UTF-16 one code point at a time. NextPoint decodes and checks
 * one UTF-8 sequence, and AppendPoint encodes one. The two public calls loop over their input, put
 * a replacement where decoding fails, and report whether everything decoded.
 */
#include "platform/posix/text_codec.hpp"

#include <cstddef>

namespace PosixPlatform {

namespace {

bool IsSurrogate(char32_t point) {
    return point >= 0xD800 && point <= 0xDFFF;
}

// The code point of the well-formed UTF-8 sequence at the start of `text`
// and its length, or a length of 0 when there is none.
char32_t NextPoint(std::string_view text, std::size_t& length) {
    // `text` must not be empty. A lead byte from 0x80 to 0xBF, or 0xF8 and above, gives length 0.
    const auto lead = static_cast<unsigned char>(text[0]);
    length = lead < 0x80             ? 1
             : (lead & 0xE0) == 0xC0 ? 2
             : (lead & 0xF0) == 0xE0 ? 3
             : (lead & 0xF8) == 0xF0 ? 4
                                     : 0;
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three and 0x07 for
    // four.
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t index = 1; index < length; ++index) {
        // Reading past the end yields 0, which fails the continuation test, so a cut-off sequence
        // gets length 0, and a zero length also ends the loop.
        const auto follower = static_cast<unsigned char>(index < text.size() ? text[index] : 0);
        length = (follower & 0xC0) == 0x80 ? length : 0;
        point = (point << 6) | (follower & 0x3F);
    }
    // The kLeast test refuses overlong forms: C0 80 decodes to 0, which is below 0x80. In
    // contrast, E2 82 AC gives U+20AC with length 3.
    length = point < kLeast[length] || point > 0x10FFFF || IsSurrogate(point) ? 0 : length;
    return point;
}

void AppendPoint(char32_t point, std::string& out) {
    // For example, U+20AC has two followers: the lead is E0|0x02 = E2, followed by 82 and AC.
    const int followers = point < 0x80 ? 0 : point < 0x800 ? 1 : point < 0x10000 ? 2 : 3;
    constexpr unsigned char kLead[] = {0x00, 0xC0, 0xE0, 0xF0};
    out += static_cast<char>(kLead[followers] | (point >> (6 * followers)));
    for (int shift = 6 * (followers - 1); shift >= 0; shift -= 6) {
        out += static_cast<char>(0x80 | ((point >> shift) & 0x3F));
    }
}

}  // namespace

bool AppendUtf16(std::string_view text, std::u16string& out) {
    bool wellFormed = true;
    // After a failure the loop moves on by one byte, so each bad byte becomes its own U+FFFD. For
    // example, E2 82 followed by 'A' gives two replacements and then 'A'.
    for (std::size_t index = 0, length = 0; index < text.size(); index += length ? length : 1) {
        char32_t point = NextPoint(text.substr(index), length);
        wellFormed &= length != 0;
        point = length != 0 ? point : U'\uFFFD';
        // For example, U+1F600 minus 0x10000 is 0xF600, giving the high unit 0xD83D and the low
        // unit 0xDE00.
        if (point >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
            point = 0xDC00 + ((point - 0x10000) & 0x3FF);
        }
        out += static_cast<char16_t>(point);
    }
    return wellFormed;
}

bool AppendUtf8(std::u16string_view text, std::string& out, char32_t replacement) {
    bool wellFormed = true;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char32_t unit = text[index];
        // A high unit counts as paired only when a low unit follows it. A lone low unit, or a high
        // unit at the end, gets `replacement`, and the ++index in the call consumes the low unit.
        const bool paired = unit >= 0xD800 && unit <= 0xDBFF && index + 1 < text.size() &&
                            text[index + 1] >= 0xDC00 && text[index + 1] <= 0xDFFF;
        wellFormed &= paired || !IsSurrogate(unit);
        AppendPoint(paired ? 0x10000 + ((unit - 0xD800) << 10) + (text[++index] - 0xDC00u)
                    : IsSurrogate(unit) ? replacement
                                        : unit,
                    out);
    }
    return wellFormed;
}

}  // namespace PosixPlatform
