// The plan of a --njoy run.
#include "runner/plan.h"

#include "runner/lib_outputs.h"
#include "runner/safe_folder.h"
#include "runner/shell_words.h"
#include "runner/status_file.h"
#include "text/text_lines.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace njdeck {
namespace {

// An NJOY run's seconds, as 55 ENDF/B-VIII.1 evaluations and H-1's runs of 1, 2 and 7
// sigma-zero values measured them: about 0.073 s for each line of resonance data (MF 2) and
// 3 lines' worth for the rest, times 4.6 + n² for n values (purr and groupr work on every
// pair of values).
constexpr double seconds_per_resonance_line = 0.073;
// Keeps the estimate above zero for a tape without resonance data.
constexpr double lines_besides_resonances = 3;
constexpr double fixed_part = 4.6;
// A tape whose directory gives no MF 2 count: its resonance data taken as one line in 50.
constexpr double tape_bytes_per_resonance_line = 81.0 * 50;
// NJOY2016's peak resident memory, 388 MiB in every run measured (its working storage is
// fixed at build time), with room to spare.
constexpr std::uint64_t njoy_memory = 400ULL * 1024 * 1024;

// Quotes twice, in this order: each word for the shell, then the whole line for ninja. ninja takes
// off its own escapes before the shell gets to see the command.
void put_command(std::string& out, std::span<const std::string> argv)
{
    std::string words;
    for (const std::string& word : argv) {
        if (!words.empty())
            words += ' ';
        put_shell_word(words, word);
    }
    put_ninja_value(out, words);
}

void put_paths(std::string& out, std::span<const std::string> paths)
{
    // Each path brings its own leading blank, so the list can directly follow "build" or a rule's
    // name.
    for (const std::string& path : paths) {
        out += ' ';
        put_ninja_path(out, path);
    }
}

std::vector<std::string> outputs_of(std::string_view key)
{
    const std::vector<lib_file> files = lib_files(key);
    std::vector<std::string> outputs(files.size());
    std::transform(files.begin(), files.end(), outputs.begin(),
                   [](const lib_file& file) { return "lib/" + file.lib_name; });
    return outputs;
}

// Relative like the lib/ paths, so ninja has to be run in the plan's folder.
std::string status_path(std::string_view key)
{
    return "log/" + std::string(key) + std::string(status_suffix);
}

// Must equal the number of fields plan_table_text writes in a row. parse_plan_table knows a
// block's row by this count alone and skips a row with another one.
constexpr std::size_t plan_row_fields = 12;

// The plan row's record of the inputs; a field that cannot be read leaves its part zero,
// which no file matches.
planned_inputs planned_of(std::string_view sha256, std::string_view deck, std::string_view neutron,
                          std::string_view photo)
{
    return {parse_digest(sha256).value_or(sha256_digest{}), parse_identity(deck).value_or(file_identity{}),
            parse_identity(neutron).value_or(file_identity{}),
            parse_identity(photo).value_or(file_identity{})};
}

// What the key's last NJOY run measured, when log/ holds its status.
std::optional<job_status> last_status(const plan_setup& setup, std::string_view key)
{
    try {
        return read_status(folder::open(setup.folder + "/log"), key);
    } catch (const io_failure&) {
        return std::nullopt;
    }
}

}  // namespace

double expected_seconds(std::optional<std::uint64_t> resonance_lines, std::uint64_t tape_bytes,
                        std::int32_t nsigz)
{
    // A count of 0 or less is taken as one value.
    const double n = std::max(nsigz, 1);
    // Without a count, a tape of 8,100,000 bytes is taken to have 8,100,000 / 4,050 = 2,000
    // resonance lines.
    const double lines = resonance_lines
                             ? static_cast<double>(*resonance_lines)
                             : static_cast<double>(tape_bytes) / tape_bytes_per_resonance_line;
    // 1,000 lines and one value give 0.073 x 1,003 x 5.6, about 410 s; seven values give 0.073 x
    // 1,003 x 53.6, about 3,925 s.
    return seconds_per_resonance_line * (lines + lines_besides_resonances) * (fixed_part + n * n);
}

std::uint64_t expected_memory(const std::optional<job_status>& last_run)
{
    // A peak of 0 counts as not measured and gives way to the fixed figure.
    return last_run && last_run->peak_memory_bytes > 0 ? last_run->peak_memory_bytes
                                                       : njoy_memory;
}

double expected_cost(const planned_block& block, const std::optional<job_status>& last_run)
{
    // A measured time goes before the estimate. Both are in seconds, so jobs with and without a
    // last run can be sorted together.
    if (last_run && last_run->njoy_seconds > 0)
        return last_run->njoy_seconds;
    return expected_seconds(block.resonance_lines, block.tape_bytes, block.nsigz);
}

job_arguments job_of(const planned_block& block, const plan_setup& setup)
{
    // Filled by position: several neighbours are paths of the same kind, so a changed order in
    // job_arguments could pass unnoticed.
    return {block.key,   block.deck,   block.neutron, block.photo,
            setup.njoy,  setup.folder, block.inputs,  setup.timeout_seconds};
}

planned_job plan_job(const planned_block& block, const plan_setup& setup)
{
    const job_arguments job = job_of(block, setup);
    // Read once for both the cost and the memory, so the two come from the same run.
    const std::optional<job_status> last_run = last_status(setup, block.key);
    return {block.key, job_command(setup.program, job), expected_cost(block, last_run),
            expected_memory(last_run), false};
}

std::vector<planned_job> plan_jobs(std::span<const planned_block> blocks, const plan_setup& setup)
{
    std::vector<planned_job> jobs;
    for (const planned_block& block : blocks)
        if (block.processed())
            jobs.push_back(plan_job(block, setup));
    // Longest first, so that a long run does not start last and go on alone while the other places
    // are idle. Being stable, the sort leaves jobs of equal cost in the order of their blocks.
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const planned_job& a, const planned_job& b) { return a.cost > b.cost; });
    return jobs;
}

// Writes the rules, then one build statement per job in the order given, then the phony targets
// and the summary. Each job's key must be found in blocks, as it is for jobs from plan_jobs,
// because the block's paths become the job's inputs.
std::string build_ninja_text(std::span<const planned_job> jobs,
                             std::span<const planned_block> blocks, const plan_setup& setup,
                             std::span<const std::string> summary_argv, unsigned parallel_runs)
{
    // In the rules, $$ is ninja's way to write one dollar sign, so the shell sees "test $? -eq 8".
    // An exit status of 0 or 8 thus counts as done, and any other one fails the build statement.
    std::string out =
        "# Written by njdeck --njoy: one NJOY run per deck, longest first. `ninja` runs them\n"
        "# and then the summary; `ninja jobs` runs them alone.\n"
        "ninja_required_version = 1.5\n\n"
        "# The NJOY runs that go at once, whatever -j ninja is given: --jobs, else the cores\n"
        "# (fewer where the memory would not hold that many).\n"
        "pool njoy\n  depth = " + std::to_string(parallel_runs) + "\n\n"
        "# A failed NJOY run (status 8) is recorded in its status file and the others go on.\n"
        "# A job whose inputs hold the bytes its outputs were made from leaves them as they are;\n"
        "# restat tells ninja so.\n"
        "rule njoy_run\n  command = $job || test $$? -eq 8\n  description = NJOY $key\n"
        "  pool = njoy\n  restat = 1\n\n"
        "# Warnings alone (status 4) are no failure of the build; njdeck --njoy-summary itself\n"
        "# keeps its status.\n"
        "rule njoy_summary\n  command = $summary || test $$? -eq 4\n  description = summary\n\n";
    std::vector<std::string> phony;
    std::vector<std::string> statuses;
    for (const planned_job& job : jobs) {
        const auto block = std::find_if(blocks.begin(), blocks.end(),
                                        [&](const planned_block& b) { return b.key == job.key; });
        std::vector<std::string> outputs = outputs_of(job.key);
        // The status file is an output like those in lib/, so a job whose status was removed is
        // run again by ninja.
        outputs.push_back(status_path(job.key));
        statuses.push_back(status_path(job.key));
        out += "build";
        put_paths(out, outputs);
        out += ": njoy_run";
        // The deck has to stay first: the loop below skips the first entry when it gathers the
        // phony paths.
        const std::string inputs[] = {block->deck, block->neutron, block->photo, setup.njoy};
        put_paths(out, inputs);
        out += "\n  key = ";
        put_ninja_value(out, job.key);
        out += "\n  job = ";
        put_command(out, job.argv);
        out += "\n";
        for (const std::string& input : std::span(inputs).subspan(1))
            if (std::find(phony.begin(), phony.end(), input) == phony.end())
                phony.push_back(input);
    }
    out += "\n# A tape or NJOY that goes missing fails only the runs that use it.\n";
    for (const std::string& path : phony) {
        out += "build";
        put_paths(out, {&path, 1});
        out += ": phony\n";
    }
    // Depends on the status files alone, one per job, which is enough to have the jobs run.
    out += "\nbuild jobs: phony";
    put_paths(out, statuses);
    out += "\n\n# Never made, so that the table is always written.\nbuild summary: njoy_summary | jobs\n  summary = ";
    put_command(out, summary_argv);
    out += "\n\ndefault summary\n";
    return out;
}

// Writes two lines of two fields, status and njoy, and then a row for each block, also for those
// not processed. parse_plan_table reads it back by position, so the two must change together.
std::string plan_table_text(std::span<const planned_block> blocks, const plan_setup& setup,
                            int status_so_far)
{
    std::string out = "status\t" + std::to_string(status_so_far) + "\n";
    out += "njoy\t" + one_value(setup.njoy) + "\n";
    for (const planned_block& b : blocks) {
        const std::string fields[] = {b.key, b.label, std::to_string(b.matn), std::to_string(b.record),
                                      b.deck, b.neutron, b.photo, b.not_processed,
                                      digest_text(b.inputs.deck_sha256),
                                      identity_text(b.inputs.deck),
                                      identity_text(b.inputs.neutron),
                                      identity_text(b.inputs.photo)};
        std::string line;
        for (const std::string& field : fields) {
            // The address test puts a tab before an empty field's successor as well. Without it an
            // empty key would lose its tab and shift the row by one column.
            if (!line.empty() || &field != &fields[0])
                line += '\t';
            line += one_value(field);
        }
        out += line + "\n";
    }
    return out;
}

// Tells the lines apart by their number of fields, and the short ones also by their first word.
// Lines that fit none of the three forms are passed over.
std::optional<read_plan> parse_plan_table(std::string_view text)
{
    read_plan plan;
    bool has_status = false;
    each_line(text, [&](std::string_view line) {
        const std::vector<std::string_view> f = fields_of(line, '\t');
        if (f.size() == 2 && f[0] == "status") {
            // strtol needs a terminated text, which a view into the table is not, hence the copy.
            // Text that does not start with a number gives 0.
            plan.status = static_cast<int>(std::strtol(std::string(f[1]).c_str(), nullptr, 10));
            has_status = true;
        } else if (f.size() == 2 && f[0] == "njoy") {
            plan.njoy = f[1];
        } else if (f.size() == plan_row_fields) {
            planned_block b;
            b.key = f[0];
            b.label = f[1];
            b.matn = static_cast<std::int32_t>(std::strtol(std::string(f[2]).c_str(), nullptr, 10));
            b.record = std::strtoull(std::string(f[3]).c_str(), nullptr, 10);
            b.deck = f[4];
            b.neutron = f[5];
            b.photo = f[6];
            b.not_processed = f[7];
            b.inputs = planned_of(f[8], f[9], f[10], f[11]);
            plan.blocks.push_back(std::move(b));
        }
        return true;
    });
    // The status line is the one part that must be there; without it the text is not taken as a
    // plan, whatever rows it has.
    if (!has_status)
        return std::nullopt;
    return plan;
}

}  // namespace njdeck
