// The input side of one block: the free-format read of a typical block through memory, and
// the conversion of one real token.
#include "deck/material_block.h"
#include "recio/byte_source.h"
#include "recio/number_scan.h"
#include "recio/record_reader.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <string_view>

namespace {

using namespace njdeck;

// Eight records, one for each read in read_block, in the same order. The count 7 must match the
// values on the next record, and the empty last line is the record that skip_record takes.
constexpr std::string_view typical_block =
    "9228\n"
    "92-U-235\n"
    "9228 9200\n"
    "ENDF/B-VI.8\n"
    "7\n"
    "1.0e10 1.0e5 1.0e4 1000 100 10 1\n"
    "u235\n"
    "\n";

// The abort ends the whole run, so a failed read cannot pass as a fast timing.
void require_filled(const read_outcome& outcome, benchmark::State& state)
{
    if (outcome.status != read_status::filled) {
        state.SkipWithError("a read of the typical block failed");
        std::abort();
    }
}

// The eight reads of one block, key included, as the run driver makes them.
void read_block(record_reader& reader, material_block& block, benchmark::State& state)
{
    const std::array key{text_target(block.matkey)};
    const std::array label{text_target(block.matlabel)};
    const std::array numbers{integer_target(block.matn), integer_target(block.matg)};
    const std::array count{integer_target(block.nsigz)};
    // The span has a fixed length of 7 and does not use the nsigz just read, so a text with
    // another count needs a change here too.
    const std::array sigz{real_target(std::span<float>(block.sigz).first(7))};
    const std::array mxname{text_target(block.mxname)};
    require_filled(reader.read_free(key), state);
    require_filled(reader.read_free(label), state);
    require_filled(reader.read_free(numbers), state);
    // Columns are taken as they stand here because a slash separates tokens in free format and
    // would cut ENDF/B-VI.8 after ENDF.
    require_filled(reader.read_fixed(block.srctag), state);
    require_filled(reader.read_free(count), state);
    require_filled(reader.read_free(sigz), state);
    require_filled(reader.read_free(mxname), state);
    require_filled(reader.skip_record(), state);
}

void BM_ReadTypicalBlock(benchmark::State& state)
{
    material_block block;
    for (auto _ : state) {
        // Reading uses up the source, so each iteration needs a new source and reader. The piece
        // size is the whole text, which therefore arrives in one piece.
        memory_source source(typical_block, typical_block.size());
        record_reader reader(source);
        read_block(reader, block, state);
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(typical_block.size()));
}
BENCHMARK(BM_ReadTypicalBlock);

void BM_ScanReal(benchmark::State& state)
{
    constexpr std::array<std::string_view, 7> tokens{"1.0e10", "1.0e5", "1.0e4", "1000",
                                                     "100",    "10",    "1"};
    for (auto _ : state)
        for (const std::string_view token : tokens)
            benchmark::DoNotOptimize(scan_real(token));
    // Seven tokens an iteration, so the reported rate is per token.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(tokens.size()));
}
BENCHMARK(BM_ScanReal);

}  // namespace

BENCHMARK_MAIN();
