// OpenSSL: the set-up of the OpenSSL 3 library for the library's threads and heap, and a few of its
// services (random bytes, the error queue as text, the version text, per-thread clean-up).
//
// Call initialize() once, early, before any other thread or code uses OpenSSL: its memory goes
// through MemoryHeap only if the heap is installed before OpenSSL's first allocation. OpenSSL 3
// locks its shared state itself; the operations here may be called from any thread. Programs
// that never call into this class do not link OpenSSL.
#pragma once

#include "lang/Ptr.h"
#include "lang/Runnable.h"
#include "lang/String.h"

class OpenSSL {
public:
    // Routes OpenSSL's allocations through MemoryHeap, loads the error strings, initialises the
    // TLS library and checks the random number generator. Once that has succeeded a call does
    // nothing; after a failure the next call tries again. Callers at once set the library up once.
    // RuntimeException "OpenSSL allocated memory before its memory functions could be installed"
    // when OpenSSL was used before; "OpenSSL pseudo-random number generator not initialized"
    // when the generator has no seed.
    static void initialize();

    // The calling thread's OpenSSL error queue as one line, each entry ended by ';'; empties the
    // queue. Empty when the queue is.
    static String getErrors();

    // count bytes from OpenSSL's generator; RuntimeException with getErrors() as its message
    // when the generator fails, IllegalArgumentException when count is negative.
    static String randomBytes(int count);

    // Four bytes of randomBytes as a number in native byte order.
    static unsigned int random();

    // OpenSSL's name, version and build date.
    static String getVersion();

    // Frees what OpenSSL keeps for the calling thread; every thread the library starts calls it
    // as it ends, once initialize() has run.
    static void threadCleanup();

    // Appends cleanup to what testCleanup() runs.
    static void registerTestCleanup(Ptr<Runnable> cleanup);

    // Runs the registered clean-ups in order (also those registered meanwhile) and forgets them,
    // then frees OpenSSL's per-thread state; OpenSSL stays usable.
    static void testCleanup();
};
