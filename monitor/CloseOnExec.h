// The descriptors a program the monitor runs inherits: standard input,
// output and error, open in any case, and nothing else.
#pragma once

// Opens /dev/null on each of 0, 1 and 2 that is closed. Meant for the start
// of main, before anything else opens a file.
void openStandardDescriptors();

// Marks every descriptor from 3 up close-on-exec. Meant for a freshly forked
// child; changes no other state of the process.

// One close_range call on current kernels; otherwise only the descriptors
// listed as open in /proc/self/fd are touched, so a descriptor limit of a
// million costs no million system calls. Walks every number below
// sysconf(_SC_OPEN_MAX) only when neither is available.
void markDescriptorsCloseOnExec();

// The plain form: F_GETFD and F_SETFD on every number from 3 below
// sysconf(_SC_OPEN_MAX). Kept as the last resort and as the measure of
// what the fast forms save.
void markDescriptorsCloseOnExecByLimit();
