#include "io/InputStream.h"

void callEach(ResettableInputStream& stream, char* buffer) {
    InputStream& input = stream;
    static_cast<void>(input.read(buffer, 16));
    static_cast<void>(input.skip(4));
    stream.mark(16);
    stream.reset();
    static_cast<void>(stream.getPosition());
}
