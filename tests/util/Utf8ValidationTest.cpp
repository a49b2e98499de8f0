#include "util/Utf8Validation.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Utf8Reference.h"

namespace {

using Bytes = std::string;

const unsigned char* firstByte(const Bytes& bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

using Path = Utf8Validation::Path;

const std::vector<Path>& supportedPaths() {
    static const std::vector<Path> supported = [] {
        std::vector<Path> result;
        for (Path path : Utf8Validation::paths) {
            if (Utf8Validation::supports(path))
                result.push_back(path);
        }
        return result;
    }();
    return supported;
}

// The verdicts of every path the processor runs, of the chosen path and of the RFC 3629
// reference must all agree; the path and the text are reported on a disagreement.
void expectAgreement(const Bytes& text) {
    const unsigned char* p = firstByte(text);
    const unsigned char* end = p + text.size();
    bool expected = Utf8Reference::wellFormed(p, text.size());
    ASSERT_EQ(Utf8Validation::wellFormed(p, end), expected) << testing::PrintToString(text);
    for (Path path : supportedPaths()) {
        ASSERT_EQ(Utf8Validation::wellFormedWith(path, p, end), expected)
            << Utf8Validation::nameOf(path) << " path, " << testing::PrintToString(text);
    }
}

TEST(Utf8ValidationTest, TheFastestPathTheProcessorRunsIsChosen) {
    EXPECT_TRUE(Utf8Validation::supports(Path::scalar));
    Path chosen = Utf8Validation::chosenPath();
    EXPECT_TRUE(Utf8Validation::supports(chosen)) << Utf8Validation::nameOf(chosen);
    for (Path path : Utf8Validation::paths) {
        if (path > chosen) {
            EXPECT_FALSE(Utf8Validation::supports(path)) << Utf8Validation::nameOf(path);
        }
    }
}

// Every lead byte with every second byte, followed by two continuation bytes, at each place
// around the vector paths' block boundaries (16, 32 and 64; 16 is also the middle of a 32-byte
// block) and at the very end of the text.
TEST(Utf8ValidationTest, EveryBytePairAgreesAtEveryPlaceAroundABlockBoundary) {
    for (int first = 0x80; first <= 0xFF; first++)
        for (int second = 0; second <= 0xFF; second++) {
            const Bytes pair = {static_cast<char>(first), static_cast<char>(second), '\x80', '\x80'};
            for (size_t place : {0, 13, 14, 15, 16, 28, 29, 30, 31, 32, 60, 61, 62, 63, 64}) {
                Bytes text(place, 'a');
                text += pair + Bytes(70 - place, 'b');
                expectAgreement(text);
                // The same bytes as the end of the text, complete or cut short.
                for (size_t cut = 1; cut <= pair.size(); cut++)
                    expectAgreement(Bytes(place + 64, 'c') + pair.substr(0, cut));
            }
        }
}

// Random texts from valid and broken pieces, of every length up to a few blocks.
TEST(Utf8ValidationTest, RandomTextsAgree) {
    static const char* const pieces[] = {
        "a",
        "word ",
        "\xC3\xA9",
        "\xE2\x82\xAC",
        "\xF0\x9F\x98\x80",
        "\xF4\x8F\xBF\xBF",
        "\xEF\xBF\xBF",
        "\xC2\x80",
        "\x80",
        "\xC3",
        "\xE2\x82",
        "\xF0\x9F\x98",
        "\xC0\xAF",
        "\xE0\x80\xAF",
        "\xED\xA0\x80",
        "\xF4\x90\x80\x80",
        "\xF8\x88\x80\x80\x80",
        "\xFF",
    };
    constexpr int validPieces = 8;
    std::mt19937 random(20261220);
    int wellFormed = 0;
    for (int round = 0; round < 20000; round++) {
        Bytes text;
        size_t length = random() % 200;
        // Mostly valid pieces, so that long texts are often well formed.
        bool breakIt = random() % 2 == 0;
        while (text.size() < length)
            text += pieces[random() % validPieces];
        if (breakIt)
            text.insert(random() % (text.size() + 1), pieces[random() % std::size(pieces)]);
        wellFormed += Utf8Reference::wellFormed(firstByte(text), text.size());
        expectAgreement(text);
    }
    // The corpus must exercise both verdicts.
    EXPECT_GT(wellFormed, 5000);
    EXPECT_LT(wellFormed, 18000);
}

} // namespace
