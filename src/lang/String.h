// StringDsc, CString and String: the value classes that carry all text.
//
// A StringDsc is a pointer and a byte length; it owns nothing and must not
// outlive its text. A CString is a descriptor whose text is followed by a zero
// byte. A String owns its block (from MemoryHeap's size classes) and is always
// zero-terminated. None of them is shared between threads without a lock.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lang/MemoryHeap.h"

class File;
template <class T> class Ptr;

class StringDsc {
public:
    // The empty text every default descriptor and every blockless String points at.
    static constexpr char _emptyText[1] = {0};

    const char* pointer;
    int length;

    StringDsc() : pointer(_emptyText), length(0) {}
    StringDsc(const char* p, int n) : pointer(p), length(n) {}

    // The text without leading and trailing space, tab, CR and LF; all white
    // space gives length 0. Points into the same characters.
    StringDsc trim() const;
    // True if no byte has its top bit set; the empty text is ASCII.
    bool isAscii() const;

    // False when s is longer than this text. A negative length on either side
    // throws StringIndexOutOfBoundsException, as do all searches below.
    bool startsWith(const StringDsc& s) const;
    bool startsWithIgnoreCase(const StringDsc& s) const;
    bool endsWith(const StringDsc& s) const;
    bool endsWithIgnoreCase(const StringDsc& s) const;
    // True if name has this length and equals the text, ASCII letters in either case.
    bool equalsIgnoreCase(const char* name) const;

    // First position >= from where s occurs, or -1. A negative from counts as
    // 0; an empty s gives from clamped into 0 ... length.
    int indexOf(const StringDsc& s, int from = 0) const;
    int indexOfIgnoreCase(const StringDsc& s, int from = 0) const;
    // First position >= from of c in lower or upper case, or -1.
    int indexOfIgnoreCase(char c, int from = 0) const;
    // First position >= from holding any of the bytes given, or -1.
    int firstIndexOf(int from, char c1, char c2) const;
    int firstIndexOf(int from, char c1, char c2, char c3) const;

    // The byte at index, unchecked.
    char operator[](int index) const { return pointer[index]; }

    // True if the text is ASCII bytes and valid UTF-8 sequences only (RFC 3629).
    bool isWellFormedUtf8() const;
};

// Byte-wise comparison of the texts (bytes as unsigned); lengths decide ties.
bool operator==(const StringDsc& a, const StringDsc& b);
bool operator==(const StringDsc& a, const char* b);
std::strong_ordering operator<=>(const StringDsc& a, const StringDsc& b);

class CString : public StringDsc {
public:
    CString() = default;
    // A zero-terminated text; the length comes from strlen.
    CString(const char* text) : StringDsc(text, static_cast<int>(strlen(text))) {}
    // The caller guarantees that text[n] is a zero byte.
    CString(const char* text, int n) : StringDsc(text, n) {}
};

class String : public CString {
public:
    uint64_t allocSize = 0; // Usable size of the owned block; 0 when none is owned.

    // Empty, owning no block; allocates nothing.
    String() = default;
    // A copy of s in a block of its own (see String.cpp on the inline paths).
    String(const StringDsc& s) {
        int count = s.length;
        if (count <= 0) {
            if (count < 0)
                throwNegativeLength(); // as an assignment of that text does
            return;
        }
        char* block = takeFreshBlock(static_cast<unsigned>(count));
        memcpy(block, s.pointer, count);
        block[count] = 0;
        length = count;
    }
    String(const String& s) : String(static_cast<const StringDsc&>(s)) {}
    String(const char* text) : String(CString(text)) {}
    // Takes over other's block; other is left empty.
    String(String&& other) noexcept;
    // Frees the block; a failure to free it ends the process through die().
    ~String() {
        if (allocSize)
            freeBlock(wpointer());
    }

    // Copies s; reuses the block when s fits, and s may be part of this text.
    String& operator=(const StringDsc& s) {
        // Inline when the text fits the block; it may lie inside the block.
        int count = s.length;
        if (count > 0 && static_cast<uint64_t>(count) < allocSize) {
            char* block = wpointer();
            length = count;
            memmove(block, s.pointer, count);
            block[count] = 0;
            return *this;
        }
        return assignOutOfLine(s.pointer, count);
    }
    String& operator=(const String& s) { return *this = static_cast<const StringDsc&>(s); }
    String& operator=(const char* text) { return *this = CString(text); }
    String& operator=(String&& other) noexcept;

    // The writable view of the text; a caller may write into the room made by
    // NeedMore and then declare the new length with SetLength.
    char* wpointer() const { return const_cast<char*>(pointer); }

    // True when the byte ranges [a, a + aLength) and [b, b + bLength) are disjoint.
    static bool noOverlap(const char* a, uint64_t aLength, const char* b, uint64_t bLength) {
        uintptr_t first = reinterpret_cast<uintptr_t>(a);
        uintptr_t second = reinterpret_cast<uintptr_t>(b);
        return second >= first + aLength || first >= second + bLength;
    }

    // Appenders: each returns the string itself. Text from this string's own
    // block must not be appended (AssertionError).
    String& append(const StringDsc& s) {
        // Inline when the piece fits behind the text; checks and growth out of line.
        const char* piece = s.pointer;
        int count = s.length;
        char* block = wpointer();
        unsigned used = usedLength();
        if (count > 0 && static_cast<uint64_t>(used) + count < allocSize &&
            noOverlap(block, allocSize, piece, count)) {
            length = static_cast<int>(used + count);
            memcpy(block + used, piece, count);
            block[used + count] = 0;
            return *this;
        }
        return appendOutOfLine(piece, count);
    }
    String& append(const char* p) { return append(CString(p)); }
    String& append(char c) {
        unsigned used = usedLength();
        if (static_cast<uint64_t>(used) + 1 >= allocSize) {
            NeedMore(1);
            used = usedLength();
        }
        char* block = wpointer();
        length = static_cast<int>(used + 1);
        block[used] = c;
        block[used + 1] = 0;
        return *this;
    }
    // Wide text converted to multibyte text under the current locale; stops at
    // the first character the locale cannot represent.
    String& append(const wchar_t* w);
    String& append(int n);
    String& append(unsigned n);
    String& append(long long n);
    String& append(unsigned long long n);
    String& appendHex(unsigned long long n);
    String& appendHexLc(unsigned long long n);
    String& appendZeroPaddedHex32(unsigned n);
    String& appendZeroPaddedHex64(unsigned long long n);
    String& appendHexByte(unsigned char b);
    // n, a space, word, then one if n is 1 and many otherwise ("3 files").
    String& appendPl(long long n, const CString& word, const char* one, const char* many);

    // Room for n more bytes plus the terminator. std::bad_alloc when the heap
    // fails or the text would grow beyond the largest length; the text is kept.
    String& NeedMore(unsigned n);
    // Declares the length; IllegalArgumentException "negative string length"
    // when negative; nothing on a string without block.
    String& SetLength(int newLength);

    // Clamping editors: positions are clamped, bad counts do nothing.
    String& Pad(int n, char fill, int position);
    String& Delete(int count, int position);
    // IllegalArgumentException "inserting string into itself" for text from the block.
    String& Insert(const StringDsc& s, int position);
    // IllegalArgumentException "replacing string into itself" for text from the block.
    String& Replace(int count, int position, const StringDsc& s);

    // Checked editors: StringIndexOutOfBoundsException when start > end,
    // start < 0 or start > length; end is cut to the length. The replacement
    // may come from this string.
    String& replace(int start, int end, const StringDsc& replacement);
    String& delet(int start, int end);
    String& insert(int position, const StringDsc& value);

    // Display columns of s: its length for printable ASCII; for other text
    // the width of well-formed UTF-8 under the current character-type locale.
    // -1 for a control character, broken UTF-8 or a character without width
    // (all non-ASCII text when no locale was selected).
    static int formattingWidth(const StringDsc& s);
    // Appends s in a field of |width| display columns, filled with fill after
    // s for a negative width and before it for a positive one; s wider than
    // the field goes unchanged, and s of width -1 is dropped, field and all:
    // a text with a control character or broken UTF-8, and in the C locale,
    // where every program starts, any non-ASCII text. To pad UTF-8 text,
    // select a UTF-8 locale first (setlocale(LC_CTYPE, "C.UTF-8") or the
    // user's setlocale(LC_CTYPE, "")).
    String& appendPadded(const StringDsc& s, int width, char fill);
    String& appendPadded(const CString& s, int width, char fill);
    // Appends s with every byte at which no valid UTF-8 sequence starts
    // replaced by replacement, so a broken sequence of k bytes gives k.
    String& appendScrubbedUtf8(const StringDsc& s, char replacement);

    // Copies with every byte through tolower / toupper; ucfirst only the first.
    String toLowerCase() const;
    String toUpperCase() const;
    String ucfirst() const;

    // A hexadecimal dump in rows of 16 bytes: the bytes' upper-case digits filled to 32
    // columns, a space, each byte as itself if isprint() says so and '.' otherwise, and a
    // newline. Empty for a length of 0 or less.
    static String dumpMemory(const void* p, int length);
    static String dumpMemory(const StringDsc& s);
    // The whole content of the file, up to the length it had when the read began. IOException
    // "File too large for String::stringWithContentOfFile" beyond 2147483647 bytes; errors of
    // opening and reading are FileHandle's; a null file is an AssertionError.
    static String stringWithContentOfFile(Ptr<File> file);

private:
    // The length, never negative in a String, read as unsigned.
    unsigned usedLength() const { return static_cast<unsigned>(length); }
    // Gives a block back to the heap; a failure ends the process through die().
    static void freeBlock(char* block) noexcept;
    // StringIndexOutOfBoundsException, for a descriptor of negative length.
    [[noreturn]] static void throwNegativeLength();
    // Owns a new block with room for count bytes and the terminator; std::bad_alloc leaves the
    // string as it was.
    char* takeFreshBlock(unsigned count) {
        size_t actual;
        char* block = static_cast<char*>(MemoryHeap::allocate(static_cast<size_t>(count) + 1, actual));
        pointer = block;
        allocSize = actual;
        return block;
    }
    // The complete assignment and append, for texts the inline paths do not take; the text
    // comes as its two fields.
    String& assignOutOfLine(const char* text, int count);
    String& appendOutOfLine(const char* text, int count);
    // The append that moves the text and the piece into a new block of the size classes.
    String& appendInFreshBlock(const char* text, unsigned count);
    // Drops the block without freeing it and becomes the empty state.
    void forgetBlock();
    // Moves the text behind position + removed (and the terminator) so that
    // inserted bytes fit at position, growing first when needed.
    void moveTail(int position, int removed, int inserted);
    // Shared by the numeric appenders: print writes at most room bytes behind
    // the text and returns the end of what it wrote.
    template <typename Printer> String& appendPrinted(unsigned room, Printer print);
};
