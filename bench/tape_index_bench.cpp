// The tape index over a library folder: 400 neutron tapes and 100 photo-atomic tapes of one
// material each, 8 MiB apiece (sparse files: the index reads their heads and ends, and the
// middle of a tape, which it never reads, takes no disk), and over one tape of 100
// materials, 10 MiB of real lines, which the index reads through. Then --list over a folder
// of TENDL's size, 2,800 neutron tapes and 99 photo-atomic ones made the same way: the index
// alone, and the index with the material list written.
#include "deck/material_listing.h"
#include "tapes/tape_index.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace njdeck;

// One 80-column line and its line feed, 81 bytes. The fields are padded or cut to exactly 66
// columns, then come 4, 2, 3 and 5 columns of numbers. Those widths are minimums, so a mat of more
// than four digits would shift the columns after it.
std::string endf_line(const std::string& fields, int mat, int mf, int mt)
{
    char line[96];
    std::snprintf(line, sizeof line, "%-66.66s%4d%2d%3d%5d\n", fields.c_str(), mat, mf, mt, 1);
    return line;
}

// The four opening lines of a material, all in section 1/451. Each line is six fields of 11
// columns: za 1001 becomes "1001.0" right-aligned in the first field of line one, and nsub fills
// the fifth field of line three.
std::string head(int mat, int za, int nsub)
{
    char za_field[16];
    std::snprintf(za_field, sizeof za_field, "%11.1f", static_cast<double>(za));
    char third[80];
    std::snprintf(third, sizeof third,
                  " 1.000000+0 2.000000+7          0          0%11d          8", nsub);
    const std::string first =
        std::string(za_field) + " 9.991673-1          0          0          0          5";
    return endf_line(first, mat, 1, 451) +
           endf_line(" 0.000000+0 0.000000+0          0          0          0          6", mat,
                     1, 451) +
           endf_line(third, mat, 1, 451) +
           endf_line(" 0.000000+0 0.000000+0          0          0        100         20", mat,
                     1, 451);
}

std::string body_line(int mat)
{
    return endf_line(" 1.000000-5 2.043634+1 1.000000-4 2.043633+1 2.000000-4 2.043632+1",
                     mat, 3, 1);
}

// The closing lines in the order the format nests them: end of section (MT 0), of file (MF 0), of
// material (MAT 0) and of tape (MAT -1).
std::string ending(int mat)
{
    return endf_line("", mat, 3, 0) + endf_line("", mat, 0, 0) + endf_line("", 0, 0, 0) +
           endf_line("", -1, 0, 0);
}

// One write call must take the whole text; a short write aborts as an error does, so no benchmark
// runs on a truncated tape.
void write_all(int fd, const std::string& text)
{
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        std::abort();
}

// A tape of one material with a hole of 8 MiB between its head and its end.
void write_sparse_tape(const std::string& path, int mat, int za, int nsub)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        std::abort();
    write_all(fd, endf_line(" $Rev:: 1347 $", 1, 0, 0) + head(mat, za, nsub));
    // Seeking past the end does not lengthen the file by itself. The write that follows does, and
    // the skipped 8388608 bytes then read as zeros.
    if (::lseek(fd, 8 << 20, SEEK_CUR) < 0)
        std::abort();
    write_all(fd, body_line(mat) + ending(mat));
    ::close(fd);
}

// Both folders sit under one temporary folder, made in the constructor and removed with everything
// in it by the destructor.
struct library {
    std::string folder;
    std::string one_tape_folder;

    library()
    {
        // A writable array, since mkdtemp puts the chosen name in place of the X characters.
        char name[] = "/tmp/njdeck-tapes-bench-XXXXXX";
        if (::mkdtemp(name) == nullptr)
            std::abort();
        folder = std::string(name) + "/library";
        one_tape_folder = std::string(name) + "/one";
        std::filesystem::create_directories(folder + "/neutrons");
        std::filesystem::create_directories(folder + "/photoat");
        std::filesystem::create_directories(one_tape_folder);
        for (int i = 0; i < 400; ++i)
            write_sparse_tape(folder + "/neutrons/n-" + std::to_string(i) + ".endf", 125 + i,
                              1001 + i, nsub_incident_neutron);
        // Material numbers run from 99 to 9900, which still fits four columns. Some also occur
        // among the neutron tapes, which use 125 to 524: 198 is both z = 2 here and i = 73 there.
        // The expected total of 500 holds only if the index counts such a pair as two materials.
        for (int z = 1; z <= 100; ++z)
            write_sparse_tape(folder + "/photoat/photoat-" + std::to_string(z) + ".endf", 99 * z,
                              1000 * z, nsub_photo_atomic);
        std::string tape = endf_line(" $Rev:: 1347 $", 1, 0, 0);
        for (int z = 1; z <= 100; ++z) {
            tape += head(99 * z, 1000 * z, nsub_photo_atomic);
            // With 4 head lines and 3 closing lines this makes 1307 lines, or 105867 bytes, a
            // material, and about 10.1 MiB for the hundred.
            for (int line = 0; line < 1300; ++line)
                tape += body_line(99 * z);
            // These lines are spelled out because ending() would also add the end of tape after
            // each material; that line must come once, after the last one.
            tape += endf_line("", 99 * z, 3, 0) + endf_line("", 99 * z, 0, 0) +
                    endf_line("", 0, 0, 0);
        }
        tape += endf_line("", -1, 0, 0);
        const int fd = ::open((one_tape_folder + "/photoat-all.endf").c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC, 0600);
        write_all(fd, tape);
        ::close(fd);
    }
    // The parent of folder is the temporary folder itself, so this removes one_tape_folder as
    // well.
    ~library() { std::filesystem::remove_all(std::filesystem::path(folder).parent_path()); }
};

// Built on the first call and shared by both benchmarks, then removed at normal program exit. The
// callers fetch it as an argument to index_folder, so building the tapes stays outside the timed
// loop.
library& the_library()
{
    static library made;
    return made;
}

// Indexes the folder once an iteration; the index must hold the given number of materials.
void index_folder(benchmark::State& state, const std::string& folder, std::size_t materials)
{
    const std::vector<std::string> folders{folder};
    for (auto _ : state) {
        // The index is local to the loop body, so its destruction is timed along with its
        // construction.
        const tape_index index = tape_index::of_folders(folders);
        // A wrong count means that tapes were missed or misread, and the time would then describe
        // less work than the benchmark's name says.
        if (index.materials().size() != materials)
            state.SkipWithError(("the index holds " + std::to_string(index.materials().size()) +
                                 " materials, " + std::to_string(index.passed_over()) +
                                 " files passed over")
                                    .c_str());
        benchmark::DoNotOptimize(index.tapes());
    }
}

// The 500 are 400 neutron and 100 photo-atomic tapes of one material each. They lie in two
// subfolders of the folder passed, so the count also depends on the index descending into them.
void BM_index_500_tapes(benchmark::State& state) { index_folder(state, the_library().folder, 500); }
BENCHMARK(BM_index_500_tapes)->Unit(benchmark::kMillisecond);

void BM_index_tape_of_100_materials(benchmark::State& state)
{
    index_folder(state, the_library().one_tape_folder, 100);
}
BENCHMARK(BM_index_tape_of_100_materials)->Unit(benchmark::kMillisecond);

constexpr int listed_tapes = 2800;

// A folder of TENDL's size: Z from 1 to 99 in turn, each with its photo-atomic tape.
struct tendl_sized_library {
    std::string folder;

    tendl_sized_library()
    {
        char name[] = "/tmp/njdeck-list-bench-XXXXXX";
        if (::mkdtemp(name) == nullptr)
            std::abort();
        folder = name;
        for (int i = 0; i < listed_tapes; ++i) {
            const int z = 1 + i % 99;
            const int k = i / 99;
            write_sparse_tape(folder + "/n-" + std::to_string(i) + ".tendl", 100 * z + k,
                              1000 * z + 2 * z + k, nsub_incident_neutron);
        }
        for (int z = 1; z <= 99; ++z)
            write_sparse_tape(folder + "/photoat-" + std::to_string(z) + ".endf", 100 * z,
                              1000 * z, nsub_photo_atomic);
    }
    ~tendl_sized_library() { std::filesystem::remove_all(folder); }
};

tendl_sized_library& the_tendl_sized_library()
{
    static tendl_sized_library made;
    return made;
}

void BM_index_2800_tapes(benchmark::State& state)
{
    index_folder(state, the_tendl_sized_library().folder, listed_tapes + 99);
}
BENCHMARK(BM_index_2800_tapes)->Unit(benchmark::kMillisecond);

// The index and the list of its 2,800 blocks, written to /dev/null: beyond the index, the
// list is to take less than 1 ms a block.
void BM_list_2800_tapes(benchmark::State& state)
{
    const std::vector<std::string> folders{the_tendl_sized_library().folder};
    const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (out < 0)
        std::abort();
    for (auto _ : state) {
        const tape_index index = tape_index::of_folders(folders);
        write_material_list(index, list_sigz{}, out);
    }
    ::close(out);
    state.counters["blocks"] = listed_tapes;
}
BENCHMARK(BM_list_2800_tapes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
