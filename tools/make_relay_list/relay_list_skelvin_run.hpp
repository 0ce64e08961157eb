// What Skelvin itself prints for a relay list held in memory: its own report
// run over the bytes, for MakeRelayList --describe to quote.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "data/bytes.hpp"

struct SkelvinRun {
    std::size_t relays = 0;  // blocks printed whole
    // The failure line, made as Skelvin's main function makes it; none when
    // the report ends without a failure.
    std::optional<std::string> lastLine;
};

// Runs the report over `message`, dropping its lines. Throws only
// std::bad_alloc.
SkelvinRun RunSkelvin(ConstData message);
