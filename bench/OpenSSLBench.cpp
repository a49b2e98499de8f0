// OpenSSL::randomBytes beside RAND_bytes called directly, for 32 bytes.
#include "lang/OpenSSL.h"

#include <benchmark/benchmark.h>
#include <openssl/rand.h>

namespace {

// Times getting 32 random bytes per pass, through the wrapper and through the library call into a
// reused stack buffer. Both cases call initialize() before the loop, which keeps setup out of the
// timing.
void openSSLRandomBytes(benchmark::State& state) {
    OpenSSL::initialize();
    for (auto _ : state)
        benchmark::DoNotOptimize(OpenSSL::randomBytes(32));
}
BENCHMARK(openSSLRandomBytes);

void randBytesDirect(benchmark::State& state) {
    OpenSSL::initialize();
    unsigned char bytes[32];
    for (auto _ : state) {
        benchmark::DoNotOptimize(RAND_bytes(bytes, sizeof bytes));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(randBytesDirect);

} // namespace
