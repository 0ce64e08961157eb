/*
 * Tests DescribeRelayList, which turns relay list bytes back into description text. It adds
 * comment lines that say how the relay report reads the bytes and whether the whole message
 * decodes. For broken messages, built byte by byte, the text must name the broken item, the byte
 * where it breaks and why, then give the report's last line, and everything before that must still
 * parse as a description. Messages that decode are checked for the exact text, the reason the
 * report refuses a list, and notes on what the text format cannot hold. A round-trip suite checks
 * that describing and then writing back gives the same bytes and, described again, the same text.
 */
#include "tools/make_relay_list/relay_list_describer.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "data/bytes.hpp"
#include "tests/support/byte_runs.hpp"
#include "tests/support/case_name.hpp"
#include "tools/make_relay_list/relay_list_description.hpp"
#include "tools/make_relay_list/relay_list_writer.hpp"

namespace {

using TestCaseNames::CaseName;
using TestCaseNames::PrintTo;

// Lets each case pass a ByteVector rather than building the ConstData view itself.
RelayListDescribed Describe(const ByteVector& message) {
    return DescribeRelayList(ConstData::Over(message));
}

// Matches only a whole line. The leading "\n" lets the first line match, and the trailing "\n"
// requires the line to end there. For example, with text "a\nb\n", the search for "b" looks for
// "\nb\n" in "\na\nb\n" and finds it, while "x" or "a\nb" as a prefix of a longer line would not
// match.
bool HasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// --- Broken lists ---------------------------------------------------------------

// A header of 12 bytes counting one question, or one answer record, and
// nothing after it: the broken item follows at byte 12.
const ByteVector kOneQuestion = WriteRelayList("counts 1 0 0 0\n");
// ANCOUNT is 1 but no record follows, so the record each case appends starts at byte 12.
const ByteVector kOneAnswer = WriteRelayList("counts 0 1 0 0\n");
// The flags line names rd without qr, so this header describes a query, not a reply.
const ByteVector kOneAnswerOfAQuery = WriteRelayList("flags rd\ncounts 0 1 0 0\n");

// An SRV record of class IN with a root owner name at byte 12, whose RDATA
// start at byte 23.
ByteVector ServiceRecord(ByteVector rdata) {
    // The fields before RDATA take 1 + 2 + 2 + 4 + 2 = 11 bytes. Placed at byte 12, the RDATA
    // therefore starts at byte 23. RDLENGTH takes only the size's low byte, so rdata must stay
    // under 256 bytes.
    ByteVector bytes = {0x00,        // owner: the root name
                        0x00, 0x21,  // TYPE SRV
                        0x00, 0x01,  // CLASS IN
                        0x00, 0x00,
                        0x0e, 0x10,                              // TTL 3600
                        0x00, static_cast<Byte>(rdata.size())};  // RDLENGTH
    bytes.insert(bytes.end(), rdata.begin(), rdata.end());
    return bytes;
}

struct BrokenCase {
    const char* name;
    ByteVector message;
    // Each of these strings is compared as a complete line of the described text.
    std::string fault;     // the comment that names the item, the byte and the problem
    std::string lastLine;  // Skelvin's, as it prints it
};

class BrokenList : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenList, IsDescribedUpToTheItemThenSaysWhereAndWhy) {
    // Each case checks that the message does not decode whole, that the fault line appears, that
    // the report's last line appears, and that the partial text still parses.
    const RelayListDescribed described = Describe(GetParam().message);
    EXPECT_FALSE(described.wholeMessageDecodes);
    EXPECT_TRUE(HasLine(described.text, GetParam().fault)) << described.text;
    EXPECT_TRUE(HasLine(described.text, "# Skelvin's last line: " + GetParam().lastLine))
        << described.text;
    // What comes before the failure is a description that reads back.
    EXPECT_NO_THROW(ParseRelayListDescription(described.text));
}

// A worked case is DataLengthRunsPastTheEnd. The root owner is at byte 12, TYPE and CLASS at 13 to
// 16, TTL at 17 to 20, and RDLENGTH at 21, which is why the fault is at byte 21. Of the 40 bytes
// it claims, 28 are present, so it runs 12 past the end. In TargetPointsPastTheEnd the file is 12
// + 11 + 8 = 31 bytes. The last case is a query, and there the report's last line is a generic
// message instead of a class name.
INSTANTIATE_TEST_SUITE_P(
    OnePerFailure, BrokenList,
    testing::Values(
        BrokenCase{"HeaderCutShort",
                   {0x4e, 0x57, 0x81, 0x80, 0x00},
                   "# The header (from byte 0) is broken at byte 5: the file ends after 5 of "
                   "the header's 12 bytes.",
                   "class BadDNSMessageHeader"},
        BrokenCase{"QuestionWithoutTypeAndClass",
                   Concatenate({kOneQuestion,
                                {0x01, 'a', 0x00,  // name a.
                                 0x00, 0x21}}),    // TYPE, then the file ends
                   "# Question 1 (from byte 12) is broken at byte 15: its type and class take 4 "
                   "bytes after its name, and the file ends after 2.",
                   "class BadDNSQuestion"},
        BrokenCase{"LabelOf70Bytes",
                   Concatenate({kOneQuestion,
                                {0x01, 'a',          // label a
                                 0x46, 'x', 'x'}}),  // length byte 70
                   "# Question 1 (from byte 12) is broken at byte 14: a label of 70 bytes; a "
                   "label holds at most 63.",
                   "class BadDNSCompressedName"},
        BrokenCase{"OwnerLabelRunsPastTheEnd",
                   Concatenate({kOneAnswer, {0x14, 'r', 'e', 'l', 'a', 'y', '-', 'h', 'q'}}),
                   "# Answer record 1 is broken at byte 12: a label of 20 bytes runs 12 bytes "
                   "past the end of the file.",
                   "class BadDNSCompressedName"},
        BrokenCase{"CountedRecordMissing", kOneAnswer,
                   "# Answer record 1 is broken at byte 12: the end of the file comes where the "
                   "name should start.",
                   "class BadDNSCompressedName"},
        BrokenCase{"PointerCutOff", Concatenate({kOneAnswer, {0x01, 'a', 0xc0}}),
                   "# Answer record 1 (from byte 12) is broken at byte 14: a compression pointer "
                   "is cut off by the end of the file.",
                   "class BadDNSCompressedName"},
        BrokenCase{"RecordFieldsCutShort",
                   Concatenate({kOneAnswer,
                                {0x00,           // owner: the root name
                                 0x00, 0x21,     // TYPE SRV
                                 0x00, 0x01,     // CLASS IN
                                 0x00, 0x00}}),  // half a TTL
                   "# Answer record 1 (from byte 12) is broken at byte 13: its type, class, TTL "
                   "and data length take 10 bytes after its owner name, and the file ends after "
                   "6.",
                   "class BadDNSRecord"},
        BrokenCase{"DataLengthRunsPastTheEnd",
                   Concatenate({kOneAnswer,
                                {0x00,                    // owner: the root name
                                 0x00, 0x01,              // TYPE A
                                 0x00, 0x01,              // CLASS IN
                                 0x00, 0x00, 0x0e, 0x10,  // TTL
                                 0x00, 0x28},             // RDLENGTH 40
                                ByteVector(28, 0xab)}),   // 28 bytes of data
                   "# Answer record 1 (from byte 12) is broken at byte 21: its data length of 40 "
                   "bytes runs 12 bytes past the end of the file.",
                   "class BadDNSRecord"},
        BrokenCase{"ServiceDataOfFiveBytes",
                   Concatenate({kOneAnswer, ServiceRecord({0x00, 0x0a,  // PRIORITY
                                                           0x00, 0x28,  // WEIGHT
                                                           0x1b})}),    // half a PORT
                   "# Answer record 1 (from byte 12) is broken at byte 23: its SRV data are 5 "
                   "bytes long; priority, weight and port take 6, and a target name follows.",
                   "class BadDNSServiceRecordData"},
        BrokenCase{"TargetRunsPastTheData",
                   Concatenate({kOneAnswer,
                                ServiceRecord({0x00, 0x0a, 0x00, 0x28, 0x1b, 0x9e, 0x05,
                                               'a'}),  // label of 5, 1 byte
                                {0x00, 0x00, 0x00}}),  // past the RDATA
                   "# Answer record 1 (from byte 12) is broken at byte 29: in its target name, a "
                   "label of 5 bytes runs 4 bytes past the end of the record's data.",
                   "class BadDNSCompressedName"},
        BrokenCase{"TargetPointsPastTheEnd",
                   Concatenate({kOneAnswer, ServiceRecord({0x00, 0x0a, 0x00, 0x28, 0x1b, 0x9e, 0xc3,
                                                           0xff})}),  // pointer to 1023
                   "# Answer record 1 (from byte 12) is broken at byte 29: in its target name, a "
                   "compression pointer points to byte 1023, past the end of the file (31 "
                   "bytes).",
                   "class BadDNSName"},
        BrokenCase{"OwnerPointsAtItself",
                   Concatenate({kOneAnswer,
                                {0xc0, 0x0c,              // owner: pointer to byte 12
                                 0x00, 0x21, 0x00, 0x01,  // SRV IN
                                 0x00, 0x00, 0x0e, 0x10,  // TTL
                                 0x00, 0x07,              // RDLENGTH
                                 0x00, 0x0a, 0x00, 0x28, 0x1b, 0x9e, 0x00}}),
                   "# Answer record 1 is broken at byte 12: in its owner name, a compression "
                   "pointer points to byte 12, itself.",
                   "class BadDNSName"},
        BrokenCase{"TargetLoops",
                   Concatenate({kOneAnswer, ServiceRecord({0x00, 0x0a, 0x00, 0x28, 0x1b, 0x9e, 0x01,
                                                           'a',             // label a at 29
                                                           0xc0, 0x1d})}),  // back to 29
                   "# Answer record 1 (from byte 12) is broken at byte 29: in its target name, "
                   "the compression pointers loop back to the label at byte 29.",
                   "class BadDNSName"},
        BrokenCase{"QueryWithABrokenRecord", Concatenate({kOneAnswerOfAQuery, {0x00, 0x00, 0x21}}),
                   "# Answer record 1 (from byte 12) is broken at byte 13: its type, class, TTL "
                   "and data length take 10 bytes after its owner name, and the file ends after "
                   "2.",
                   "No diagnostic message available"}),
    CaseName<BrokenCase>);

// RDLENGTH claims 1024 bytes, but only 300 follow. From byte 12 there are 9 + 2 + 300 = 311 bytes,
// and the dump shows only the first 256, at 16 bytes per row starting at byte 12.
TEST(BrokenList, ShowsAtMost256BytesFromTheBrokenItem) {
    const ByteVector message = Concatenate({kOneAnswer,
                                            {0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x0e, 0x10},
                                            {0x04, 0x00},  // RDLENGTH 1024
                                            ByteVector(300, 0x5a)});
    const std::string text = Describe(message).text;
    EXPECT_TRUE(HasLine(text,
                        "# The first 256 of the 311 bytes from byte 12 to the end of the "
                        "file:"))
        << text;
    // The first row starts with the record's 11 fixed bytes and is filled out with five data
    // bytes.
    EXPECT_TRUE(HasLine(text, "#    12: 00 00 01 00 01 00 00 0e 10 04 00 5a 5a 5a 5a 5a"));
    // The sixteenth and last row starts at 12 + 15 * 16 = 252.
    std::string lastLine = "#   252:";
    for (int index = 0; index < 16; ++index) {
        lastLine += " 5a";
    }
    EXPECT_TRUE(HasLine(text, lastLine)) << text;
    // A row at 268 would mean more than 256 bytes were shown.
    EXPECT_EQ(text.find("#   268:"), std::string::npos);
}

// --- Lists that decode ------------------------------------------------------------

TEST(DescribedList, IsTheDescriptionThenWhatSkelvinPrints) {
    // The input leaves flags, opcode and rcode at their defaults. The description still writes
    // them all out, then a blank line and the one-line summary.
    const RelayListDescribed described = Describe(WriteRelayList(
        "id 0x4e57\n"
        "question _relay._tcp.example. IN SRV\n"
        "answer east._relay._tcp.example. 3600 IN SRV 10 60 7070 relay1.east.example.\n"
        "additional relay1.east.example. 3600 IN A 192.0.2.11\n"));
    EXPECT_TRUE(described.wholeMessageDecodes);
    EXPECT_EQ(described.text,
              "id 0x4e57\n"
              "flags qr\n"
              "opcode QUERY\n"
              "rcode NOERROR\n"
              "question _relay._tcp.example. IN SRV\n"
              "answer east._relay._tcp.example. 3600 IN SRV 10 60 7070 relay1.east.example.\n"
              "additional relay1.east.example. 3600 IN A 192.0.2.11\n"
              "\n"
              "# Skelvin prints 1 relay and no failure line.\n");
}

TEST(DescribedList, NamesTheReasonWhySkelvinRefusesIt) {
    // A reply with tc set decodes fine, but the report refuses it before printing any relay, and
    // the text must give that reason.
    const std::string text = Describe(WriteRelayList("flags qr tc\n")).text;
    EXPECT_TRUE(HasLine(text,
                        "# Skelvin refuses the list before printing any relay: it is a "
                        "truncated reply (flag tc is set)."));
    EXPECT_TRUE(HasLine(text, "# Skelvin's last line: No diagnostic message available"));
    // Refusing the list is separate from decoding it, so wholeMessageDecodes stays true.
    EXPECT_TRUE(Describe(WriteRelayList("flags qr tc\n")).wholeMessageDecodes);
}

TEST(DescribedList, SaysWhatTheFormatCannotHold) {
    // An A record whose owner name points at itself, which Skelvin never
    // follows, and three bytes after the last record.
    const ByteVector message = Concatenate(
        {kOneAnswer,
         {0xc0, 0x0c, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 192, 0, 2, 1},
         {0xff, 0xee, 0xdd}});
    // The owner is at byte 12 and the record takes 2 + 10 + 4 = 16 bytes, so the three extra bytes
    // start at byte 28.
    const RelayListDescribed described = Describe(message);
    EXPECT_TRUE(described.wholeMessageDecodes);
    EXPECT_TRUE(HasLine(described.text,
                        "# Answer record 1: its owner name cannot be written as it is: at byte "
                        "12, a compression pointer points to byte 12, itself."))
        << described.text;
    // The owner that cannot be written is given as the root name, after a comment explaining why,
    // and the record's other fields are kept.
    EXPECT_TRUE(HasLine(described.text, "answer . 0 IN A 192.0.2.1"));
    EXPECT_TRUE(HasLine(described.text,
                        "# What follows the last record belongs to no record; Skelvin never "
                        "reads it, and a description has no line for it."));
    EXPECT_TRUE(HasLine(described.text, "# The 3 bytes from byte 28 to the end of the file:"));
    // The leftover bytes are dumped as hex in comment lines only, so writing the text back would
    // not bring them back.
    EXPECT_TRUE(HasLine(described.text, "#   28: ff ee dd"));
}

// Every form a description can take comes back as it was: the reader and
// the writer of the text share one table of words and escapes.
struct RoundTripCase {
    // Description text written to bytes first, so the round trip starts from bytes the writer
    // produced.
    const char* name;
    const char* description;
};

class WrittenList : public testing::TestWithParam<RoundTripCase> {};

// Writing back must reproduce the bytes, and describing again must reproduce the text, so neither
// direction loses or reshapes anything.
TEST_P(WrittenList, DescribedAndWrittenBackIsTheSameBytesAndTheSameText) {
    const ByteVector original = WriteRelayList(GetParam().description);
    const RelayListDescribed described = Describe(original);
    ASSERT_TRUE(described.wholeMessageDecodes) << described.text;
    const ByteVector writtenBack = WriteRelayList(described.text);
    EXPECT_EQ(writtenBack, original) << described.text;
    EXPECT_EQ(Describe(writtenBack).text, described.text);
}

// The cases cover escapes in names and TXT strings, IPv6 forms with and without a gap, types and
// classes given by number with hex data, every header flag and named code, compression off and on
// in every section, and counts that hold fewer records than the lines give. In "counts - 1 - -", a
// dash leaves that count to be computed. The two pointer cases have comments of their own.
INSTANTIATE_TEST_SUITE_P(
    EveryForm, WrittenList,
    testing::Values(
        RoundTripCase{"Escapes",
                      "answer a\\.b\\\\c\\#d\\\"e\\032f\\255\\000.x. 0 IN SRV 1 2 3 t\\.x.\n"
                      "answer \\127\\009\\013\\010. 0 IN PTR a\\.b.\n"},
        RoundTripCase{"TxtStrings",
                      "answer t. 0 IN TXT \"a \\\"b\\\" \\\\ #c\" \"\" \\000x \\255\n"},
        RoundTripCase{"Addresses",
                      "answer a. 0 IN AAAA ::\nanswer a. 0 IN AAAA ::1\n"
                      "answer a. 0 IN AAAA 1::\nanswer a. 0 IN AAAA 1:0:0:2:0:0:0:3\n"
                      "answer a. 0 IN AAAA ::ffff:192.0.2.1\nanswer a. 0 IN AAAA 1:2:3:4:5:6:7:8\n"
                      "answer a. 0 IN A 0.0.0.0\nanswer a. 0 IN A 255.255.255.255\n"},
        RoundTripCase{"NumericData",
                      "answer x. 0 IN 65280 0a00 0001\nanswer x. 0 CH 33 0001 0002 03\n"
                      "answer x. 0 IN 99\nanswer x. 0 IN 1 0102030405\nanswer x. 0 IN 16\n"
                      "answer x. 0 IN 5 c00c\n"},
        RoundTripCase{"HeaderFields",
                      "id 0xffff\nflags aa tc z ad cd\nopcode 15\nrcode 9\n"
                      "question a. CH 255\nquestion b. HS A\nquestion c. 254 65535\n"},
        RoundTripCase{"EveryFlagAndNamedCode",
                      "flags qr aa tc rd ra z ad cd\nopcode UPDATE\n"
                      "rcode REFUSED\n"},
        RoundTripCase{"CompressionOff",
                      "compression off\nquestion a.example. IN SRV\n"
                      "answer a.example. 0 IN SRV 0 0 0 b.a.example.\n"},
        RoundTripCase{"CompressionOnInEverySection",
                      "question a.example. IN SRV\nanswer a.example. 0 IN SRV 0 0 0 b.a.example.\n"
                      "authority example. 1 IN NS ns.a.example.\n"
                      "additional ns.a.example. 2 IN CNAME b.a.example.\n"},
        // SRV data given by number, whose target is a pointer to the first
        // answer's owner: written as a name, the target would not be a
        // pointer again, so the data stay as they are.
        RoundTripCase{"PointerInDataGivenByNumber",
                      "compression off\nanswer a.example. 0 IN A 192.0.2.1\n"
                      "answer x. 0 IN 33 0001 0002 0003 c00c\n"
                      "answer y. 0 IN 5 c00c\nanswer z. 0 IN 33 0001 0002 0003 c00c 00\n"},
        // The first target is compressed by the writer and a later owner
        // points into it; the SRV data given by number point into TXT
        // data, where no name is. Only the second record's data stay as
        // they are.
        RoundTripCase{"PointerInDataBesideCompressedNames",
                      "answer a.example. 0 IN SRV 1 2 3 t.b.example.\n"
                      "answer x. 0 IN 16 017400\nanswer y. 0 IN 33 0001 0002 0003 c03a\n"
                      "answer z.t.b.example. 0 IN A 192.0.2.1\n"},
        RoundTripCase{"RecordsPastTheCounts",
                      "counts - 1 - -\nanswer a. 0 IN A 192.0.2.1\nanswer b.a. 0 IN TXT x\n"}),
    CaseName<RoundTripCase>);

}  // namespace
