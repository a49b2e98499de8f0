/*
 * Uses the Utf8 functions with just their own header included, so a missing include there breaks
 * the build.
 */
#include "util/Utf8.h"

void callEach(const unsigned char* p, const unsigned char* end) {
    static_cast<void>(Utf8::seqLength(*p));
    static_cast<void>(Utf8::isValidSeq(p, end));
    static_cast<void>(Utf8::seqCodepoint(p, end) + seqCodepoint(p, 2));
    const String sequence = Utf8::sequence(0x20AC);
    static_cast<void>(Utf8::validSeqLength(p, end));
}
