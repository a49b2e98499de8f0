#include "io/RotatedFile.h"

void callEach(Ptr<File>& file) {
    Ptr<File> rotated = getRotatedFile(file, 1);
    rotateFiles(file, 3);
}
