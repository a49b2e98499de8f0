#include "lang/Runnable.h"

class Work : public Runnable {
public:
    void run() override {}
};

void callEach(Runnable& runnable) {
    runnable.run();
    Ptr<Runnable> work(new Work());
    work->run();
}
