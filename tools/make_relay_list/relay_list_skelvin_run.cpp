/*
 * Runs the report over the bytes into a stream that keeps no text and only counts flushed lines,
 * then turns that count and any exception into the closing comment lines of a description. When
 * the header shows a query, a truncated reply or a nonzero rcode, the refusal is explained from
 * it; otherwise the failed item, if given, is named.
 */
#include "tools/make_relay_list/relay_list_skelvin_run.hpp"

#include <ostream>
#include <streambuf>

#include "app/relay_report.hpp"
#include "errors/describe_exception.hpp"
#include "tools/make_relay_list/relay_list_forms.hpp"

namespace {

constexpr std::size_t kLinesPerRelay = 6;  // five labelled lines and an empty one
constexpr const char kNoDiagnosticMessage[] = "No diagnostic message available";

// Counts the lines the report flushes, and drops them.
class LineCounter : public std::streambuf {
  public:
    std::size_t Lines() const { return lines; }

  protected:
    // A single character only marks the line as having output; the line counts when sync comes.
    int_type overflow(int_type character) override {
        pending = true;
        return traits_type::not_eof(character);
    }
    std::streamsize xsputn(const char_type*, std::streamsize count) override {
        pending = pending || count > 0;
        return count;
    }
    // Adds at most one line per flush, and only if something was written since the last one, so an
    // empty flush adds nothing.
    int sync() override {
        if (pending) {
            ++lines;
            pending = false;
        }
        return 0;
    }

  private:
    bool pending = false;
    std::size_t lines = 0;
};

std::string Relays(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " relay" : " relays");
}

}  // namespace

SkelvinRun RunSkelvin(ConstData message) {
    LineCounter counter;
    std::ostream out(&counter);
    SkelvinRun run;
    try {
        PrintRelaysOfMessage(message, out);
    } catch (...) {
        try {
            // Describing the exception may itself throw; the fixed message still gives the run a
            // last line.
            run.lastLine = DescribeCurrentException();
        } catch (...) {
            run.lastLine = kNoDiagnosticMessage;
        }
    }
    // Integer division drops a partly printed block: 13 flushed lines give 2 relays.
    run.relays = counter.Lines() / kLinesPerRelay;
    return run;
}

std::vector<std::string> SkelvinLines(ConstData message, const DNSMessageHeader* header,
                                      const std::string* failedItem) {
    const SkelvinRun run = RunSkelvin(message);
    std::vector<std::string> lines;
    if (!run.lastLine) {
        lines.push_back("# Skelvin prints " + Relays(run.relays) + " and no failure line.");
        return lines;
    }
    // Checked in this order, so a query with tc set is reported as a query; failedItem is used
    // only when none of the three holds.
    if (header != nullptr && (!header->qr || header->tc || header->rcode != 0)) {
        std::string why;
        if (!header->qr) {
            why = "it is a query (flag qr is clear)";
        } else if (header->tc) {
            why = "it is a truncated reply (flag tc is set)";
        } else {
            const DescriptionForms::Mnemonic* named =
                DescriptionForms::FindValue(DescriptionForms::Rcodes(), header->rcode);
            why = "its rcode is " +
                  (named != nullptr ? std::string(named->word) + " (" : std::string("(")) +
                  std::to_string(header->rcode) + "), not NOERROR";
        }
        lines.push_back("# Skelvin refuses the list before printing any relay: " + why + ".");
    } else if (failedItem != nullptr) {
        lines.push_back("# Skelvin prints " + Relays(run.relays) + ", then fails on " +
                        *failedItem + ".");
    }
    lines.push_back("# Skelvin's last line: " + *run.lastLine);
    return lines;
}
