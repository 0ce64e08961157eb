// UTF-8, the "A" calls' narrow text, and UTF-16, that of regedit's exports,
// the names in a minidump and automation strings.
#pragma once

#include <string>
#include <string_view>

namespace PosixPlatform {

// Appends the UTF-16 form of the UTF-8 `text` to `out`. A byte that begins
// no well-formed sequence (a stray continuation byte, an overlong form, a
// surrogate, a value past U+10FFFF, a cut-off sequence) becomes U+FFFD.
// Returns whether `text` was well-formed throughout. Throws std::bad_alloc.
bool AppendUtf16(std::string_view text, std::u16string& out);

// Appends the UTF-8 form of the UTF-16 `text` to `out`; an unpaired
// surrogate becomes `replacement`. Returns whether `text` was well-formed
// throughout. Throws std::bad_alloc.
bool AppendUtf8(std::u16string_view text, std::string& out, char32_t replacement = U'\uFFFD');

}  // namespace PosixPlatform
