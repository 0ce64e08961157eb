// Reads arbitrary text as MakeRelayList reads a description, the other
// reader of the authoring tool. What must hold for every input:
// - the reader gives a description or names a line it cannot read, and
//   nothing else escapes it;
// - a description it gives writes a relay list, names compressed or not;
// - described again, a list that decodes whole reads back into a
//   description that writes the very same bytes, and describing those gives
//   the same text, unless the describer says in a comment that the format
//   cannot hold something of it.
// Anything escaping is a bug, and so is any broken rule: the run aborts with
// a line saying which.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "data/bytes.hpp"
#include "tools/make_relay_list/relay_list_describer.hpp"
#include "tools/make_relay_list/relay_list_description.hpp"
#include "tools/make_relay_list/relay_list_writer.hpp"

namespace {

void Check(bool condition, const char* rule) {
    if (!condition) {
        std::fprintf(stderr, "relay_list_description_fuzzer: broken rule: %s\n", rule);
        std::abort();
    }
}

// The describer's notes on what a description line cannot hold as it is.
bool SaysTheFormatFallsShort(std::string_view text) {
    for (const std::string_view note : {"cannot be written as it is", "belongs to no record"}) {
        if (text.find(note) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

void CheckRoundTrip(const ByteVector& list, bool compressNames) {
    const RelayListDescribed described = DescribeRelayList(ConstData::Over(list));
    if (!described.wholeMessageDecodes || SaysTheFormatFallsShort(described.text)) {
        return;
    }
    ByteVector writtenBack;
    try {
        writtenBack = EncodeRelayList(ParseRelayListDescription(described.text));
    } catch (const RelayListDescriptionError&) {
        Check(false, "a description of a written list reads back");
    }
    Check(writtenBack == list, compressNames ? "a compressed list is written back byte for byte"
                                             : "a list in full is written back byte for byte");
    Check(DescribeRelayList(ConstData::Over(writtenBack)).text == described.text,
          "the list written back is described with the same text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A string of exactly the input's size: reading past it lands in ASan's
    // red zone.
    const std::string text(reinterpret_cast<const char*>(data), size);
    RelayListDescription description;
    try {
        description = ParseRelayListDescription(text);
    } catch (const RelayListDescriptionError& error) {
        Check(error.Line() >= 1, "a wrong line is counted from 1");
        return 0;
    }
    for (const bool compressNames : {true, false}) {
        ByteVector list;
        try {
            list = EncodeRelayList(description, RelayListOptions{compressNames});
        } catch (...) {
            Check(false, "a description that reads writes a relay list");
        }
        CheckRoundTrip(list, compressNames);
    }
    return 0;
}
