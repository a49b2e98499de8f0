// ASSERT and ASSERT_AT: what a failed check reports, and the rule that keeps a
// plain check's line the same under every compiler. That the file names stay
// relative to this project inside another one is tests/build/SubprojectSourceNames.

#include "lang/Assert.h"
#include "lang/String.h"
#include "lang/Throwable.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What a check throws: the AssertionError's condition text, file and line.
struct Failure {
    std::string condition;
    std::string file;
    int line = 0;
    friend bool operator==(const Failure&, const Failure&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Failure& failure) {
        return out << failure.condition << " at " << failure.file << ":" << failure.line;
    }
};

Failure failureOf(const std::function<void()>& check) {
    try {
        check();
    } catch (const AssertionError& e) {
        const StringDsc& condition = e.getCondition();
        return {std::string(condition.pointer, condition.length), e.getFile(), e.getLine()};
    }
    return {"no AssertionError", "", 0};
}

TEST(AssertTest, FailedChecksNameConditionDetailsFileAndLine) {
    const int count = 3;
    const char* name = "x";
    struct Row {
        const char* what;
        std::function<void()> check;
        Failure expected;
    };
    const Row rows[] = {
        {"plain", [] { ASSERT(1 + 1 == 3); }, {"`1 + 1 == 3' false", "tests/lang/AssertTest", __LINE__}},
        {"plain with details",
         [&] { ASSERT(count < 0, "count=%d, name=%s", count, name); },
         {"`count < 0' false; count=3, name=x", "tests/lang/AssertTest", __LINE__ - 1}},
        {"at a given line",
         [] { ASSERT_AT(270, sizeof(int) == 3); },
         {"`sizeof(int) == 3' false", "tests/lang/AssertTest", 270}},
        {"at a given line with details",
         [&] { ASSERT_AT(7, !count, "count=%d", count); },
         {"`!count' false; count=3", "tests/lang/AssertTest", 7}},
        {"a literal 0 as a detail",
         [] { ASSERT_AT(1, false, "n=%d", 0); },
         {"`false' false; n=0", "tests/lang/AssertTest", 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(failureOf(row.check), row.expected);
    }
}

TEST(AssertTest, TrueChecksDoNothingAndEvaluateOnce) {
    int evaluated = 0;
    ASSERT(++evaluated == 1);
    ASSERT_AT(5, ++evaluated == 2, "evaluated=%d", evaluated);
    EXPECT_EQ(evaluated, 2);
}

// The lines of text where a plain ASSERT call goes on past the end of its line, counted from 1.
// Parentheses inside string and character literals do not count.
std::vector<int> assertionsSpanningLines(const std::string& text) {
    std::vector<int> lines;
    std::istringstream input(text);
    std::string line;
    for (int number = 1; std::getline(input, line); number++) {
        size_t start = line.find("ASSERT(");
        if (start == std::string::npos || line.find("//") < start || line.find("#define") < start)
            continue;
        // Other macros whose names end in ASSERT do not count.
        unsigned char before = start > 0 ? line[start - 1] : ' ';
        if (isalnum(before) || before == '_')
            continue;
        int depth = 0;
        char quote = 0;
        for (size_t i = start + 6; i < line.size(); i++) {
            char c = line[i];
            if (quote) {
                if (c == '\\')
                    i++;
                else if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '(') {
                depth++;
            } else if (c == ')' && --depth == 0) {
                break;
            }
        }
        if (depth > 0)
            lines.push_back(number);
    }
    return lines;
}

TEST(AssertTest, SpanningCallsAreFound) {
    struct Row {
        const char* text;
        std::vector<int> expected;
    };
    const Row rows[] = {
        {"ASSERT(a);\n    ASSERT(b, \"n=%d\", n);\n", {}},
        {"x;\nASSERT(a,\n       b);\n", {2}},
        {"ASSERT(f(a), \"(\", g(b,\n c));\n", {1}},
        {"ASSERT(a, \")\");\nASSERT_AT(7, a,\n b);\n// ASSERT(a,\n#define CHECK ASSERT(a,\n", {}},
        {"STATIC_ASSERT(a,\n b);\nASSERT(a,\n b);\n", {3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(assertionsSpanningLines(row.text), row.expected);
    }
}

// g++ reports the first line of a call that spans several and clang the last; every plain check
// of the library and the program is therefore written on one line.
TEST(AssertTest, PlainChecksFitOnOneLine) {
    int files = 0;
    for (const char* directory : {"src", "monitor"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(
                 std::string(ROZADEZOD_SOURCE_DIR) + "/" + directory)) {
            const std::string path = entry.path().string();
            if (!entry.is_regular_file() ||
                (entry.path().extension() != ".cpp" && entry.path().extension() != ".h"))
                continue;
            std::stringstream text;
            text << std::ifstream(path).rdbuf();
            EXPECT_EQ(assertionsSpanningLines(text.str()), std::vector<int>{}) << path;
            files++;
        }
    }
    EXPECT_GT(files, 50);
}

} // namespace
