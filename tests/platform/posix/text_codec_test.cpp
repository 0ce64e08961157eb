// The one UTF-8/UTF-16 codec of the Linux stand-ins.
#include "platform/posix/text_codec.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/case_name.hpp"

namespace {

using TestCaseNames::PrintTo;

struct Utf8Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
    bool wellFormed;
};

class Utf8ToUtf16Test : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToUtf16Test, ReplacesWhatIsNotUtf8) {
    // The ">" already in `out` shows that the call appends to the string rather than replacing it.
    std::u16string out = u">";
    // The result tells whether the input was well formed; malformed input is still converted in
    // full, with U+FFFD put in where decoding failed.
    EXPECT_EQ(PosixPlatform::AppendUtf16(GetParam().utf8, out), GetParam().wellFormed);
    EXPECT_EQ(out, u">" + GetParam().utf16);
}

// In each malformed case every byte of the rejected sequence becomes its own U+FFFD, for example
// the two bytes at the end of "CutShort" become two.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8ToUtf16Test,
    testing::Values(Utf8Case{"Ascii", "Relays.dat", u"Relays.dat", true},
                    Utf8Case{"TwoThreeAndFourBytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                             u"\u00E9\u20AC\U0001F600", true},
                    Utf8Case{"StrayContinuation", "a\x80z", u"a\uFFFDz", false},
                    Utf8Case{"Overlong", "\xC0\xAF", u"\uFFFD\uFFFD", false},
                    Utf8Case{"Surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},
                    Utf8Case{"PastU10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
                    Utf8Case{"CutShort", "ab\xE2\x82", u"ab\uFFFD\uFFFD", false}),
    TestCaseNames::CaseName<Utf8Case>);

TEST(Utf16ToUtf8Test, PairsSurrogatesAndReplacesUnpairedOnes) {
    std::string out;
    EXPECT_TRUE(PosixPlatform::AppendUtf8(u"\u00E9\U0001F600", out));
    EXPECT_EQ(out, "\xC3\xA9\xF0\x9F\x98\x80");

    // The case holds three unpaired surrogates: a lone low one, a high one followed by 'b', and a
    // high one at the very end.
    const char16_t unpaired[] = {u'a', 0xDC00, 0xD800, u'b', 0xD800};
    out.clear();
    // The third argument sets the replacement character, here '?', so each unpaired surrogate
    // becomes one '?' and the result is false.
    EXPECT_FALSE(PosixPlatform::AppendUtf8(std::u16string_view(unpaired, 5), out, U'?'));
    EXPECT_EQ(out, "a??b?");
}

}  // namespace
