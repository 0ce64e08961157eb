// What Skelvin itself prints for a relay list held in memory: its own report
// run over the bytes, for MakeRelayList --describe to quote.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "data/bytes.hpp"
#include "dns/message.hpp"

struct SkelvinRun {
    std::size_t relays = 0;  // blocks printed whole
    // The failure line, made as Skelvin's main function makes it; none when
    // the report ends without a failure.
    std::optional<std::string> lastLine;
};

// Runs the report over `message`, dropping its lines. Throws only
// std::bad_alloc.
SkelvinRun RunSkelvin(ConstData message);

// The comment lines that end a description: how many relays Skelvin prints
// for `message` and its last line, with why it refuses the list (from
// `header`, when the header could be read) or which item it fails on
// (`failedItem`, when one fails).
std::vector<std::string> SkelvinLines(ConstData message, const DNSMessageHeader* header,
                                      const std::string* failedItem);
