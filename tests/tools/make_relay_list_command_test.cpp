/*
 * Tests RunMakeRelayList, the command that reads a text description and writes the relay list it
 * describes, or, given --describe, reads a relay list and prints its description to the output
 * stream. Each test gets a folder of its own from the fixture, and Run captures the output and
 * error streams. Expected file contents come from calling WriteRelayList directly, so these tests
 * check argument handling, exit codes, error text and which files get written, not the encoding.
 * The usage suite swaps placeholder words for real paths before each run.
 */
#include "tools/make_relay_list/make_relay_list_command.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "data/bytes.hpp"
#include "tests/support/case_name.hpp"
#include "tools/make_relay_list/relay_list_writer.hpp"

namespace {

using TestCaseNames::PrintTo;

namespace fs = std::filesystem;

// One question and one SRV answer. Every test that needs a valid description writes this text.
constexpr const char kDescription[] =
    "question relays.corp. IN SRV\n"
    "answer east.relays.corp. 300 IN SRV 10 5 700 relay1.corp.\n";

// A folder of the test's own under the system's temporary folder, removed
// afterwards.
class MakeRelayListCommand : public testing::Test {
  protected:
    // Two random numbers in the folder name keep separate runs from sharing a folder.
    // create_directories throws if it fails, which fails the test before any path is used.
    void SetUp() override {
        std::random_device random;
        folder = fs::temp_directory_path() /
                 ("skelvin-tools-" + std::to_string(random()) + "-" + std::to_string(random()));
        fs::create_directories(folder);
    }

    // The error_code overload keeps a failed removal from throwing out of TearDown.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    std::string PathOf(const std::string& name) const { return (folder / name).string(); }

    // Binary mode writes the content byte for byte. The temporary stream is closed at the end of
    // its statement, so the file is complete before the path is returned.
    std::string WriteFile(const std::string& name, const std::string& content) const {
        const std::string path = PathOf(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Reads the whole file as raw bytes. A file that cannot be opened gives an empty string.
    static std::string ReadFile(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    static std::string AsText(const ByteVector& bytes) {
        return std::string(bytes.begin(), bytes.end());
    }

    // Both streams are cleared first, so the checks after each call see only that run's text. This
    // matters where one test calls Run several times in a loop.
    int Run(const std::vector<std::string>& arguments) {
        output.str("");
        errors.str("");
        return RunMakeRelayList(arguments, output, errors);
    }

    fs::path folder;
    std::ostringstream output;
    std::ostringstream errors;
};

TEST_F(MakeRelayListCommand, WritesTheRelayListAndNothingElse) {
    const std::string description = WriteFile("relays.txt", kDescription);
    const std::string relayList = PathOf("Relays.dat");
    // The command must exit with success, print nothing to the error stream, and write exactly the
    // bytes WriteRelayList gives for the same text.
    EXPECT_EQ(Run({description, relayList}), kMakeRelayListSucceeded);
    EXPECT_EQ(errors.str(), "");
    EXPECT_EQ(ReadFile(relayList), AsText(WriteRelayList(kDescription)));
}

TEST_F(MakeRelayListCommand, ReplacesAnOlderRelayListWhole) {
    const std::string description = WriteFile("relays.txt", kDescription);
    // The older file is 1000 bytes, far longer than the new list. The content can only compare
    // equal if the file was truncated, not just overwritten from the start.
    const std::string relayList = WriteFile("Relays.dat", std::string(1000, 'o'));
    EXPECT_EQ(Run({description, relayList}), kMakeRelayListSucceeded);
    EXPECT_EQ(ReadFile(relayList), AsText(WriteRelayList(kDescription)));
}

TEST_F(MakeRelayListCommand, TurnsCompressionOffWhereverTheOptionStands) {
    const std::string description = WriteFile("relays.txt", kDescription);
    const std::string expected = AsText(WriteRelayList(kDescription, RelayListOptions{false}));
    // This guard makes the loop meaningful. If turning compression off changed no bytes, the
    // checks below would pass even if the option were ignored.
    ASSERT_NE(expected, AsText(WriteRelayList(kDescription)));
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--no-compression", description, PathOf("first.dat")},
          std::vector<std::string>{description, PathOf("second.dat"), "--no-compression"}}) {
        EXPECT_EQ(Run(arguments), kMakeRelayListSucceeded);
        // The output path is the third argument when the option comes first, and the second when
        // it comes last.
        EXPECT_EQ(ReadFile(arguments[arguments[0] == "--no-compression" ? 2 : 1]), expected);
    }
}

TEST_F(MakeRelayListCommand, NamesTheFileAndLineOfAWrongDescriptionAndKeepsTheOldRelayList) {
    const std::string description =
        WriteFile("relays.txt", "id 1\nanswer relay 0 IN A 192.0.2.1\n");
    const std::string relayList = WriteFile("Relays.dat", "old");
    EXPECT_EQ(Run({description, relayList}), kMakeRelayListFailed);
    EXPECT_EQ(errors.str(),
              description + ": line 2: owner name \"relay\" does not end with a dot\n");
    EXPECT_EQ(ReadFile(relayList), "old");
}

TEST_F(MakeRelayListCommand, ReportsADescriptionThatCannotBeRead) {
    // A path that does not exist and a path that names a folder must both fail with the same
    // message and leave no relay list behind.
    for (const std::string& description : {PathOf("missing.txt"), folder.string()}) {
        const std::string relayList = PathOf("Relays.dat");
        EXPECT_EQ(Run({description, relayList}), kMakeRelayListFailed);
        EXPECT_EQ(errors.str(), "cannot read \"" + description + "\"\n");
        EXPECT_FALSE(fs::exists(relayList));
    }
}

TEST_F(MakeRelayListCommand, ReportsARelayListThatCannotBeWritten) {
    const std::string description = WriteFile("relays.txt", kDescription);
    // The parent folder does not exist, so opening the output fails and the command reports the
    // path it could not write.
    const std::string relayList = PathOf("no-such-folder/Relays.dat");
    EXPECT_EQ(Run({description, relayList}), kMakeRelayListFailed);
    EXPECT_EQ(errors.str(), "cannot write \"" + relayList + "\"\n");
}

TEST_F(MakeRelayListCommand, DescribesARelayListExitingWithWhetherItDecodesWhole) {
    const ByteVector whole = WriteRelayList(kDescription);
    const std::string wholeList = WriteFile("Relays.dat", AsText(whole));
    // The printed description must write back to the very same bytes, and it must end with a
    // summary line saying the list decodes.
    EXPECT_EQ(Run({"--describe", wholeList}), kMakeRelayListSucceeded);
    EXPECT_EQ(errors.str(), "");
    EXPECT_EQ(WriteRelayList(output.str()), whole);
    EXPECT_NE(output.str().find("\n# Skelvin prints 1 relay and no failure line.\n"),
              std::string::npos);

    // Cut inside the SRV record's data.
    const std::string brokenList =
        WriteFile("Broken.dat", AsText(ByteVector(whole.begin(), whole.end() - 3)));
    // Dropping the last three bytes cuts the SRV data. The command exits failed, yet the error
    // stream stays empty, because the reason is reported inside the printed description.
    EXPECT_EQ(Run({"--describe", brokenList}), kMakeRelayListFailed);
    EXPECT_EQ(errors.str(), "");
    EXPECT_NE(output.str().find("\n# Skelvin's last line: class BadDNSRecord\n"),
              std::string::npos);
}

TEST_F(MakeRelayListCommand, ReportsARelayListToDescribeThatCannotBeRead) {
    // An unreadable relay list is reported on the error stream, and nothing at all is printed as a
    // description.
    for (const std::string& relayList : {PathOf("missing.dat"), folder.string()}) {
        EXPECT_EQ(Run({"--describe", relayList}), kMakeRelayListFailed);
        EXPECT_EQ(errors.str(), "cannot read \"" + relayList + "\"\n");
        EXPECT_EQ(output.str(), "");
    }
}

// The words DESCRIPTION and OUT in the arguments stand for the fixture's description file and its
// output path. The test replaces them before running.
struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
};

class MakeRelayListUsage : public MakeRelayListCommand,
                           public testing::WithParamInterface<UsageCase> {};

TEST_P(MakeRelayListUsage, PrintsTheUsageLineAndWritesNothing) {
    const std::string description = WriteFile("relays.txt", kDescription);
    std::vector<std::string> arguments = GetParam().arguments;
    for (std::string& argument : arguments) {
        if (argument == "DESCRIPTION") {
            argument = description;
        } else if (argument == "OUT") {
            argument = PathOf("Relays.dat");
        }
    }
    EXPECT_EQ(Run(arguments), kMakeRelayListUsage);
    EXPECT_EQ(errors.str(), std::string(kMakeRelayListUsageLine) + "\n");
    EXPECT_FALSE(fs::exists(PathOf("Relays.dat")));
}

// The cases cover missing paths, one path too many, an unknown option, a single-dash option,
// --describe with no path or with two paths, and --describe combined with --no-compression.
INSTANTIATE_TEST_SUITE_P(
    Arguments, MakeRelayListUsage,
    testing::Values(UsageCase{"None", {}}, UsageCase{"DescriptionOnly", {"DESCRIPTION"}},
                    UsageCase{"OptionAndDescriptionOnly", {"--no-compression", "DESCRIPTION"}},
                    UsageCase{"ThreePaths", {"DESCRIPTION", "OUT", "OUT"}},
                    UsageCase{"UnknownOption", {"--verbose", "DESCRIPTION", "OUT"}},
                    UsageCase{"ShortOption", {"DESCRIPTION", "OUT", "-n"}},
                    UsageCase{"DescribeWithoutPath", {"--describe"}},
                    UsageCase{"DescribeWithTwoPaths", {"--describe", "DESCRIPTION", "OUT"}},
                    UsageCase{"DescribeWithoutCompression",
                              {"--describe", "--no-compression", "DESCRIPTION"}}),
    TestCaseNames::CaseName<UsageCase>);

}  // namespace
