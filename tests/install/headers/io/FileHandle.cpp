#include "io/FileHandle.h"

void callEach(const CString& name, FileHandle& other, const StringDsc& text, char* buffer) {
    FileHandle handle;
    handle.open(name, FileHandle::OpenWrite | FileHandle::OpenLockExclusive, nullptr);
    handle.open(name, FileHandle::OpenWrite, new SecurityAttr(0, 0, 0600));
    handle.open(FileHandle::StdErr);
    static_cast<void>(handle.isOpen());
    static_cast<void>(handle.read(buffer, 16));
    handle.write(buffer, 16);
    handle.write(text);
    static_cast<void>(handle.writeSome(buffer, 16));
    handle.swapHandle(other);
    handle.sync();
    handle.seek(handle.getPosition());
    handle.seekEof();
    handle.truncate();
    static_cast<void>(handle.length());
    const FileInfo info = handle.getFileInfo();
    const Resources cost = FileHandle::getMaxResources();
    static_cast<void>(handle.getOpenMode());
    static_cast<void>(handle.release());
    handle.close();
}
