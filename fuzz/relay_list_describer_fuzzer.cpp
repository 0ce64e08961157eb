// Runs MakeRelayList --describe over arbitrary bytes, as the command runs it
// over a relay list file. What must hold for every input:
// - the text is whole lines, and its last line says what Skelvin prints
//   last: its failure line exactly as the report's run gives it, or the
//   number of relays it prints and no failure line;
// - a list that does not decode whole names its broken item, and Skelvin
//   fails on it unless it refuses the list first; a list that decodes whole
//   is one Skelvin prints no decoding failure for;
// - the description before the comments always reads back;
// - when the whole message decodes, Skelvin prints exactly the same for the
//   list written back from the description.
// Anything escaping the describer is a bug, and so is any broken rule: the
// run aborts with a line saying which.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "app/relay_report.hpp"
#include "data/bytes.hpp"
#include "errors/describe_exception.hpp"
#include "tools/make_relay_list/relay_list_describer.hpp"
#include "tools/make_relay_list/relay_list_description.hpp"
#include "tools/make_relay_list/relay_list_writer.hpp"

namespace {

constexpr std::string_view kNoDiagnosticMessage = "No diagnostic message available";
constexpr std::string_view kLastLine = "# Skelvin's last line: ";

void Check(bool condition, const char* rule) {
    if (!condition) {
        std::fprintf(stderr, "relay_list_describer_fuzzer: broken rule: %s\n", rule);
        std::abort();
    }
}

// Everything Skelvin prints for the list, failure line included.
std::string SkelvinOutput(const ByteVector& message) {
    std::ostringstream out;
    try {
        PrintRelaysOfMessage(ConstData::Over(message), out);
    } catch (...) {
        try {
            out << DescribeCurrentException() << '\n';
        } catch (...) {
            out << kNoDiagnosticMessage << '\n';
        }
    }
    return out.str();
}

std::string_view LastLine(std::string_view text) {
    text.remove_suffix(1);
    return text.substr(text.rfind('\n') + 1);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A vector of exactly the file's size: reading past it lands in ASan's
    // red zone.
    const ByteVector bytes(data, data + size);
    const RelayListDescribed described = DescribeRelayList(ConstData::Over(bytes));
    const std::string& text = described.text;

    Check(!text.empty() && text.back() == '\n', "the text is whole lines");
    const std::string report = SkelvinOutput(bytes);
    const std::string_view last = LastLine(text);
    if (StartsWith(last, kLastLine)) {
        const std::string_view quoted = last.substr(kLastLine.size());
        Check(report.size() > quoted.size() &&
                  report.compare(report.size() - quoted.size() - 1, quoted.size(), quoted) == 0,
              "the quoted line is Skelvin's last line");
    } else {
        Check(StartsWith(last, "# Skelvin prints ") && last.ends_with(" and no failure line."),
              "the last line says what Skelvin prints");
    }
    const bool refused = last == std::string(kLastLine) + std::string(kNoDiagnosticMessage);
    if (!described.wholeMessageDecodes) {
        Check(text.find(" is broken at byte ") != std::string::npos,
              "a list that does not decode whole names its broken item");
        Check(StartsWith(last, kLastLine), "Skelvin fails on a broken list");
    } else {
        Check(!StartsWith(last, kLastLine) || refused,
              "Skelvin prints no decoding failure for a list that decodes whole");
    }

    RelayListDescription description;
    try {
        description = ParseRelayListDescription(text);
    } catch (const RelayListDescriptionError&) {
        Check(false, "the description reads back");
    }
    if (described.wholeMessageDecodes) {
        const ByteVector writtenBack = EncodeRelayList(description);
        Check(SkelvinOutput(writtenBack) == report,
              "Skelvin prints the same for the list written back");
    }
    return 0;
}
