// The String operations that need the heap-object and file classes: memory dumps and reading a
// whole file.
#include "lang/String.h"

#include <cctype>
#include <climits>
#include <new>

#include "io/File.h"
#include "io/FileHandle.h"
#include "lang/Assert.h"
#include "lib/IOException.h"

namespace {

constexpr int bytesPerRow = 16;
// Two digits per byte, a space, one character per byte and a newline.
constexpr int charactersPerRow = 2 * bytesPerRow + 1 + bytesPerRow + 1;

constexpr char hexDigits[] = "0123456789ABCDEF";

// Writes the row of count bytes (1 to 16) at out and returns the end of what it wrote.
char* dumpRow(char* out, const unsigned char* bytes, int count) {
    for (int i = 0; i < count; i++) {
        *out++ = hexDigits[bytes[i] >> 4];
        *out++ = hexDigits[bytes[i] & 0xF];
    }
    memset(out, ' ', 2 * (bytesPerRow - count) + 1);
    out += 2 * (bytesPerRow - count) + 1;
    for (int i = 0; i < count; i++)
        *out++ = isprint(bytes[i]) ? static_cast<char>(bytes[i]) : '.';
    *out++ = '\n';
    return out;
}

} // namespace

String String::dumpMemory(const void* p, int length) {
    String dump;
    if (length <= 0)
        return dump;
    const long long rows = (static_cast<long long>(length) + bytesPerRow - 1) / bytesPerRow;
    // The dump of a long range would not fit the signed 32-bit length of a String.
    if (rows * charactersPerRow > INT_MAX - 1)
        throw std::bad_alloc();
    dump.NeedMore(static_cast<unsigned>(rows * charactersPerRow));
    const auto* bytes = static_cast<const unsigned char*>(p);
    char* out = dump.wpointer();
    for (int offset = 0; offset < length; offset += bytesPerRow)
        out = dumpRow(out, bytes + offset, length - offset < bytesPerRow ? length - offset : bytesPerRow);
    dump.SetLength(static_cast<int>(out - dump.pointer));
    return dump;
}

String String::dumpMemory(const StringDsc& s) {
    return dumpMemory(s.pointer, s.length);
}

String String::stringWithContentOfFile(Ptr<File> file) {
    ASSERT(!file.isNull());
    const long long size = file->length();
    if (size > INT_MAX)
        throw IOException(CString("File too large for String::stringWithContentOfFile"));
    String content;
    content.NeedMore(static_cast<unsigned>(size));
    FileHandle handle;
    file->open(handle, 0, nullptr);
    int done = 0;
    while (done < size) {
        const int count = handle.read(content.wpointer() + done, static_cast<int>(size) - done);
        if (count == -1)
            break;
        done += count;
    }
    handle.close();
    content.SetLength(done);
    return content;
}
