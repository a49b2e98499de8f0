/*
 * Compiles only if the header stands on its own. The loop calls wellFormedWith just for a path
 * that supports accepts, while nameOf takes each path.
 */
#include "util/Utf8Validation.h"

void callEach(const unsigned char* p, const unsigned char* end) {
    static_cast<void>(Utf8Validation::wellFormed(p, end));
    static_cast<void>(Utf8Validation::skipAscii(p, end));
    for (const Utf8Validation::Path path : Utf8Validation::paths) {
        if (Utf8Validation::supports(path))
            static_cast<void>(Utf8Validation::wellFormedWith(path, p, end));
        static_cast<void>(Utf8Validation::nameOf(path));
    }
    static_cast<void>(Utf8Validation::chosenPath());
}
