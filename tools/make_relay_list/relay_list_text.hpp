// Writing a relay list description: the lines of the format that
// tools/README.md documents, from a RelayListDescription. Reading the lines
// back with ParseRelayListDescription gives the same description.
#pragma once

#include <string>
#include <vector>

#include "tools/make_relay_list/relay_list_description.hpp"

// The header lines: id, flags, opcode and rcode always; counts when an
// override is set, with "-" for the counts it leaves alone; "compression
// off" when names are written in full.
std::vector<std::string> HeaderLines(const RelayListDescription& description);

// "question <name> <class> <type>".
std::string QuestionLine(const DescribedQuestion& question);

// "<section> <owner> <TTL> <class> <type> <data...>": the data in the
// type's own form where the type has one and the data fit it, otherwise the
// type's number and the data in hex, names in them written in full.
std::string RecordLine(const DescribedRecord& record);

// Every line of the description, each ended by a line feed: the header
// lines, the questions, the records.
std::string DescriptionText(const RelayListDescription& description);
