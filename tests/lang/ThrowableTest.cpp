/*
 * Checks the text and data that exceptions carry. Most tests compare what() with a literal, either
 * on a local object or after a real throw caught as std::exception, which is the path by which an
 * uncaught error would be reported. Others check that base-class handlers match, that overrides of
 * getMessage and toString reach what(), and that copies outlive their source. The last tests fire
 * ASSERT through two small helper functions and compare the resulting condition, file and line, so
 * the layout of this source is itself part of the expected result.
 */
#include "lang/Throwable.h"

#include "lang/Assert.h"
#include "lang/String.h"
#include "lib/IOException.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

// Takes exactly length characters, so the result does not depend on a terminating zero after them.
std::string text(const String& s) {
    return std::string(s.pointer, s.length);
}

// Throws the exception made by raise and returns what() as seen through the
// one handler that catches every error of the system.
std::string caughtAsStdException(const std::function<void()>& raise) {
    try {
        raise();
    } catch (const std::exception& e) {
        // The text is copied into the returned string before the handler ends, because the
        // exception that owns it may be destroyed then.
        return e.what();
    }
    // No row expects this text, so a raise that returns normally shows up as a mismatch. An
    // exception not derived from std::exception passes through to the calling test instead.
    return "(nothing thrown)";
}

TEST(ThrowableTest, MessageToStringAndWhatAgree) {
    RuntimeException e("x");
    EXPECT_EQ(text(e.getMessage()), "x");
    EXPECT_EQ(text(e.toString()), "x");
    EXPECT_STREQ(e.what(), "x");
}

TEST(ThrowableTest, WhatTextOfEveryClass) {
    // Each throw is wrapped in a function so that it happens inside the loop, one row at a time.
    // The assertion rows show how the text is joined: condition, " at ", file, ":" and line, so
    // "`!length' false", "src/lang/String" and 87 give "`!length' false at src/lang/String:87". A
    // line of 0 is still printed.
    const struct {
        const char* name;
        std::function<void()> raise;
        const char* expected;
    } cases[] = {
        {"Exception", [] { throw Exception(CString("e")); }, "e"},
        {"RuntimeException", [] { throw RuntimeException("r"); }, "r"},
        {"IndexOutOfBoundsException", [] { throw IndexOutOfBoundsException(); }, "Index out of bounds"},
        {"IndexOutOfBoundsException text", [] { throw IndexOutOfBoundsException("i"); }, "i"},
        {"StringIndexOutOfBoundsException", [] { throw StringIndexOutOfBoundsException(); },
         "String index out of bounds"},
        {"ArrayIndexOutOfBoundsException", [] { throw ArrayIndexOutOfBoundsException(3, 7); },
         "Array index out of bounds"},
        {"IllegalArgumentException", [] { throw IllegalArgumentException("negative string length"); },
         "negative string length"},
        {"IllegalStateException", [] { throw IllegalStateException("File already open"); },
         "File already open"},
        {"IllegalMonitorStateException", [] { throw IllegalMonitorStateException(); },
         "Monitor not owned by this thread"},
        {"NoSuchElementException", [] { throw NoSuchElementException("No such element"); },
         "No such element"},
        {"UnsupportedOperationException", [] { throw UnsupportedOperationException("remove unsupported"); },
         "remove unsupported"},
        {"ParseException", [] { throw ParseException("number missing"); }, "number missing"},
        {"ParseException from a descriptor", [] { throw ParseException(StringDsc("abcdef", 3)); }, "abc"},
        {"InvalidFileNameException", [] { throw InvalidFileNameException("Invalid file name \"a\": b"); },
         "Invalid file name \"a\": b"},
        {"InterruptedException", [] { throw InterruptedException(); }, "InterruptedException"},
        {"Utf8Exception", [] { throw Utf8Exception("bad byte"); }, "bad byte"},
        {"Error", [] { throw Error(CString("broken")); }, "broken"},
        {"AssertionError", [] { throw AssertionError("`!length' false", "src/lang/String", 87); },
         "`!length' false at src/lang/String:87"},
        {"AssertionError from a descriptor",
         [] { throw AssertionError(CString("`a' false; n=1"), "src/util/DList", 0); },
         "`a' false; n=1 at src/util/DList:0"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(caughtAsStdException(row.raise), row.expected);
    }
}

// The arguments are the length, then the index. Swapping them would not change what(), whose text
// for this class holds neither number, so only the getters can reveal it.
TEST(ThrowableTest, ArrayIndexOutOfBoundsKeepsLengthAndIndex) {
    ArrayIndexOutOfBoundsException e(3, 7);
    EXPECT_EQ(e.getLength(), 3);
    EXPECT_EQ(e.getIndex(), 7);
}

// EXPECT_THROW passes when a handler for the named type catches the thrown object, so each line
// pins one inheritance link that existing catch clauses can rely on.
TEST(ThrowableTest, CaughtByTheirBases) {
    EXPECT_THROW(throw StringIndexOutOfBoundsException(), IndexOutOfBoundsException);
    EXPECT_THROW(throw ArrayIndexOutOfBoundsException(1, 2), RuntimeException);
    EXPECT_THROW(throw InvalidFileNameException("n"), ParseException);
    EXPECT_THROW(throw AssertionError("c", "f", 1), Error);
    EXPECT_THROW(throw Utf8Exception("u"), Exception);
    EXPECT_THROW(throw SocketTimeoutException(), IOException);
}

TEST(ThrowableTest, WhatTwiceGivesTheSameText) {
    IOException e(CString("read"), 5);
    // The first text is copied before the second call; keeping only the pointer would hide a
    // change if what() rewrote its buffer in place.
    const std::string first = e.what();
    const char* second = e.what();
    EXPECT_EQ(first, "read, status = EIO");
    EXPECT_EQ(first, second);
}

// A subclass's getMessage decides what toString and what() show.
TEST(ThrowableTest, WhatFollowsTheVirtualGetMessage) {
    class Decorated : public RuntimeException {
    public:
        Decorated() : RuntimeException("inner") {}
        String getMessage() const override {
            String s;
            s.append("[");
            // The qualified call bypasses virtual dispatch. A plain getMessage() here would call
            // this override again without end.
            s.append(RuntimeException::getMessage()).append("]");
            return s;
        }
    };
    Decorated e;
    EXPECT_STREQ(e.what(), "[inner]");
    EXPECT_EQ(text(e.toString()), "[inner]");
}

// An exception whose text cannot be built still answers what().
TEST(ThrowableTest, WhatSurvivesAThrowingToString) {
    class Broken : public RuntimeException {
    public:
        Broken() : RuntimeException("unused") {}
        String toString() const override { throw std::bad_alloc(); }
    };
    Broken e;
    // std::exception declares what() noexcept, so a bad_alloc leaving an override would terminate
    // the process. The expected fallback is the library's own generic text, asked for at run time
    // because it differs between implementations.
    EXPECT_STREQ(e.what(), std::exception().what());
}

TEST(ThrowableTest, CopiesOwnTheirTexts) {
    auto* original = new RuntimeException("copied");
    // Calling what() first means that any text it builds inside the object already exists when the
    // copies are made, so they are taken from a used exception and not just a fresh one.
    original->what();
    RuntimeException copy(*original);
    RuntimeException assigned("other");
    assigned = *original;
    // The source is destroyed before the copies are read. A copy that merely shared its pointers
    // would now refer to freed memory.
    delete original;
    EXPECT_STREQ(copy.what(), "copied");
    EXPECT_STREQ(assigned.what(), "copied");

    AssertionError failure("`x' false", "src/lang/Object", 12);
    AssertionError failureCopy(failure);
    EXPECT_STREQ(failureCopy.what(), "`x' false at src/lang/Object:12");
    EXPECT_EQ(text(failureCopy.getCondition()), "`x' false");
    EXPECT_STREQ(failureCopy.getFile(), "src/lang/Object");
    EXPECT_EQ(failureCopy.getLine(), 12);
}

TEST(ThrowableTest, WithoutMessageTheTextIsEmpty) {
    class Bare : public Exception {
    public:
        Bare() = default;
    };
    Bare bare;
    // Copying comes before the checks so that an exception without a message is also covered as a
    // copy source. EXPECT_STREQ tells a null pointer from "", so what() has to return a real empty
    // string.
    Bare copy(bare);
    EXPECT_EQ(copy.getMessage().length, 0);
    EXPECT_STREQ(copy.what(), "");
}

// The test below locates this ASSERT by counting eleven lines back from its own __LINE__. Adding
// or removing a line between the two, even a comment, requires changing that constant. The
// condition's spelling matters as well, since it is quoted in the expected text.
int checkedLength(int length) {
    ASSERT(length >= 0);
    return length;
}

int checkedCount(int count, const void* owner) {
    ASSERT(count > 0, "this=0x%P, count=%d", owner, count);
    return count;
}

TEST(ThrowableTest, AssertionsNameTheConditionFileAndLine) {
    EXPECT_EQ(checkedLength(4), 4);
    const int line = __LINE__ - 11; // The ASSERT in checkedLength.
    const std::string expected =
        "`length >= 0' false at " + std::string(ROZADEZOD_SOURCE_FILE) + ":" + std::to_string(line);
    EXPECT_EQ(caughtAsStdException([] { checkedLength(-1); }), expected);
    // The comparison above uses the same macro on its expected side, so a wrong path could go
    // unnoticed there. This pins it to the path without its extension.
    EXPECT_EQ(std::string(ROZADEZOD_SOURCE_FILE), "tests/lang/ThrowableTest");
}

TEST(ThrowableTest, AssertionDetailsFollowTheCondition) {
    try {
        // The address is only formatted, never dereferenced, so an arbitrary value will do.
        checkedCount(0, reinterpret_cast<const void*>(0xBEEF));
        FAIL() << "no AssertionError";
    } catch (const AssertionError& e) {
        // The formatted details are joined to the condition by "; " and become part of
        // getCondition(), while the file stays separate. The "0x" comes from the format string,
        // and %P adds the digits BEEF.
        EXPECT_EQ(text(e.getCondition()), "`count > 0' false; this=0xBEEF, count=0");
        EXPECT_STREQ(e.getFile(), "tests/lang/ThrowableTest");
    }
}

} // namespace
