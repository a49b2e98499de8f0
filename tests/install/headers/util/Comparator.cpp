#include "util/Comparator.h"

void callEach(const Comparator& comparator, Ptr<Object> a) {
    static_cast<void>(comparator.compare(a, nullptr));
}
