// The decision of MemoryHeap::limitMemoryPools, apart from the process's C library.
//
// Internal to src/lang/Resources.cpp and its test: it takes the version text and the
// mallopt to call as arguments, so that every version can be tried in one process.
// Stateless; safe from any thread as far as setOption is.
#pragma once

// Reads "major[.minor]..." from version; for a major above 1 and a minor above 11 calls
// setOption(M_ARENA_MAX, 1) and returns whether it gave 1. Any other version, or a text
// that does not start with the two numbers, returns false without calling it.
bool limitMemoryPoolsOfVersion(const char* version, int (*setOption)(int parameter, int value));
