#include "lang/CondVar.h"

void callEach(Mutex& mutex, const WaitingTime& time, const MonotonicDeadline& deadline) {
    CondVar condition(mutex);
    condition.wait(time);
    condition.wait(deadline);
    condition.signal();
}
