// Runs scanToken, scanList and indexOfBare on arbitrary input from many start positions and
// compares each with a plain byte-by-byte reference: the same result, the same message, the
// same position. Only ParseException may leave a scan.
#include "util/StringParser.h"

#include "lang/StringObject.h"
#include "lang/Throwable.h"
#include "util/LinkedList.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Stops the run with the failing check's name when condition is false.
void require(bool condition, const char* what, int start) {
    if (condition)
        return;
    fprintf(stderr, "%s (from position %d)\n", what, start);
    abort();
}

// What a scan gave: its text (or the list's items joined by a zero byte after each) or the
// message it threw, and the position afterwards.
struct Outcome {
    bool threw = false;
    std::string text;
    int position = 0;
    // Compares the flag, the text and the position together, so a scan that gives the right token
    // but stops one byte off still counts as different.
    bool operator==(const Outcome&) const = default;
};

// Thrown and caught only among the reference functions and their caller. Being a type of its own,
// it cannot be mixed up with a ParseException that the parser throws.
struct ParseFailure {
    const char* message;
};

// Returns the first position from the given one that is neither white space nor, with comments
// set, inside a '#' comment. A comment that no line end closes runs to the end: "#ab" from 0 gives
// 3, the length.
int skipWhiteSpace(const std::string& text, int position, bool comments) {
    const int length = static_cast<int>(text.size());
    while (position < length) {
        if (CharSet::whiteSpace.isMember(static_cast<unsigned char>(text[position]))) {
            ++position;
        } else if (comments && text[position] == '#') {
            // The line end is not consumed here; the next turn of the outer loop judges it as
            // white space.
            while (position < length && text[position] != '\r' && text[position] != '\n')
                ++position;
        } else {
            break;
        }
    }
    return position;
}

// The token at position, after white space; throws ParseFailure with position at the end.
std::string referenceToken(const std::string& text, int& position, const std::string& delimiters) {
    const int length = static_cast<int>(text.size());
    // position belongs to the caller and moves as the scan goes, so it is already right when an
    // exception leaves.
    position = skipWhiteSpace(text, position, false);
    std::string token;
    if (position < length && text[position] == '"') {
        // Inside quotes delimiters have no effect and a doubled quote stands for one. The six
        // bytes "a""b" give the token a"b and leave position at 6.
        for (++position;; ++position) {
            if (position == length)
                throw ParseFailure{"unbalanced quotes"};
            if (text[position] != '"') {
                token += text[position];
            } else if (position + 1 < length && text[position + 1] == '"') {
                token += '"';
                ++position;
            } else {
                // Steps over the closing quote and stops there, whatever follows; the caller
                // decides whether the next byte is acceptable.
                ++position;
                return token;
            }
        }
    }
    // A quote that is not the first byte is ordinary text here. When a delimiter comes first, the
    // token is empty and position stays on that delimiter.
    while (position < length && delimiters.find(text[position]) == std::string::npos)
        token += text[position++];
    return token;
}

// Builds the expected outcome of scanList. Text of only white space and comments is an empty list
// with empty text, while an empty item still adds its zero byte, so ",a" gives a zero byte, then a
// and another zero byte.
Outcome referenceList(const std::string& text, int position) {
    const int length = static_cast<int>(text.size());
    const std::string delimiters(",# \t\r\n");
    Outcome outcome;
    try {
        position = skipWhiteSpace(text, position, true);
        if (position < length) {
            for (;;) {
                outcome.text += referenceToken(text, position, delimiters) + '\0';
                position = skipWhiteSpace(text, position, true);
                // Anything but a comma ends the list without an error. For "a b" the result is the
                // single item a with the position at 2, on the b.
                if (position == length || text[position] != ',')
                    break;
                position = skipWhiteSpace(text, position + 1, true);
                // A comma promises another item, so reaching the end after it, even past white
                // space or a comment, is an error.
                if (position == length)
                    throw ParseFailure{"Dangling ','"};
            }
        }
    } catch (const ParseFailure& failure) {
        // Items gathered before the failure are dropped, since a scan that throws reports only its
        // message. position is declared outside the try block and so keeps the place of the
        // failure.
        outcome = {true, failure.message, position};
    }
    outcome.position = position;
    return outcome;
}

// Gives the index as decimal text so that it fits an Outcome; the position stays 0 because the
// static call has none. Quote and backslash are tested before c, so a search for either of them
// never finds it.
Outcome referenceIndexOfBare(const std::string& text, int start, char c) {
    const int length = static_cast<int>(text.size());
    for (int i = start < 0 ? 0 : start; i < length;) {
        if (text[i] == '"') {
            int j = i + 1;
            // A backslash in quotes hides the byte after it. If it is the last byte, j jumps to
            // length + 1, which is why the test below is >= and not ==.
            while (j < length && text[j] != '"')
                j += text[j] == '\\' ? 2 : 1;
            if (j >= length)
                return {true, "unbalanced quotes", 0};
            i = j + 1;
        } else if (text[i] == '\\') {
            if (i == length - 1)
                return {true, "dangling backslash", 0};
            i += 2;
        } else if (text[i] == c) {
            return {false, std::to_string(i), 0};
        } else {
            ++i;
        }
    }
    return {false, "-1", 0};
}

// Turns a call into an Outcome and leaves the position at 0. The caller fills it in afterwards,
// which also works when the scan threw.
template <typename Scan> Outcome run(Scan scan, int start) {
    Outcome outcome;
    try {
        outcome.text = scan();
    } catch (const ParseException& e) {
        outcome.threw = true;
        outcome.text = e.what();
    } catch (...) {
        require(false, "an exception other than ParseException", start);
    }
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 2048)
        return 0;
    // The first byte picks up to three delimiters from the next ones; the second is the byte
    // indexOfBare looks for besides ','.
    const int delimiterCount = data[0] % 4;
    // With data[0] equal to 7 there are three delimiters, in bytes 2 to 4, and the text starts at
    // byte 5. A size of exactly 5 is allowed and tests an empty text.
    if (size < static_cast<size_t>(2 + delimiterCount))
        return 0;
    const std::string delimiters(reinterpret_cast<const char*>(data) + 2, delimiterCount);
    const char sought = static_cast<char>(data[1]);
    const std::string text(reinterpret_cast<const char*>(data) + 2 + delimiterCount,
                           size - 2 - delimiterCount);
    const StringDsc descriptor(text.data(), static_cast<int>(text.size()));
    const int length = static_cast<int>(text.size());
    CharSet delimiterSet(StringDsc(delimiters.data(), delimiterCount), 0);
    // The reference treats every delimiter byte alike; the set holds only ASCII.
    std::string asciiDelimiters;
    // With a byte from 0x80 up left in, the reference would end tokens where the parser's set does
    // not.
    for (char c : delimiters)
        if (static_cast<unsigned char>(c) < 0x80)
            asciiDelimiters += c;

    // Covers every start up to a length of 64, and only both ends beyond that: for length 100 the
    // starts are 0 to 31 and 69 to 100. The start equal to the length tests a scan with nothing
    // left.
    for (int start = 0; start <= length; start = start == 31 && length > 64 ? length - 31 : start + 1) {
        StringParser tokenParser(descriptor, start);
        Outcome token = run(
            [&] {
                String result = tokenParser.scanToken(delimiterSet);
                require(result.pointer[result.length] == 0, "token not zero-terminated", start);
                return std::string(result.pointer, result.length);
            },
            start);
        token.position = tokenParser.getPosition();
        Outcome expected;
        expected.position = start;
        try {
            expected.text = referenceToken(text, expected.position, asciiDelimiters);
        } catch (const ParseFailure& failure) {
            // Sets the fields one by one to keep expected.position, which the reference has
            // already moved to the failure.
            expected.threw = true;
            expected.text = failure.message;
        }
        require(token == expected, "scanToken differs from the reference", start);

        StringParser listParser(descriptor, start);
        Outcome list = run(
            [&] {
                Ptr<LinkedList> items = listParser.scanList();
                std::string joined;
                for (int i = 0; i < items->size(); i++) {
                    Ptr<StringObject> item = items->get(i);
                    // The zero byte after each item matches referenceList and keeps the items "ab"
                    // apart from "a" and "b".
                    joined.append(item->pointer, item->length) += '\0';
                }
                return joined;
            },
            start);
        list.position = listParser.getPosition();
        require(list == referenceList(text, start), "scanList differs from the reference", start);

        for (char c : {',', sought}) {
            Outcome index =
                run([&] { return std::to_string(StringParser::indexOfBare(descriptor, start, c)); }, start);
            require(index == referenceIndexOfBare(text, start, c), "indexOfBare differs from the reference",
                    start);
        }
    }
    // Starts outside the text: negative ones must act like 0, and one past the end must find
    // nothing. The 0 passed to run appears only in its failure message.
    for (int start : {-1, -1000, length + 1}) {
        Outcome index =
            run([&] { return std::to_string(StringParser::indexOfBare(descriptor, start, sought)); }, 0);
        require(index == referenceIndexOfBare(text, start, sought), "indexOfBare beyond the text", start);
    }
    return 0;
}
