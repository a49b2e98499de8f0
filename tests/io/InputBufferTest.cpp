/*
 * Checks how InputBuffer turns the reads of a source into lines, pieces, blocks and stream
 * offsets. The tests derive sources from it: one plays a script of chunks and records the room
 * each read was offered, so a test can tell what came out and also how often and with how much
 * room the source was asked. Helpers collect results as text, with "<end>" for -1, so a whole run
 * compares as one list. The last test lets the source return impossible counts and compares the
 * complete assertion text, addresses included.
 */
#include "io/InputBuffer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "FileTestSupport.h"
#include "lang/String.h"
#include "lang/Throwable.h"

namespace {

// Bytes past the end of the buffer's memory, so that a source that claims more than it was offered
// stays inside memory the test owns.
constexpr int Slack = 16;

// Plays a script of reads. Each read hands out the front chunk, as much of it as fits (the rest stays for
// the next read), and -1 once the script is done. An empty chunk stands for "no data now": bufferTryRead
// returns 0 for it, bufferRead passes it as if it had waited.
class ScriptedInput : public InputBuffer {
public:
    // The vector is longer than the size that setup is told, so the engine's end lies Slack bytes
    // before the end of the memory. _memory must be complete before setup takes its address, which
    // the order of initialisation ensures.
    ScriptedInput(int size, std::vector<std::string> chunks)
        : _memory(size + Slack, '\0'), _chunks(chunks.begin(), chunks.end()) {
        setup(_memory.data(), size);
    }

    // The room offered by each read, in order.
    std::vector<int> offered;
    // When set, the next read stores nothing and returns this count.
    std::optional<int> forcedCount;

    char* memory() { return _memory.data(); }
    // The assertion texts print the engine's this; the conversion gives the address of the base
    // part.
    const InputBuffer* engine() const { return this; }

protected:
    int bufferRead(char* buffer, int size) override { return serve(buffer, size, true); }
    int bufferTryRead(char* buffer, int size) override { return serve(buffer, size, false); }

private:
    int serve(char* buffer, int size, bool wait) {
        // Recorded before anything else, so a read that meets the end or returns a forced count is
        // in the list too.
        offered.push_back(size);
        if (forcedCount) {
            int count = *forcedCount;
            forcedCount.reset();
            return count;
        }
        // A blocking read may not answer "nothing now", so it drops the empty chunks in front. The
        // loop can use up the script, hence the check for the end comes after it.
        while (wait && !_chunks.empty() && _chunks.front().empty())
            _chunks.pop_front();
        if (_chunks.empty())
            return -1;
        std::string& chunk = _chunks.front();
        if (chunk.empty()) {
            _chunks.pop_front();
            return 0;
        }
        // With room for 8 and the chunk "abcdefghijk", 8 bytes go out and "ijk" stays in front for
        // the next read.
        int count = std::min<int>(size, static_cast<int>(chunk.size()));
        chunk.copy(buffer, count);
        chunk.erase(0, count);
        if (chunk.empty())
            _chunks.pop_front();
        return count;
    }

    // Never resized after construction, so the pointers the engine holds stay valid.
    std::vector<char> _memory;
    std::deque<std::string> _chunks;
};

// A source that only blocks: bufferTryRead is the engine's own.
class BlockingInput : public InputBuffer {
public:
    BlockingInput() { setup(_memory, sizeof _memory); }

protected:
    int bufferRead(char*, int) override { return -1; }

private:
    char _memory[8];
};

// Every result of getLine up to and including the first -1, each piece as text, -1 as "<end>"; checks
// on the way that the stream offset follows the bytes handed out.
std::vector<std::string> linesOf(ScriptedInput& input, int maxLength) {
    std::vector<std::string> pieces;
    long long offset = input.getPosition();
    // Ends the loop if getLine never returns -1. The list then lacks its "<end>" and the
    // comparison in the test fails, instead of the test hanging.
    for (int guard = 0; guard < 100; guard++) {
        char* line = nullptr;
        int count = input.getLine(line, maxLength);
        if (count == -1) {
            pieces.push_back("<end>");
            break;
        }
        pieces.emplace_back(line, count);
        offset += count;
        EXPECT_EQ(input.getPosition(), offset);
    }
    return pieces;
}

std::string blockOf(InputBuffer& input, int maxLength) {
    char* data = nullptr;
    int count = input.getBlock(data, maxLength);
    return count == -1 ? "<end>" : std::string(data, count);
}

// A pointer as the assertion texts show it.
std::string hex(const void* pointer) {
    char text[32];
    // Capital digits without leading zeros after 0x; a different format in the assertion texts
    // would make the comparison fail.
    snprintf(text, sizeof text, "0x%llX",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
    return text;
}

} // namespace

TEST(InputBufferTest, GetLineHandsOutLinesAndPieces) {
    // In "rest moved to the front" the first read fills all 8 bytes. After "abcd\n" is handed out,
    // "efg" has no LF and no room behind it, so it moves to the start and "hi\n" fits after it. A
    // line that outgrows the buffer or maxLength comes in pieces, and the LF may then be a piece
    // of its own, as in "LF just past maxLength".
    struct {
        const char* name;
        int bufferSize;
        std::vector<std::string> chunks;
        int maxLength;
        std::vector<std::string> expected;
    } rows[] = {
        {"last line without LF", 16, {"ab\ncd"}, 100, {"ab\n", "cd", "<end>"}},
        {"empty input", 16, {}, 100, {"<end>"}},
        {"empty lines", 16, {"\n\n"}, 100, {"\n", "\n", "<end>"}},
        {"CR LF stays in the line", 16, {"a\r\nb\r\n"}, 100, {"a\r\n", "b\r\n", "<end>"}},
        {"line split over reads", 16, {"abc", "\nde", "f\n"}, 100, {"abc\n", "def\n", "<end>"}},
        {"one byte per read", 16, {"a", "b", "\n", "c"}, 100, {"ab\n", "c", "<end>"}},
        {"rest moved to the front", 8, {"abcd\nefg", "hi\n"}, 100, {"abcd\n", "efghi\n", "<end>"}},
        {"line longer than the buffer", 4, {"abcdefghij\nk"}, 100, {"abcd", "efgh", "ij\n", "k", "<end>"}},
        {"line exactly the buffer", 4, {"abc\nd"}, 100, {"abc\n", "d", "<end>"}},
        {"pieces of maxLength", 16, {"abcdefg\nh"}, 3, {"abc", "def", "g\n", "h", "<end>"}},
        {"LF just past maxLength", 16, {"abc\nd\n"}, 3, {"abc", "\n", "d\n", "<end>"}},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedInput input(row.bufferSize, row.chunks);
        EXPECT_EQ(linesOf(input, row.maxLength), row.expected);
    }
}

TEST(InputBufferTest, GetLineReadsOnlyWhenNoWholeLineIsBuffered) {
    ScriptedInput input(16, {"a\nbb\nccc\n"});
    EXPECT_EQ(linesOf(input, 100), (std::vector<std::string>{"a\n", "bb\n", "ccc\n", "<end>"}));
    // One read for the three lines, one that met the end.
    EXPECT_EQ(input.offered, (std::vector<int>{16, 16}));
}

TEST(InputBufferTest, GetLineRejectsANegativeMaxLength) {
    ScriptedInput input(8, {"a\n"});
    char* line;
    EXPECT_EQ(thrownBy([&] { input.getLine(line, -1); }),
              (Thrown{"IllegalArgumentException", "negative maxLength", -1}));
    // A length of 0 is allowed and gives an empty result. Neither this call nor the rejected one
    // asks the source, so no input is consumed.
    EXPECT_EQ(input.getLine(line, 0), 0);
    EXPECT_TRUE(input.offered.empty());
}

TEST(InputBufferTest, TryGetLineWaitsForNothing) {
    // The first call buffers "ab", meets the empty chunk and returns 0 without losing the bytes.
    // The second completes "abc\n". The third has only "d" and gets nothing more; the fourth
    // learns that the input has ended and hands out "d" as the last line, and the fifth returns
    // -1.
    ScriptedInput input(16, {"ab", "", "c\nd", ""});
    char* line = nullptr;
    EXPECT_EQ(input.tryGetLine(line, 100), 0);
    // Bytes that were read but not handed out do not count in the position.
    EXPECT_EQ(input.getPosition(), 0);
    ASSERT_EQ(input.tryGetLine(line, 100), 4);
    EXPECT_EQ(std::string(line, 4), "abc\n");
    EXPECT_EQ(input.tryGetLine(line, 100), 0);
    ASSERT_EQ(input.tryGetLine(line, 100), 1);
    EXPECT_EQ(*line, 'd');
    EXPECT_EQ(input.tryGetLine(line, 100), -1);
    EXPECT_EQ(input.getPosition(), 5);
}

TEST(InputBufferTest, TryReadIsUnsupportedUnlessTheOwnerProvidesIt) {
    BlockingInput input;
    char* line;
    EXPECT_EQ(thrownBy([&] { input.tryGetLine(line, 10); }),
              (Thrown{"UnsupportedOperationException", "bufferTryRead not implemented", -1}));
    // The blocking path uses bufferRead alone, so it works in a source that offers nothing else,
    // also after the exception.
    EXPECT_EQ(input.getLine(line, 10), -1);
}

TEST(InputBufferTest, GetTextLineDropsLineEnds) {
    // A CR goes only if an LF or the end of the input follows it. With a buffer of 4, "abc\r"
    // fills it before the next byte is known: if that is LF, the line is "abc", and if it is "d",
    // the CR belongs to the text and the line is "abc\rde". Lines longer than the buffer are put
    // together again.
    struct {
        const char* name;
        int bufferSize;
        std::vector<std::string> chunks;
        std::vector<std::string> expected;
    } rows[] = {
        {"CR LF, LF, empty, no end", 64, {"one\r\ntwo\n\nlast"}, {"one", "two", "", "last"}},
        {"empty input", 64, {}, {}},
        {"one empty line", 64, {"\n"}, {""}},
        {"one empty CR LF line", 64, {"\r\n"}, {""}},
        {"CR inside a line stays", 64, {"a\rb\n\rc\n"}, {"a\rb", "\rc"}},
        {"lines longer than the buffer", 4, {"abcdefghij\nxy\r\nz"}, {"abcdefghij", "xy", "z"}},
        {"CR LF across a full buffer", 4, {"abc\r\nd\n"}, {"abc", "d"}},
        {"CR at a full buffer, no LF after it", 4, {"abc\rde\n"}, {"abc\rde"}},
        {"CR at the end of the input", 64, {"abc\r"}, {"abc"}},
        {"only CR at the end of the input", 64, {"a\n\r"}, {"a", ""}},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedInput input(row.bufferSize, row.chunks);
        // The initial content shows that each call replaces the text; at the end of the input it
        // must be empty.
        String text("left over");
        std::vector<std::string> lines;
        // The call comes before the size check, and the limit of 20 stops a getTextLine that never
        // reports the end.
        while (input.getTextLine(text) && lines.size() < 20)
            lines.emplace_back(text.pointer, text.length);
        EXPECT_EQ(lines, row.expected);
        EXPECT_EQ(text.length, 0);
        EXPECT_FALSE(input.getTextLine(text));
    }
}

TEST(InputBufferTest, GetBlockHandsOutBufferedBytesAndReadsWholeBuffers) {
    // The first read takes 8 of the 11 bytes. They go out as "abc", "def" and "gh": a block is not
    // topped up from the source while bytes are buffered. The next read brings "ijk" and the third
    // one meets the end; each is offered the whole buffer.
    ScriptedInput input(8, {"abcdefghijk"});
    char* data = nullptr;
    EXPECT_EQ(input.getBlock(data, 0), 0);
    EXPECT_TRUE(input.offered.empty());
    EXPECT_EQ(thrownBy([&] { input.getBlock(data, -1); }),
              (Thrown{"IllegalArgumentException", "negative maxLength", -1}));
    std::vector<std::string> blocks;
    for (std::string block; block != "<end>";)
        blocks.push_back(block = blockOf(input, 3));
    EXPECT_EQ(blocks, (std::vector<std::string>{"abc", "def", "gh", "ijk", "<end>"}));
    EXPECT_EQ(input.offered, (std::vector<int>{8, 8, 8}));
    EXPECT_EQ(input.getPosition(), 11);
}

TEST(InputBufferTest, ReadCopiesOneBlock) {
    ScriptedInput input(8, {"abc", "defgh"});
    char buffer[16] = {};
    // read returns what one block yields and does not loop until the caller's buffer is full.
    // Asking for 2 of "defgh" leaves "fgh" for the next call.
    EXPECT_EQ(input.read(buffer, 16), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_EQ(input.read(buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "de");
    EXPECT_EQ(input.read(buffer, 16), 3);
    EXPECT_EQ(std::string(buffer, 3), "fgh");
    EXPECT_EQ(input.read(buffer, 16), -1);
    EXPECT_EQ(input.getPosition(), 8);
}

TEST(InputBufferTest, TrySeekMovesWithinTheBytesInMemory) {
    ScriptedInput input(16, {"abcdefgh", "ijkl"});
    EXPECT_EQ(blockOf(input, 5), "abcde");
    // 5 of the 8 bytes in memory have been handed out. Offset 8, just behind the last byte, can
    // still be reached; 9 cannot, and the refused move leaves the position where it was.
    struct {
        long long offset;
        bool moved;
        long long position;
    } rows[] = {
        {2, true, 2}, {8, true, 8}, {9, false, 8}, {0, true, 0}, {5, true, 5},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.offset);
        EXPECT_EQ(input.trySeek(row.offset), row.moved);
        EXPECT_EQ(input.getPosition(), row.position);
    }
    EXPECT_EQ(thrownBy([&] { input.trySeek(-1); }),
              (Thrown{"IllegalArgumentException", "negative newOffset", -1}));
    // Back to a byte already handed out: no read, the bytes come again.
    ASSERT_TRUE(input.trySeek(3));
    EXPECT_EQ(blockOf(input, 100), "defgh");
    EXPECT_EQ(input.offered, (std::vector<int>{16}));
    EXPECT_EQ(blockOf(input, 100), "ijkl");
    // The new read started the buffer afresh: what came before is gone from memory.
    EXPECT_TRUE(input.trySeek(8));
    EXPECT_FALSE(input.trySeek(7));
    EXPECT_EQ(input.getPosition(), 8);
}

TEST(InputBufferTest, ResetStartsAnEmptyBufferAtTheOffset) {
    ScriptedInput input(16, {"abcdef", "xyz"});
    EXPECT_EQ(blockOf(input, 2), "ab");
    // The offset is simply taken over, and "cdef" is dropped from the buffer. With no bytes in
    // memory, 100 is the only offset trySeek can reach.
    input.reset(100);
    EXPECT_EQ(input.getPosition(), 100);
    EXPECT_TRUE(input.trySeek(100));
    EXPECT_FALSE(input.trySeek(99));
    EXPECT_FALSE(input.trySeek(101));
    // The bytes read ahead before the reset are not handed out.
    EXPECT_EQ(blockOf(input, 100), "xyz");
    EXPECT_EQ(input.getPosition(), 103);
    // A new memory block keeps the offset.
    char memory[4];
    input.setup(memory, sizeof memory);
    EXPECT_EQ(input.getPosition(), 103);
    EXPECT_EQ(blockOf(input, 100), "<end>");
}

TEST(InputBufferTest, BrokenSourcesFailAssertions) {
    // A block read checks the count before it moves _write, so the report shows _write still at
    // the beginning. getLine moves it first, so a count of 12 shows _write 12 bytes on. The last
    // column is the position of the assertion in the source and has to follow when code above it
    // moves.
    struct {
        const char* name;
        int forcedCount;
        bool throughGetLine; // else getBlock
        const char* condition;
        int writtenPastBegin; // where _write stands in the report
        const char* countText;
        int reportedLine;
    } rows[] = {
        {"block read larger than the room", 9, false, "`count <= (_end - _write)' false", 0, ", count=9",
         221},
        {"block read of nothing", 0, false, "`_write > _read' false", 0, "", 226},
        {"line read of nothing", 0, true, "`count == -1' false", 0, "count=0", 134},
        {"line read of a negative count", -2, true, "`count == -1' false", 0, "count=-2", 134},
        {"line read larger than the room", 12, true, "`_write <= _end' false", 12, "", 124},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The engine knows 8 bytes, so counts of 9 and 12 exceed the room but stay within the 24
        // bytes that the test owns.
        ScriptedInput input(8, {"abc"});
        input.forcedCount = row.forcedCount;
        char* data;
        std::string begin = hex(input.memory());
        std::string expected = std::string(row.condition) + "; this=" + hex(input.engine()) +
                               ", _read=" + begin + ", _write=" + hex(input.memory() + row.writtenPastBegin) +
                               ", _begin=" + begin + ", _end=" + hex(input.memory() + 8) + row.countText +
                               " at src/io/InputBuffer:" + std::to_string(row.reportedLine);
        EXPECT_EQ(
            thrownBy([&] { row.throughGetLine ? input.getLine(data, 100) : input.getBlock(data, 100); }),
            (Thrown{"AssertionError", expected, -1}));
    }
}
