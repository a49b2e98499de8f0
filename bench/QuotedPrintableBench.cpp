// encode and decode beside a plain std::string coder in the same run: the peer encoder looks
// every byte up in a table and appends it or its escape to a reserved std::string, the peer
// decoder finds '=' with std::string::find and reads the digits with std::from_chars. Two
// texts of 1 MiB: a mail body with the odd accent and line end, and random bytes.
#include "util/QuotedPrintable.h"

#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <random>
#include <string>

namespace {

// Two cached texts feed four benchmark bodies: encoding and decoding through QuotedPrintable, and
// the same pair through the std::string peers. The encoders are timed on the plain text. A decoder
// first encodes the text with its own side's encoder, outside the clock, and then decodes that
// result repeatedly. The list below holds the bytes that the peer encoder copies unchanged. It has
// no '=', so an '=' in peer output always starts an escape, and no CR or LF, so line ends are
// escaped too.
const char* const safeCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 !#$%()*+,-./:;?@_{|}~";

const std::string& mailText() {
    // Built once, on the first call; the fixed seed gives the same word sequence in each run, so
    // results stay comparable between runs.
    static const std::string text = [] {
        static const char* const words[] = {"the ",    "monitor ",  "restarts ",    "ruvud ",        "after ",
                                            "five ",   "seconds, ", "caf\xC3\xA9 ", "na\xC3\xAFve ", "a=b ",
                                            "status ", "100% ",     "(done) ",      "\r\n"};
        std::mt19937 random(1);
        std::string result;
        while (result.size() < (1 << 20))
            result += words[random() % std::size(words)];
        // Whole words are appended, so the loop can end a few bytes past 1 MiB. Cutting back makes
        // the size exact, even if that splits the last word.
        result.resize(1 << 20);
        return result;
    }();
    return text;
}

const std::string& randomBytes() {
    static const std::string text = [] {
        std::mt19937 random(2);
        std::string result(1 << 20, '\0');
        for (char& c : result)
            c = static_cast<char>(random());
        return result;
    }();
    return text;
}

std::string peerEncode(const std::string& text) {
    // Built once, so the loop below needs one lookup per byte instead of a scan of the list. The
    // index goes through unsigned char because plain char may be signed, and 0xC3 would then be a
    // negative index.
    static const auto safe = [] {
        std::array<bool, 256> table{};
        for (const char* c = safeCharacters; *c; c++)
            table[static_cast<unsigned char>(*c)] = true;
        return table;
    }();
    static const char digits[] = "0123456789ABCDEF";
    std::string result;
    // Worst case, with every byte escaped: 1 MiB of input needs 3 MiB, so the appends never
    // reallocate.
    result.reserve(text.size() * 3);
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (safe[byte]) {
            result += c;
        } else {
            // High half first: 0xC3 splits into 12 and 3 and is written as "=C3".
            const char escape[3] = {'=', digits[byte >> 4], digits[byte & 15]};
            result.append(escape, 3);
        }
    }
    return result;
}

// Copies the run before the next '=' in one append, then turns the escape into a byte. For "a=3Db"
// it appends 'a', reads 3D as 61, appends '=' and goes on at 'b'.
std::string peerDecode(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    size_t position = 0;
    for (;;) {
        const size_t escape = text.find('=', position);
        if (escape == std::string::npos) {
            result.append(text, position);
            return result;
        }
        result.append(text, position, escape - position);
        unsigned value = 0;
        const char* digits = text.data() + escape + 1;
        // An '=' with fewer than two characters after it, or with a non-hex one as in "=4G", is
        // kept literally and scanning resumes right behind it. The length test comes first so that
        // from_chars never reads past the end.
        if (text.size() - escape < 3 || std::from_chars(digits, digits + 2, value, 16).ptr != digits + 2) {
            result += '=';
            position = escape + 1;
            continue;
        }
        result += static_cast<char>(value);
        position = escape + 3;
    }
}

// The length is passed explicitly because the random text can contain zero bytes.
StringDsc descriptorOf(const std::string& text) {
    return StringDsc(text.data(), static_cast<int>(text.size()));
}

void libraryEncode(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        String encoded = QuotedPrintable::encode(descriptorOf(text));
        benchmark::DoNotOptimize(encoded.pointer);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

void stdStringEncode(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        std::string encoded = peerEncode(text);
        benchmark::DoNotOptimize(encoded.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

void libraryDecode(benchmark::State& state, const std::string& text) {
    const String encodedText = QuotedPrintable::encode(descriptorOf(text));
    for (auto _ : state) {
        String decoded = QuotedPrintable::decode(encodedText, 1);
        benchmark::DoNotOptimize(decoded.pointer);
    }
    // The rate counts encoded bytes, the decoder's input, while the encode benchmarks count plain
    // bytes, so the two rates are not directly comparable.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * encodedText.length);
}

void stdStringDecode(benchmark::State& state, const std::string& text) {
    const std::string encodedText = peerEncode(text);
    // The round trip is checked before the clock starts. After SkipWithError the loop below does
    // not run, so a mismatch shows up as an error instead of a timing.
    if (peerDecode(encodedText) != text)
        state.SkipWithError("peer decoder does not restore the text");
    for (auto _ : state) {
        std::string decoded = peerDecode(encodedText);
        benchmark::DoNotOptimize(decoded.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * encodedText.size());
}

// The text argument is evaluated when the benchmark is called, so the first build of a text
// happens before the timed loop.
BENCHMARK_CAPTURE(libraryEncode, mail, mailText())->Name("QuotedPrintableEncodeMail/ours");
BENCHMARK_CAPTURE(stdStringEncode, mail, mailText())->Name("QuotedPrintableEncodeMail/std::string");
BENCHMARK_CAPTURE(libraryEncode, random, randomBytes())->Name("QuotedPrintableEncodeRandom/ours");
BENCHMARK_CAPTURE(stdStringEncode, random, randomBytes())->Name("QuotedPrintableEncodeRandom/std::string");
BENCHMARK_CAPTURE(libraryDecode, mail, mailText())->Name("QuotedPrintableDecodeMail/ours");
BENCHMARK_CAPTURE(stdStringDecode, mail, mailText())->Name("QuotedPrintableDecodeMail/std::string");
BENCHMARK_CAPTURE(libraryDecode, random, randomBytes())->Name("QuotedPrintableDecodeRandom/ours");
BENCHMARK_CAPTURE(stdStringDecode, random, randomBytes())->Name("QuotedPrintableDecodeRandom/std::string");

} // namespace
