#include "util/ByteSearch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "TextBeforeUnmappedPage.h"

namespace {

size_t byteWise(const char* p, size_t length, char a, char b, char c) {
    for (size_t i = 0; i < length; i++)
        if (p[i] == a || p[i] == b || p[i] == c)
            return i;
    return length;
}

// The one-block search with the three bytes' copies read from memory, as a caller that knows
// them when compiling makes it.
__attribute__((target("avx512f,avx512bw,bmi2"))) size_t shortBlockWithCopies(const char* p, size_t length,
                                                                             char a, char b, char c) {
    const ByteSearch::ShortBlock block = ByteSearch::loadShort(p, length);
    const unsigned long long found =
        ByteSearch::anyOf(ByteSearch::bytesEqual(block, ByteSearch::copiesOf(a)),
                          ByteSearch::bytesEqual(block, ByteSearch::copiesOf(b)),
                          ByteSearch::bytesEqual(block, ByteSearch::copiesOf(c)));
    return found ? static_cast<size_t>(__builtin_ctzll(found)) : length;
}

// Every path the processor has for the three bytes, and the chosen one, must find what the
// byte-wise search finds in [p, p + length).
void expectAgreement(const char* p, size_t length, char a, char b, char c) {
    const size_t expected = byteWise(p, length, a, b, c);
    ASSERT_EQ(ByteSearch::findAnyScalar(p, length, a, b, c), expected);
    ASSERT_EQ(ByteSearch::findAny(p, length, a, b, c), expected);
    if (ByteSearch::hasVectorPath(a, b, c)) {
        ASSERT_EQ(ByteSearch::findAnyVector(p, length, a, b, c), expected);
    }
    if (length <= ByteSearch::shortLength && ByteSearch::hasShortPath()) {
        ASSERT_EQ(ByteSearch::findAnyShort(p, length, a, b, c), expected);
        ASSERT_EQ(shortBlockWithCopies(p, length, a, b, c), expected);
    }
}

void expectAgreement(const std::string& text, size_t start, size_t length, char a, char b, char c) {
    SCOPED_TRACE("start " + std::to_string(start) + ", length " + std::to_string(length));
    expectAgreement(text.data() + start, length, a, b, c);
}

// Sought bytes scattered thinly among bytes that share their low six bits or their low four
// (',' 0x2C and 'l' 0x6C and 0xEC, '\\' 0x5C), of every length and start around the steps of 16,
// 64 and 128 bytes: hits near the end, at a block's first and last byte, and none at all.
TEST(ByteSearchTest, EveryPathAgreesWithTheByteWiseSearch) {
    const struct {
        char a, b, c;
    } sought[] = {
        {'"', '\\', ','},
        {'"', '\\', '"'},
        {'"', '\\', '\xEC'},
        {',', ',', ','},
        {'\0', '\x80', '\xFF'},
        // 'b' shares its low six bits with '"': no vector path.
        {'"', '\\', 'b'},
    };
    const char filler[] = {'x', 'l', '\xEC', '\x6C', '\x22' + 64, '\x1C', '\x9C', '\x01', '\x7F', '\x40'};
    std::mt19937 random(20270103);
    for (const auto& row : sought) {
        SCOPED_TRACE(testing::PrintToString(std::string{row.a, row.b, row.c}));
        for (int sparseness : {3, 40, 400}) {
            std::string text(600, 'x');
            for (char& byte : text) {
                const unsigned draw = random() % sparseness;
                byte = draw == 0 ? std::string{row.a, row.b, row.c}[random() % 3]
                                 : filler[random() % sizeof filler];
            }
            for (size_t start = 0; start < 64; start++)
                for (size_t length = 0; start + length <= 300; length++)
                    ASSERT_NO_FATAL_FAILURE(expectAgreement(text, start, length, row.a, row.b, row.c));
        }
        const std::string none(5000, '\x6C');
        for (size_t length : {0, 1, 63, 64, 65, 127, 128, 129, 4999})
            ASSERT_NO_FATAL_FAILURE(expectAgreement(none, 1, length, row.a, row.b, row.c));
    }
}

// Texts that end where an unmapped page begins, of every length around the steps of 16, 64 and
// 128 bytes: no path reads a byte beyond the end, whether it finds a sought byte (the last one
// of the text) or none.
TEST(ByteSearchTest, EveryPathStopsAtAnUnmappedPage) {
    for (size_t length = 0; length <= 260; length++) {
        SCOPED_TRACE(length);
        std::string text(length, '\x6C');
        const TextBeforeUnmappedPage absent(text);
        ASSERT_NO_FATAL_FAILURE(expectAgreement(absent.data(), length, '"', '\\', '\0'));
        if (length > 0) {
            text.back() = '\\';
            const TextBeforeUnmappedPage last(text);
            ASSERT_NO_FATAL_FAILURE(expectAgreement(last.data(), length, '"', '\\', ','));
        }
    }
}

// A sought byte right behind the text's end is not found: the last short block is masked.
TEST(ByteSearchTest, StopsAtTheEnd) {
    std::string text(200, 'x');
    for (size_t length = 0; length < 199; length++) {
        SCOPED_TRACE(length);
        text[length] = ',';
        EXPECT_EQ(length, ByteSearch::findAny(text.data(), length, '"', '\\', ','));
        EXPECT_EQ(length, ByteSearch::findAny(text.data(), length + 1, '"', '\\', ','));
        text[length] = 'x';
    }
}

} // namespace
