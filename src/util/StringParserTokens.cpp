// The word scans of StringParser: tokens, quoted strings, comma-separated lists and the search
// for a separator outside quotes.
#include "util/StringParser.h"

#include "lang/StringObject.h"
#include "lang/Throwable.h"
#include "util/ByteSearch.h"
#include "util/LinkedList.h"

#include <cstring>

namespace {

// skipCommentAndWhiteSpace() with a character beyond ASCII skips white space alone.
constexpr char noCommentCharacter = static_cast<char>(0xFF);

[[noreturn]] void throwParseException(const char* message) {
    throw ParseException(CString(message));
}

// Reads the quoted token whose opening quote stands at position, appending the runs between
// quotes to quoted; leaves position after the closing quote, or at the end when there is none.
void readQuoted(const StringDsc& text, int& position, String& quoted) {
    ++position;
    for (;;) {
        const void* found = memchr(text.pointer + position, '"', text.length - position);
        if (found == nullptr) {
            position = text.length;
            throwParseException("unbalanced quotes");
        }
        const int quote = static_cast<int>(static_cast<const char*>(found) - text.pointer);
        quoted.append(StringDsc(text.pointer + position, quote - position));
        position = quote + 1;
        if (position == text.length || text.pointer[position] != '"')
            return;
        // A doubled quote stands for one; the second quote may start the next run.
        quoted.append('"');
        ++position;
    }
}

// The token at position (white space already skipped): a view of the text for an unquoted
// run, or of quoted, which is emptied first, for a quoted one. Inlined into each scan, so that
// the parser's position and the text stay in registers across the run.
__attribute__((always_inline)) inline StringDsc readToken(const StringDsc& text, int& position,
                                                          const CharSet& delimiters, String& quoted) {
    if (position < text.length && text.pointer[position] == '"') {
        quoted.SetLength(0);
        readQuoted(text, position, quoted);
        return quoted;
    }
    // The run is measured in locals: a byte read through the text may alias position and the
    // descriptor, which would be stored and loaded again for every byte.
    const char* const start = text.pointer + position;
    const int room = text.length - position;
    int length = 0;
    while (length < room && !delimiters.isMember(static_cast<unsigned char>(start[length])))
        ++length;
    position += length;
    return StringDsc(start, length);
}

// The index of the first of a, b and c at or after position, or the text's length.
int nextOfAny(const StringDsc& text, int position, char a, char b, char c) {
    if (position >= text.length)
        return text.length;
    return position +
           static_cast<int>(ByteSearch::findAny(text.pointer + position, text.length - position, a, b, c));
}

// indexOfBare() from position on, where the first search stopped at a quote or a backslash. The
// same answer as repeated StringDsc::firstIndexOf(position, c, '"', '\\'), but each byte is
// searched once, for all three at a time: rescanning for c after every quoted part would take
// quadratic time.
__attribute__((noinline)) int indexOfBareFrom(const StringDsc& text, int position, char c) {
    while (position < text.length) {
        const int found = nextOfAny(text, position, '"', '\\', c);
        if (found == text.length)
            return -1;
        const char byte = text.pointer[found];
        if (byte == '"') {
            // A quoted part, in which a backslash escapes the byte after it.
            position = found + 1;
            for (;;) {
                const int inside = nextOfAny(text, position, '"', '\\', '"');
                if (inside == text.length)
                    throwParseException("unbalanced quotes");
                if (text.pointer[inside] == '"') {
                    position = inside + 1;
                    break;
                }
                position = inside + 2;
            }
        } else if (byte == '\\') {
            if (found == text.length - 1)
                throwParseException("dangling backslash");
            position = found + 2;
        } else {
            return found;
        }
    }
    return -1;
}

// The answer of indexOfBare() once its first search stopped at found. Most texts hold no quote
// and no backslash before the character, so the first search answers, and the steps over quoted
// parts and escapes stay out of its way.
inline int bareOrOnward(const StringDsc& text, int found, char c) {
    const char byte = text.pointer[found];
    if (byte != '"' && byte != '\\')
        return found;
    return indexOfBareFrom(text, found, c);
}

// indexOfBare() of any text from position, which is inside it.
__attribute__((noinline)) int indexOfBareInText(const StringDsc& text, int position, char c) {
    const int found = nextOfAny(text, position, '"', '\\', c);
    return found == text.length ? -1 : bareOrOnward(text, found, c);
}

// The checks that come before any search: sets position to start, or 0 below it, and returns
// whether that is inside the text; throws for a negative length.
__attribute__((always_inline)) inline bool startsInside(const StringDsc& text, int start, int& position) {
    if (text.length < 0)
        throw StringIndexOutOfBoundsException();
    position = start < 0 ? 0 : start;
    return position < text.length;
}

// indexOfBare() where ByteSearch::hasShortPath(), the whole of it in one function: a short text
// is one block searched inline, one jump from the call, where checking the start first and the
// processor after took two. Whether the first byte found is a quote or a backslash is read from
// the text, which is cheaper than a second mask moved out of the vector unit.
__attribute__((target("avx512f,avx512bw,bmi2"))) int indexOfBareWithShortPath(const StringDsc& text,
                                                                              int start, char c) {
    int position;
    if (!startsInside(text, start, position))
        return -1;
    if (static_cast<size_t>(text.length - position) > ByteSearch::shortLength)
        return indexOfBareInText(text, position, c);
    const ByteSearch::ShortBlock block =
        ByteSearch::loadShort(text.pointer + position, text.length - position);
    static constexpr ByteSearch::Copies quotes = ByteSearch::copiesOf('"');
    static constexpr ByteSearch::Copies backslashes = ByteSearch::copiesOf('\\');
    const unsigned long long found =
        ByteSearch::anyOf(ByteSearch::bytesEqual(block, quotes), ByteSearch::bytesEqual(block, backslashes),
                          ByteSearch::bytesEqual(block, c));
    return found == 0 ? -1 : bareOrOnward(text, position + __builtin_ctzll(found), c);
}

} // namespace

String StringParser::scanToken(CharSet delimiters) {
    skipCommentAndWhiteSpace(noCommentCharacter);
    String quoted;
    const StringDsc token = readToken(_text, _position, delimiters, quoted);
    if (token.pointer == quoted.pointer)
        return quoted;
    return String(token);
}

Ptr<LinkedList> StringParser::scanList() {
    static const CharSet listDelimiters(",# \t\r\n", 0);
    Ptr<LinkedList> list = new LinkedList();
    String quoted; // one buffer for all quoted items
    skipCommentAndWhiteSpace('#');
    if (atEnd())
        return list;
    for (;;) {
        list->addLast(StringObject::New(readToken(_text, _position, listDelimiters, quoted)));
        skipCommentAndWhiteSpace('#');
        if (!skipChar(','))
            return list;
        skipCommentAndWhiteSpace('#');
        if (atEnd())
            throwParseException("Dangling ','");
    }
}

int StringParser::indexOfBare(const StringDsc& text, int start, char c) {
    // The processor is asked before the start is checked, so that the checks are made once, in
    // the function that searches.
    if (ByteSearch::hasShortPath())
        return indexOfBareWithShortPath(text, start, c);
    int position;
    if (!startsInside(text, start, position))
        return -1;
    return indexOfBareInText(text, position, c);
}
