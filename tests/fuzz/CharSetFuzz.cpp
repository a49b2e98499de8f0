// Holds CharSet::hexRanges and CharSet::decRanges against a plain reading of
// the range list: a set exactly when every item is a number or a range of
// numbers up to 127, and otherwise a ParseException with one of the known texts.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lang/Throwable.h"
#include "util/CharSet.h"

namespace {

void check(bool condition) {
    if (!condition)
        abort();
}

// Parses one number: at most eight hexadecimal digits, or decimal digits with
// any number of leading zeros and a value up to 4294967295.
bool readNumber(const std::string& item, bool hexadecimal, unsigned long long& value) {
    const char* digits = hexadecimal ? "0123456789abcdefABCDEF" : "0123456789";
    if (item.empty() || item.find_first_not_of(digits) != std::string::npos)
        return false;
    std::string significant =
        hexadecimal ? item : item.substr(std::min(item.find_first_not_of('0'), item.size() - 1));
    if (significant.size() > (hexadecimal ? 8 : 10))
        return false;
    value = strtoull(significant.c_str(), nullptr, hexadecimal ? 16 : 10);
    return value <= 4294967295ull;
}

// The members the list gives, or false when the list must be rejected.
bool expectedMembers(const std::string& ranges, bool hexadecimal, bool members[128]) {
    if (ranges.empty())
        return true;
    if (ranges.back() == ',')
        return false;
    size_t start = 0;
    for (;;) {
        size_t comma = ranges.find(',', start);
        std::string item =
            ranges.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        size_t dash = item.find('-');
        unsigned long long first, last;
        if (!readNumber(item.substr(0, dash), hexadecimal, first))
            return false;
        last = first;
        if (dash != std::string::npos && !readNumber(item.substr(dash + 1), hexadecimal, last))
            return false;
        for (unsigned long long value = first; value <= last; value++) {
            if (value > 127)
                return false;
            members[value] = true;
        }
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

// True if message is prefix, then middle bytes of anything, then suffix.
bool matchesAround(const char* message, const char* prefix, size_t middle, const char* suffix) {
    size_t length = strlen(message), prefixLength = strlen(prefix);
    return length == prefixLength + middle + strlen(suffix) && strncmp(message, prefix, prefixLength) == 0 &&
           strcmp(message + prefixLength + middle, suffix) == 0;
}

bool knownMessage(const char* message) {
    static const char* const fixed[] = {
        "Number missing in CharSet ranges",
        "Dangling comma in CharSet ranges",
        "number missing",
        "number too large",
        "trailing characters after value",
        "unsigned number expected",
    };
    for (const char* text : fixed) {
        if (strcmp(message, text) == 0)
            return true;
    }
    return matchesAround(message, "Non-ASCII character 0x", 2, " in CharSet ranges") ||
           matchesAround(message, "Illegal character '", 1, "' in hex byte");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096)
        return 0;
    bool hexadecimal = data[0] & 1;
    int flags = data[0] >> 1 & 1;
    std::string ranges(reinterpret_cast<const char*>(data + 1), size - 1);
    if (ranges.find('\0') != std::string::npos)
        return 0;
    bool members[128] = {};
    bool expected = expectedMembers(ranges, hexadecimal, members);
    try {
        CString text(ranges.c_str(), static_cast<int>(ranges.size()));
        CharSet set = hexadecimal ? CharSet::hexRanges(text, flags) : CharSet::decRanges(text, flags);
        check(expected);
        for (int byte = 0; byte < 256; byte++)
            check(set.isMember(static_cast<unsigned char>(byte)) ==
                  (byte < 128 ? members[byte] : flags != 0));
    } catch (const ParseException& e) {
        check(!expected);
        check(knownMessage(e.what()));
    }
    return 0;
}
