// The word scans beside standard peers: scanList against the same list grammar read into a
// vector of shared std::strings, scanToken on quoted text against a byte-by-byte std::string, and
// indexOfBare against std::string_view::find on text without quotes; and StringDsc::indexOf of a
// one-byte needle in a short text.
#include "util/StringParser.h"

#include <benchmark/benchmark.h>

#include <array>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "util/LinkedList.h"

namespace {

// Three generated texts feed three pairs: a comma list for scanList, one long quoted token for
// scanToken, and a text with a single comma at its end for indexOfBare. They are built once as
// constants and handed to the parser through descriptorOf, which passes pointer and length. Every
// parsing iteration starts a new parser at position 0, and the results are released inside the
// loop, so freeing them is timed as well. The list ends in "last" without a comma, which makes
// 1001 items.
std::string listText() {
    std::string text;
    for (int i = 0; i < 1000; i++)
        text += "item" + std::to_string(i) + ", ";
    return text + "last";
}

std::string quotedText() {
    // The outer quotes enclose the whole text, and each quote inside is written twice.
    std::string text = "\"";
    for (int i = 0; i < 1000; i++)
        text += "a run of text with \"\"quotes\"\" in it ";
    return text + "\"";
}

// The comma sits at index 100000, so a search has to pass all the other characters first.
std::string plainText() {
    return std::string(100000, 'x') + ",";
}

const std::string list = listText();
const std::string quoted = quotedText();
const std::string plain = plainText();

// The length is narrowed to int, and the text must outlive the use of the descriptor; the
// constants above do.
StringDsc descriptorOf(const std::string& text) {
    return StringDsc(text.data(), static_cast<int>(text.size()));
}

void scanList(benchmark::State& state) {
    for (auto _ : state) {
        StringParser parser(descriptorOf(list), 0);
        Ptr<LinkedList> items = parser.scanList();
        benchmark::DoNotOptimize(items.get());
    }
    state.SetBytesProcessed(state.iterations() * list.size());
}
BENCHMARK(scanList)->Name("ScanList/ours");

// The peer reads the same list grammar as scanList with the standard library: items end at a
// comma, '#' or white space (looked up in a table of bytes, as CharSet does); white space
// (compared byte by byte, as the parser does) and '#' comments are skipped around the commas;
// an item opening with a double quote runs to its closing quote, doubled quotes standing for one.
struct ListGrammar {
    std::array<bool, 256> delimiter{};
    ListGrammar() {
        for (unsigned char c : std::string_view(",# \t\r\n"))
            delimiter[c] = true;
    }
};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

size_t skipBlanksAndComments(std::string_view text, size_t position) {
    while (position < text.size()) {
        if (isBlank(text[position])) {
            ++position;
        } else if (text[position] == '#') {
            position = text.find_first_of("\r\n", position);
            if (position == std::string_view::npos)
                return text.size();
        } else {
            break;
        }
    }
    return position;
}

std::string readListItem(std::string_view text, size_t& position, const ListGrammar& grammar) {
    if (position < text.size() && text[position] == '"') {
        std::string item;
        for (;;) {
            const size_t quote = text.find('"', position + 1);
            if (quote == std::string_view::npos)
                throw std::runtime_error("unbalanced quotes");
            item.append(text.substr(position + 1, quote - position - 1));
            position = quote + 1;
            if (position == text.size() || text[position] != '"')
                return item;
            item += '"';
        }
    }
    const size_t start = position;
    while (position < text.size() && !grammar.delimiter[static_cast<unsigned char>(text[position])])
        ++position;
    return std::string(text.substr(start, position - start));
}

// Reads the list grammar into container, one shared string per item.
template <typename Container> void splitInto(benchmark::State& state) {
    static const ListGrammar grammar;
    const std::string_view text(list);
    for (auto _ : state) {
        Container items;
        size_t position = skipBlanksAndComments(text, 0);
        while (position < text.size()) {
            items.push_back(std::make_shared<std::string>(readListItem(text, position, grammar)));
            position = skipBlanksAndComments(text, position);
            if (position == text.size() || text[position] != ',')
                break;
            position = skipBlanksAndComments(text, position + 1);
            if (position == text.size())
                throw std::runtime_error("Dangling ','");
        }
        benchmark::DoNotOptimize(&items);
    }
    state.SetBytesProcessed(state.iterations() * list.size());
}

void splitIntoVector(benchmark::State& state) {
    splitInto<std::vector<std::shared_ptr<std::string>>>(state);
}
BENCHMARK(splitIntoVector)->Name("ScanList/split+std::vector");
// The same into a linked list, which makes a node per item as LinkedList does.
void splitIntoList(benchmark::State& state) {
    splitInto<std::list<std::shared_ptr<std::string>>>(state);
}
BENCHMARK(splitIntoList)->Name("ScanList/split+std::list");

void scanQuotedToken(benchmark::State& state) {
    // The quoted text contains no semicolon, so no delimiter occurs within the token.
    const CharSet delimiters(";", 0);
    for (auto _ : state) {
        StringParser parser(descriptorOf(quoted), 0);
        String token = parser.scanToken(delimiters);
        benchmark::DoNotOptimize(token.pointer);
    }
    state.SetBytesProcessed(state.iterations() * quoted.size());
}
BENCHMARK(scanQuotedToken)->Name("ScanQuotedToken/ours");

void unquoteByteByByte(benchmark::State& state) {
    for (auto _ : state) {
        std::string token;
        // Starts after the opening quote and stops before the closing one.
        for (size_t i = 1; i + 1 < quoted.size(); i++) {
            token += quoted[i];
            // The first quote of a pair has been copied, so the second is skipped: ""quotes""
            // comes out as "quotes".
            if (quoted[i] == '"')
                i++;
        }
        benchmark::DoNotOptimize(token.data());
    }
    state.SetBytesProcessed(state.iterations() * quoted.size());
}
BENCHMARK(unquoteByteByByte)->Name("ScanQuotedToken/byte-by-byte");

void indexOfBare(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(StringParser::indexOfBare(descriptorOf(plain), 0, ','));
    state.SetBytesProcessed(state.iterations() * plain.size());
}
BENCHMARK(indexOfBare)->Name("IndexOfBare/ours");

void stringViewFind(benchmark::State& state) {
    const std::string_view text(plain);
    for (auto _ : state)
        benchmark::DoNotOptimize(text.find(','));
    state.SetBytesProcessed(state.iterations() * plain.size());
}
BENCHMARK(stringViewFind)->Name("IndexOfBare/std::string_view::find");

// A text of quoted parts and escapes, the commas inside them not bare, and one bare comma at the
// end; the peer walks it the same way with std::string_view::find_first_of.
std::string escapedText() {
    std::string text;
    for (int i = 0; i < 5000; i++)
        text += i % 2 ? "\"a quoted part, with a comma and \\\" an escape\" " : "\\, an escaped comma ";
    return text + ",";
}

const std::string escaped = escapedText();

void indexOfBareEscaped(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(StringParser::indexOfBare(descriptorOf(escaped), 0, ','));
    state.SetBytesProcessed(state.iterations() * escaped.size());
}
BENCHMARK(indexOfBareEscaped)->Name("IndexOfBareEscaped/ours");

size_t findBare(std::string_view text, char c) {
    const char special[] = {'"', '\\', c};
    const std::string_view outside(special, sizeof special);
    size_t position = 0;
    for (;;) {
        position = text.find_first_of(outside, position);
        if (position == std::string_view::npos || text[position] == c)
            return position;
        if (text[position] == '\\') {
            position += 2;
            continue;
        }
        for (++position;; position += 2) {
            position = text.find_first_of("\"\\", position);
            if (position == std::string_view::npos)
                return position;
            if (text[position] == '"')
                break;
        }
        ++position;
    }
}

void findFirstOfEscaped(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(findBare(escaped, ','));
    state.SetBytesProcessed(state.iterations() * escaped.size());
}
BENCHMARK(findFirstOfEscaped)->Name("IndexOfBareEscaped/std::string_view::find_first_of");

// A short field, as a caller splitting a line meets it: forty bytes before the comma.
const std::string field = std::string(40, 'x') + ",";

void indexOfBareShort(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(StringParser::indexOfBare(descriptorOf(field), 0, ','));
}
BENCHMARK(indexOfBareShort)->Name("IndexOfBareShort/ours");

void stringViewFindShort(benchmark::State& state) {
    const std::string_view text(field);
    for (auto _ : state)
        benchmark::DoNotOptimize(text.find(','));
}
BENCHMARK(stringViewFindShort)->Name("IndexOfBareShort/std::string_view::find");

// The same field without its comma: the whole short text is searched and nothing found.
const std::string fieldWithoutComma(40, 'x');

void indexOfBareShortAbsent(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(StringParser::indexOfBare(descriptorOf(fieldWithoutComma), 0, ','));
}
BENCHMARK(indexOfBareShortAbsent)->Name("IndexOfBareShortAbsent/ours");

void stringViewFindShortAbsent(benchmark::State& state) {
    const std::string_view text(fieldWithoutComma);
    for (auto _ : state)
        benchmark::DoNotOptimize(text.find(','));
}
BENCHMARK(stringViewFindShortAbsent)->Name("IndexOfBareShortAbsent/std::string_view::find");

// StringDsc::indexOf of a one-byte needle in the short field, beside the peer's search for the
// same one-byte string.
void indexOfShortOneByte(benchmark::State& state) {
    const StringDsc comma(",", 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(descriptorOf(field).indexOf(comma));
}
BENCHMARK(indexOfShortOneByte)->Name("IndexOfShortOneByte/ours");

void stringViewFindShortOneByte(benchmark::State& state) {
    const std::string_view text(field);
    const std::string_view comma(",");
    for (auto _ : state)
        benchmark::DoNotOptimize(text.find(comma));
}
BENCHMARK(stringViewFindShortOneByte)->Name("IndexOfShortOneByte/std::string_view::find");

} // namespace
