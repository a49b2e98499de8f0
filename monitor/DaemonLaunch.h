// The daemon child's whole set-up between the supervisor's fork and execv:
// a new session, every signal back to its default action and unblocked
// (whatever mask and dispositions the caller of the monitor had), every
// descriptor but 0, 1 and 2 close-on-exec, the "executing" line in debug
// mode, and execv. Runs only in the freshly forked child.
#pragma once

#include "lang/String.h"

// Never returns: a failed execv throws "error executing" with errno, which
// ends the child through the termination handler with status 2.
[[noreturn]] void launchDaemon(const String& path);
