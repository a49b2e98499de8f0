#include "io/OutputStream.h"

void callEach(SeekableOutputStream& stream, const StringDsc& text) {
    OutputStream& output = stream;
    output.write(text);
    output.flush();
    stream.seek(stream.getPosition());
}
