/*
 * Checks BufferedFile against real files in scratch directories, where pending output and bytes
 * read ahead have to agree on one logical position. Tests act through the object and then look at
 * the file by a separate stream, which shows what was written out and not what is still pending.
 * Errors are caught by thrownBy and compared by type, text and, where given, status. Two helpers
 * reach below the interface: one counts the reads that get past the buffer, the other makes the
 * system cut a write short.
 */
#include "io/BufferedFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FileTestSupport.h"
#include "lang/Throwable.h"
#include "lib/IOException.h"

namespace {

// With OpenExisting and OpenCreate together, one mode opens a file that is there, keeping its
// contents, and makes one that is not. Tests that only read pass 0 instead.
constexpr unsigned int ReadWrite = FileHandle::OpenWrite | FileHandle::OpenExisting | FileHandle::OpenCreate;

// Counts the reads that reach the file.
class CountingFile : public BufferedFile {
public:
    int reads = 0;

protected:
    // Runs only when the buffer cannot serve a request, so the count stands still while bytes come
    // from memory. The read that finds the end counts too.
    int bufferRead(char* buffer, int size) override {
        reads++;
        return BufferedFile::bufferRead(buffer, size);
    }
};

// Opens the path anew, so bytes still pending in a BufferedFile do not show. A missing file gives
// an empty string, just as an empty one does.
std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Makes a single read call, so the result can be shorter than size. The text "<end>" stands for -1
// and keeps the end apart from a read of zero bytes.
std::string readUpTo(BufferedFile& file, int size) {
    std::vector<char> buffer(size);
    int count = file.read(buffer.data(), size);
    return count == -1 ? "<end>" : std::string(buffer.data(), count);
}

void openIn(BufferedFile& file, const std::string& path, unsigned int mode = ReadWrite) {
    file.open(CString(path.c_str()), mode, nullptr);
}

// While it lives, no file of this process grows beyond limit bytes, and a write that would pass the limit
// fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    // The initializers run in the order the members are declared, so SIGXFSZ is already ignored
    // when the limit comes into force.
    explicit FileSizeLimit(rlim_t limit)
        : _oldHandler(::signal(SIGXFSZ, SIG_IGN)), _limit(RLIMIT_FSIZE, limit) {}
    // A copy would restore the signal handler a second time, at a moment when it may have been
    // changed again.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() { ::signal(SIGXFSZ, _oldHandler); }

private:
    sighandler_t _oldHandler;
    ResourceLimit _limit;
};

} // namespace

TEST(BufferedFileTest, ReadingAfterWritingSeesThePendingBytes) {
    ScratchDirectory directory;
    BufferedFile file;
    openIn(file, directory / "f");
    file.write(CString("abc"));
    EXPECT_EQ(file.getPosition(), 3);
    // Three bytes do not fill the buffer, so the position is already 3 while the file is still
    // empty.
    EXPECT_EQ(contentsOf(directory / "f"), "");
    file.seek(1);
    EXPECT_EQ(readUpTo(file, 2), "bc");
    EXPECT_EQ(file.getPosition(), 3);
    EXPECT_EQ(readUpTo(file, 2), "<end>");
    file.close();
    EXPECT_EQ(contentsOf(directory / "f"), "abc");
}

TEST(BufferedFileTest, WritingAfterReadingLandsAtTheLogicalPosition) {
    ScratchDirectory directory;
    writeFile(directory / "f", "0123456789");
    BufferedFile file;
    openIn(file, directory / "f");
    EXPECT_EQ(readUpTo(file, 2), "01");
    // The first read took all ten bytes into the buffer and left the system's offset at 10. The
    // write still has to land at 2, over the old "2".
    file.write(CString("x"));
    EXPECT_EQ(file.getPosition(), 3);
    EXPECT_EQ(readUpTo(file, 3), "345");
    file.writeln(CString("yz"));
    // Reading "345" ends at 6, and "yz" with its line feed fills 6 to 8, so only the old "9" is
    // left behind it.
    EXPECT_EQ(file.getPosition(), 9);
    file.close();
    EXPECT_EQ(contentsOf(directory / "f"), "01x345yz\n9");
}

TEST(BufferedFileTest, WorksThroughTheStreamInterfaces) {
    ScratchDirectory directory;
    BufferedFile file;
    openIn(file, directory / "f");
    // The same object is used as output here and as input below. Both views share one position, so
    // the 11 reached by writing is also what the input reports.
    SeekableOutputStream& output = file;
    output.write(CString("hello world"));
    EXPECT_EQ(output.getPosition(), 11);
    // From 6, the five bytes of "there" replace "world" exactly, and the position ends at 11
    // again.
    output.seek(6);
    output.write(CString("there"));
    output.flush();
    EXPECT_EQ(contentsOf(directory / "f"), "hello there");
    ResettableInputStream& input = file;
    EXPECT_EQ(input.getPosition(), 11);
    file.seek(0);
    input.mark(100);
    char buffer[5];
    EXPECT_EQ(input.read(buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(input.skip(1), 1);
    EXPECT_EQ(input.getPosition(), 6);
    input.reset();
    EXPECT_EQ(input.getPosition(), 0);
}

TEST(BufferedFileTest, ANegativeLengthIsRefusedBeforeAnyCopy) {
    ScratchDirectory directory;
    BufferedFile file;
    openIn(file, directory / "f");
    file.write(CString("ab"));
    EXPECT_EQ(thrownBy([&] { file.write(StringDsc("cd", -1)); }),
              (Thrown{"IllegalArgumentException", "negative length"}));
    // The refused call moved nothing: the position stays at 2 and the bytes pending before it
    // still reach the file on close.
    EXPECT_EQ(file.getPosition(), 2);
    file.close();
    EXPECT_EQ(contentsOf(directory / "f"), "ab");
}

// Seeks and reads on a file of "0123456789", with the reads that reached the file after each.
TEST(BufferedFileTest, SeekWithinTheBufferNeedsNoRead) {
    // The read counts are running totals for the row, since the counter is not reset between
    // steps.
    struct Step {
        long long seekTo; // -1: no seek
        int readsAfterSeek;
        int readSize;
        const char* read;
        int readsAfterRead;
    };
    struct {
        const char* name;
        int bufferSize; // 0: the default
        // In the first row one read fetches all ten bytes, so the seeks to 3 and 10 leave the
        // count at 1, and the read that finds the end makes it 2. With a buffer of 4, a request
        // for 10 returns only 4, and the seek to 2 lies before the held "4567".
        std::vector<Step> steps;
    } rows[] = {
        // The read that met the end emptied the buffer, so the last seek goes to the file.
        {"within the default buffer",
         0,
         {{-1, 0, 6, "012345", 1}, {3, 1, 4, "3456", 1}, {10, 1, 4, "<end>", 2}, {0, 2, 1, "0", 3}}},
        // So does a seek to bytes no longer in a small buffer.
        {"before a small buffer", 4, {{-1, 0, 10, "0123", 1}, {-1, 1, 10, "4567", 2}, {2, 2, 10, "2345", 3}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDirectory directory;
        writeFile(directory / "f", "0123456789");
        CountingFile file;
        // The size has to be set before the file is opened, since an open file refuses to change
        // it.
        if (row.bufferSize)
            file.initializeBuffer(row.bufferSize);
        openIn(file, directory / "f", 0);
        for (const Step& step : row.steps) {
            SCOPED_TRACE(testing::Message() << "seek to " << step.seekTo << ", read " << step.readSize);
            if (step.seekTo >= 0)
                file.seek(step.seekTo);
            // Checked between seek and read, because a seek that leaves the buffer costs nothing
            // by itself: the read after it pays.
            EXPECT_EQ(file.reads, step.readsAfterSeek);
            EXPECT_EQ(readUpTo(file, step.readSize), step.read);
            EXPECT_EQ(file.reads, step.readsAfterRead);
        }
    }
}

TEST(BufferedFileTest, MarkAndReset) {
    ScratchDirectory directory;
    writeFile(directory / "f", "abcdefgh");
    BufferedFile file;
    // Both errors come up before the file is opened, so neither check depends on an open file.
    EXPECT_EQ(thrownBy([&] { file.reset(); }), (Thrown{"IllegalStateException", "no position marked", -1}));
    EXPECT_EQ(thrownBy([&] { file.mark(-1); }),
              (Thrown{"IllegalArgumentException", "Negative readLimit passed", -1}));
    openIn(file, directory / "f");
    ResettableInputStream& input = file;
    EXPECT_EQ(readUpTo(file, 2), "ab");
    // The limit of 0 does not bind this file: three bytes are read past the mark and reset still
    // returns to 2.
    input.mark(0);
    EXPECT_EQ(readUpTo(file, 3), "cde");
    input.reset();
    EXPECT_EQ(input.getPosition(), 2);
    EXPECT_EQ(readUpTo(file, 1), "c");
    // A reset keeps the mark, so a second one goes back to 2 again.
    input.reset();
    EXPECT_EQ(readUpTo(file, 1), "c");
}

TEST(BufferedFileTest, SkipStopsAtTheEnd) {
    ScratchDirectory directory;
    writeFile(directory / "f", "0123456789");
    BufferedFile file;
    openIn(file, directory / "f");
    InputStream& input = file;
    EXPECT_EQ(thrownBy([&] { input.skip(-1); }), (Thrown{"IllegalArgumentException", "Negative skip.", -1}));
    EXPECT_EQ(input.skip(0), 0);
    EXPECT_EQ(input.skip(3), 3);
    EXPECT_EQ(readUpTo(file, 1), "3");
    // The skip of 3 and the one-byte read left the position at 4, so only 6 of the 100 bytes can
    // be skipped.
    EXPECT_EQ(input.skip(100), 6);
    EXPECT_EQ(file.getPosition(), 10);
    EXPECT_EQ(readUpTo(file, 1), "<end>");
    // Pending output is written first and counts towards the length.
    file.write(CString("ab"));
    file.seek(9);
    // The pending "ab" makes the length 12, which leaves 3 bytes after 9.
    EXPECT_EQ(input.skip(5), 3);
    // From beyond the end a skip does not move back.
    file.seek(20);
    EXPECT_EQ(input.skip(5), 0);
    EXPECT_EQ(file.getPosition(), 20);
    file.close();
    // Seeking to 20 without writing there adds nothing, so the file keeps its 12 bytes.
    EXPECT_EQ(contentsOf(directory / "f"), "0123456789ab");
}

TEST(BufferedFileTest, TextLinesAndBlocks) {
    ScratchDirectory directory;
    writeFile(directory / "f", "one\r\ntwo\n\nlast");
    BufferedFile file;
    // Four bytes are fewer than "one" with its two-byte line end, so lines and line ends are split
    // between fills of the buffer.
    file.initializeBuffer(4);
    openIn(file, directory / "f", 0);
    std::vector<std::string> lines;
    String text;
    while (file.getTextLine(text))
        lines.emplace_back(text.pointer, text.length);
    // Both line ends are stripped, the empty line is kept, and the last line counts although no
    // line feed follows it.
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "last"}));
    // Offset 5 is the start of "two", after the three letters and two-byte end of the first line.
    file.seek(5);
    char* data = nullptr;
    unsigned int length = 0;
    // The length is an upper bound: of the 100 bytes asked for, only the four that the buffer
    // holds come back. The next call asks for less than that and gets exactly 2.
    ASSERT_TRUE(file.getBlock(data, length, 100));
    EXPECT_EQ(std::string(data, length), "two\n");
    ASSERT_TRUE(file.getBlock(data, length, 2));
    EXPECT_EQ(std::string(data, length), "\nl");
    file.seekEof();
    EXPECT_EQ(file.getPosition(), 14);
    EXPECT_FALSE(file.getBlock(data, length, 100));
}

TEST(BufferedFileTest, LinesWrittenReadBack) {
    ScratchDirectory directory;
    BufferedFile file;
    openIn(file, directory / "f");
    // With their line feeds the numbers take 10*2 + 90*3 + 900*4 + 2000*5 = 13890 bytes, more than
    // a buffer of 8192 holds, so at that size a line is split between two fills.
    for (int i = 0; i < 3000; i++) {
        String line;
        line.append(i);
        file.writeln(line);
    }
    file.seek(0);
    String text;
    int expected = 0;
    while (file.getTextLine(text)) {
        ASSERT_EQ(std::string(text.pointer, text.length), std::to_string(expected));
        expected++;
    }
    // Catches a loop that ended too early, which the comparisons inside it would not notice.
    EXPECT_EQ(expected, 3000);
}

TEST(BufferedFileTest, SeekBackAndTruncate) {
    struct {
        const char* name;
        // The file holds bytes 0 to 9 and "abcd" is pending at 10 to 13, so the rows cut on either
        // side of that border, on it, and at the very end.
        long long offset;
        std::string expected;
    } rows[] = {
        {"inside the pending bytes", 12, "0123456789ab"},
        {"at the start of the pending bytes", 10, "0123456789"},
        {"before the pending bytes", 4, "0123"},
        {"at the current position", 14, "0123456789abcd"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDirectory directory;
        writeFile(directory / "f", "0123456789");
        CountingFile file;
        openIn(file, directory / "f");
        file.seekEof();
        file.write(CString("abcd"));
        file.seekBackAndTruncate(row.offset);
        EXPECT_EQ(file.getPosition(), row.offset);
        // Looked at before any flush or close: the call itself brings the file to the offset. For
        // 12 that means writing "ab" and leaving out "cd".
        EXPECT_EQ(contentsOf(directory / "f"), row.expected);
        // Shows that buffer and file offset agree after the cut. A stale offset would leave a gap,
        // and leftover pending bytes would come back.
        file.write(CString("Z"));
        file.close();
        EXPECT_EQ(contentsOf(directory / "f"), row.expected + "Z");
    }
    ScratchDirectory directory;
    BufferedFile file;
    openIn(file, directory / "f");
    file.write(CString("abc"));
    // Position 3 is as far as the call may go, since it only moves back. Staying at the current
    // position is accepted, as the row with 14 shows.
    EXPECT_EQ(thrownBy([&] { file.seekBackAndTruncate(4); }),
              (Thrown{"IllegalArgumentException", "attempted to seek \"back\" to 4 from 3", -1}));
}

TEST(BufferedFileTest, TruncateCutsAtThePosition) {
    ScratchDirectory directory;
    writeFile(directory / "f", "0123456789");
    BufferedFile file;
    openIn(file, directory / "f");
    EXPECT_EQ(readUpTo(file, 4), "0123");
    // Reading ahead has moved the system's offset past 4, so the cut has to follow the logical
    // position instead.
    file.truncate();
    EXPECT_EQ(contentsOf(directory / "f"), "0123");
    file.write(CString("x"));
    // No flush comes first: sync itself has to bring the pending "x" into the file.
    file.sync();
    EXPECT_EQ(contentsOf(directory / "f"), "0123x");
    EXPECT_EQ(file.getFileInfo().getEof(), 5);
}

TEST(BufferedFileTest, PendingOutputIsLostWithoutCloseOrFlush) {
    ScratchDirectory directory;
    {
        // Going out of scope does not write pending bytes, so only what was flushed survives this
        // block.
        BufferedFile file;
        openIn(file, directory / "f");
        file.write(CString("kept"));
        file.flush();
        file.write(CString("lost"));
    }
    EXPECT_EQ(contentsOf(directory / "f"), "kept");
    BufferedFile file;
    // OpenAtEnd starts behind the four bytes of "kept", where position 0 would overwrite them.
    openIn(file, directory / "f", ReadWrite | FileHandle::OpenAtEnd);
    EXPECT_EQ(file.getPosition(), 4);
    file.write(CString("dropped"));
    // Dropping the seven bytes also takes the position back from 11 to 4, so the next write
    // follows "kept" without a gap.
    file.discardUnflushedData();
    EXPECT_EQ(file.getPosition(), 4);
    file.write(CString("!"));
    file.close();
    EXPECT_EQ(contentsOf(directory / "f"), "kept!");
}

TEST(BufferedFileTest, InitializeBuffer) {
    ScratchDirectory directory;
    BufferedFile file;
    for (int size : {0, -1})
        EXPECT_EQ(thrownBy([&] { file.initializeBuffer(size); }),
                  (Thrown{"IllegalArgumentException", "invalid buffer size", -1}));
    openIn(file, directory / "f");
    // An open file accepts 8192 but refuses 4096, so being open is not by itself a reason to
    // refuse the call.
    file.initializeBuffer(8192);
    EXPECT_EQ(thrownBy([&] { file.initializeBuffer(4096); }),
              (Thrown{"IllegalStateException", "initializeBuffer called for open file", -1}));
    file.close();
    // Once the file is closed, its buffer size may change again.
    file.initializeBuffer(3);
    openIn(file, directory / "f");
    file.write(CString("abcdefg"));
    // Seven bytes exceed the buffer of 3, and all of them are in the file before any flush or
    // close: no remainder stays pending.
    EXPECT_EQ(contentsOf(directory / "f"), "abcdefg");
}

TEST(BufferedFileTest, ClosedFileRefusesItsOperations) {
    BufferedFile file;
    char* data;
    unsigned int length;
    String text;
    char buffer[4];
    // Each call has to fail on the closed file before it uses its arguments, which is why data and
    // length can stay unset.
    struct {
        const char* name;
        std::function<void()> call;
    } rows[] = {
        {"read", [&] { file.read(buffer, 4); }},
        {"getBlock", [&] { file.getBlock(data, length, 4); }},
        {"getTextLine", [&] { file.getTextLine(text); }},
        {"seek", [&] { file.seek(0); }},
        {"seekEof", [&] { file.seekEof(); }},
        {"write", [&] { file.write(CString("a")); }},
        {"writeln", [&] { file.writeln(CString("a")); }},
        {"truncate", [&] { file.truncate(); }},
        {"seekBackAndTruncate", [&] { file.seekBackAndTruncate(0); }},
        {"debugCloseFlushFails", [&] { file.debugCloseFlushFails(); }},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(thrownBy(row.call), (Thrown{"IllegalStateException", "File not opened", -1}));
    }
    EXPECT_FALSE(file.isOpen());
    // Nothing pending: flush and close have nothing to do.
    file.flush();
    file.close();
    // Here the error is the system's: skip first asks for the file's length and fails there with
    // EBADF, not with the "File not opened" of the rows above.
    EXPECT_EQ(thrownBy([&] { file.skip(1); }),
              (Thrown{"IOException", "Error obtaining file length, status = EBADF", EBADF}));
}

TEST(BufferedFileTest, CloseClosesAlsoWhenTheFlushFails) {
    ScratchDirectory directory;
    BufferedFile file;
    openIn(file, directory / "f");
    file.write(CString("saved "));
    file.flush();
    // Leaves the object closed but with bytes pending, so that the calls below have something to
    // write and fail. With nothing pending they would succeed on a closed file.
    file.debugCloseFlushFails();
    EXPECT_FALSE(file.isOpen());
    Thrown badDescriptor{"IOException", "IOException, status = EBADF", EBADF};
    EXPECT_EQ(thrownBy([&] { file.flush(); }), badDescriptor);
    // The failed flush kept its bytes, so close tries them again and meets the same error.
    EXPECT_EQ(thrownBy([&] { file.close(); }), badDescriptor);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(contentsOf(directory / "f"), "saved ");
    // The failed bytes stay pending until dropped; the file opens again.
    file.discardUnflushedData();
    // Opening at the end puts "again" behind the six bytes of "saved " and not over them.
    openIn(file, directory / "f", ReadWrite | FileHandle::OpenAtEnd);
    file.write(CString("again"));
    file.close();
    EXPECT_EQ(contentsOf(directory / "f"), "saved again");
}

// The system takes part of a full buffer and refuses the rest: what it took is written once.
TEST(BufferedFileTest, AWriteCutShortByTheSizeLimitWritesEveryByteOnce) {
    ScratchDirectory directory;
    const std::string first(8192, 'A');
    const std::string second(8192, 'B');
    BufferedFile file;
    openIn(file, directory / "f");
    Thrown thrown;
    {
        // The limit falls inside the second block: after the 8192 bytes of the first there is room
        // for 1808 more.
        FileSizeLimit limit(10000);
        file.write(StringDsc(first.data(), 8192));
        thrown = thrownBy([&] { file.write(StringDsc(second.data(), 8192)); });
        EXPECT_EQ(contentsOf(directory / "f").size(), 10000u);
    }
    EXPECT_EQ(thrown, (Thrown{"IOException", "IOException, status = EFBIG", EFBIG}));
    // The position counts what the object has accepted, 2 * 8192 = 16384, although 6384 of those
    // bytes are still pending after the error.
    EXPECT_EQ(file.getPosition(), 16384);
    // With the limit gone, close writes just the missing 6384 bytes. Starting the block over would
    // repeat the 1808 already in the file.
    file.close();
    std::string written = contentsOf(directory / "f");
    EXPECT_EQ(written.size(), 16384u);
    // A failure prints only false here, where EXPECT_EQ would print two strings of 16384 bytes.
    EXPECT_TRUE(written == first + second);
}

TEST(BufferedFileTest, OpenStdAndSwapHandle) {
    BufferedFile file;
    EXPECT_EQ(thrownBy([&] { file.openStd(static_cast<FileStdFile>(3)); }),
              (Thrown{"IllegalArgumentException", "invalid FileStdFile for BufferedFile::openStd", -1}));
    EXPECT_FALSE(file.isOpen());

    ScratchDirectory directory;
    writeFile(directory / "first", "first file\n");
    writeFile(directory / "second", "second file\n");
    FileHandle other;
    other.open(CString((directory / "second").c_str()), 0, nullptr);
    // Offset 7 is the start of "file" in "second file", so the line read after the swap shows
    // which handle and which position are in use.
    other.seek(7);
    openIn(file, directory / "first", 0);
    String text;
    ASSERT_TRUE(file.getTextLine(text));
    // The buffer may hold bytes of the first file at this point. They must not be served after the
    // swap, and the position becomes that of the new handle.
    file.swapHandle(other);
    EXPECT_EQ(file.getPosition(), 7);
    EXPECT_TRUE(file.getTextLine(text));
    EXPECT_EQ(std::string(text.pointer, text.length), "file");
    EXPECT_TRUE(other.isOpen());
    char byte;
    // The other handle now has the first file: its first byte is "f", while the second file starts
    // with "s".
    other.seek(0);
    EXPECT_EQ(other.read(&byte, 1), 1);
    EXPECT_EQ(byte, 'f');
}

// Bytes read ahead from an earlier file are not handed out after openStd.
TEST(BufferedFileTest, OpenStdStartsWithAnEmptyBuffer) {
    ScratchDirectory directory;
    writeFile(directory / "earlier", "earlier\nbytes\n");
    writeFile(directory / "input", "standard input\n");
    // Descriptor 0 belongs to the whole process, so a copy is kept and put back once the line has
    // been read.
    int savedInput = ::dup(0);
    ASSERT_GE(savedInput, 0);
    int input = ::open((directory / "input").c_str(), O_RDONLY);
    ASSERT_GE(input, 0);
    ASSERT_EQ(::dup2(input, 0), 0);
    ::close(input);

    BufferedFile file;
    openIn(file, directory / "earlier", 0);
    String text;
    // Takes one line and leaves "bytes" read ahead in the buffer, which is what openStd must not
    // hand out.
    ASSERT_TRUE(file.getTextLine(text));
    file.close();
    file.openStd(FileStdIn);
    // The result is only stored here, so that descriptor 0 is restored before anything is checked.
    bool got = file.getTextLine(text);
    ::dup2(savedInput, 0);
    ::close(savedInput);
    EXPECT_TRUE(got);
    EXPECT_EQ(std::string(text.pointer, text.length), "standard input");
}

// The default skip of the interface reads in small chunks.
TEST(BufferedFileTest, InterfaceSkipReadsAndDiscards) {
    class Counter : public InputStream {
    public:
        int remaining = 1000;
        std::vector<int> asked;
        // Hands out at most 100 bytes a call, so a skip has to carry on after short reads. The
        // buffer is left unfilled, since the skip discards it.
        int read(char*, int size) override {
            asked.push_back(size);
            if (remaining == 0)
                return -1;
            int count = std::min(size, std::min(remaining, 100));
            remaining -= count;
            return count;
        }
    } stream;
    EXPECT_EQ(thrownBy([&] { stream.skip(-5); }), (Thrown{"IllegalArgumentException", "Negative skip.", -1}));
    EXPECT_EQ(stream.skip(0), 0);
    // Neither the refused skip nor the empty one has called read.
    EXPECT_TRUE(stream.asked.empty());
    EXPECT_EQ(stream.skip(250), 250);
    // Each request is what is still to be skipped: 250, then 150 and 50 after two reads of 100.
    EXPECT_EQ(stream.asked, (std::vector<int>{250, 150, 50}));
    stream.asked.clear();
    // Only 750 bytes are left, and the end gives a short count, not an error. Requests are capped
    // at 256, and with 1250 bytes still wanted at the end, the last one is 256 as well.
    EXPECT_EQ(stream.skip(2000), 750);
    EXPECT_EQ(stream.asked.front(), 256);
    EXPECT_EQ(stream.asked.back(), 256);
    EXPECT_EQ(stream.remaining, 0);
}
