/*
 * Finds the byte at which a DNS name in a relay list goes wrong and says why, and prints bytes as
 * comment lines for a description. CompressedNameFault checks a name only inside one range and
 * does not follow its final pointer. NameFault follows compression pointers through the whole
 * message, keeping the offset of each label it reaches so that it can catch loops. Each of them
 * returns a RelayListFault whose offset counts from the first byte of the message; an empty reason
 * means the walk found nothing wrong. HexDumpLines and EndsInPointer are standalone helpers that
 * share only the hex digit table.
 */
#include "tools/make_relay_list/relay_list_faults.hpp"

#include <cstdint>
#include <set>
#include <utility>

#include "dns/wire_format.hpp"

namespace {

constexpr std::size_t kBytesPerDumpLine = 16;
constexpr char kHexDigits[] = "0123456789abcdef";

// `position` must lie between message.begin and message.end, so the difference cannot be negative.
std::size_t OffsetOf(ConstData message, const Byte* position) {
    return static_cast<std::size_t>(position - message.begin);
}

// Picks the singular for one: "1 byte", "3 bytes", "0 bytes".
std::string Bytes(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// Always two lowercase digits after "0x", so 7 is shown as "0x07".
std::string HexByte(Byte value) {
    return std::string("0x") + kHexDigits[value >> 4] + kHexDigits[value & 0xF];
}

// Keeps only the kind bits of a length byte, which are then compared with the DNSWire kind
// constants.
std::uint8_t LabelKind(Byte lengthByte) {
    return lengthByte & DNSWire::kLabelKindMask;
}

// A length byte of the kinds 01 and 10, which no decoder accepts.
std::string ReservedKindReason(Byte lengthByte) {
    // For the extended kind the whole byte is reported as a label length, against the 63-byte
    // limit.
    if (LabelKind(lengthByte) == DNSWire::kExtendedLabelKind) {
        return "a label of " + Bytes(lengthByte) + "; a label holds at most 63";
    }
    return "its length byte " + HexByte(lengthByte) +
           " is neither a label length (0 to 63) nor a compression pointer (0xc0 and above)";
}

RelayListFault Fault(ConstData message, const Byte* at, std::string reason) {
    return RelayListFault{OffsetOf(message, at), std::move(reason)};
}

// A name that reaches its 256th label: a loop, when a label comes round
// again, named by the first label reached twice; otherwise just too long.
RelayListFault TooManyLabelsFault(ConstData message, const std::vector<std::size_t>& visited) {
    // Scans the labels in the order they were reached and stops at the first offset that is
    // already in the set. For example, a label at 20 followed by a pointer back to 20 gives 20,
    // 20, …, so the fault names byte 20.
    std::set<std::size_t> reached;
    for (const std::size_t offset : visited) {
        if (!reached.insert(offset).second) {
            return Fault(message, message.begin + offset,
                         "the compression pointers loop back to the label at byte " +
                             std::to_string(offset));
        }
    }
    // No offset came round twice, so every label reached was a different one and the name is
    // simply too long.
    return Fault(message, message.begin + visited.back(), "the name has more than 255 labels");
}

}  // namespace

// Walks only within `range` and never follows a pointer; it checks only that the pointer's bytes
// fit. A default RelayListFault, with an empty reason, means the name ends properly inside the
// range.
RelayListFault CompressedNameFault(ConstData message, ConstData range, const char* rangeEnd) {
    const Byte* position = range.begin;
    if (position == range.end) {
        return Fault(message, position,
                     std::string(rangeEnd) + " comes where the name should start");
    }
    for (;;) {
        const std::size_t remaining = static_cast<std::size_t>(range.end - position);
        const Byte length = *position;
        switch (LabelKind(length)) {
            case DNSWire::kOrdinaryLabelKind: {
                if (length == DNSWire::kRootLabelLength) {
                    return {};
                }
                // For example, a length of 5 with 4 bytes remaining needs 6 bytes, so the label
                // runs 2 bytes past the end of the range.
                const std::size_t needed = DNSWire::kLengthByteSize + length;
                if (needed > remaining) {
                    return Fault(message, position,
                                 "a label of " + Bytes(length) + " runs " +
                                     Bytes(needed - remaining) + " past " + rangeEnd);
                }
                // The label fits exactly, but no byte is left for a root label or a pointer.
                if (needed == remaining) {
                    return Fault(message, position,
                                 "a label of " + Bytes(length) + " ends at " + rangeEnd +
                                     ", where the name needs another label or its end");
                }
                position += needed;
                break;
            }
            case DNSWire::kPointerKind:
                if (remaining < DNSWire::kPointerSize) {
                    return Fault(message, position,
                                 std::string("a compression pointer is cut off by ") + rangeEnd);
                }
                // Where the pointer leads is NameFault's concern, not this function's.
                return {};
            default:
                return Fault(message, position, ReservedKindReason(length));
        }
    }
}

// Follows pointers anywhere in the message. The cap on `visited` ends any walk that never reaches
// a root label.
RelayListFault NameFault(ConstData message, const Byte* name) {
    const std::size_t size = message.Size();
    // The labels' offsets in the order they are reached: at most 256, so the
    // walk costs the same whatever the size of the message.
    std::vector<std::size_t> visited;
    const Byte* position = name;
    for (;;) {
        // Only stepping past a label can land here, because a pointer's target is checked to be
        // below `size`.
        if (position == message.end) {
            return Fault(message, position,
                         "a label ends at the end of the file, where the name needs another "
                         "label or its end");
        }
        if (LabelKind(*position) == DNSWire::kPointerKind) {
            const Byte* pointer = position;
            if (message.end - pointer < static_cast<std::ptrdiff_t>(DNSWire::kPointerSize)) {
                return Fault(message, pointer,
                             "a compression pointer is cut off by the end of the file");
            }
            // The two pointer bytes are read big-endian, and the kind bits are masked off to leave
            // the offset.
            const std::size_t offset =
                ((std::size_t{pointer[0]} << DNSWire::kBitsPerByte) | pointer[1]) &
                DNSWire::kPointerOffsetMask;
            // For example, a pointer to byte 300 in a 200-byte message is refused here, before
            // anything is read at the target.
            if (offset >= size) {
                return Fault(message, pointer,
                             "a compression pointer points to byte " + std::to_string(offset) +
                                 ", past the end of the file (" + Bytes(size) + ")");
            }
            position = message.begin + offset;
            // A pointer that leads to a pointer is refused outright, and so is one that leads to
            // itself. Every hop therefore lands on a label, and `visited` records only labels.
            if (LabelKind(*position) == DNSWire::kPointerKind) {
                return Fault(message, pointer,
                             "a compression pointer points to byte " + std::to_string(offset) +
                                 (position == pointer ? ", itself"
                                                      : ", which holds another compression "
                                                        "pointer; a pointer must lead to a "
                                                        "label"));
            }
        }
        const Byte length = *position;
        if (LabelKind(length) != DNSWire::kOrdinaryLabelKind) {
            return Fault(message, position, ReservedKindReason(length));
        }
        const std::size_t left = static_cast<std::size_t>(message.end - position);
        // The length byte and the label must both fit in what is left. For example, a length of 10
        // with 6 bytes left needs 11, so the label runs 5 bytes past the end.
        if (std::size_t{length} >= left) {
            return Fault(message, position,
                         "a label of " + Bytes(length) + " runs " +
                             Bytes(DNSWire::kLengthByteSize + length - left) +
                             " past the end of the file");
        }
        // A root length byte always fits, since `left` is at least 1 here.
        if (length == DNSWire::kRootLabelLength) {
            return {};
        }
        visited.push_back(OffsetOf(message, position));
        // A loop repeats labels forever, so once the count passes the cap, TooManyLabelsFault
        // decides between a loop and a name that is just too long.
        if (visited.size() > DNSWire::kMaxLabelsPerName) {
            return TooManyLabelsFault(message, visited);
        }
        position += DNSWire::kLengthByteSize + length;
    }
}

std::vector<std::string> HexDumpLines(ConstData message, const Byte* from, std::size_t limit) {
    const std::size_t available = static_cast<std::size_t>(message.end - from);
    const std::size_t shown = available < limit ? available : limit;
    const std::size_t start = OffsetOf(message, from);
    std::vector<std::string> lines;
    // A single line is returned when nothing is left, and the heading that counts bytes is left
    // out.
    if (available == 0) {
        lines.push_back("# No bytes are left from byte " + std::to_string(start) + " on.");
        return lines;
    }
    // The heading says "the first N of" only when `limit` cuts the dump short.
    lines.push_back((shown == available
                         ? "# The " + Bytes(available)
                         : "# The first " + std::to_string(shown) + " of the " + Bytes(available)) +
                    " from byte " + std::to_string(start) + " to the end of the file:");
    // Offsets right-aligned, so that the bytes of every line stand in columns.
    const std::size_t width = std::to_string(start + shown - 1).size();
    // For example, starting at byte 30 and showing 40 bytes gives lines at 30, 46 and 62. The
    // width is 2, taken from the last offset, 69, and the last line holds 8 bytes.
    for (std::size_t line = 0; line < shown; line += kBytesPerDumpLine) {
        const std::string offset = std::to_string(start + line);
        std::string text = "#   " + std::string(width - offset.size(), ' ') + offset + ":";
        for (std::size_t index = line; index < shown && index < line + kBytesPerDumpLine; ++index) {
            const Byte value = from[index];
            text += ' ';
            text += kHexDigits[value >> 4];
            text += kHexDigits[value & 0xF];
        }
        lines.push_back(std::move(text));
    }
    return lines;
}

// True when the wire form that starts at `name` ends in a compression
// pointer rather than a root label. The wire form has been read already.
bool EndsInPointer(const Byte* name, const Byte* end) {
    // Stops as soon as it meets a pointer, which answers true, or a root label or a byte of a
    // reserved kind, which answer false. Running to `end` without meeting either also answers
    // false.
    for (const Byte* position = name; position < end;) {
        const Byte length = *position;
        if ((length & DNSWire::kLabelKindMask) == DNSWire::kPointerKind) {
            return true;
        }
        if (length == DNSWire::kRootLabelLength ||
            (length & DNSWire::kLabelKindMask) != DNSWire::kOrdinaryLabelKind) {
            return false;
        }
        position += DNSWire::kLengthByteSize + length;
    }
    return false;
}
