#include "io/PipeSocket.h"

void callEach(const CString& path, char* buffer) {
    PipeSocket server;
    PipeSocket connection;
    server.NewConnection();
    server.setWriteTimeout(100);
    server.setReadTimeout(100);
    server.listen(path, nullptr);
    server.listen(path, new SecurityAttr(0, 0, 0600));
    server.accept(connection);
    connection.connect(path);
    connection.write(buffer, 16);
    static_cast<void>(connection.read(buffer, 16));
    static_cast<void>(connection.isOpen());
    const Resources cost = PipeSocket::getMaxResources();
    connection.close();
}
