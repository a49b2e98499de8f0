#include "util/CharSet.h"

void callEach(const StringDsc& text, const CString& what) {
    constexpr CharSet digits("0123456789", 0);
    CharSet letters(StringDsc("ab", 2), 1);
    letters.add('c');
    static_cast<void>(digits.isMember('1') || letters.foundIn(text));
    letters.checkDoesntContain(text, what);
    letters.checkContains(text, what);
    const CharSet hex = CharSet::hexRanges(what, 0);
    const CharSet dec = CharSet::decRanges(what, 0);
    static_cast<void>(CharSet::spaceAndTab.isMember(' ') || CharSet::endOfLine.isMember('\n') ||
                      CharSet::whiteSpace.isMember('\t'));
}
