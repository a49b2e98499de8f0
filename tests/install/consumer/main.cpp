// A program of another project, built against the installed library: a
// String formatted on a thread of its own and printed by the main thread.

#include "lang/Format.h"
#include "lang/String.h"
#include "lang/Thread.h"

#include <cstdio>

namespace {

class Greeter : public Thread {
public:
    Greeter() : Thread(CString("greeter")) {}

    void run() override {
        const CString done("done");
        Format(_text, "%s %d %05.2f %z", "thread", 42, 3.14159, &done);
    }

    const String& text() const { return _text; }

private:
    String _text;
};

} // namespace

int main() {
    Ptr<Greeter> greeter(new Greeter());
    greeter->start();
    greeter->join();
    const String name = greeter->getName();
    String line;
    Format(line, "%z from %z\n", &greeter->text(), &name);
    fwrite(line.pointer, 1, static_cast<size_t>(line.length), stdout);
    return 0;
}
