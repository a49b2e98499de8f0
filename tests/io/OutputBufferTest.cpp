/*
 * Tests buffered output through a sink that keeps its writes in memory instead of sending them
 * anywhere. Blocks, LF lines and CR LF lines go in through one helper, pass through an eight-byte
 * buffer and come out as recorded writes, while the tests compare those writes, the bytes still
 * pending and the reported position. The sink can be told to fail, at once or after taking some
 * bytes, which shows what stays pending and what a later flush sends. Tables hold the boundary
 * cases, and one test runs through every combination of small sizes.
 */
#include "io/OutputBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "FileTestSupport.h"
#include "lang/Throwable.h"
#include "lib/IOException.h"

namespace {

// Records every write; a write from outside the buffer's memory is marked as direct.
class RecordingOutput : public OutputBuffer {
public:
    // The base class pointers are set in the body because _memory is built only after the base
    // class. They point into the vector's storage, so _memory must keep its size for the life of
    // the object.
    explicit RecordingOutput(int size) : _memory(size) {
        _begin = _write = _memory.data();
        _end = _begin + size;
    }

    struct Written {
        std::string bytes;
        bool direct;
        // Kept only to be compared as an address. The bytes themselves are copied into the string,
        // since the buffer's memory is filled again by later output.
        const char* from;
    };
    std::vector<Written> writes;
    // When set, every write throws, after taking the first takenBeforeFailing bytes (at most all).
    bool failing = false;
    int takenBeforeFailing = 0;

    char* memory() { return _memory.data(); }
    std::string pending() const { return std::string(_begin, _write); }
    // Everything written, then what is pending.
    std::string stream() const {
        std::string all;
        for (const Written& written : writes)
            all += written.bytes;
        return all + pending();
    }
    std::vector<std::string> writtenBytes() const {
        std::vector<std::string> all;
        for (const Written& written : writes)
            all.push_back(written.bytes);
        return all;
    }

protected:
    void bufferWrite(const char* data, int length) override {
        // A healthy sink takes everything. A failing one takes at most what it is offered: with
        // takenBeforeFailing 3 and length 8, three bytes are recorded and five are not; with 0,
        // nothing is recorded.
        int taken = failing ? std::min(takenBeforeFailing, length) : length;
        if (taken > 0) {
            bool inside = data >= _memory.data() && data < _memory.data() + _memory.size();
            writes.push_back({std::string(data, taken), !inside, data});
            // Reports the taken bytes to the base class before the throw below. Without this they
            // would still count as pending after a failure, and a later flush would send them
            // twice.
            bufferWritten(taken);
        }
        if (failing)
            throw IOException(CString("Error writing"), Status(28));
    }

private:
    std::vector<char> _memory;
};

constexpr int BufferSize = 8;

// The letters run on in order and start again after 26, so a lost, repeated or swapped byte
// changes the text. For example, letters(3, 'A') gives "ABC".
std::string letters(int count, char first = 'a') {
    std::string text;
    for (int i = 0; i < count; i++)
        text += static_cast<char>(first + i % 26);
    return text;
}

// Refers to the string's own bytes, so the string must live as long as the descriptor is used. A
// temporary argument lasts until the end of the calling statement, which is enough for the calls
// here.
StringDsc dsc(const std::string& text) {
    return StringDsc(text.data(), static_cast<int>(text.size()));
}

enum class Put { Block, LfLine, CrlfLine };

// Takes a descriptor so that a test can pass a length that does not match the text behind it. A
// new Put value needs a case here and in lineEnd, otherwise nothing is written for it.
void put(RecordingOutput& output, Put how, const StringDsc& text) {
    switch (how) {
    case Put::Block:
        return output.write(text);
    case Put::LfLine:
        return output.putLfLine(text);
    case Put::CrlfLine:
        return output.putCrlfLine(text);
    }
}

void put(RecordingOutput& output, Put how, const std::string& text) {
    put(output, how, dsc(text));
}

// What the matching call adds after the text. A block adds nothing, so expected streams can be
// built the same way for all three kinds.
const char* lineEnd(Put how) {
    return how == Put::LfLine ? "\n" : how == Put::CrlfLine ? "\r\n" : "";
}

} // namespace

TEST(OutputBufferTest, WritesWholeBuffersAndLargeBlocksDirectly) {
    // With 3 bytes pending there is room for 5. A block of 20 therefore first completes
    // "pppabcde", and the remaining 15, more than a buffer, go out directly. A remainder of
    // exactly 8 is still copied and written from the buffer.
    struct {
        const char* name;
        int pendingBefore;
        int length;
        std::vector<std::string> expectedWrites;
        std::string expectedPending;
        std::vector<bool> direct;
    } rows[] = {
        {"fits", 2, 3, {}, "ppabc", {}},
        {"exactly the room", 3, 5, {"pppabcde"}, "", {false}},
        {"exactly a buffer into an empty one", 0, 8, {"abcdefgh"}, "", {false}},
        {"larger than a buffer into an empty one", 0, 11, {"abcdefghijk"}, "", {true}},
        {"fills, rest fits", 3, 10, {"pppabcde"}, "fghij", {false}},
        {"fills, rest is a whole buffer", 3, 13, {"pppabcde", "fghijklm"}, "", {false, false}},
        {"fills, rest larger than a buffer", 3, 20, {"pppabcde", "fghijklmnopqrst"}, "", {false, true}},
        {"empty block", 3, 0, {}, "ppp", {}},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingOutput output(BufferSize);
        output.write(dsc(std::string(row.pendingBefore, 'p')));
        // Kept in a named variable because its address is compared with that of the direct write
        // further down.
        std::string block = letters(row.length);
        output.write(dsc(block));
        EXPECT_EQ(output.writtenBytes(), row.expectedWrites);
        EXPECT_EQ(output.pending(), row.expectedPending);
        // The position counts pending bytes as well as written ones, so it does not depend on how
        // the output was split.
        EXPECT_EQ(output.getPosition(), row.pendingBefore + row.length);
        std::vector<bool> direct;
        for (auto& written : output.writes)
            direct.push_back(written.direct);
        EXPECT_EQ(direct, row.direct);
        // A direct write goes out from the caller's own memory.
        if (!output.writes.empty() && output.writes.back().direct) {
            // A direct write is the tail of the block. With length 20 and 15 bytes written
            // directly, it must start at block.data() + 5.
            EXPECT_EQ(output.writes.back().from,
                      block.data() + row.length - output.writes.back().bytes.size());
        }
    }
}

TEST(OutputBufferTest, LineEndsAtTheEndOfTheBuffer) {
    // A line end may be split between two buffers. With 3 bytes pending and a CR LF line of 4, the
    // CR takes the eighth place, the full buffer is written, and the LF starts the next one.
    struct {
        const char* name;
        Put how;
        int pendingBefore;
        int length;
        std::vector<std::string> expectedWrites;
        std::string expectedPending;
    } rows[] = {
        {"LF, buffer full before it", Put::LfLine, 3, 5, {"pppabcde"}, "\n"},
        {"LF, one byte free", Put::LfLine, 3, 4, {"pppabcd\n"}, ""},
        {"LF, room left", Put::LfLine, 3, 3, {}, "pppabc\n"},
        {"CR LF, buffer full before it", Put::CrlfLine, 3, 5, {"pppabcde"}, "\r\n"},
        {"CR LF, one byte free", Put::CrlfLine, 3, 4, {"pppabcd\r"}, "\n"},
        {"CR LF, two bytes free", Put::CrlfLine, 3, 3, {"pppabc\r\n"}, ""},
        {"CR LF, room left", Put::CrlfLine, 3, 2, {}, "pppab\r\n"},
        {"LF line longer than the buffer", Put::LfLine, 0, 12, {"abcdefgh"}, "ijkl\n"},
        {"CR LF line over two buffers", Put::CrlfLine, 6, 12, {"ppppppab", "cdefghij"}, "kl\r\n"},
        {"empty LF line", Put::LfLine, 0, 0, {}, "\n"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingOutput output(BufferSize);
        output.write(dsc(std::string(row.pendingBefore, 'p')));
        put(output, row.how, letters(row.length));
        EXPECT_EQ(output.writtenBytes(), row.expectedWrites);
        EXPECT_EQ(output.pending(), row.expectedPending);
    }
}

// Every mix of pending bytes and lengths: the bytes arrive in order, a buffer is never left full, and
// only a block larger than the buffer goes out other than as a whole buffer.
TEST(OutputBufferTest, EveryMixKeepsTheStreamAndWritesWholeBuffers) {
    // Pending bytes stop at 7 because a buffer that reaches 8 is written at once. Lengths up to 24
    // cover filling the buffer and then having more than two whole buffers left over, as with 7
    // pending and 23 remaining.
    for (Put how : {Put::Block, Put::LfLine, Put::CrlfLine})
        for (int pendingBefore = 0; pendingBefore < BufferSize; pendingBefore++)
            for (int length = 0; length <= 3 * BufferSize; length++) {
                SCOPED_TRACE(testing::Message() << static_cast<int>(how) << " pending " << pendingBefore
                                                << " length " << length);
                RecordingOutput output(BufferSize);
                // Capitals for the earlier bytes and small letters for the text make it visible
                // which part a misplaced byte came from.
                std::string before = letters(pendingBefore, 'A');
                std::string text = letters(length);
                output.write(dsc(before));
                put(output, how, text);
                std::string expected = before + text + lineEnd(how);
                EXPECT_EQ(output.stream(), expected);
                EXPECT_EQ(output.getPosition(), static_cast<long long>(expected.size()));
                EXPECT_LT(output.pending().size(), static_cast<size_t>(BufferSize));
                // Writes from the buffer must be exactly 8 bytes here, since no flush has happened
                // yet. Lines must always pass through the buffer, however long they are.
                for (auto& written : output.writes)
                    if (!written.direct)
                        EXPECT_EQ(written.bytes.size(), static_cast<size_t>(BufferSize));
                    else
                        EXPECT_EQ(how, Put::Block);
                // Flushing only moves bytes from pending to written, so the stream as a whole must
                // stay the same.
                output.flush();
                EXPECT_EQ(output.pending(), "");
                EXPECT_EQ(output.stream(), expected);
            }
}

TEST(OutputBufferTest, FlushWritesWhatIsPending) {
    RecordingOutput output(BufferSize);
    output.flush();
    EXPECT_TRUE(output.writes.empty());
    output.write(dsc("abc"));
    output.putLfLine(dsc("d"));
    output.flush();
    EXPECT_EQ(output.writtenBytes(), (std::vector<std::string>{"abcd\n"}));
    EXPECT_EQ(output.getPosition(), 5);
    // Nothing is pending any more, so a repeated flush must not send the same bytes again.
    output.flush();
    EXPECT_EQ(output.writes.size(), 1u);
}

TEST(OutputBufferTest, TrySeekBackDiscardingDropsPendingBytes) {
    // Ten bytes are accepted, of which 8 are written and 2 pending, so only offsets 8 to 10 can be
    // reached. Offset 7 lies in written bytes and returns false, while offsets beyond the position
    // or below zero throw. In all of these refused cases nothing is dropped.
    struct {
        long long offset;
        Thrown thrown;
        bool moved;
        long long position;
        std::string written;
    } rows[] = {
        {10, {"none", "", -1}, true, 10, "abcdefghij"},
        {9, {"none", "", -1}, true, 9, "abcdefghi"},
        {8, {"none", "", -1}, true, 8, "abcdefgh"},
        {7, {"none", "", -1}, false, 10, "abcdefghij"},
        {0, {"none", "", -1}, false, 10, "abcdefghij"},
        {11,
         {"IllegalArgumentException", "attempted to seek \"back\" to 11 from 10", -1},
         false,
         10,
         "abcdefghij"},
        {-1, {"IllegalArgumentException", "negative newOffset", -1}, false, 10, "abcdefghij"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.offset);
        RecordingOutput output(BufferSize);
        output.write(dsc("abc"));
        output.write(dsc("defghij")); // "abcdefgh" written, "ij" pending
        // Starts as false so that the rows that throw, and never assign it, still compare equal to
        // their expected value.
        bool moved = false;
        EXPECT_EQ(thrownBy([&] { moved = output.trySeekBackDiscarding(row.offset); }), row.thrown);
        EXPECT_EQ(moved, row.moved);
        EXPECT_EQ(output.getPosition(), row.position);
        output.flush();
        EXPECT_EQ(output.stream(), row.written);
    }
}

TEST(OutputBufferTest, WriteFailuresPassThrough) {
    RecordingOutput output(BufferSize);
    output.write(dsc("abc"));
    output.failing = true;
    // Only "defgh" fits behind "abc". The write of the full buffer then throws, so "ijk" is never
    // taken in and does not show up in the later stream.
    EXPECT_EQ(thrownBy([&] { output.write(dsc("defghijk")); }),
              (Thrown{"IOException", "Error writing, status = ENOSPC", 28}));
    // The offset counts what reached the buffer; the full buffer stays pending and a later flush writes it.
    EXPECT_EQ(output.getPosition(), 8);
    EXPECT_EQ(thrownBy([&] { output.flush(); }),
              (Thrown{"IOException", "Error writing, status = ENOSPC", 28}));
    output.failing = false;
    output.flush();
    EXPECT_EQ(output.stream(), "abcdefgh");
    EXPECT_EQ(output.getPosition(), 8);

    // A line counts as far as it reached the buffer, its end included only once it got there.
    RecordingOutput lines(BufferSize);
    lines.failing = true;
    // The first 8 digits fill the buffer and its write fails, so "89" and the line end are not
    // counted.
    EXPECT_EQ(thrownBy([&] { lines.putCrlfLine(dsc("0123456789")); }),
              (Thrown{"IOException", "Error writing, status = ENOSPC", 28}));
    EXPECT_EQ(lines.getPosition(), 8);
    // The buffer is still full from the failure before, so even an empty line has no room for its
    // LF until a write succeeds. The position therefore stays at 8.
    EXPECT_EQ(thrownBy([&] { lines.putLfLine(dsc("")); }),
              (Thrown{"IOException", "Error writing, status = ENOSPC", 28}));
    EXPECT_EQ(lines.getPosition(), 8);
}

// The sink takes part of what it is given and then fails: those bytes are never written again, the
// offset counts only what was written or stays pending, and the sink's exception passes on.
TEST(OutputBufferTest, BytesTheSinkTookBeforeFailingAreNotWrittenAgain) {
    const std::string twenty = letters(20);
    // In the CR LF row, "ab", "cdef" and the line end make exactly 8 bytes. The sink takes 7,
    // which leaves "\n" pending at position 8. In the direct row the 15 bytes not taken were never
    // in the buffer, so nothing is pending and the position is 5.
    struct {
        const char* name;
        std::string pendingBefore;
        Put how;
        std::string text;
        int taken;
        std::string pendingAfter;
        long long position;
    } rows[] = {
        {"a block filling the buffer", "abc", Put::Block, "defghijk", 3, "defgh", 8},
        {"a block written directly", "", Put::Block, twenty, 5, "", 5},
        {"an LF line longer than the buffer", "", Put::LfLine, "0123456789", 3, "34567", 8},
        {"a CR LF line ending at the buffer's end", "ab", Put::CrlfLine, "cdef", 7, "\n", 8},
        {"a flush", "abc", Put::Block, "", 1, "bc", 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingOutput output(BufferSize);
        output.write(dsc(row.pendingBefore));
        output.failing = true;
        output.takenBeforeFailing = row.taken;
        EXPECT_EQ(thrownBy([&] {
                      put(output, row.how, row.text);
                      // Reached only in the last row, where the empty block writes nothing and the
                      // flush is what fails. In the other rows the put has already thrown.
                      output.flush();
                  }),
                  (Thrown{"IOException", "Error writing, status = ENOSPC", 28}));
        EXPECT_EQ(output.pending(), row.pendingAfter);
        EXPECT_EQ(output.getPosition(), row.position);
        output.failing = false;
        output.flush();
        std::string accepted = row.pendingBefore + row.text + lineEnd(row.how);
        // Whatever the failure, the final output must be an unbroken beginning of the intended
        // text, as long as the position says.
        EXPECT_EQ(output.stream(), accepted.substr(0, static_cast<size_t>(row.position)));
    }
}

TEST(OutputBufferTest, SeekingBackAfterAFailedWriteDropsTheBytesFromThatOffset) {
    RecordingOutput output(BufferSize);
    output.write(dsc("abc"));
    output.failing = true;
    EXPECT_EQ(thrownBy([&] { output.write(dsc("defghijk")); }).status, 28);
    output.failing = false;
    // The failed sink took nothing, so all 8 bytes are still pending and offset 5 lies among them.
    // Seeking there drops "fgh".
    EXPECT_TRUE(output.trySeekBackDiscarding(5));
    output.flush();
    EXPECT_EQ(output.stream(), "abcde");
}

TEST(OutputBufferTest, NegativeAndHugeLengths) {
    // Only 8 bytes really exist behind the huge lengths below, so reading more than one buffer's
    // worth would run past the string.
    const std::string text = letters(BufferSize);
    const Thrown negative{"IllegalArgumentException", "negative length"};
    const Thrown failedWrite{"IOException", "Error writing, status = ENOSPC", 28};
    struct {
        Put how;
        int length;
        Thrown thrown;
        long long position;
    } rows[] = {
        {Put::Block, -1, negative, 0},
        {Put::LfLine, -1, negative, 0},
        {Put::CrlfLine, -1, negative, 0},
        {Put::Block, INT_MIN, negative, 0},
        // Lines too long for an int with their ends: the sink fails after the first buffer, which is
        // all that may be read of the text.
        {Put::LfLine, INT_MAX, failedWrite, BufferSize},
        {Put::CrlfLine, INT_MAX - 1, failedWrite, BufferSize},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(row.how) << " of length " << row.length);
        RecordingOutput output(BufferSize);
        // Ends the huge lines at their first full buffer. The sink takes no bytes, which is why no
        // write is recorded even where the position reaches 8.
        output.failing = true;
        EXPECT_EQ(thrownBy([&] { put(output, row.how, StringDsc(text.data(), row.length)); }), row.thrown);
        EXPECT_EQ(output.getPosition(), row.position);
        EXPECT_TRUE(output.writes.empty());
    }
}

TEST(OutputBufferTest, BytesFromInsideTheBufferFailAssertions) {
    // Each kind is tried on both copying paths. With 4 pending, 6 bytes from offset 2 do not fit,
    // and the first 4, at 2 to 5, overlap the target at 4 to 7. With 2 pending, 3 bytes from
    // offset 3 fit, but overlap the target at 2 to 4. The expected texts include the place of the
    // assertion in the source, so they change when that code moves.
    struct {
        Put how;
        int pendingBefore;
        int sourceOffset;
        int length;
        const char* expected;
    } rows[] = {
        {Put::Block, 4, 2, 6,
         "`noOverlap((_write),(remaining),(block),(remaining))' false at src/io/OutputBuffer:177"},
        {Put::Block, 2, 3, 3,
         "`noOverlap((_write),(length),(block),(length))' false at src/io/OutputBuffer:188"},
        {Put::LfLine, 4, 2, 6,
         "`noOverlap((_write),(remaining),(line),(remaining))' false at src/io/OutputBuffer:129"},
        {Put::LfLine, 2, 3, 3,
         "`noOverlap((_write),(length),(line),(length))' false at src/io/OutputBuffer:139"},
        {Put::CrlfLine, 4, 2, 6,
         "`noOverlap((_write),(remaining),(line),(remaining))' false at src/io/OutputBuffer:67"},
        {Put::CrlfLine, 2, 3, 3,
         "`noOverlap((_write),(length),(line),(length))' false at src/io/OutputBuffer:77"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.expected);
        RecordingOutput output(BufferSize);
        output.write(dsc(std::string(row.pendingBefore, 'p')));
        // Points into the buffer's own storage, which a caller's text must not do when it is
        // copied.
        StringDsc inside(output.memory() + row.sourceOffset, row.length);
        EXPECT_EQ(thrownBy([&] {
                      if (row.how == Put::Block)
                          output.write(inside);
                      else if (row.how == Put::LfLine)
                          output.putLfLine(inside);
                      else
                          output.putCrlfLine(inside);
                  }),
                  (Thrown{"AssertionError", row.expected, -1}));
    }
}
