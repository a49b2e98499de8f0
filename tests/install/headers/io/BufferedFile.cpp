#include "io/BufferedFile.h"

void callEach(const CString& name, String& line, FileHandle& handle, const StringDsc& text, char* buffer) {
    BufferedFile file;
    file.initializeBuffer(4096);
    file.open(name, FileHandle::OpenWrite | FileHandle::OpenCreate, nullptr);
    file.open(name, FileHandle::OpenWrite, new SecurityAttr(0, 0, 0600));
    file.openStd(FileStdOut);
    static_cast<void>(file.read(buffer, 16));
    static_cast<void>(file.skip(4));
    file.mark(16);
    file.reset();
    static_cast<void>(file.getPosition());
    file.swapHandle(handle);
    file.truncate();
    file.seekBackAndTruncate(0);
    static_cast<void>(file.isOpen());
    static_cast<void>(file.getTextLine(line));
    char* data;
    unsigned int length;
    static_cast<void>(file.getBlock(data, length, 16));
    file.write(text);
    file.flush();
    file.sync();
    file.seek(0);
    file.writeln(text);
    const FileInfo info = file.getFileInfo();
    file.debugCloseFlushFails();
    file.seekEof();
    file.discardUnflushedData();
    file.close();
}
