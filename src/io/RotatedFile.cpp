/*
 * Keeps numbered older generations beside a file, renaming from the highest number down so none is
 * overwritten.
 */
#include "io/RotatedFile.h"

#include "io/File.h"
#include "lang/Assert.h"
#include "lang/String.h"

Ptr<File> getRotatedFile(Ptr<File> file, int n) {
    ASSERT(file);
    if (n <= 0)
        return file;
    String name = file->getName();
    name.append('.').append(n);
    Ptr<File> parent = file->getParentFile();
    if (parent)
        return parent->newChild(name);
    return Ptr<File>(new File(name));
}

// n counts file itself: for 3, name.2 is deleted, name.1 becomes name.2, file becomes name.1.
void rotateFiles(Ptr<File> file, int n) {
    ASSERT(file);
    if (n <= 1)
        return;
    Ptr<File> target = getRotatedFile(file, n - 1);
    if (target->exists())
        target->delet();
    // Each generation moves into the place that the one after it has just left.
    for (int i = n - 2; i >= 1; i--) {
        Ptr<File> current = getRotatedFile(file, i);
        if (current->exists())
            current->renameTo(target);
        // Advances even past a missing generation, so files move one number only.
        target = current;
    }
    file->renameTo(target);
}
