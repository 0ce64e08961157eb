/*
 * Checks FilePath, which keeps its text inline in the object for up to 127 characters and on the
 * heap beyond that, and strips every trailing backslash or slash from a given text. Parameterized
 * cases cover trimming, the 127/128 boundary covers the storage switch, and copying and assignment
 * are tested with both storage kinds. The tests also assign from a pointer into the path's own
 * text.
 */
#include "files/file_path.hpp"
#include "tests/support/case_name.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Whether the path's text lies inside the object itself.
bool IsInline(const FilePath& path) {
    // Compares the text's address against the object's own bytes; a heap buffer lies outside that
    // range.
    const auto* object = reinterpret_cast<const char*>(&path);
    return path.CStr() >= object && path.CStr() < object + sizeof(FilePath);
}

struct TrimCase {
    const char* name;
    const char* text;
    const char* expected;
};

// gtest prints a failing parameter with this function, so only the case name appears.
void PrintTo(const TrimCase& item, std::ostream* out) {
    *out << item.name;
}

class FilePathTrimTest : public testing::TestWithParam<TrimCase> {};

TEST_P(FilePathTrimTest, DropsEveryTrailingSeparator) {
    const FilePath path(GetParam().text);
    EXPECT_STREQ(path.CStr(), GetParam().expected);
    EXPECT_EQ(path.Length(), std::string(GetParam().expected).size());
    EXPECT_EQ(path.ToString(), GetParam().expected);
}

// The last argument is the generator gtest uses for each case's name.
INSTANTIATE_TEST_SUITE_P(
    Texts, FilePathTrimTest,
    testing::Values(TrimCase{"Plain", "C:\\data\\Relays.dat", "C:\\data\\Relays.dat"},
                    TrimCase{"TwoBackslashes", "C:\\data\\Relays.dat\\\\", "C:\\data\\Relays.dat"},
                    TrimCase{"MixedSeparators", "/tmp/data/\\/", "/tmp/data"},
                    TrimCase{"SeparatorsInsideStay", "a\\/b", "a\\/b"},
                    TrimCase{"SeparatorsOnly", "\\/\\", ""}, TrimCase{"Empty", "", ""},
                    TrimCase{"Null", nullptr, ""}),
    TestCaseNames::CaseName<TrimCase>);

TEST(FilePathTest, AnEmptyPathIsAnEmptyTextInsideTheObject) {
    const FilePath path;
    // An empty path still gives a non-null, terminated text.
    ASSERT_NE(path.CStr(), nullptr);
    EXPECT_STREQ(path.CStr(), "");
    EXPECT_EQ(path.Length(), 0u);
    EXPECT_TRUE(IsInline(path));
}

TEST(FilePathTest, KeepsUpTo127CharactersInsideTheObject) {
    const std::string text127(127, 'a');
    const std::string text128(128, 'b');
    FilePath path(text127.c_str());
    EXPECT_TRUE(IsInline(path));
    EXPECT_EQ(path.ToString(), text127);

    // 128 characters move the text to the heap, and going back to 127 moves it inline again.
    path.AssignTrimmed(text128.c_str(), 128);
    EXPECT_FALSE(IsInline(path));
    EXPECT_EQ(path.ToString(), text128);

    path.AssignTrimmed(text127.c_str(), 127);
    EXPECT_TRUE(IsInline(path));
    EXPECT_EQ(path.ToString(), text127);
}

TEST(FilePathTest, ACopyEqualsItsSourceCharacterForCharacter) {
    for (const std::string& text : {std::string("C:\\data\\Relays.dat"), std::string(300, 'x')}) {
        const FilePath source(text.c_str());
        const FilePath copy(source);
        EXPECT_EQ(copy.ToString(), source.ToString());
        // The addresses differ for the 300-character heap text too, which shows the copy has its
        // own buffer.
        EXPECT_NE(copy.CStr(), source.CStr());

        FilePath assigned("other");
        assigned = source;
        EXPECT_EQ(assigned.ToString(), source.ToString());
    }
}

// The text may come from inside the path's own storage, inline or on the
// heap, and the storage may change kind on the way. The storage itself, from
// its first character, is the text the path holds already: whatever count
// comes with it, nothing changes.
TEST(FilePathTest, AssignsFromItsOwnText) {
    // For example, in HeapToInline the 205-character text sits on the heap, and characters 150 to
    // 204 (fifty 'h' plus "/tail") become a 55-character inline text; InsideEndingInASeparator
    // takes 139 'w' and a '/', which is trimmed to 139 characters.
    const struct {
        const char* name;
        std::string text;
        std::uint32_t skip;
        std::uint32_t keep;
    } cases[] = {
        {"InlineToInline", std::string(100, 'i') + "/tail", 10, 50},
        {"HeapToInline", std::string(200, 'h') + "/tail", 150, 55},
        {"HeapToShorterHeap", std::string(300, 'g') + "/tail", 5, 250},
        {"HeapToSameLengthHeap", std::string(300, 'f') + "/tail", 1, 304},
        {"InsideEndingInASeparator", std::string(140, 'w') + "/x", 1, 140},
        {"WholeStorageShorter", std::string(140, 'v') + "/x", 0, 141},
        {"WholeStorageInline", std::string(60, 'u') + "/x", 0, 10},
    };
    for (const auto& item : cases) {
        FilePath path;
        path.AssignTrimmed(item.text.c_str(), static_cast<std::uint32_t>(item.text.size()));
        // With skip 0 the expected text is the whole text, so WholeStorageInline expects all 62
        // characters even though keep is 10.
        std::string expected = item.skip == 0 ? item.text : item.text.substr(item.skip, item.keep);
        // Only '/' is stripped here because the case texts contain no backslash.
        while (!expected.empty() && expected.back() == '/') {
            expected.pop_back();
        }
        // The source pointer lies inside the very storage that this assignment replaces.
        path.AssignTrimmed(path.CStr() + item.skip, item.keep);
        EXPECT_EQ(path.ToString(), expected) << item.name;
        EXPECT_EQ(path.Length(), expected.size()) << item.name;
        // The text must stay terminated right at its new length.
        EXPECT_EQ(path.CStr()[path.Length()], '\0') << item.name;
    }
}

TEST(FilePathTest, SelfAssignmentKeepsTheText) {
    FilePath path(std::string(200, 's').c_str());
    const FilePath& same = path;
    // A 200-character heap text assigned to itself must not lose its buffer.
    path = same;
    EXPECT_EQ(path.ToString(), std::string(200, 's'));
}

}  // namespace
