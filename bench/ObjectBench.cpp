// Ptr beside std::shared_ptr in a process that has only one thread: copy and release, creation.
// Both may skip the atomic instructions here; ObjectThreadsBench measures them with threads.
// Nothing in this program may start a thread: the process would stay multi-threaded for good.
#include "PtrBenchCases.h"

using namespace PtrBenchCases;

BENCHMARK(ptrCopyRelease)->Name("PtrCopyRelease/ours");
BENCHMARK(sharedPtrCopyRelease)->Name("PtrCopyRelease/std::shared_ptr");
BENCHMARK(ptrCreateRelease)->Name("NewPtrRelease/ours");
BENCHMARK(sharedPtrMakeSharedRelease)->Name("NewPtrRelease/std::make_shared");
