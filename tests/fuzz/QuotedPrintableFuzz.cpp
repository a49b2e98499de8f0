// Holds the quoted-printable coder against a byte-by-byte reference: the encoder with the
// default set or a set built from the input, both decoders' round trips, and both decoders
// over the raw input, where the result or the exact error must match the reference.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lang/String.h"
#include "lang/Throwable.h"
#include "util/CharSet.h"
#include "util/QuotedPrintable.h"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "check failed: %s\n", what);
        abort();
    }
}

StringDsc descriptorOf(const std::string& bytes) {
    return StringDsc(bytes.data(), static_cast<int>(bytes.size()));
}

std::string textOf(const String& s) {
    return std::string(s.pointer, s.length);
}

bool isSafeByDefault(unsigned char c) {
    return c &&
           strchr("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 !#$%()*+,-./:;?@_{|}~", c);
}

int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// What the decoders must give for text: the decoded bytes, or "throws " and the message.
std::string referenceDecode(const std::string& text, bool underscoreIsBlank, bool passMalformed) {
    std::string result;
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        if (c == '_' && underscoreIsBlank) {
            result += ' ';
            continue;
        }
        if (c != '=') {
            result += c;
            continue;
        }
        std::string error;
        if (text.size() - i - 1 < 2)
            error = "Input too short for hex byte";
        else if (hexValue(text[i + 1]) < 0)
            error = std::string("Illegal character '") + text[i + 1] + "' in hex byte";
        else if (hexValue(text[i + 2]) < 0)
            error = std::string("Illegal character '") + text[i + 2] + "' in hex byte";
        if (error.empty()) {
            result += static_cast<char>(hexValue(text[i + 1]) << 4 | hexValue(text[i + 2]));
            i += 2;
        } else if (passMalformed) {
            result += '=';
        } else {
            return "throws " + error;
        }
    }
    return result;
}

template <typename Decoder> std::string outcomeOf(Decoder decoder) {
    try {
        return textOf(decoder());
    } catch (const ParseException& e) {
        return "throws " + textOf(e.getMessage());
    }
}

// The encoded text must be the safe bytes as they are and "=XY" for every other byte.
void checkEncoded(const std::string& text, const String& encoded, bool (*isSafe)(unsigned char, const void*),
                  const void* context) {
    std::string expected;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (isSafe(byte, context)) {
            expected += c;
        } else {
            char escape[4];
            snprintf(escape, sizeof escape, "=%02X", byte);
            expected += escape;
        }
    }
    check(textOf(encoded) == expected, "encoded text");
    check(encoded.length == 0 || encoded.pointer[encoded.length] == 0, "terminator");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const StringDsc text = descriptorOf(input);

    // The default set, and both decoders bringing the text back.
    const String encoded = QuotedPrintable::encode(text);
    checkEncoded(
        input, encoded, [](unsigned char c, const void*) { return isSafeByDefault(c); }, nullptr);
    check(textOf(QuotedPrintable::decode(encoded, 0)) == input, "decode(encode(x), 0) == x");
    check(textOf(QuotedPrintable::decode(encoded, 1)) == input, "decode(encode(x), 1) == x");

    // A caller's set from the first bytes: 16 bytes of ASCII membership bits and the high-byte flag.
    if (size >= 17) {
        CharSet safe("", data[16] & 1);
        for (int c = 0; c < 128; c++) {
            if (data[c / 8] >> (c % 8) & 1)
                safe.add(static_cast<char>(c));
        }
        const String own = QuotedPrintable::encode(text, safe);
        checkEncoded(
            input, own,
            [](unsigned char c, const void* set) { return static_cast<const CharSet*>(set)->isMember(c); },
            &safe);
        // A '=' left alone can read as an escape, so only sets without it have to round-trip.
        if (!safe.isMember('='))
            check(textOf(QuotedPrintable::decode(own, 0)) == input, "decode(encode(x, safe), 0) == x");
        if (!safe.isMember('=') && !safe.isMember('_'))
            check(textOf(QuotedPrintable::qDecode(own)) == input, "qDecode(encode(x, safe)) == x");
    }

    // The raw input as coded text.
    check(outcomeOf([&] { return QuotedPrintable::decode(text, 0); }) == referenceDecode(input, false, false),
          "decode(x, 0)");
    check(outcomeOf([&] { return QuotedPrintable::decode(text, 1); }) == referenceDecode(input, false, true),
          "decode(x, 1)");
    check(outcomeOf([&] { return QuotedPrintable::qDecode(text); }) == referenceDecode(input, true, false),
          "qDecode(x)");
    return 0;
}
