// A program of another project that uses the library's OpenSSL set-up, built
// against the installed component: random bytes and the version's first word.

#include "lang/OpenSSL.h"

#include <cstdio>

int main() {
    OpenSSL::initialize();
    const String bytes = OpenSSL::randomBytes(16);
    const String version = OpenSSL::getVersion();
    printf("%d random bytes from %.7s\n", bytes.length, version.pointer);
    return 0;
}
