#include "io/OutputBuffer.h"

class Sink : public OutputBuffer {
protected:
    void bufferWrite(const char*, int length) override { bufferWritten(length); }
};

void callEach(const StringDsc& text) {
    Sink sink;
    OutputBuffer& buffer = sink;
    buffer.write(text);
    buffer.putLfLine(text);
    buffer.putCrlfLine(text);
    buffer.flush();
    static_cast<void>(buffer.trySeekBackDiscarding(0));
    static_cast<void>(buffer.getPosition());
}
