#include "io/InputStream.h"

#include <algorithm>

#include "lang/Throwable.h"

namespace {

// The most one read of the default skip asks for, so that its buffer stays small on the stack.
constexpr int SkipChunk = 256;

} // namespace

InputStream::~InputStream() = default;

long long InputStream::skip(long long count) {
    if (count < 0)
        throw IllegalArgumentException(CString("Negative skip."));
    char discarded[SkipChunk];
    long long skipped = 0;
    while (skipped < count) {
        int got = read(discarded, static_cast<int>(std::min<long long>(SkipChunk, count - skipped)));
        // -1 is the end of the input; a source that breaks its contract with 0 must not hold the loop.
        if (got <= 0)
            break;
        skipped += got;
    }
    return skipped;
}
