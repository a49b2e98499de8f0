// PipeSocket: one end of a unix-domain stream connection between local processes, or a listening server.
//
// Owns its socket descriptor (closed by close() and the destructor). Every wait goes through
// Thread::poll, so it is bounded by the time-outs and ends when the waiting thread is interrupted.
// One thread uses a socket at a time.
#pragma once

#include "io/SecurityAttr.h"
#include "lang/Object.h"
#include "lang/Resources.h"
#include "lang/String.h"

class PipeSocket {
public:
    // A closed socket; both time-outs -1 (no limit).
    PipeSocket() = default;
    PipeSocket(const PipeSocket&) = delete;
    PipeSocket& operator=(const PipeSocket&) = delete;

    // Closes the descriptor, without shutting the connection down first.
    virtual ~PipeSocket();

    // Called on the socket itself by connect() and on the receiving socket by accept(), before anything
    // else. Does nothing here.
    virtual void NewConnection();

    // Bounds the waits of write() and connect(); -1 waits without limit.
    void setWriteTimeout(int milliseconds) { _writeTimeout = milliseconds; }

    // Bounds the waits of read() and accept(); -1 (the default) waits without limit.
    void setReadTimeout(int milliseconds) { _readTimeout = milliseconds; }

    // Makes this socket a server on path, replacing a socket file left there by an earlier server (but
    // nothing else). With attributes, the socket file gets their permissions and owner.
    void listen(const CString& path, Ptr<const SecurityAttr> attributes);

    // Waits for a client and hands the new connection to connection.
    void accept(PipeSocket& connection);

    // Connects to the server at path, which must exist and be readable and writable for the caller. A
    // connect in progress, or one that a signal interrupted, is waited for with the write time-out
    // (SocketTimeoutException "Timed out"), never made again.
    void connect(const CString& path);

    // Sends all length bytes. Throws SocketTimeoutException "Timed out" when the peer takes nothing for
    // the write time-out.
    void write(const void* data, int length);

    // Receives at most size bytes, waiting until some arrive; returns their count, or -1 once the peer
    // has closed the connection. A size of 0 returns 0 at once; a negative size throws
    // IllegalArgumentException.
    int read(void* buffer, int size);

    // Shuts both directions down and closes; does nothing on a closed socket. Errors are not reported.
    void close();

    bool isOpen() const { return _socket != -1; }

    // The cost of one socket: one file handle.
    static Resources getMaxResources();

private:
    // Waits through Thread::poll until one of events arrives, waiting again for the time left when a
    // signal interrupts the poll. Throws SocketTimeoutException "Timed out" once timeout milliseconds
    // have passed since the wait began, and for a failed poll IOException with failure as its message
    // (none when failure is null).
    void await(short events, int timeout, const String* failure);

    // Closes the descriptor alone, without shutdown.
    void closeDescriptor();

    int _writeTimeout = -1;
    int _socket = -1;
    int _readTimeout = -1;
};
