#include "io/PipeSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "io/FileHandle.h"
#include "lang/SystemCall.h"
#include "lang/Thread.h"
#include "lang/Throwable.h"
#include "lib/IOException.h"
#include "util/MonotonicDeadline.h"

namespace {

constexpr int ListenBacklog = 20;
constexpr short ReadableEvents = POLLIN | POLLERR | POLLHUP;
constexpr short WritableEvents = POLLOUT | POLLERR | POLLHUP;

// The address of path. A path too long for sun_path fails with ENAMETOOLONG: cut short, it would name
// another file. An empty path fails with ENOENT like a missing one: bound as it is, it would make an
// abstract socket that no path reaches.
struct sockaddr_un socketAddress(const CString& path, const StringDsc& failure) {
    struct sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.length >= static_cast<int>(sizeof address.sun_path))
        throw IOException(failure, Status(ENAMETOOLONG));
    if (path.length == 0)
        throw IOException(failure, Status(ENOENT));
    std::memcpy(address.sun_path, path.pointer, path.length);
    return address;
}

struct sockaddr* asGeneric(struct sockaddr_un& address) {
    return reinterpret_cast<struct sockaddr*>(&address);
}

String withPath(const char* text, const CString& path) {
    String message;
    message.append(text).append(path);
    return message;
}

[[noreturn]] void throwError(const char* text, int error) {
    throw IOException(CString(text), Status(error));
}

[[noreturn]] void throwError(const String& text, int error) {
    throw IOException(text, Status(error));
}

void makeNonBlocking(int socket, const char* failureText) {
    int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0)
        throwError(failureText, errno);
}

// Keeps the kernel from buffering what we send beyond its minimum.
void disableSendBuffering(int socket, const char* failureText) {
    int size = 0;
    if (::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0)
        throwError(failureText, errno);
}

int newSocket() {
    int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        throwError("Error creating unix socket", errno);
    return socket;
}

// Whether what stands at path is a socket file (symbolic links not followed).
bool isSocketFile(const char* path) {
    struct stat64 status;
    return ::lstat64(path, &status) == 0 && S_ISSOCK(status.st_mode);
}

// Closes a descriptor on every way out.
class DescriptorGuard {
public:
    explicit DescriptorGuard(int descriptor) : _descriptor(descriptor) {}
    DescriptorGuard(const DescriptorGuard&) = delete;
    DescriptorGuard& operator=(const DescriptorGuard&) = delete;
    ~DescriptorGuard() {
        if (_descriptor >= 0)
            ::close(_descriptor);
    }

private:
    int _descriptor;
};

// Throws FileNotFoundException with notFoundText + path + "\"" for ENOENT, else IOException with text +
// path + "\"", as File's permission and owner changes do.
[[noreturn]] void throwChangeError(int error, const char* text, const char* notFoundText,
                                   const CString& path) {
    if (error == ENOENT)
        throw FileNotFoundException(withPath(notFoundText, path).append("\""), Status(error));
    throw IOException(withPath(text, path).append("\""), Status(error));
}

// Gives the socket file at path the attributes' permissions and owner through a descriptor of the file
// itself, taken without following links: a link swapped in at the path since the bind is refused
// (ENOTSOCK), never followed to the file it names.
void applyAttributes(const CString& path, const SecurityAttr& attributes) {
    const char* modeText = "Error changing permissions of \"";
    const char* modeNotFound = "Unable to change permissions of \"";
    int file = ::open(path.pointer, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0)
        throwChangeError(errno, modeText, modeNotFound, path);
    DescriptorGuard guard(file);
    struct stat64 status;
    if (::fstat64(file, &status) != 0)
        throwChangeError(errno, modeText, modeNotFound, path);
    if (!S_ISSOCK(status.st_mode))
        throwChangeError(ENOTSOCK, modeText, modeNotFound, path);
    // A descriptor opened with O_PATH takes no fchmod; its name under /proc leads to the file itself.
    String fileName("/proc/self/fd/");
    fileName.append(file);
    if (retryInterrupted([&] { return ::chmod(fileName.pointer, attributes.getPermissions()); }) != 0)
        throwChangeError(errno, modeText, modeNotFound, path);
    long long user = attributes.getOwnerUid();
    long long group = attributes.getOwnerGid();
    bool otherUser = user != -1 && user != static_cast<long long>(status.st_uid);
    bool otherGroup = group != -1 && group != static_cast<long long>(status.st_gid);
    if ((otherUser || otherGroup) &&
        retryInterrupted([&] { return ::fchownat(file, "", user, group, AT_EMPTY_PATH); }) != 0)
        throwChangeError(errno, "Error changing ownership of \"", "Unable to change ownership of \"", path);
}

} // namespace

PipeSocket::~PipeSocket() {
    closeDescriptor();
}

void PipeSocket::NewConnection() {}

void PipeSocket::closeDescriptor() {
    if (_socket != -1)
        ::close(_socket);
    _socket = -1;
}

void PipeSocket::close() {
    if (_socket == -1)
        return;
    ::shutdown(_socket, SHUT_RDWR);
    closeDescriptor();
}

void PipeSocket::await(short events, int timeout, const String* failure) {
    MonotonicDeadline deadline = timeout < 0 ? MonotonicDeadline::never() : MonotonicDeadline(timeout);
    for (;;) {
        struct pollfd entry = {_socket, events, 0};
        int result = Thread::poll(&entry, deadline.millisecondsLeft());
        if (result > 0)
            return;
        if (result == 0)
            throw SocketTimeoutException();
        if (errno == EINTR)
            continue;
        if (failure)
            throwError(*failure, errno);
        throw IOException(Status(errno));
    }
}

void PipeSocket::listen(const CString& path, Ptr<const SecurityAttr> attributes) {
    closeDescriptor();
    _socket = newSocket();
    makeNonBlocking(_socket, "Error setting unix socket nonblocking");

    String failure = withPath("Error binding to unix socket ", path);
    struct sockaddr_un address = socketAddress(path, failure);
    // The socket file is made with the socket's own mode (less the umask), so it is never open to more
    // users than asked, not even until the attributes are applied.
    if (attributes)
        ::fchmod(_socket, attributes->getPermissions() & 07777);
    int error = ::bind(_socket, asGeneric(address), sizeof address) == 0 ? 0 : errno;
    // A socket file left behind by an earlier server is replaced; anything else at the path stays, and
    // the bind fails with EADDRINUSE.
    if (error == EADDRINUSE && isSocketFile(address.sun_path)) {
        ::unlink(address.sun_path);
        error = ::bind(_socket, asGeneric(address), sizeof address) == 0 ? 0 : errno;
    }
    if (error != 0)
        throwError(failure, error);

    if (attributes)
        applyAttributes(path, *attributes);
    if (::listen(_socket, ListenBacklog) != 0) {
        error = errno;
        throwError(withPath("Error listening to unix socket ", path), error);
    }
}

void PipeSocket::accept(PipeSocket& connection) {
    connection.NewConnection();
    String failure("Error accepting unix socket connection");
    await(ReadableEvents, _readTimeout, &failure);

    int socket = ::accept4(_socket, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0)
        throwError(failure, errno);
    connection.closeDescriptor();
    connection._socket = socket;
    makeNonBlocking(socket, "Error setting unix socket to nonblocking");
    disableSendBuffering(socket, "Error disabling unix socket buffering");
}

void PipeSocket::connect(const CString& path) {
    NewConnection();
    String failure = withPath("Error connecting to unix socket ", path);
    if (::access(path.pointer, R_OK | W_OK) != 0)
        throwError(failure, errno);

    closeDescriptor();
    _socket = newSocket();
    makeNonBlocking(_socket, "Error setting unix socket nonblocking");
    disableSendBuffering(_socket, "Error disabling unix socket send buffering");

    struct sockaddr_un address = socketAddress(path, failure);
    if (::connect(_socket, asGeneric(address), sizeof address) == 0)
        return;
    // An interrupted connect goes on in the background: called again, it would fail with EALREADY
    // or EISCONN. It is waited for like one in progress.
    if (errno != EINPROGRESS && errno != EINTR)
        throwError(failure, errno);

    await(WritableEvents, _writeTimeout, &failure);
    int pending = 0;
    socklen_t size = sizeof pending;
    if (::getsockopt(_socket, SOL_SOCKET, SO_ERROR, &pending, &size) != 0) {
        int error = errno;
        throwError(withPath("Error retrieving socket error while connecting to unix socket ", path), error);
    }
    if (pending != 0)
        throwError(failure, pending);
}

void PipeSocket::write(const void* data, int length) {
    const char* next = static_cast<const char*>(data);
    while (length > 0) {
        // A peer that has gone is an EPIPE failure of this call, not a
        // SIGPIPE that ends the whole process.
        ssize_t count = ::send(_socket, next, length, MSG_NOSIGNAL);
        if (count > 0) {
            next += count;
            length -= static_cast<int>(count);
        } else if (count == 0) {
            // Nothing taken without an error: sending the same bytes again could go on for ever.
            throw IOException(Status(EIO));
        } else if (errno == EAGAIN) {
            await(WritableEvents, _writeTimeout, nullptr);
        } else if (errno != EINTR) {
            throw IOException(Status(errno));
        }
    }
}

int PipeSocket::read(void* buffer, int size) {
    if (size < 0)
        throw IllegalArgumentException(CString("Negative read size"));
    // Nothing to receive: recv would report the end of the stream, or wait for data nobody asked for.
    if (size == 0)
        return 0;
    for (;;) {
        ssize_t count = ::recv(_socket, buffer, size, 0);
        if (count > 0)
            return static_cast<int>(count);
        if (count == 0)
            return -1;
        if (errno == EAGAIN)
            await(ReadableEvents, _readTimeout, nullptr);
        else if (errno != EINTR)
            throw IOException(Status(errno));
    }
}

Resources PipeSocket::getMaxResources() {
    // A socket costs what one file handle costs.
    return FileHandle::getMaxResources();
}
