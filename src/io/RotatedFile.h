// Rotated files: numbered generations of a file, as kept for log files. Generation 0 is the
// file itself, its older copies carry the suffixes ".1" (the newest), ".2" and so on, in the
// file's own directory.
// The functions own nothing beyond the Files they return. They work on the file system
// without a lock of their own: rotations of one file must not run side by side.
#pragma once

#include "io/File.h"

// Generation n of file: file itself for n <= 0, otherwise the file named getName() + "." + n
// in file's parent directory, or made from that name alone when file has no parent.
Ptr<File> getRotatedFile(Ptr<File> file, int n);

// Keeps n generations in all, file and n - 1 numbered copies: the oldest is deleted, every
// other copy moves one number up, and file becomes generation 1, so that a new file can be
// started under its name. A missing generation leaves a gap that stays. Nothing happens for
// n <= 1. A failure of File::delet or File::renameTo ends the rotation where it happened;
// what was renamed stays renamed. A missing file fails at the end with the
// FileNotFoundException of File::renameTo.
void rotateFiles(Ptr<File> file, int n);
