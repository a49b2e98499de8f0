#include "io/File.h"

void callEach(const StringDsc& path, const CString& name, FileHandle& handle) {
    Ptr<File> file(new File(path));
    Ptr<File> child(new File(file, path));
    static_cast<void>(file->hashCode());
    static_cast<void>(file->equals(child));
    Ptr<File> made = file->newChild(name);
    const String fileName = file->getName();
    const String stem = file->getNameWithoutExtension();
    const String extension = file->getExtension();
    const String filePath = file->getPath();
    Ptr<File> parent = file->getParentFile();
    static_cast<void>(file->isAbsolute() || file->isWildcard());
    static_cast<void>(file->exists() || file->isFile() || file->isDirectory() || file->isSymbolicLink());
    static_cast<void>(file->isReadable() || file->isWritable() || file->isExecutable());
    const BinaryTime modified = file->lastModified();
    file->setLength(file->length());
    static_cast<void>(file->isInSameFileSystemAs(child));
    Ptr<SecurityAttr> attributes = file->getSecurityAttr();
    static_cast<void>(file->createNewFile(nullptr));
    static_cast<void>(file->mkdir(nullptr));
    static_cast<void>(file->mkdir(attributes));
    file->delet();
    file->deleteTree();
    file->renameTo(child);
    Ptr<LinkedList> entries = file->listFiles(File::ListKeepDirectoryEntry);
    Ptr<LinkedList> matches = file->listFiles(name, 0);
    Ptr<LinkedList> expanded = file->expandWildcard();
    static_cast<void>(file->compareTo(child));
    file->chown(0, 0);
    file->chmod(0644);
    static_cast<void>(file->getFreeSpace());
    file->open(handle, 0, nullptr);
    static_cast<void>(file->getStat(1));
    file->checkValid(0);
    Ptr<File::Id> id = file->getId();
    Ptr<File::Id> byPath = File::Id::get(name);
    static_cast<void>(id->hashCode());
    static_cast<void>(id->equals(byPath));
    static_cast<void>(id->isInSameFileSystemAs(byPath));
    const String normalized = File::normalize(path);
    static_cast<void>(File::rootSepPosition(path) + File::separatorChar + File::separator.length);
    static_cast<void>(File::isUnc(path) || File::hasDrive(path));
    // String's one call that needs a File.
    const String content = String::stringWithContentOfFile(file);
}
