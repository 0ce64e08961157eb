// Reading a relay list back into its description: MakeRelayList --describe.
#pragma once

#include <string>

#include "data/bytes.hpp"

struct RelayListDescribed {
    // The description, then comment lines on what Skelvin prints for the
    // list and why; every line ends in a line feed.
    std::string text;
    // The header, every question and every counted record decode, SRV data
    // of class IN included, as Skelvin decodes them.
    bool wholeMessageDecodes = false;
};

// Describes `message`, a whole relay list file, in the format that
// ParseRelayListDescription reads. Items are decoded with the product's own
// decoders and in Skelvin's order, so the description stops exactly where
// Skelvin would fail; comment lines then name the item, the byte and the
// problem, and show the bytes from the item's start to the end of the file
// (at most 256 of them). Whatever the format cannot hold (a name that cannot
// be followed or is longer than 255 bytes, bytes after the last record) is
// said in a comment beside the line it concerns. The comments end with the
// last line Skelvin prints for the list, or the number of relays it prints.
//
// When the whole message decodes, writing the description back gives a list
// for which Skelvin prints the same, and for a list that MakeRelayList wrote
// the same bytes. Takes time in proportion to the size of the message and
// of the text; throws only std::bad_alloc.
RelayListDescribed DescribeRelayList(ConstData message);
