#include "SandboxDevices.h"

#include "SandboxDetail.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace sandboxdetail {

namespace {

// The host's device nodes that the tests may use, bind-mounted into the new /dev.
const char* const deviceNodes[] = {"null", "zero", "full", "random", "urandom", "tty"};

} // namespace

// Builds the new /dev in a staging tmpfs, then moves it over /dev in one step, so that the
// host's nodes are still reachable while they are bound in.
bool mountDevices(std::string& why) {
    const char* staging = "/run/.sandbox-dev";
    if (mkdir(staging, 0755) != 0 || mount("tmpfs", staging, "tmpfs", MS_NOSUID, "mode=0755") != 0) {
        why = describeErrno("tmpfs for /dev");
        return false;
    }
    for (const char* node : deviceNodes) {
        std::string host = std::string("/dev/") + node;
        if (access(host.c_str(), F_OK) != 0)
            continue;
        std::string target = std::string(staging) + "/" + node;
        int fd = open(target.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0) {
            why = describeErrno("creating " + target);
            return false;
        }
        close(fd);
        if (mount(host.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            why = describeErrno("binding " + host);
            return false;
        }
    }
    std::string shm = std::string(staging) + "/shm";
    if (mkdir(shm.c_str(), 01777) != 0 ||
        mount("tmpfs", shm.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
        why = describeErrno("tmpfs for /dev/shm");
        return false;
    }
    const struct {
        const char* name;
        const char* target;
    } links[] = {{"fd", "/proc/self/fd"},
                 {"stdin", "/proc/self/fd/0"},
                 {"stdout", "/proc/self/fd/1"},
                 {"stderr", "/proc/self/fd/2"}};
    for (const auto& link : links) {
        if (symlink(link.target, (std::string(staging) + "/" + link.name).c_str()) != 0) {
            why = describeErrno(std::string("linking /dev/") + link.name);
            return false;
        }
    }
    if (mount(staging, "/dev", nullptr, MS_MOVE, nullptr) != 0) {
        why = describeErrno("moving the new /dev into place");
        return false;
    }
    rmdir(staging);
    return true;
}

int bindLogSocket(std::string& why) {
    int socketFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socketFd < 0) {
        why = describeErrno("socket for /dev/log");
        return -1;
    }
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, "/dev/log");
    if (bind(socketFd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0 ||
        chmod("/dev/log", 0666) != 0) {
        why = describeErrno("binding /dev/log");
        close(socketFd);
        return -1;
    }
    // Room for bursts while pid 1 is busy; it moves every datagram on at once.
    int bufferSize = 4 << 20;
    setsockopt(socketFd, SOL_SOCKET, SO_RCVBUFFORCE, &bufferSize, sizeof bufferSize);
    return socketFd;
}

} // namespace sandboxdetail
