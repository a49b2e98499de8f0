// Drives Format with conversions built from the input: any flag byte, widths and precisions
// (with runs of leading zeros), size letters and any conversion character, each over an
// argument of the type the conversion reads, or none, one left over or one of another kind.
// Output of the conversions handed to snprintf is compared with snprintf; only the documented
// errors may be thrown.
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

// How the conversion's argument is handed over: the one it reads, none, that one and another left
// over, or one of a kind the conversion does not read.
enum class Choice { fitting, missing, leftOver, unfitting };

Choice chooseArgument(Input& input) {
    const uint8_t byte = input.byte();
    // Mostly the fitting argument, so that the conversions themselves are driven as often.
    return byte < 160   ? Choice::fitting
           : byte < 192 ? Choice::missing
           : byte < 224 ? Choice::leftOver
                        : Choice::unfitting;
}

// What a conversion reads, named as the engine names it when the argument does not fit.
enum class Wanted { none, integer32, integer64, floating, text, descriptor, address };

Wanted wantedOf(const Conversion& conversion) {
    const char c = conversion.character;
    if (strchr("duxXo", c))
        return conversion.sizeLetters == 2 ? Wanted::integer64 : Wanted::integer32;
    if (c == 'c')
        return Wanted::integer32;
    if (strchr("eEfgG", c))
        return Wanted::floating;
    if (c == 's')
        return Wanted::text;
    if (c == 'z' || c == 'q')
        return Wanted::descriptor;
    if (c == 'P')
        return Wanted::address;
    return Wanted::none;
}

std::string describe(Wanted wanted) {
    switch (wanted) {
    case Wanted::integer32:
        return "a 32-bit integer";
    case Wanted::integer64:
        return "a 64-bit integer";
    case Wanted::floating:
        return "a double";
    case Wanted::text:
        return "a C string";
    case Wanted::descriptor:
        return "a StringDsc pointer";
    default:
        return "a pointer or a 64-bit integer";
    }
}

// The arguments of other kinds that may stand in for the fitting one, with what each fits.
const char* const someText = "t";
const StringDsc someDescriptor("d", 1);
const int someInt = 7;

struct Candidate {
    Wanted kind;
    bool fitsAddress; // "%P" takes any pointer and 64-bit integers
};
constexpr Candidate candidates[] = {
    {Wanted::integer32, false}, {Wanted::integer64, true},  {Wanted::floating, false},
    {Wanted::text, true},       {Wanted::descriptor, true}, {Wanted::address, true},
};

// Formats with the candidate at index, which does not fit what the conversion wants.
void formatUnfitting(String& s, const char* format, int index) {
    switch (candidates[index].kind) {
    case Wanted::integer32:
        Format(s, format, 7);
        return;
    case Wanted::integer64:
        Format(s, format, 7LL);
        return;
    case Wanted::floating:
        Format(s, format, 7.0);
        return;
    case Wanted::text:
        Format(s, format, someText);
        return;
    case Wanted::descriptor:
        Format(s, format, &someDescriptor);
        return;
    default:
        Format(s, format, &someInt);
    }
}

bool fits(const Candidate& candidate, Wanted wanted) {
    return candidate.kind == wanted || (wanted == Wanted::address && candidate.fitsAddress);
}

// An index into candidates of one that does not fit, chosen from the input.
int unfittingIndex(Wanted wanted, Input& input) {
    constexpr int count = sizeof candidates / sizeof candidates[0];
    int index = input.byte() % count;
    while (fits(candidates[index], wanted))
        index = (index + 1) % count;
    return index;
}

// Formats the conversion over value, the argument it reads, as the choice says.
template <typename Value>
void formatAs(String& s, const Conversion& conversion, Value value, Choice choice, int unfitting) {
    const char* format = conversion.text.c_str();
    switch (choice) {
    case Choice::fitting:
        Format(s, format, value);
        return;
    case Choice::missing:
        Format(s, format);
        return;
    case Choice::leftOver:
        Format(s, format, value, 2);
        return;
    case Choice::unfitting:
        formatUnfitting(s, format, unfitting);
    }
}

// What the engine must throw for this conversion and choice, or "" when it must succeed.
std::string expectedError(const Conversion& conversion, Choice choice) {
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
    const Wanted wanted = wantedOf(conversion);
    const std::string name = "Format %" + std::string(conversion.sizeLetters, 'l') + c + " argument 1 ";
    // "%%" takes no argument: a candidate passed to it is left over.
    if (wanted == Wanted::none)
        return choice == Choice::leftOver || choice == Choice::unfitting
                   ? "Format argument 1 has no conversion"
                   : "";
    if (choice == Choice::missing)
        return name + "missing";
    if (choice == Choice::unfitting)
        return name + "is not " + describe(wanted);
    if (strchr("duxXoeEfgG", c) && conversion.text.size() >= 64)
        return "assertion sizeof(sprintfFormat)";
    return choice == Choice::leftOver ? "Format argument 2 has no conversion" : "";
}

// Formats one conversion into s over an argument chosen from the input, handed over as the choice
// says. Sets output, before the call, to what the conversion appends when its argument fits.
void formatOne(String& s, const Conversion& conversion, Choice choice, Input& input, std::string& output) {
    const char* format = conversion.text.c_str();
    // A byte in the flag's place that is no flag is refused before any argument is looked at; the
    // format is not one for snprintf either.
    if (conversion.hasFlag && conversion.flag != '-' && conversion.flag != '+') {
        Format(s, format, 1);
        return;
    }
    const int unfitting = unfittingIndex(wantedOf(conversion), input);
    switch (conversion.character) {
    case 'd':
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
        if (conversion.sizeLetters == 2) {
            const long long value = static_cast<long long>(input.bytes(8));
            output = printed(format, value);
            formatAs(s, conversion, value, choice, unfitting);
            return;
        }
        const int value = static_cast<int>(input.bytes(4));
        output = conversion.sizeLetters == 0 ? printed(format, value)
                 : conversion.character == 'd'
                     ? printed(format, static_cast<long>(value))
                     : printed(format, static_cast<unsigned long>(static_cast<unsigned>(value)));
        formatAs(s, conversion, value, choice, unfitting);
        return;
    }
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G': {
        const uint64_t bits = input.bytes(8);
        double value;
        memcpy(&value, &bits, sizeof value);
        if (conversion.sizeLetters == 2) {
            std::string reference = conversion.text;
            reference.replace(reference.size() - 3, 2, "L");
            output = printed(reference.c_str(), static_cast<long double>(value));
        } else {
            output = printed(format, value);
        }
        formatAs(s, conversion, value, choice, unfitting);
        return;
    }
    case 'c': {
        const int value = static_cast<int>(input.bytes(4));
        output = std::string(1, static_cast<char>(value));
        formatAs(s, conversion, value, choice, unfitting);
        return;
    }
    case 's': {
        const std::string text(input.byte() % 40, 's');
        output = aligned(text, conversion.width, conversion.flag);
        formatAs(s, conversion, text.c_str(), choice, unfitting);
        return;
    }
    case 'z': {
        const std::string text(input.byte() % 40, '\0');
        const StringDsc descriptor(text.data(), static_cast<int>(text.size()));
        output = aligned(text, conversion.width, conversion.flag);
        formatAs(s, conversion, &descriptor, choice, unfitting);
        return;
    }
    case 'q': {
        std::string text(input.byte() % 40, '\0');
        for (char& c : text)
            c = static_cast<char>(input.byte());
        const StringDsc descriptor(text.data(), static_cast<int>(text.size()));
        output = quotedPrintable(text);
        formatAs(s, conversion, &descriptor, choice, unfitting);
        return;
    }
    case 'P': {
        const unsigned long long value = input.bytes(8);
        output = printed("%llX", value);
        formatAs(s, conversion, value, choice, unfitting);
        return;
    }
    default:
        // "%%" and the conversions that are refused, which take no argument.
        output = conversion.character == '%' ? "%" : "";
        if (choice == Choice::leftOver || choice == Choice::unfitting)
            Format(s, format, 1);
        else
            Format(s, format);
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
        const Choice choice = chooseArgument(input);
        const std::string error = expectedError(conversion, choice);
        std::string got;
        std::string output;
        try {
            formatOne(s, conversion, choice, input, output);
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
        // A conversion that worked keeps its text, also when an argument was left over behind it;
        // after one that failed, the text before it stays.
        if (error.empty() || error.find("has no conversion") != std::string::npos)
            expected += output;
        const std::string text(s.pointer, s.length);
        if (text != expected)
            fail("wrong text", conversion.text, text, expected);
        if (s.pointer[s.length] != 0)
            fail("no terminator", conversion.text, text, expected);
    }
    return 0;
}
