#include "platform/posix/text_codec.hpp"

#include <cstddef>

namespace PosixPlatform {

namespace {

void AppendPoint(char32_t point, std::string& out) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

bool IsSurrogate(char32_t point) {
    return point >= 0xD800 && point <= 0xDFFF;
}

}  // namespace

bool AppendUtf16(std::string_view text, std::u16string& out) {
    bool wellFormed = true;
    std::size_t index = 0;
    while (index < text.size()) {
        const auto lead = static_cast<unsigned char>(text[index]);
        std::size_t length = 0;
        char32_t point = 0;
        char32_t least = 0;
        if (lead < 0x80) {
            length = 1;
            point = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            point = lead & 0x1F;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            point = lead & 0x0F;
            least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            point = lead & 0x07;
            least = 0x10000;
        }
        bool valid = length != 0 && index + length <= text.size();
        for (std::size_t offset = 1; valid && offset < length; ++offset) {
            const auto follower = static_cast<unsigned char>(text[index + offset]);
            valid = (follower & 0xC0) == 0x80;
            point = (point << 6) | (follower & 0x3F);
        }
        if (!valid || point < least || point > 0x10FFFF || IsSurrogate(point)) {
            wellFormed = false;
            out += u'\uFFFD';
            ++index;
            continue;
        }
        if (point >= 0x10000) {
            point -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (point >> 10));
            out += static_cast<char16_t>(0xDC00 + (point & 0x3FF));
        } else {
            out += static_cast<char16_t>(point);
        }
        index += length;
    }
    return wellFormed;
}

bool AppendUtf8(std::u16string_view text, std::string& out, char32_t replacement) {
    bool wellFormed = true;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char32_t unit = text[index];
        if (unit >= 0xD800 && unit <= 0xDBFF && index + 1 < text.size() &&
            text[index + 1] >= 0xDC00 && text[index + 1] <= 0xDFFF) {
            AppendPoint(0x10000 + ((unit - 0xD800) << 10) + (text[index + 1] - 0xDC00u), out);
            ++index;
        } else if (IsSurrogate(unit)) {
            wellFormed = false;
            AppendPoint(replacement, out);
        } else {
            AppendPoint(unit, out);
        }
    }
    return wellFormed;
}

}  // namespace PosixPlatform
