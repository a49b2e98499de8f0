// The UTF-8 and display-width operations of StringDsc and String.
#include "lang/String.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "lang/MemoryHeap.h"
#include "util/Utf8.h"
#include "util/Utf8Validation.h"

namespace {

// Unsigned, so that bytes from 0x80 up compare as such and isprint gets an argument in its range.
const unsigned char* bytesOf(const StringDsc& s) {
    return reinterpret_cast<const unsigned char*>(s.pointer);
}

// Display columns of well-formed, non-ASCII UTF-8 text under the current
// character-type locale, or -1.
int wideWidth(const StringDsc& s) {
    // A zero byte would end the conversion early and hide the rest of the
    // text; like any other control character it has no width.
    if (memchr(s.pointer, 0, s.length))
        return -1;
    // Counted conversion: a descriptor's text need not be zero-terminated.
    const char* source = s.pointer;
    mbstate_t state{};
    // Without a destination this pass only counts the wide characters; -1 means the locale cannot
    // convert the text.
    size_t count = mbsnrtowcs(nullptr, &source, s.length, 0, &state);
    if (count == static_cast<size_t>(-1))
        return -1;
    size_t actual;
    wchar_t* wide = static_cast<wchar_t*>(MemoryHeap::allocate(sizeof(wchar_t) * (count + 1), actual));
    source = s.pointer;
    state = mbstate_t{};
    size_t converted = mbsnrtowcs(wide, &source, s.length, count + 1, &state);
    // The counted conversion writes no terminator here, so wcswidth gets the count; it returns -1
    // if a character is not printable.
    int width = converted == count ? wcswidth(wide, count) : -1;
    MemoryHeap::free(wide);
    return width;
}

} // namespace

bool StringDsc::isWellFormedUtf8() const {
    const unsigned char* p = bytesOf(*this);
    return Utf8Validation::wellFormed(p, p + length);
}

// Printable ASCII is measured by the scan alone. A control character before the first non-ASCII
// byte gives -1 at once; a later one is left to wideWidth.
int String::formattingWidth(const StringDsc& s) {
    const unsigned char* p = bytesOf(s);
    const unsigned char* end = p + s.length;
    bool ascii = true;
    for (; p < end; p++) {
        if (*p >= 0x80) {
            ascii = false;
            break;
        }
        if (!isprint(*p))
            return -1;
    }
    if (ascii)
        return s.length;
    if (!s.isWellFormedUtf8())
        return -1;
    return wideWidth(s);
}

String& String::appendPadded(const StringDsc& s, int width, char fill) {
    int textWidth = formattingWidth(s);
    if (textWidth < 0)
        return *this;
    // Widened before the sign change, because the negative of the smallest int does not fit an
    // int.
    long long fieldWidth = width < 0 ? -static_cast<long long>(width) : width;
    if (textWidth >= fieldWidth)
        return append(s);
    // Counted in columns, not bytes: a character of 3 bytes and 2 columns in a field of 5 gets 3
    // fills.
    int padding = static_cast<int>(fieldWidth - textWidth);
    if (width < 0) {
        append(s);
        // The length is read after the append, so the fill lands behind s; in the other branch it
        // lands before s.
        Pad(padding, fill, length);
    } else {
        Pad(padding, fill, length);
        append(s);
    }
    return *this;
}

String& String::appendPadded(const CString& s, int width, char fill) {
    return appendPadded(static_cast<const StringDsc&>(s), width, fill);
}

String& String::appendScrubbedUtf8(const StringDsc& s, char replacement) {
    const unsigned char* p = bytesOf(s);
    const unsigned char* end = p + s.length;
    const unsigned char* run = p;
    for (;;) {
        p = Utf8Validation::skipAscii(p, end);
        if (p == end)
            break;
        int sequenceLength = Utf8::validSeqLength(p, end);
        if (sequenceLength != 0) {
            p += sequenceLength;
            continue;
        }
        append(StringDsc(reinterpret_cast<const char*>(run), static_cast<int>(p - run)));
        append(replacement);
        // Skips one byte only, so a valid sequence right after a stray lead byte is still found.
        run = ++p;
    }
    return append(StringDsc(reinterpret_cast<const char*>(run), static_cast<int>(end - run)));
}
