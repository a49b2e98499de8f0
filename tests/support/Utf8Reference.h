// A strict UTF-8 decoder written straight from the table of well-formed byte
// sequences in RFC 3629, section 4: the independent judge that the tests,
// fuzz targets and benchmarks hold the library's UTF-8 code against.
// Header-only, so that fuzz targets and benchmarks can use it without the
// test support library. Pure functions; any thread.
#pragma once

#include <cstddef>

struct Utf8Reference {
    // Length of the well-formed sequence that starts at p, or 0 when none does
    // (p must be before end).
    static int sequenceLength(const unsigned char* p, const unsigned char* end) {
        struct Row {
            unsigned char low[4], high[4];
            int length;
        };
        static const Row rows[] = {
            {{0x00}, {0x7F}, 1},
            {{0xC2, 0x80}, {0xDF, 0xBF}, 2},
            {{0xE0, 0xA0, 0x80}, {0xE0, 0xBF, 0xBF}, 3},
            {{0xE1, 0x80, 0x80}, {0xEC, 0xBF, 0xBF}, 3},
            {{0xED, 0x80, 0x80}, {0xED, 0x9F, 0xBF}, 3},
            {{0xEE, 0x80, 0x80}, {0xEF, 0xBF, 0xBF}, 3},
            {{0xF0, 0x90, 0x80, 0x80}, {0xF0, 0xBF, 0xBF, 0xBF}, 4},
            {{0xF1, 0x80, 0x80, 0x80}, {0xF3, 0xBF, 0xBF, 0xBF}, 4},
            {{0xF4, 0x80, 0x80, 0x80}, {0xF4, 0x8F, 0xBF, 0xBF}, 4},
        };
        for (const Row& row : rows) {
            if (p[0] < row.low[0] || p[0] > row.high[0])
                continue;
            if (end - p < row.length)
                return 0;
            for (int i = 1; i < row.length; i++) {
                if (p[i] < row.low[i] || p[i] > row.high[i])
                    return 0;
            }
            return row.length;
        }
        return 0;
    }

    // The scalar value of a sequence that sequenceLength() accepted.
    static unsigned int codepoint(const unsigned char* p, int length) {
        static const unsigned char leadMasks[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
        unsigned int value = p[0] & leadMasks[length];
        for (int i = 1; i < length; i++)
            value = value * 64 + (p[i] - 0x80);
        return value;
    }

    static bool wellFormed(const unsigned char* p, size_t size) {
        const unsigned char* end = p + size;
        while (p < end) {
            int length = sequenceLength(p, end);
            if (length == 0)
                return false;
            p += length;
        }
        return true;
    }
};
