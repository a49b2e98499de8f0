#include "lang/StringHash.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Every path the processor has, and the chosen one, must give the byte-wise rule's value; the
// start and the length are reported on a disagreement.
void expectAgreement(const std::string& buffer, size_t start, size_t length) {
    SCOPED_TRACE("start " + std::to_string(start) + ", length " + std::to_string(length));
    const char* p = buffer.data() + start;
    const uint32_t expected = StringHash::hashByteWise(p, length);
    ASSERT_EQ(StringHash::hashScalar(p, length), expected);
    ASSERT_EQ(StringHash::hash(p, length), expected);
    if (StringHash::hasVectorPath()) {
        ASSERT_EQ(StringHash::hashVector(p, length), expected);
    }
}

TEST(StringHashTest, ByteWiseRule) {
    struct {
        std::string text;
        uint32_t hash;
    } rows[] = {
        {"", 0},
        {"a", 97},
        {"ab", 583},
        {"\xFF", 0xFFFFFFFF},
        {std::string("\x80\x00", 2), 0xFFFFFD80}, // -128 * 5
        {"\x7F\x80", 507},                        // 127 * 5 - 128
        // From 5^14 on the weights pass 2^32: the sum is taken modulo 2^32.
        {"abcdefghijklmnop", 3236314344},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.text));
        EXPECT_EQ(StringHash::hashByteWise(row.text.data(), row.text.size()), row.hash);
    }
}

// Random bytes of every value, of every length around the paths' steps of 8, 16 and 64 bytes
// and a few long ones, from every start within a 32-byte line.
TEST(StringHashTest, EveryPathAgreesWithTheByteWiseRule) {
    std::mt19937 random(20261221);
    std::string buffer(70000, '\0');
    for (char& byte : buffer)
        byte = static_cast<char>(random());
    for (size_t start = 0; start < 32; start++)
        for (size_t length = 0; length <= 300; length++)
            ASSERT_NO_FATAL_FAILURE(expectAgreement(buffer, start, length));
    for (size_t length : {1000, 4095, 4096, 4097, 65536 + 63})
        for (size_t start : {0, 1, 7, 31})
            ASSERT_NO_FATAL_FAILURE(expectAgreement(buffer, start, length));
}

// Long runs of the extreme byte values, where every column sum and product wraps around.
TEST(StringHashTest, RunsOfExtremeBytesAgree) {
    for (char byte : {'\x80', '\xFF', '\x7F', '\x01'}) {
        const std::string run(5000, byte);
        for (size_t length : {15, 16, 17, 63, 64, 65, 127, 128, 129, 4999})
            ASSERT_NO_FATAL_FAILURE(expectAgreement(run, 1, length));
    }
}

} // namespace
