#include "tools/make_relay_list/relay_list_skelvin_run.hpp"

#include <ostream>
#include <streambuf>

#include "app/relay_report.hpp"
#include "errors/describe_exception.hpp"

namespace {

constexpr std::size_t kLinesPerRelay = 6;  // five labelled lines and an empty one
constexpr const char kNoDiagnosticMessage[] = "No diagnostic message available";

// Counts the lines the report flushes, and drops them.
class LineCounter : public std::streambuf {
  public:
    std::size_t Lines() const { return lines; }

  protected:
    int_type overflow(int_type character) override {
        pending = true;
        return traits_type::not_eof(character);
    }
    std::streamsize xsputn(const char_type*, std::streamsize count) override {
        pending = pending || count > 0;
        return count;
    }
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

}  // namespace

SkelvinRun RunSkelvin(ConstData message) {
    LineCounter counter;
    std::ostream out(&counter);
    SkelvinRun run;
    try {
        PrintRelaysOfMessage(message, out);
    } catch (...) {
        try {
            run.lastLine = DescribeCurrentException();
        } catch (...) {
            run.lastLine = kNoDiagnosticMessage;
        }
    }
    run.relays = counter.Lines() / kLinesPerRelay;
    return run;
}
