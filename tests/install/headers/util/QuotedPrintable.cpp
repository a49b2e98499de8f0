#include "util/QuotedPrintable.h"

void callEach(const StringDsc& text, const CharSet& safe) {
    const String encoded = QuotedPrintable::encode(text);
    const String encodedSafe = QuotedPrintable::encode(text, safe);
    const String qDecoded = QuotedPrintable::qDecode(text);
    const String decoded = QuotedPrintable::decode(text, QuotedPrintable::passMalformed);
}
