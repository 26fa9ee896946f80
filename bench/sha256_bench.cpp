// The speed of the program's SHA-256 in MB/s: over a deck's size (what --njoy hashes for every
// deck it writes and every job reads) and over 1 MiB pieces, as a tape or an output is read.
#include "text/sha256.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Bytes of every value, so that no shortcut for zeros or a repeated byte can help.
std::vector<std::uint8_t> message_of(std::size_t bytes)
{
    std::vector<std::uint8_t> message(bytes);
    std::uint32_t x = 2463534242U;
    for (std::uint8_t& byte : message) {
        x ^= x << 13U;
        x ^= x >> 17U;
        x ^= x << 5U;
        byte = static_cast<std::uint8_t>(x);
    }
    return message;
}

void BM_Sha256(benchmark::State& state)
{
    const std::vector<std::uint8_t> message = message_of(static_cast<std::size_t>(state.range(0)));
    njdeck::sha256 hash;
    for (auto _ : state) {
        hash.add(message.data(), message.size());
        benchmark::DoNotOptimize(hash.finish());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
// A deck of H-1 is 1,753 bytes with one sigma-zero value and about 7 KB at most.
BENCHMARK(BM_Sha256)->Arg(1753)->Arg(7168)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
