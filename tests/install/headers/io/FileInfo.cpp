#include "io/FileInfo.h"

void callEach(const CString& name) {
    const FileInfo none;
    const FileInfo byHandle = FileInfo::getByHandle(0);
    const FileInfo byName = FileInfo::getByName(name);
    static_cast<void>(byName.getEof());
    static_cast<void>(byName.isSameFileAs(byHandle) || byName.inSameFileSystemAs(byHandle));
    static_cast<void>(byName.isDirectory() || byName.isSymbolicLink());
    static_cast<void>(byName.getOwnerUid() + byName.getOwnerGid());
    const BinaryTime modified = byName.getLastModificationTime();
    static_cast<void>(byName.getStatus());
}
