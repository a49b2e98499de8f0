#include "io/InputBuffer.h"

class Source : public InputBuffer {
protected:
    int bufferRead(char*, int) override { return -1; }
};

void callEach(String& text, char* memory) {
    Source source;
    InputBuffer& buffer = source;
    buffer.setup(memory, 4096);
    buffer.reset(0);
    static_cast<void>(buffer.getPosition());
    static_cast<void>(buffer.trySeek(0));
    char* data;
    static_cast<void>(buffer.getBlock(data, 16));
    static_cast<void>(buffer.read(memory, 16));
    static_cast<void>(buffer.getLine(data, 16, true));
    static_cast<void>(buffer.getLine(data, 16));
    static_cast<void>(buffer.tryGetLine(data, 16));
    static_cast<void>(buffer.getTextLine(text));
}
