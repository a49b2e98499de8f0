// Marks every descriptor from 3 up close-on-exec, so that a program the
// monitor runs inherits only standard input, output and error. Meant for a
// freshly forked child; changes no other state of the process.
#pragma once

// One close_range call on current kernels; otherwise only the descriptors
// listed as open in /proc/self/fd are touched, so a descriptor limit of a
// million costs no million system calls. Walks every number below
// sysconf(_SC_OPEN_MAX) only when neither is available.
void markDescriptorsCloseOnExec();

// The plain form: F_GETFD and F_SETFD on every number from 3 below
// sysconf(_SC_OPEN_MAX). Kept as the last resort and as the measure of
// what the fast forms save.
void markDescriptorsCloseOnExecByLimit();
