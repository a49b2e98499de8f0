#include "util/StringParser.h"

#include "lang/Throwable.h"

#include <cstring>

namespace {

constexpr unsigned long long largestUnsigned = 4294967295u;
constexpr unsigned long long largestTerabytes = 8388608u; // 8388608T is 2^63 bytes

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isEndOfLine(char c) {
    return c == '\r' || c == '\n';
}

[[noreturn]] void throwParseException(const char* message) {
    throw ParseException(CString(message));
}

// The seconds of a unit letter, or 0 for a byte that is no unit.
unsigned secondsOfUnit(char c) {
    switch (c) {
    case 'w':
    case 'W':
        return 604800;
    case 'd':
    case 'D':
        return 86400;
    case 'h':
    case 'H':
        return 3600;
    case 'm':
    case 'M':
        return 60;
    case 's':
    case 'S':
        return 1;
    default:
        return 0;
    }
}

// The multiplier of a size letter, or 0 for a byte that is none.
unsigned long long bytesOfMultiplier(char c) {
    switch (c) {
    case 'b':
    case 'B':
        return 1;
    case 'k':
    case 'K':
        return 1024;
    case 'm':
    case 'M':
        return 1048576;
    case 'g':
    case 'G':
        return 1073741824;
    case 't':
    case 'T':
        return 1099511627776;
    default:
        return 0;
    }
}

} // namespace

void StringParser::throwStartOutOfBounds() {
    throw StringIndexOutOfBoundsException();
}

unsigned char StringParser::lookAhead() const {
    if (atEnd())
        throw IllegalStateException(CString("string too short"));
    return static_cast<unsigned char>(_text.pointer[_position]);
}

void StringParser::skipCommentAndWhiteSpace(char commentCharacter) {
    const bool hasComments = static_cast<unsigned char>(commentCharacter) < 128;
    const char* text = _text.pointer;
    const int length = _text.length;
    while (_position < length) {
        const char c = text[_position];
        if (isWhiteSpace(c)) {
            ++_position;
        } else if (hasComments && c == commentCharacter) {
            ++_position;
            while (_position < length && !isEndOfLine(text[_position]))
                ++_position;
        } else {
            return;
        }
    }
}

int StringParser::getLineNumber() const {
    if (_position < _countedUpTo) {
        _countedUpTo = _start;
        _lineNumber = 1;
    }
    const char* text = _text.pointer;
    while (_countedUpTo < _position) {
        const void* lineFeed = memchr(text + _countedUpTo, '\n', _position - _countedUpTo);
        if (!lineFeed) {
            _countedUpTo = _position;
            break;
        }
        ++_lineNumber;
        _countedUpTo = static_cast<int>(static_cast<const char*>(lineFeed) - text) + 1;
    }
    return _lineNumber;
}

void StringParser::throwNumberError(const char* message) {
    throwParseException(message);
}

bool StringParser::isAbove(const char* start, long length, unsigned long long limit) {
    const char* const end = start + length;
    while (start < end && *start == '0')
        ++start;
    // 19 significant digits always fit 64 bits; the wrapped value of a longer run is not looked at.
    if (end - start > 19)
        return true;
    unsigned long long value = 0;
    for (; start < end; ++start)
        value = value * 10 + static_cast<unsigned>(*start - '0');
    return value > limit;
}

int StringParser::scanInt() {
    const long long value = scanInt64();
    if (value < -2147483647LL - 1 || value > 2147483647LL)
        throwParseException("number too large");
    return static_cast<int>(value);
}

bool StringParser::skipWordIgnoreCase(const char* word, int length) {
    if (!StringDsc(_text.pointer + _position, _text.length - _position)
             .startsWithIgnoreCase(CString(word, length)))
        return false;
    _position += length;
    return true;
}

bool StringParser::scanBoolean() {
    if (skipWordIgnoreCase("true", 4) || skipWordIgnoreCase("yes", 3))
        return true;
    if (skipWordIgnoreCase("false", 5) || skipWordIgnoreCase("no", 2))
        return false;
    throwParseException("boolean value missing");
}

unsigned long long StringParser::scanSize() {
    const unsigned long long count = scanUnsigned();
    const unsigned long long multiplier = atEnd() ? 0 : bytesOfMultiplier(_text.pointer[_position]);
    if (!multiplier)
        throwParseException("invalid size multiplier");
    ++_position;
    if (multiplier == 1099511627776 && count > largestTerabytes)
        throwParseException("number beyond range");
    return count * multiplier;
}

unsigned StringParser::scanTimeInterval() {
    unsigned long long total = 0;
    unsigned long long pending = 0;
    bool readAnything = false;
    while (!atEnd() && !isWhiteSpace(_text.pointer[_position])) {
        const char c = _text.pointer[_position];
        if (isDigit(c)) {
            pending = scanUnsigned();
        } else if (const unsigned unit = secondsOfUnit(c)) {
            total += pending * unit;
            pending = 0;
            ++_position;
        } else {
            throwParseException("unexpected character in time interval");
        }
        readAnything = true;
        // A total beyond 32 bits would wrap into a plausible but wrong interval.
        if (total > largestUnsigned)
            throwParseException("number too large");
    }
    if (!readAnything)
        throwParseException("time interval missing");
    if (total + pending > largestUnsigned)
        throwParseException("number too large");
    return static_cast<unsigned>(total + pending);
}

unsigned StringParser::scanNeverOrTimeInterval() {
    if (skipWordIgnoreCase("never", 5))
        return never;
    return scanTimeInterval();
}
