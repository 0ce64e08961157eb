/*
 * Checks the what() texts of the error classes and which handlers catch them. For the
 * DebuggableException family, the text is "class " followed by the most derived class name with
 * its namespaces, and each class has one shared pointer that stays valid after the object is gone.
 * BadDNSReply is outside that family and outside std::exception. ExceptionPL and
 * CopiedStdException each keep their own copy of a given text, and ExceptionPL turns an empty or
 * null text into an empty one.
 */
#include "errors/exceptions.hpp"

#include <gtest/gtest.h>

#include <new>
#include <string>

namespace {

namespace Outer::Inner {
class NestedFailure : public DebuggableException {};
}  // namespace Outer::Inner

// Throws a default-constructed Thrown and reads what() through a std::exception reference, so the
// test sees the text that the virtual call gives when only the base type is known.
template <typename Thrown>
std::string WhatOfThrown() {
    try {
        throw Thrown();
    } catch (const std::exception& caught) {
        return caught.what();
    }
}

TEST(DebuggableExceptionTest, DescribesItselfByMostDerivedClassName) {
    EXPECT_EQ(WhatOfThrown<BadDNSRecord>(), "class BadDNSRecord");
    EXPECT_EQ(WhatOfThrown<ConstDataTooSmall>(), "class ConstDataTooSmall");
    EXPECT_EQ(WhatOfThrown<NoMoreData>(), "class NoMoreData");
    EXPECT_EQ(WhatOfThrown<DataOverflow>(), "class DataOverflow");
    EXPECT_EQ(WhatOfThrown<BadDNSMessageHeader>(), "class BadDNSMessageHeader");
    EXPECT_EQ(WhatOfThrown<BadDNSQuestion>(), "class BadDNSQuestion");
    EXPECT_EQ(WhatOfThrown<BadDNSServiceRecordData>(), "class BadDNSServiceRecordData");
    EXPECT_EQ(WhatOfThrown<BadDNSName>(), "class BadDNSName");
    EXPECT_EQ(WhatOfThrown<BadDNSCompressedName>(), "class BadDNSCompressedName");
    EXPECT_EQ(WhatOfThrown<ConstDataCapacityExceeded>(), "class ConstDataCapacityExceeded");
    EXPECT_EQ(WhatOfThrown<FileReadingLoopEndOfFileError>(), "class FileReadingLoopEndOfFileError");
}

TEST(DebuggableExceptionTest, NamesNamespacesJoinedByDoubleColons) {
    // The anonymous namespace around the tests appears in the name as "(anonymous namespace)".
    EXPECT_EQ(WhatOfThrown<Outer::Inner::NestedFailure>(),
              "class (anonymous namespace)::Outer::Inner::NestedFailure");
}

TEST(DebuggableExceptionTest, ReturnsTheSameTextForEveryObjectOfAClass) {
    const BadDNSName first;
    const BadDNSName second;
    // EXPECT_EQ on two const char* compares addresses, so both objects must return the very same
    // pointer, while another class returns a different one.
    EXPECT_EQ(first.what(), second.what());
    EXPECT_NE(static_cast<const void*>(first.what()),
              static_cast<const void*>(BadDNSRecord().what()));
}

TEST(DebuggableExceptionTest, ClassNameTextOutlivesTheObject) {
    const char* text = nullptr;
    {
        const NoMoreData temporary;
        text = temporary.what();
    }
    // The text is read after temporary is destroyed, so it cannot be stored in the object.
    EXPECT_STREQ(text, "class NoMoreData");
}

TEST(DebuggableExceptionTest, CanBeCaughtThroughItsDebuggingInfoBase) {
    bool caught = false;
    try {
        throw BadDNSQuestion();
    } catch (const WindowsPlatform::ExceptionDebuggingInfo&) {
        caught = true;
    }
    EXPECT_TRUE(caught);
}

TEST(BadDNSReplyTest, EscapesHandlersOfTheFamilyAndOfStdException) {
    const auto throwReply = [] {
        try {
            // No handler but the last one matches, so BadDNSReply derives from neither
            // DebuggableException nor std::exception.
            throw BadDNSReply();
        } catch (const DebuggableException&) {
            return "DebuggableException";
        } catch (const std::exception&) {
            return "std::exception";
        } catch (const BadDNSReply&) {
            return "BadDNSReply";
        }
    };
    EXPECT_STREQ(throwReply(), "BadDNSReply");
}

TEST(ExceptionPLTest, ReturnsItsTextAndCopiesDeeply) {
    std::string source = "relay list unreadable";
    auto original = std::make_unique<ExceptionPL>(source.c_str());
    // Overwrites the source buffer, so the check below fails if the exception kept the caller's
    // pointer instead of its own copy.
    source.assign(source.size(), 'x');
    EXPECT_STREQ(original->what(), "relay list unreadable");

    const ExceptionPL copy(*original);
    // Distinct pointers, together with the text surviving the original's reset, show that the copy
    // owns a separate buffer.
    EXPECT_NE(copy.what(), original->what());
    original.reset();
    EXPECT_STREQ(copy.what(), "relay list unreadable");
}

TEST(ExceptionPLTest, EmptyAndNullTextsGiveAnEmptyText) {
    EXPECT_STREQ(ExceptionPL("").what(), "");
    EXPECT_STREQ(ExceptionPL(nullptr).what(), "");
}

TEST(ExceptionPLTest, AssignmentReplacesTheText) {
    ExceptionPL target("old");
    const ExceptionPL source("new text");
    target = source;
    EXPECT_STREQ(target.what(), "new text");
    const ExceptionPL& same = target;
    // Self-assignment through a reference must leave the text intact.
    target = same;
    EXPECT_STREQ(target.what(), "new text");
}

TEST(CopiedStdExceptionTest, KeepsTheTextButNotTheClass) {
    const CopiedStdException fromFamily{BadDNSRecord()};
    EXPECT_STREQ(fromFamily.what(), "class BadDNSRecord");

    const CopiedStdException fromStandard{std::bad_alloc()};
    EXPECT_STREQ(fromStandard.what(), std::bad_alloc().what());

    bool caughtAsFamily = false;
    try {
        // The thrown copy is not caught as BadDNSRecord but is caught as DebuggableException, so
        // only the source's text survives, not its class.
        throw fromFamily;
    } catch (const BadDNSRecord&) {
    } catch (const DebuggableException&) {
        caughtAsFamily = true;
    }
    EXPECT_TRUE(caughtAsFamily);
}

}  // namespace
