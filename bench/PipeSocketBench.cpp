// Throughput of a PipeSocket connection (64 MiB in 64 KiB writes, read by another thread), beside a raw
// blocking socketpair carrying the same bytes the same way, with the default send buffer and with the
// minimal one that PipeSocket asks for.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "io/PipeSocket.h"

namespace {

constexpr long long Volume = 64LL << 20;
constexpr int Chunk = 65536;

void PipeSocketThroughput(benchmark::State& state) {
    char directory[] = "/tmp/rozadezod-bench-XXXXXX";
    if (!::mkdtemp(directory))
        std::abort();
    std::string path = std::string(directory) + "/socket";
    PipeSocket server, client, connection;
    server.listen(CString(path.c_str()), nullptr);
    client.connect(CString(path.c_str()));
    server.accept(connection);
    std::vector<char> out(Chunk, 'x'), in(Chunk);
    for (auto _ : state) {
        std::thread writer([&] {
            for (long long sent = 0; sent < Volume; sent += Chunk)
                client.write(out.data(), Chunk);
        });
        long long received = 0;
        while (received < Volume)
            received += connection.read(in.data(), Chunk);
        writer.join();
    }
    state.SetBytesProcessed(state.iterations() * Volume);
    server.close();
    ::unlink(path.c_str());
    ::rmdir(directory);
}

// minimalSendBuffer: both ends get the send buffer of 0 that PipeSocket gives its connections, which
// the kernel raises to its minimum.
void rawSocketpairThroughput(benchmark::State& state, bool minimalSendBuffer) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        std::abort();
    if (minimalSendBuffer) {
        int size = 0;
        for (int end : pair)
            ::setsockopt(end, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
    std::vector<char> out(Chunk, 'x'), in(Chunk);
    for (auto _ : state) {
        std::thread writer([&] {
            for (long long sent = 0; sent < Volume;) {
                ssize_t count = ::send(pair[0], out.data(), Chunk, 0);
                if (count <= 0)
                    std::abort();
                sent += count;
            }
        });
        long long received = 0;
        while (received < Volume) {
            ssize_t count = ::recv(pair[1], in.data(), Chunk, 0);
            if (count <= 0)
                std::abort();
            received += count;
        }
        writer.join();
    }
    state.SetBytesProcessed(state.iterations() * Volume);
    ::close(pair[0]);
    ::close(pair[1]);
}

BENCHMARK(PipeSocketThroughput)
    ->Name("PipeSocketThroughput/ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(rawSocketpairThroughput, defaultBuffer, false)
    ->Name("PipeSocketThroughput/socketpair")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(rawSocketpairThroughput, minimalBuffer, true)
    ->Name("PipeSocketThroughput/socketpair+minimal-buffer")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
