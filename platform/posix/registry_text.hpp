// The text side of the registry stand-in (registry.hpp), apart from its
// files: what the bytes of a hive file say about one key and one of its
// values, and the one-place edits of the writing calls. An edit changes the
// lines it names and no other byte. Reading takes time in proportion to the
// bytes whatever their shape, so that no settings file under the size limit
// can hold a call up.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/posix/registry.hpp"

namespace PosixPlatform {

// A hive file's text, read for one key and one of its values.
struct HiveText {
    std::string keyName;  // the key's section name, its root's name first
    // A damaged file (registry.hpp) has no keys and is never written.
    bool damaged = false;
    std::string mark;            // the byte order mark, if any
    std::string lineEnd = "\n";  // "\r\n" where the first line ends so
    std::string text;            // UTF-8, without the mark

    // What the text says. Positions are in `text` as it was read (an edit
    // leaves them behind); 0 is none, as the header comes first.
    struct Found {
        bool keyExists = false;  // a section names the key or a key below it
        // Where a new value goes: after the last value line, or else the
        // section line, of the key's last section.
        std::size_t insertAt = 0;
        // The value's latest line, continuation lines included, up to its
        // line end, and what it says ("-" gives no value).
        std::size_t lineBegin = 0;
        std::size_t lineEnd = 0;
        bool hasValue = false;
        DWORD type = 0;
        std::string data;  // as the "A" calls hand it out
    } found;
};

// Reads `bytes`, a whole hive file, for the key whose section name is
// `keyName` and its value `valueName`. No bytes at all, or a byte order mark
// alone, read as a new file: the header, in UTF-8 or in the encoding the
// mark names. Throws std::bad_alloc.
HiveText ReadHiveText(std::string_view bytes, std::string keyName, std::string_view valueName);

// The bytes of a file holding `hive`'s text: its mark, then the text in the
// encoding the mark names. Throws std::bad_alloc.
std::string HiveBytes(const HiveText& hive);

// Gives the key a section of its own at the end, with a blank line before
// and after it as regedit leaves them. Throws std::bad_alloc.
void AddKeySection(HiveText& hive);

// Sets the value `valueName` (read with the text, and a name a line can
// hold) of a type other than the string types: "name"=dword:%08x for
// REG_DWORD of four bytes, else a hex(type): list on one line, in place of
// the value's line, after the last value of the key's last section, or in a
// new section at the end. Throws std::bad_alloc.
void SetHiveValue(HiveText& hive, std::string_view valueName, DWORD type, const BYTE* data,
                  DWORD size);

}  // namespace PosixPlatform
