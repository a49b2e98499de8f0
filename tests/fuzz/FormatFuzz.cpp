// Drives Format with conversions built from the input: any flag byte, widths and precisions
// (with runs of leading zeros), size letters and any conversion character, each over an
// argument of the type the conversion reads. Output of the conversions handed to snprintf is
// compared with snprintf; only the documented errors may be thrown.
#include "lang/Format.h"

#include "lang/String.h"
#include "lang/Throwable.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class Input {
public:
    Input(const uint8_t* data, size_t size) : _data(data), _size(size) {}
    bool empty() const { return _position >= _size; }
    uint8_t byte() { return empty() ? 0 : _data[_position++]; }
    uint64_t bytes(int count) {
        uint64_t value = 0;
        for (int i = 0; i < count; ++i)
            value = value << 8 | byte();
        return value;
    }

private:
    const uint8_t* _data;
    size_t _size;
    size_t _position = 0;
};

[[noreturn]] void fail(const std::string& what, const std::string& format, const std::string& got,
                       const std::string& expected) {
    fprintf(stderr, "%s for format \"%s\":\n  got      \"%s\"\n  expected \"%s\"\n", what.c_str(),
            format.c_str(), got.c_str(), expected.c_str());
    abort();
}

template <typename Value> std::string printed(const char* format, Value value) {
    std::vector<char> buffer(snprintf(nullptr, 0, format, value) + 1);
    snprintf(buffer.data(), buffer.size(), format, value);
    return std::string(buffer.data());
}

std::string aligned(const std::string& text, int width, char flag) {
    if (static_cast<int>(text.size()) >= width)
        return text;
    const std::string padding(width - text.size(), ' ');
    return flag == '-' ? text + padding : padding + text;
}

// The quoted-printable form "%q" must give: every byte outside the 84 safe characters as "=XY".
std::string quotedPrintable(const std::string& text) {
    static const char* const safe =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 !#$%()*+,-./:;?@_{|}~";
    std::string result;
    for (const char c : text) {
        if (c && strchr(safe, c)) {
            result += c;
            continue;
        }
        char escape[4];
        snprintf(escape, sizeof escape, "=%02X", static_cast<unsigned char>(c));
        result += escape;
    }
    return result;
}

// A conversion as built from the input, with what the engine must make of it.
struct Conversion {
    std::string text;
    bool hasFlag = false;
    char flag = 0;
    int width = 0;
    int sizeLetters = 0;
    char character = 0;
};

// Bytes that would be read as part of the width, precision or size if they stood in the flag's
// place or as the conversion character; the builder keeps such bytes out of those places.
constexpr const char* ambiguousBytes = "0123456789.l";
constexpr const char* supported = "%csduxXoeEfgGzPq";

Conversion buildConversion(Input& input) {
    Conversion conversion;
    conversion.text = "%";
    const uint8_t shape = input.byte();
    if (shape & 1) {
        // Any other byte may stand where a flag is allowed; '-' and '+' are the flags.
        const char flag = static_cast<char>(input.byte());
        if (!flag || (!strchr(ambiguousBytes, flag) && !strchr(supported, flag))) {
            conversion.text += flag;
            conversion.hasFlag = true;
            conversion.flag = flag;
        }
    }
    if (shape & 2) {
        conversion.text += std::string(input.byte() % 64, '0');
        conversion.width = static_cast<int>(input.bytes(2) % 2000);
        conversion.text += std::to_string(conversion.width);
    }
    if (shape & 4) {
        conversion.text += '.';
        if (shape & 8)
            conversion.text += std::to_string(input.byte());
    }
    conversion.sizeLetters = shape >> 4 & 3;
    if (conversion.sizeLetters == 3)
        conversion.sizeLetters = 0;
    conversion.text += std::string(conversion.sizeLetters, 'l');
    char character = static_cast<char>(input.byte());
    if (character &&
        (strchr(ambiguousBytes, character) || character == '-' || character == '+' || character == '#'))
        character = 'i';
    conversion.character = character;
    if (character)
        conversion.text += character;
    return conversion;
}

// What the engine must throw for this conversion, or "" when it must succeed.
std::string expectedError(const Conversion& conversion) {
    const char flag = conversion.flag;
    if (conversion.hasFlag && flag != '-' && flag != '+') {
        // Not a flag: the engine reads this byte as the conversion character.
        if (flag == '#')
            return "assertion c != '#'";
        if (flag == 'Z')
            return "Format %Z no longer supported";
        return flag ? std::string("Format %") + flag + " not supported" : "Format % not supported";
    }
    const char c = conversion.character;
    if (c == 'Z')
        return "Format %Z no longer supported";
    if (!c)
        return "Format % not supported";
    if (!strchr(supported, c))
        return std::string("Format %") + c + " not supported";
    if (strchr("duxXoeEfgG", c) && conversion.text.size() >= 64)
        return "assertion sizeof(sprintfFormat)";
    return "";
}

// Formats one conversion into s over an argument chosen from the input; returns what it must append.
std::string formatOne(String& s, const Conversion& conversion, Input& input) {
    const char* format = conversion.text.c_str();
    switch (conversion.character) {
    case 'd':
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
        if (conversion.sizeLetters == 2) {
            const long long value = static_cast<long long>(input.bytes(8));
            Format(s, format, value);
            return printed(format, value);
        }
        const int value = static_cast<int>(input.bytes(4));
        Format(s, format, value);
        if (conversion.sizeLetters == 0)
            return printed(format, value);
        if (conversion.character == 'd')
            return printed(format, static_cast<long>(value));
        return printed(format, static_cast<unsigned long>(static_cast<unsigned>(value)));
    }
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G': {
        const uint64_t bits = input.bytes(8);
        double value;
        memcpy(&value, &bits, sizeof value);
        Format(s, format, value);
        if (conversion.sizeLetters == 2) {
            std::string reference = conversion.text;
            reference.replace(reference.size() - 3, 2, "L");
            return printed(reference.c_str(), static_cast<long double>(value));
        }
        return printed(format, value);
    }
    case 'c': {
        const int value = static_cast<int>(input.bytes(4));
        Format(s, format, value);
        return std::string(1, static_cast<char>(value));
    }
    case 's': {
        const std::string text(input.byte() % 40, 's');
        Format(s, format, text.c_str());
        return aligned(text, conversion.width, conversion.flag);
    }
    case 'z': {
        const std::string text(input.byte() % 40, '\0');
        const StringDsc descriptor(text.data(), static_cast<int>(text.size()));
        Format(s, format, &descriptor);
        return aligned(text, conversion.width, conversion.flag);
    }
    case 'q': {
        std::string text(input.byte() % 40, '\0');
        for (char& c : text)
            c = static_cast<char>(input.byte());
        const StringDsc descriptor(text.data(), static_cast<int>(text.size()));
        Format(s, format, &descriptor);
        return quotedPrintable(text);
    }
    case 'P': {
        const unsigned long long value = input.bytes(8);
        Format(s, format, value);
        return printed("%llX", value);
    }
    default:
        Format(s, format, 1);
        return conversion.character == '%' ? "%" : "";
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    String s;
    std::string expected;
    while (!input.empty()) {
        const std::string literal(input.byte() % 4, 'a');
        Format(s, literal.c_str());
        expected += literal;
        const Conversion conversion = buildConversion(input);
        const std::string error = expectedError(conversion);
        std::string got;
        try {
            expected += formatOne(s, conversion, input);
            got = "";
        } catch (const IllegalArgumentException& e) {
            got = e.what();
        } catch (const AssertionError& e) {
            const std::string condition(e.getCondition().pointer, e.getCondition().length);
            got = condition == "`c != '#'' false" ? "assertion c != '#'"
                  : condition == "`(int)sizeof(sprintfFormat) >= (f - p) + 1' false"
                      ? "assertion sizeof(sprintfFormat)"
                      : condition;
        }
        if (got != error)
            fail("wrong outcome", conversion.text, got, error);
        // After a failed conversion the text before it stays.
        const std::string text(s.pointer, s.length);
        if (text != expected)
            fail("wrong text", conversion.text, text, expected);
        if (s.pointer[s.length] != 0)
            fail("no terminator", conversion.text, text, expected);
    }
    return 0;
}
