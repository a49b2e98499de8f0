// Runs every StringParser scan on arbitrary input, from every start position and in mixed
// sequences. Only ParseException may leave a scan (IllegalStateException from lookAhead at end);
// the position must stay inside the text, and successful scans must agree with simple references.
#include "util/StringParser.h"

#include "lang/String.h"
#include "lang/Throwable.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void fail(const char* what, int position) {
    fprintf(stderr, "%s (at position %d)\n", what, position);
    abort();
}

void check(bool condition, const char* what, int position) {
    if (!condition)
        fail(what, position);
}

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The digits of the unsigned number that starts at position, as a std::string, or "" when none.
std::string digitsAt(const std::string& text, int position) {
    int end = position;
    while (end < static_cast<int>(text.size()) && text[end] >= '0' && text[end] <= '9')
        ++end;
    return text.substr(position, end - position);
}

// Runs operation number `which` once on the parser and checks what it reports against the text.
void runOperation(StringParser& parser, const std::string& text, int which) {
    const int before = parser.getPosition();
    try {
        switch (which) {
        case 0: {
            const unsigned value = parser.scanUnsigned();
            const std::string digits = digitsAt(text, before);
            check(!digits.empty() && parser.getPosition() == before + static_cast<int>(digits.size()),
                  "scanUnsigned consumed something else than digits", before);
            check(strtoull(digits.c_str(), nullptr, 10) == value, "scanUnsigned value", before);
            break;
        }
        case 1: {
            const long long value = parser.scanInt64();
            const std::string number = text.substr(before, parser.getPosition() - before);
            check(std::to_string(strtoll(number.c_str(), nullptr, 10)) == std::to_string(value),
                  "scanInt64 value", before);
            break;
        }
        case 2: {
            const int value = parser.scanInt();
            const std::string number = text.substr(before, parser.getPosition() - before);
            check(strtoll(number.c_str(), nullptr, 10) == value, "scanInt value", before);
            break;
        }
        case 3: {
            const bool value = parser.scanBoolean();
            const int length = parser.getPosition() - before;
            const char* word = value ? (length == 4 ? "true" : "yes") : (length == 5 ? "false" : "no");
            check(static_cast<int>(strlen(word)) == length &&
                      strncasecmp(text.c_str() + before, word, length) == 0,
                  "scanBoolean word", before);
            break;
        }
        case 4: {
            const unsigned long long value = parser.scanSize();
            const std::string digits = digitsAt(text, before);
            const unsigned long long count = strtoull(digits.c_str(), nullptr, 10);
            check(parser.getPosition() == before + static_cast<int>(digits.size()) + 1, "scanSize length",
                  before);
            check(count == 0 || value % count == 0, "scanSize multiple", before);
            break;
        }
        case 5:
        case 6: {
            const unsigned value = which == 5 ? parser.scanTimeInterval() : parser.scanNeverOrTimeInterval();
            const int after = parser.getPosition();
            check(after == static_cast<int>(text.size()) || isWhiteSpace(text[after]) ||
                      (which == 6 && value == StringParser::never),
                  "time interval stops elsewhere than at white space or end", before);
            break;
        }
        case 7: {
            parser.skipCommentAndWhiteSpace(text.empty() ? '#' : text[0]);
            const int after = parser.getPosition();
            check(after == static_cast<int>(text.size()) || !isWhiteSpace(text[after]),
                  "skipCommentAndWhiteSpace stops on white space", before);
            break;
        }
        case 8:
            parser.skipChar(text.empty() ? 'x' : text[0]);
            break;
        case 9: {
            const unsigned char c = parser.lookAhead();
            check(c == static_cast<unsigned char>(text[before]), "lookAhead byte", before);
            break;
        }
        default:
            parser.advance(static_cast<signed char>(which));
        }
    } catch (const ParseException&) {
    } catch (const IllegalStateException&) {
        check(which == 9 && parser.atEnd(), "IllegalStateException from elsewhere than lookAhead at end",
              before);
    } catch (...) {
        fail("unexpected exception", before);
    }
    check(parser.getPosition() >= 0 && parser.getPosition() <= static_cast<int>(text.size()),
          "position outside text", before);
}

// The reference line count: 1 plus the line feeds from start up to position.
int linesUpTo(const std::string& text, int start, int position) {
    int lines = 1;
    for (int i = start; i < position; ++i)
        lines += text[i] == '\n';
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1024)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const StringDsc descriptor(text.data(), static_cast<int>(text.size()));

    // Every scan from the first and the last 32 start positions (all of them in short inputs).
    const int length = static_cast<int>(text.size());
    for (int start = 0; start <= length; start = start == 31 && length > 64 ? length - 31 : start + 1)
        for (int which = 0; which < 10; ++which) {
            StringParser parser(descriptor, start);
            runOperation(parser, text, which);
        }

    // A walk that picks its next operation from the byte at the position, checking the line count.
    StringParser walker(descriptor, 0);
    for (int step = 0; step < 4 * static_cast<int>(size) + 8; ++step) {
        const int which =
            walker.atEnd() ? step % 12 : static_cast<unsigned char>(text[walker.getPosition()]) % 12;
        runOperation(walker, text, which < 10 ? which : which == 10 ? 1 : -1);
        const int position = walker.getPosition();
        if (walker.getLineNumber() != (position < 0 ? 1 : linesUpTo(text, 0, position)))
            fail("getLineNumber", position);
        if (walker.atEnd() && step > static_cast<int>(size))
            break;
    }
    return 0;
}
