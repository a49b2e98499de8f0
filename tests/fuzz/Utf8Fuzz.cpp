// Holds the UTF-8 functions against the RFC 3629 reference decoder: validity
// at every position, decoding, the encoder's round trip, whole-text validity
// and scrubbing.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../support/Utf8Reference.h"
#include "lang/String.h"
#include "lang/Throwable.h"
#include "util/Utf8.h"
#include "util/Utf8Validation.h"

namespace {

void check(bool condition) {
    if (!condition)
        abort();
}

// An expected length of 0 means that no valid sequence starts at p before end. The bytes C3 A9
// must give length 2 and code point 0xE9; with end right after C3 they must be refused.
void checkSequenceAt(const unsigned char* p, const unsigned char* end) {
    int expected = Utf8Reference::sequenceLength(p, end);
    check(Utf8::isValidSeq(p, end) == (expected != 0));
    check(Utf8::validSeqLength(p, end) == expected);
    unsigned int codepoint = 0;
    bool decoded = true;
    try {
        codepoint = Utf8::seqCodepoint(p, end);
    } catch (const Utf8Exception&) {
        decoded = false;
    }
    check(decoded == (expected != 0));
    // The checks below read expected bytes from p, so they make sense only for a valid sequence.
    if (!decoded)
        return;
    check(codepoint == Utf8Reference::codepoint(p, expected));
    // This overload takes a length in place of an end, and gets only a length already confirmed
    // above.
    check(seqCodepoint(p, expected) == codepoint);
    // Encoding the code point must give back the very bytes it was read from, which also rules out
    // accepting a longer form of the same character.
    String encoded = Utf8::sequence(codepoint);
    check(encoded.length == expected && memcmp(encoded.pointer, p, expected) == 0);
}

// Surrogates and values above 0x10FFFF must be refused with the exact message; all others must
// encode to one valid sequence that decodes to the same value.
void checkEncoder(unsigned int codepoint) {
    bool encodable = codepoint <= 0x10FFFF && (codepoint < 0xD800 || codepoint > 0xDFFF);
    try {
        String encoded = Utf8::sequence(codepoint);
        // Reached only when the encoder did not throw, so a value that should have been refused
        // stops the run here.
        check(encodable);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(encoded.pointer);
        check(Utf8Reference::sequenceLength(p, p + encoded.length) == encoded.length);
        check(Utf8::seqCodepoint(p, p + encoded.length) == codepoint);
    } catch (const Utf8Exception& e) {
        check(!encodable && strcmp(e.what(), "Invalid utf-8 codepoint") == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16)
        return 0;
    const unsigned char* end = data + size;
    for (const unsigned char* p = data; p < end; p++)
        checkSequenceAt(p, end);
    if (size >= 4) {
        uint32_t codepoint;
        memcpy(&codepoint, data, sizeof codepoint);
        checkEncoder(codepoint);
        // Few 32-bit values are valid code points. Keeping 21 bits brings about half of them into
        // range: 0xFFE000E9 becomes 0xE9.
        checkEncoder(codepoint & 0x1FFFFF);
    }

    StringDsc text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    bool wellFormed = Utf8Reference::wellFormed(data, size);
    check(text.isWellFormedUtf8() == wellFormed);
    // A path that this machine does not support is passed over, not failed.
    for (Utf8Validation::Path path : Utf8Validation::paths)
        check(!Utf8Validation::supports(path) ||
              Utf8Validation::wellFormedWith(path, data, end) == wellFormed);
    String scrubbed;
    scrubbed.appendScrubbedUtf8(text, '?');
    // Scrubbing must keep the length, so each replaced byte becomes one '?', and text that was
    // well formed must come out unchanged.
    check(scrubbed.length == text.length && scrubbed.isWellFormedUtf8());
    check(!wellFormed || memcmp(scrubbed.pointer, text.pointer, size) == 0);
    return 0;
}
