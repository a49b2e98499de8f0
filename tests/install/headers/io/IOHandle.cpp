#include "io/IOHandle.h"

void callEach(IOHandle& handle, char* buffer) {
    static_cast<void>(handle.read(buffer, 16));
    handle.write(buffer, 16);
    static_cast<void>(handle.isOpen());
    static_cast<void>(handle.release());
    handle.close();
}
