// Splits fuzzed input into lines through InputBuffer, with a fuzzed buffer size, fuzzed read sizes and a
// fuzzed piece length, and holds the results against a plain reference split: the pieces of getLine give
// back the input byte for byte, and getTextLine gives the lines of the reference.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/InputBuffer.h"
#include "lang/String.h"

namespace {

void check(bool condition) {
    if (!condition)
        abort();
}

// Hands out the text in reads whose sizes follow a small generator seeded by the input.
class FuzzedInput : public InputBuffer {
public:
    FuzzedInput(int size, unsigned seed, const std::string& text) : _memory(size), _seed(seed), _text(text) {
        setup(_memory.data(), size);
    }

protected:
    int bufferRead(char* buffer, int size) override {
        check(size > 0);
        if (_next == _text.size())
            return -1;
        _seed = _seed * 1103515245 + 12345;
        size_t count =
            std::min<size_t>({static_cast<size_t>(size), _text.size() - _next, 1 + (_seed >> 16) % 40u});
        memcpy(buffer, _text.data() + _next, count);
        _next += count;
        return static_cast<int>(count);
    }

private:
    std::vector<char> _memory;
    unsigned _seed;
    const std::string& _text;
    size_t _next = 0;
};

// Lines end at LF, a CR right before it belongs to the end, and so does a CR that ends the input.
std::vector<std::string> referenceLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        size_t end = lf == std::string::npos ? text.size() : lf;
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = lf == std::string::npos ? text.size() : lf + 1;
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    int bufferSize = 1 + data[0] % 32;
    int maxLength = 1 + data[1] % 48;
    unsigned seed = data[2];
    std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);

    FuzzedInput pieces(bufferSize, seed, text);
    std::string joined;
    char* line;
    int count;
    while ((count = pieces.getLine(line, maxLength)) != -1) {
        check(count > 0 && count <= maxLength && count <= bufferSize);
        const void* lf = memchr(line, '\n', count);
        check(!lf || lf == line + count - 1);
        joined.append(line, count);
        check(pieces.getPosition() == static_cast<long long>(joined.size()));
        // A piece without LF is as long as allowed, or the rest of the input.
        if (!lf)
            check(count == maxLength || count == bufferSize || joined.size() == text.size());
    }
    check(joined == text);

    FuzzedInput lines(bufferSize, seed, text);
    std::vector<std::string> got;
    String textLine;
    while (lines.getTextLine(textLine))
        got.emplace_back(textLine.pointer, textLine.length);
    check(got == referenceLines(text));
    return 0;
}
