// The sandbox's own /dev: a tmpfs with the host's harmless device nodes bound back in, an empty
// /dev/shm, the usual links, and a datagram socket at /dev/log that stands in for the system log.
// Called once while the sandbox is entered, in its private mount namespace.
#pragma once

#include <string>

namespace sandboxdetail {

// Puts the new /dev in place of the host's; false with why set if a step fails.
bool mountDevices(std::string& why);
// Binds an AF_UNIX datagram socket at /dev/log, mode 0666 so that unprivileged processes can log
// too; its descriptor (close-on-exec), or -1 with why set.
int bindLogSocket(std::string& why);

} // namespace sandboxdetail
