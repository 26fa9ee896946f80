// Every one of the 2^32 float bit patterns through the sigma-zero field formatter, against the
// standard library's exact conversion: prints how many differ (the first few shown) and
// exits 1 if any does. It runs on every core and says how far it has got as it goes.
#include "recio/deck_writer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr std::uint64_t patterns = std::uint64_t{1} << 32;
constexpr std::uint64_t chunk = std::uint64_t{1} << 24;

std::atomic<std::uint64_t> next_chunk{0};
std::atomic<std::uint64_t> differing{0};
std::atomic<std::uint64_t> chunks_done{0};

void check_chunks()
{
    for (std::uint64_t start; (start = next_chunk.fetch_add(chunk)) < patterns;) {
        for (std::uint64_t bits = start; bits < start + chunk; ++bits) {
            const float value = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
            std::array<char, njdeck::sigz_field_chars> fast{};
            std::array<char, njdeck::sigz_field_chars> exact{};
            njdeck::format_sigz_field(value, fast);
            njdeck::format_sigz_field_exactly(value, exact);
            if (fast == exact)
                continue;
            if (differing.fetch_add(1) < 10)
                std::fprintf(stderr, "sigz_exhaustive: %08llx (%.9g) gives '%.6s', not '%.6s'\n",
                             static_cast<unsigned long long>(bits), static_cast<double>(value),
                             fast.data(), exact.data());
        }
        const std::uint64_t done = chunks_done.fetch_add(1) + 1;
        if (done % 16 == 0)
            std::fprintf(stderr, "sigz_exhaustive: %llu of 256 parts checked\n",
                         static_cast<unsigned long long>(done));
    }
}

}  // namespace

int main()
{
    const unsigned workers = std::max(1U, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < workers; ++i)
        threads.emplace_back(check_chunks);
    for (std::thread& t : threads)
        t.join();
    std::printf("sigma-zero field of all %llu float bit patterns: %llu differ from the exact "
                "conversion\n",
                static_cast<unsigned long long>(patterns),
                static_cast<unsigned long long>(differing.load()));
    return differing.load() == 0 ? 0 : 1;
}
