// Where and why a relay list breaks, in an administrator's words. The
// product's decoders (dns/) decide whether an item can be read; these
// functions are asked only after a decoder has refused one, and walk the same
// bytes by the same rules to find the byte at fault and say what is wrong
// with it. They cost the product nothing: only MakeRelayList --describe
// calls them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "data/bytes.hpp"

struct RelayListFault {
    std::size_t byte = 0;  // from the first byte of the file
    std::string reason;    // a sentence without its full stop
};

// Why ReadDNSCompressedName refuses the name that starts at range.begin and
// must end inside `range`, which ends at the end of the file
// (`rangeEnd` "the end of the file") or of a record's data.
RelayListFault CompressedNameFault(ConstData message, ConstData range, const char* rangeEnd);

// Why following the name that starts at `name` inside `message` fails as
// DNSName and DNSNameToText follow it: a pointer past the end or to another
// pointer, a length byte of a reserved kind, a label that runs past the end,
// a loop, more than 255 labels. `reason` is empty when the name can be
// followed to its end.
RelayListFault NameFault(ConstData message, const Byte* name);

// Comment lines showing the bytes from `from` to the end of `message` in
// hexadecimal, at most `limit` of them, 16 to a line after their offset.
std::vector<std::string> HexDumpLines(ConstData message, const Byte* from, std::size_t limit);

// True when the wire form that starts at `name` ends in a compression
// pointer rather than a root label. The wire form has been read already.
bool EndsInPointer(const Byte* name, const Byte* end);
