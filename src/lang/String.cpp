#include "lang/String.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cwchar>
#include <new>

#include "lang/Assert.h"
#include "lang/MemoryHeap.h"
#include "lang/TerminationHandler.h"
#include "lang/Throwable.h"

// How the inline paths of String.h are shaped, and why:
// - The copy constructor needs no overlap check, as a fresh block cannot overlap s; for a length
//   the compiler knows, its memcpy is then no call at all.
// - append reads the fields once and stores the length before the bytes: a byte store may alias
//   anything, and would make the compiler read every field again.
// - usedLength reads the length as unsigned: a sign-extending load of a field just stored is not
//   forwarded as fast on some processors, and appends in a loop wait on it.
// - assignOutOfLine and appendOutOfLine take the text as its two fields, in two registers: a
//   reference would make the caller's descriptor escape, so that the compiler read its fields
//   from memory again after every call, and a descriptor by value is stored whole and reloaded,
//   which waits on the store.

// Copies count bytes after checking that the two ranges are disjoint; the
// assertion names the arguments as the caller wrote them.
// clang-format off
#define COPY_DISJOINT(destination, source, count)                                                          \
    do {                                                                                                    \
        ASSERT(noOverlap((destination),(count),(source),(count)));                                          \
        memcpy((destination), (source), (count));                                                           \
    } while (0)
// clang-format on

namespace {

// The heap's largest size class; blocks above it grow in steps of 8 KiB.
constexpr uint64_t largestSizeClass = 1024;

// A descriptor with a negative length is no text; nothing may index with it.
void checkLength(const StringDsc& s) {
    if (s.length < 0)
        throw StringIndexOutOfBoundsException();
}

bool isTrimmed(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// ASCII letters folded to lower case; other bytes, NUL included, compare as they are.
constexpr unsigned char foldCase(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

bool equalIgnoringCase(const char* a, const char* b, size_t count) {
    for (size_t i = 0; i < count; i++)
        if (foldCase(static_cast<unsigned char>(a[i])) != foldCase(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

char lowerAscii(char c) {
    return static_cast<char>(foldCase(static_cast<unsigned char>(c)));
}

char upperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

// The single-byte step of every search: first position of c in [from, end), or -1.
int findByte(const StringDsc& s, int from, int end, char c) {
    if (from < 0)
        from = 0;
    // Must come before the subtraction below: a negative difference would reach memchr as a huge
    // size. Since end is exclusive, callers can pass an earlier match as end to look only at what
    // lies before it.
    if (from >= end)
        return -1;
    const void* found = memchr(s.pointer + from, c, end - from);
    return found ? static_cast<int>(static_cast<const char*>(found) - s.pointer) : -1;
}

// Exactly digits hexadecimal digits of n from table, most significant first.
char* writeHex(char* out, unsigned long long n, int digits, const char* table) {
    // Fills from the last digit backwards, four bits at a time. 0x1F with 8 digits gives 0000001F;
    // with too few digits the high ones would be lost.
    for (int i = digits - 1; i >= 0; i--, n >>= 4)
        out[i] = table[n & 0xF];
    return out + digits;
}

// Digits of n without leading zeros; at least one.
int hexDigitCount(unsigned long long n) {
    // Rounds the number of significant bits up to whole digits: 0x1F has 5 bits, and (5 + 3) / 4
    // is 2. Zero is handled apart because __builtin_clzll is undefined for it.
    return n ? (64 - __builtin_clzll(n) + 3) / 4 : 1;
}

constexpr char upperHexDigits[] = "0123456789ABCDEF";
constexpr char lowerHexDigits[] = "0123456789abcdef";

} // namespace

// The result is a view of the same bytes, neither copied nor terminated, so it lasts only as long
// as they do. A text of nothing but blanks gives an empty view.
StringDsc StringDsc::trim() const {
    int begin = 0;
    int end = length;
    while (begin < end && isTrimmed(pointer[begin]))
        begin++;
    while (end > begin && isTrimmed(pointer[end - 1]))
        end--;
    return StringDsc(pointer + begin, end - begin);
}

bool StringDsc::isAscii() const {
    int i = 0;
    // Eight bytes at a time: text is mostly long runs of ASCII.
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        // Copied rather than read through a cast pointer, since the text need not be aligned for a
        // 64-bit read.
        memcpy(&word, pointer + i, sizeof word);
        // The mask picks the top bit of each of the eight bytes, which ASCII leaves clear. The
        // order of the bytes in the word does not matter.
        if (word & 0x8080808080808080ull)
            return false;
    }
    for (; i < length; i++)
        if (static_cast<unsigned char>(pointer[i]) >= 0x80)
            return false;
    return true;
}

bool StringDsc::startsWith(const StringDsc& s) const {
    checkLength(*this);
    checkLength(s);
    return s.length <= length && memcmp(pointer, s.pointer, s.length) == 0;
}

bool StringDsc::startsWithIgnoreCase(const StringDsc& s) const {
    checkLength(*this);
    checkLength(s);
    return s.length <= length && equalIgnoringCase(pointer, s.pointer, s.length);
}

bool StringDsc::endsWith(const StringDsc& s) const {
    checkLength(*this);
    checkLength(s);
    // The length test comes first, so the start of the tail cannot lie before pointer.
    return s.length <= length && memcmp(pointer + length - s.length, s.pointer, s.length) == 0;
}

bool StringDsc::endsWithIgnoreCase(const StringDsc& s) const {
    checkLength(*this);
    checkLength(s);
    return s.length <= length && equalIgnoringCase(pointer + length - s.length, s.pointer, s.length);
}

bool StringDsc::equalsIgnoreCase(const char* name) const {
    size_t nameLength = strlen(name);
    // A negative length turns into a huge size_t that no strlen result equals, so it compares
    // unequal without a call to checkLength().
    return nameLength == static_cast<size_t>(length) && equalIgnoringCase(pointer, name, nameLength);
}

int StringDsc::indexOf(const StringDsc& s, int from) const {
    checkLength(*this);
    checkLength(s);
    if (s.length == 0)
        return std::clamp(from, 0, length);
    if (from < 0)
        from = 0;
    // One byte is the single-byte step itself, without memmem's set-up for a longer needle.
    if (s.length == 1)
        return findByte(*this, from, length, s.pointer[0]);
    if (from >= length)
        return -1;
    const void* found = memmem(pointer + from, length - from, s.pointer, s.length);
    return found ? static_cast<int>(static_cast<const char*>(found) - pointer) : -1;
}

int StringDsc::indexOfIgnoreCase(const StringDsc& s, int from) const {
    checkLength(*this);
    checkLength(s);
    if (s.length == 0)
        return std::clamp(from, 0, length);
    // Finds the first character in either case, then compares the rest. For "ab" in "xAab",
    // position 1 matches 'A' but is followed by 'a', so the search resumes at 2 and succeeds
    // there.
    for (;;) {
        int i = indexOfIgnoreCase(s.pointer[0], from);
        // If the rest of the text is too short here, it is too short at every later position as
        // well.
        if (i < 0 || length - i < s.length)
            return -1;
        if (equalIgnoringCase(pointer + i + 1, s.pointer + 1, s.length - 1))
            return i;
        from = i + 1;
    }
}

int StringDsc::indexOfIgnoreCase(char c, int from) const {
    checkLength(*this);
    char lower = lowerAscii(c);
    char upper = upperAscii(lower);
    int found = findByte(*this, from, length, lower);
    if (upper == lower)
        return found;
    // Looks only before the lower-case match, so a hit here is the earlier one and wins.
    int upperFound = findByte(*this, from, found < 0 ? length : found, upper);
    return upperFound >= 0 ? upperFound : found;
}

int StringDsc::firstIndexOf(int from, char c1, char c2) const {
    checkLength(*this);
    int found = findByte(*this, from, length, c1);
    int second = findByte(*this, from, found < 0 ? length : found, c2);
    return second >= 0 ? second : found;
}

int StringDsc::firstIndexOf(int from, char c1, char c2, char c3) const {
    checkLength(*this);
    int found = findByte(*this, from, length, c1);
    // Each further character is sought only before the best match so far. In "a,b;c" with ';', ','
    // and ' ', the match moves from 3 to 1, and the last search covers just the first byte.
    for (char c : {c2, c3}) {
        int earlier = findByte(*this, from, found < 0 ? length : found, c);
        if (earlier >= 0)
            found = earlier;
    }
    return found;
}

bool operator==(const StringDsc& a, const StringDsc& b) {
    // Two descriptors with the same length of 0 or less are equal without a look at their
    // pointers.
    return a.length == b.length && (a.length <= 0 || memcmp(a.pointer, b.pointer, a.length) == 0);
}

bool operator==(const StringDsc& a, const char* b) {
    return a == CString(b);
}

std::strong_ordering operator<=>(const StringDsc& a, const StringDsc& b) {
    // Bytes compare as unsigned values over the common length, and the length decides only a tie:
    // "ab" comes before "abc", and "b" after "abc".
    int common = std::min(a.length, b.length);
    int order = common > 0 ? memcmp(a.pointer, b.pointer, common) : 0;
    if (order != 0)
        return order < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.length <=> b.length;
}

// The block changes owner together with its size. other must forget it, or both Strings would hold
// the same block; it is left empty and usable.
String::String(String&& other) noexcept : CString(other.pointer, other.length) {
    allocSize = other.allocSize;
    other.forgetBlock();
}

// The callers include noexcept moves, so an exception from the heap cannot be passed on; a
// std::exception goes to die() instead.
void String::freeBlock(char* block) noexcept {
    try {
        MemoryHeap::free(block);
    } catch (const std::exception& e) {
        die(e);
    }
}

String& String::operator=(String&& other) noexcept {
    // Without this test, a move onto itself would free the block and then keep pointing at it.
    if (&other == this)
        return *this;
    if (allocSize)
        freeBlock(wpointer());
    pointer = other.pointer;
    length = other.length;
    allocSize = other.allocSize;
    other.forgetBlock();
    return *this;
}

// Lets go of the block without freeing it, so call it only once another String has taken the block
// over; otherwise the memory leaks.
void String::forgetBlock() {
    pointer = _emptyText;
    length = 0;
    allocSize = 0;
}

void String::throwNegativeLength() {
    throw StringIndexOutOfBoundsException();
}

String& String::assignOutOfLine(const char* text, int count) {
    const StringDsc s(text, count);
    checkLength(s);
    if (s.length == 0)
        return SetLength(0);
    // Equality already needs a new block, because the NUL takes a byte too: a block of 16 holds 15
    // characters.
    if (static_cast<uint64_t>(s.length) >= allocSize) {
        char* old = allocSize ? wpointer() : nullptr;
        takeFreshBlock(static_cast<unsigned>(s.length));
        COPY_DISJOINT(wpointer(), s.pointer, s.length);
        length = s.length;
        wpointer()[length] = 0;
        // Freed only now: s may lie in the old block.
        if (old)
            freeBlock(old);
        return *this;
    }
    // The text may be a part of this String's own block, such as its tail, so the ranges can
    // overlap.
    memmove(wpointer(), s.pointer, s.length);
    length = s.length;
    wpointer()[length] = 0;
    return *this;
}

// Makes room for n more bytes and the NUL while keeping text and length. allocSize becomes the
// size the heap reports in actual, not the size asked for.
String& String::NeedMore(unsigned n) {
    // Summed in 64 bits, so that a large n cannot wrap to a small requirement and pass the test
    // below.
    uint64_t required = static_cast<uint64_t>(length) + n + 1;
    if (allocSize >= required)
        return *this;
    // The length is a signed 32-bit count; a longer text cannot be described.
    if (required > static_cast<uint64_t>(INT_MAX) + 1)
        throw std::bad_alloc();
    if (!allocSize)
        ASSERT(!length);
    size_t actual;
    if (allocSize > largestSizeClass) {
        // Above the size classes glibc can often grow the block where it lies, or move its pages
        // without copying them, where a fresh block would copy the whole text every 8 KiB.
        pointer = static_cast<char*>(MemoryHeap::reallocate(wpointer(), required, actual));
        allocSize = actual;
        return *this;
    }
    char* block = static_cast<char*>(MemoryHeap::allocate(required, actual));
    if (!allocSize) {
        pointer = block;
        allocSize = actual;
        block[0] = 0;
        return *this;
    }
    char* old = wpointer();
    pointer = block;
    allocSize = actual;
    // clang-format off
    COPY_DISJOINT(wpointer(), old, length+1);  // The assertion text keeps this spelling.
    // clang-format on
    freeBlock(old);
    return *this;
}

// Does not allocate: newLength must leave room for the NUL in the present block. When the text
// gets longer, the added bytes are whatever the block holds, so the caller has to have written
// them.
String& String::SetLength(int newLength) {
    if (newLength < 0)
        throw IllegalArgumentException("negative string length");
    // Without a block there is nothing to write into, and pointer may be the shared empty text,
    // which must not be changed.
    if (!allocSize)
        return *this;
    ASSERT(static_cast<unsigned>(newLength) < allocSize);
    length = newLength;
    wpointer()[length] = 0;
    return *this;
}

String& String::appendOutOfLine(const char* text, int count) {
    const StringDsc s(text, count);
    checkLength(s);
    if (s.length == 0)
        return *this;
    // The piece must lie outside this String's block, since growing may move or free that block
    // before the piece is copied.
    ASSERT(noOverlap(pointer, allocSize, s.pointer, s.length));
    uint64_t required = static_cast<uint64_t>(usedLength()) + s.length + 1;
    // A block of 1024 bytes holding 1000 characters needs 1101 for 100 more, so it is replaced in
    // one step. Larger blocks go to NeedMore(), which can reallocate them; so does a text that
    // would be too long, for which NeedMore() throws std::bad_alloc.
    if (required > allocSize && allocSize <= largestSizeClass &&
        required <= static_cast<uint64_t>(INT_MAX) + 1)
        return appendInFreshBlock(text, static_cast<unsigned>(count));
    NeedMore(s.length);
    COPY_DISJOINT(wpointer() + length, s.pointer, s.length);
    length += s.length;
    wpointer()[length] = 0;
    return *this;
}

// Growth within the size classes, as a short string grows: the text and the piece go straight
// into the new block, one step instead of a copy by NeedMore and then the append. A fresh block
// cannot overlap either of them.
String& String::appendInFreshBlock(const char* text, unsigned count) {
    // Both old pointers are taken before takeFreshBlock() replaces them. old stays null if there
    // was no block, and then nothing is freed.
    const char* oldText = pointer;
    char* old = allocSize ? wpointer() : nullptr;
    unsigned used = usedLength();
    char* block = takeFreshBlock(used + count);
    memcpy(block, oldText, used);
    memcpy(block + used, text, count);
    block[used + count] = 0;
    length = static_cast<int>(used + count);
    if (old)
        freeBlock(old);
    return *this;
}

String& String::append(const wchar_t* w) {
    size_t count = wcslen(w);
    // Keeps 6 * count below from wrapping in 32 bits.
    if (count > UINT_MAX / 6)
        throw std::bad_alloc();
    NeedMore(static_cast<unsigned>(6 * count));
    mbstate_t state{};
    // One character at a time, so that a character the locale cannot write
    // ends the text cleanly instead of leaving it unterminated.
    for (; *w; w++) {
        char bytes[MB_LEN_MAX];
        size_t written = wcrtomb(bytes, *w, &state);
        if (written == static_cast<size_t>(-1))
            break;
        // The 6 bytes a character reserved above are an estimate, so the room is checked again for
        // the bytes the locale really produced.
        NeedMore(static_cast<unsigned>(written));
        memcpy(wpointer() + length, bytes, written);
        length += static_cast<int>(written);
    }
    if (allocSize)
        wpointer()[length] = 0;
    return *this;
}

// Shared tail of the number appenders. print writes at most room bytes from begin and returns the
// end of what it wrote, from which the new length follows. begin is computed after NeedMore(),
// which may have moved the block.
template <typename Printer> String& String::appendPrinted(unsigned room, Printer print) {
    NeedMore(room);
    char* begin = wpointer() + length;
    length += static_cast<int>(print(begin, begin + room) - begin);
    ASSERT(length < static_cast<int>(allocSize));
    wpointer()[length] = 0;
    return *this;
}

// 11 bytes hold the longest int, -2147483648, sign included.
String& String::append(int n) {
    return appendPrinted(11, [n](char* begin, char* end) { return std::to_chars(begin, end, n).ptr; });
}

String& String::append(unsigned n) {
    return appendPrinted(10, [n](char* begin, char* end) { return std::to_chars(begin, end, n).ptr; });
}

// 20 bytes hold -9223372036854775808, and the largest unsigned value below has 20 digits as well.
String& String::append(long long n) {
    return appendPrinted(20, [n](char* begin, char* end) { return std::to_chars(begin, end, n).ptr; });
}

String& String::append(unsigned long long n) {
    return appendPrinted(20, [n](char* begin, char* end) { return std::to_chars(begin, end, n).ptr; });
}

String& String::appendHex(unsigned long long n) {
    return appendPrinted(
        16, [n](char* begin, char*) { return writeHex(begin, n, hexDigitCount(n), upperHexDigits); });
}

String& String::appendHexLc(unsigned long long n) {
    return appendPrinted(
        16, [n](char* begin, char*) { return writeHex(begin, n, hexDigitCount(n), lowerHexDigits); });
}

String& String::appendZeroPaddedHex32(unsigned n) {
    return appendPrinted(8, [n](char* begin, char*) { return writeHex(begin, n, 8, upperHexDigits); });
}

String& String::appendZeroPaddedHex64(unsigned long long n) {
    return appendPrinted(16, [n](char* begin, char*) { return writeHex(begin, n, 16, upperHexDigits); });
}

String& String::appendHexByte(unsigned char b) {
    return appendPrinted(2, [b](char* begin, char*) { return writeHex(begin, b, 2, upperHexDigits); });
}

// With the word "file" and the endings "" and "s", 1 gives "1 file" and 3 gives "3 files". 0 and
// negative numbers take many.
String& String::appendPl(long long n, const CString& word, const char* one, const char* many) {
    return append(n).append(' ').append(word).append(n == 1 ? one : many);
}

// Replaces removed bytes at position by a gap of inserted bytes, whose content the caller must
// write. The caller also makes sure that position + removed does not exceed length.
void String::moveTail(int position, int removed, int inserted) {
    if (removed == 0 && inserted == 0)
        return;
    if (inserted > removed)
        NeedMore(static_cast<unsigned>(inserted - removed));
    // The + 1 carries the NUL along. For "abcde" with position 1, removed 2 and inserted 3, the
    // bytes "de" and the NUL move from 3 to 4, and length becomes 6.
    memmove(wpointer() + position + inserted, pointer + position + removed, length - position - removed + 1);
    length += inserted - removed;
}

String& String::Pad(int n, char fill, int position) {
    if (n <= 0)
        return *this;
    // A position outside the text is moved to its nearer end, so a large one pads at the end.
    int p = std::clamp(position, 0, length);
    moveTail(p, 0, n);
    memset(wpointer() + p, fill, n);
    return *this;
}

String& String::Delete(int count, int position) {
    if (count <= 0)
        return *this;
    // A negative position becomes 0 without shortening count: Delete(2, -3) removes the first two
    // characters.
    if (position < 0)
        position = 0;
    if (position >= length)
        return *this;
    moveTail(position, std::min(count, length - position), 0);
    return *this;
}

String& String::Insert(const StringDsc& s, int position) {
    checkLength(s);
    if (s.length == 0)
        return *this;
    // Tested against the whole allocation, not just the text in use, and before anything moves, so
    // the String is unchanged when this throws.
    if (!noOverlap(pointer, allocSize, s.pointer, s.length))
        throw IllegalArgumentException("inserting string into itself");
    int p = std::clamp(position, 0, length);
    moveTail(p, 0, s.length);
    COPY_DISJOINT(wpointer() + p, s.pointer, s.length);
    return *this;
}

String& String::Replace(int count, int position, const StringDsc& s) {
    checkLength(s);
    // An empty text overlaps nothing, wherever it points.
    if (s.length && !noOverlap(pointer, allocSize, s.pointer, s.length))
        throw IllegalArgumentException("replacing string into itself");
    // A position equal to length appends s; one beyond it, or a negative count, changes nothing.
    int p = std::max(position, 0);
    if (p > length || count < 0)
        return *this;
    moveTail(p, std::min(count, length - p), s.length);
    COPY_DISJOINT(wpointer() + p, s.pointer, s.length);
    return *this;
}

String& String::replace(int start, int end, const StringDsc& replacement) {
    checkLength(replacement);
    if (start > end || start < 0 || start > length)
        throw StringIndexOutOfBoundsException();
    // moveTail() could shift or free the bytes of a replacement taken from this String, so such a
    // replacement is copied first and the call repeated with the copy.
    if (!noOverlap(pointer, allocSize, replacement.pointer, replacement.length)) {
        String copy(replacement);
        return replace(start, end, copy);
    }
    // An end beyond the text counts as its length, whereas a start beyond it has thrown above.
    moveTail(start, std::min(end, length) - start, replacement.length);
    COPY_DISJOINT(wpointer() + start, replacement.pointer, replacement.length);
    return *this;
}

String& String::delet(int start, int end) {
    return replace(start, end, StringDsc());
}

// Unlike Insert(), throws for a position outside the text instead of moving it inside, and accepts
// a piece of this String itself.
String& String::insert(int position, const StringDsc& value) {
    return replace(position, position, value);
}

String String::toLowerCase() const {
    String result(*this);
    // Converts byte by byte by the rules of the current C locale. The cast to unsigned char is
    // required, as tolower is undefined for negative values other than EOF.
    for (int i = 0; i < result.length; i++)
        result.wpointer()[i] = static_cast<char>(tolower(static_cast<unsigned char>(result.pointer[i])));
    return result;
}

String String::toUpperCase() const {
    String result(*this);
    for (int i = 0; i < result.length; i++)
        result.wpointer()[i] = static_cast<char>(toupper(static_cast<unsigned char>(result.pointer[i])));
    return result;
}

String String::ucfirst() const {
    String result(*this);
    // An empty result may have no block to write to, so it is returned as it is.
    if (result.length)
        result.wpointer()[0] = static_cast<char>(toupper(static_cast<unsigned char>(result.pointer[0])));
    return result;
}
