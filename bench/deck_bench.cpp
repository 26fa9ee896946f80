// The output side of one block: the sigma-zero field, and a whole deck made by make_deck.
// The deck writer writes only to files, so make_deck runs in a temporary folder, with the
// deck either going to /dev/null through a symbolic link of the deck's name (formatting plus
// four cheap system calls) or to a real file on a tmpfs (creating a new file, or replacing
// one that exists).
#include "deck/make_deck.h"
#include "deck/material_block.h"
#include "recio/deck_writer.h"
#include "text/text_field.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace njdeck;
namespace fs = std::filesystem;

block_observer plain;

constexpr std::array<float, 7> typical_sigz{1.0e10F, 1.0e5F, 1.0e4F, 1000.0F,
                                            100.0F,  10.0F,  1.0F};

void BM_FormatSigzField(benchmark::State& state)
{
    std::array<char, sigz_field_chars> field{};
    for (auto _ : state)
        for (const float value : typical_sigz) {
            format_sigz_field(value, field);
            benchmark::DoNotOptimize(field);
        }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(typical_sigz.size()));
}
BENCHMARK(BM_FormatSigzField);

material_block typical_block()
{
    material_block block;
    assign_padded(block.matkey, "9228");
    assign_padded(block.matlabel, "92-U-235");
    block.matn = 9228;
    block.matg = 9200;
    assign_padded(block.srctag, "ENDF/B-VI.");
    block.nsigz = static_cast<std::int32_t>(typical_sigz.size());
    std::copy(typical_sigz.begin(), typical_sigz.end(), block.sigz.begin());
    assign_padded(block.mxname, "u235");
    return block;
}

// A fresh folder under the tmpfs when there is one, made current for the benchmark's life.
class scratch_folder {
public:
    scratch_folder()
    {
        const fs::path base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path();
        std::string pattern = (base / "njdeck-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        path_ = pattern;
        previous_ = fs::current_path();
        fs::current_path(path_);
    }
    ~scratch_folder()
    {
        fs::current_path(previous_);
        fs::remove_all(path_);
    }
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;

private:
    fs::path path_;
    fs::path previous_;
};

void BM_MakeDeckToDevNull(benchmark::State& state)
{
    const scratch_folder folder;
    fs::create_symlink("/dev/null", "9228.nji");
    material_block block = typical_block();
    const auto writer = std::make_unique<deck_writer>();
    for (auto _ : state)
        make_deck(block, *writer, plain);
}
BENCHMARK(BM_MakeDeckToDevNull);

void BM_MakeDeckReplacingTmpfsFile(benchmark::State& state)
{
    const scratch_folder folder;
    material_block block = typical_block();
    const auto writer = std::make_unique<deck_writer>();
    make_deck(block, *writer, plain);
    for (auto _ : state)
        make_deck(block, *writer, plain);
}
BENCHMARK(BM_MakeDeckReplacingTmpfsFile);

void BM_MakeDeckNewTmpfsFile(benchmark::State& state)
{
    const scratch_folder folder;
    material_block block = typical_block();
    const auto writer = std::make_unique<deck_writer>();
    for (auto _ : state) {
        make_deck(block, *writer, plain);
        state.PauseTiming();
        ::unlink("9228.nji");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MakeDeckNewTmpfsFile);

}  // namespace

BENCHMARK_MAIN();
