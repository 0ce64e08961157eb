/*
 * Runs the MakeRelayList command-line tool. It either describes an existing relay list or turns a
 * description file into a relay list file. The argument loop picks the mode. Describe reads a list
 * and prints what DescribeRelayList makes of it. The other path reads the description, encodes it
 * with WriteRelayList, and only then opens the output, so a bad description never touches that
 * file.
 */
#include "tools/make_relay_list/make_relay_list_command.hpp"

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "data/bytes.hpp"
#include "tools/make_relay_list/relay_list_describer.hpp"
#include "tools/make_relay_list/relay_list_description.hpp"
#include "tools/make_relay_list/relay_list_writer.hpp"

namespace {

constexpr const char kNoCompression[] = "--no-compression";
constexpr const char kDescribe[] = "--describe";

// Returns the file's bytes unchanged, and an empty file gives an empty string rather than nullopt.
std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::string text;
    char chunk[4096];
    // The last short chunk fails the read but still has a nonzero gcount, so it is kept. For
    // example, a 5000-byte file gives 4096 bytes, then 904, then the loop ends.
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(file.gcount()));
    }
    // The end of the file sets failbit too; only badbit is a read error (a
    // folder opened as a file, for one).
    if (file.bad()) {
        return std::nullopt;
    }
    return text;
}

bool WriteWholeFile(const std::string& path, const ByteVector& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        return false;
    }
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a failed write of buffered bytes also shows in the check
    // below.
    file.close();
    if (!file) {
        // Half a relay list looks like a whole one to the client; keep none.
        std::remove(path.c_str());
        return false;
    }
    return true;
}

int Describe(const std::string& relayListPath, std::ostream& output, std::ostream& errors) {
    const std::optional<std::string> bytes = ReadWholeFile(relayListPath);
    if (!bytes) {
        errors << "cannot read \"" << relayListPath << "\"\n" << std::flush;
        return kMakeRelayListFailed;
    }
    const auto* first = reinterpret_cast<const Byte*>(bytes->data());
    // The bytes are viewed in place as a Byte range rather than copied.
    const RelayListDescribed described = DescribeRelayList(ConstData(first, first + bytes->size()));
    output << described.text << std::flush;
    return described.wholeMessageDecodes ? kMakeRelayListSucceeded : kMakeRelayListFailed;
}

}  // namespace

int RunMakeRelayList(const std::vector<std::string>& arguments, std::ostream& errors) {
    return RunMakeRelayList(arguments, std::cout, errors);
}

int RunMakeRelayList(const std::vector<std::string>& arguments, std::ostream& output,
                     std::ostream& errors) {
    RelayListOptions options;
    std::vector<std::string> paths;
    bool describe = false;
    // Options may come anywhere among the paths, and repeating one has no further effect.
    for (const std::string& argument : arguments) {
        if (argument == kDescribe) {
            describe = true;
        } else if (argument == kNoCompression) {
            options.compressNames = false;
        } else if (argument.size() > 1 && argument[0] == '-') {
            paths.clear();  // any other option is a usage error
            break;
        } else {
            paths.push_back(argument);
        }
    }
    // Checking two arguments rejects anything besides --describe and one path, for example
    // "--describe --no-compression x".
    if (describe && paths.size() == 1 && arguments.size() == 2) {
        return Describe(paths[0], output, errors);
    }
    if (describe || paths.size() != 2) {
        errors << kMakeRelayListUsageLine << '\n' << std::flush;
        return kMakeRelayListUsage;
    }
    const std::string& descriptionPath = paths[0];
    const std::string& relayListPath = paths[1];

    const std::optional<std::string> text = ReadWholeFile(descriptionPath);
    if (!text) {
        errors << "cannot read \"" << descriptionPath << "\"\n" << std::flush;
        return kMakeRelayListFailed;
    }
    ByteVector relayList;
    try {
        // Only description errors are caught here; memory errors propagate.
        relayList = WriteRelayList(*text, options);
    } catch (const RelayListDescriptionError& error) {
        errors << descriptionPath << ": " << error.what() << '\n' << std::flush;
        return kMakeRelayListFailed;
    }
    if (!WriteWholeFile(relayListPath, relayList)) {
        errors << "cannot write \"" << relayListPath << "\"\n" << std::flush;
        return kMakeRelayListFailed;
    }
    return kMakeRelayListSucceeded;
}
