// The job arrays of a --njoy plan: their rows and memory classes, the manifest and the script.
#include "runner/slurm_script.h"

#include "runner/shell_words.h"
#include "text/text_lines.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace njdeck {
namespace {

constexpr std::uint64_t mib = std::uint64_t{1} << 20;
constexpr std::uint64_t smallest_class_mib = 512;

bool holds_line_break(std::string_view text)
{
    return text.find_first_of("\t\n\r") != std::string_view::npos;
}

// Whether sbatch's directive parser takes the text as one word as it stands: no blank,
// quote, backslash, % (a file name pattern) or control character.
bool plain_for_directive(std::string_view text)
{
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x21 || byte == 0x7f || c == '\'' || c == '"' || c == '\\' || c == '%';
    });
}

std::string array_range(const slurm_array& array, const slurm_settings& settings)
{
    std::string range = "0-" + std::to_string(array.tasks - 1);
    if (settings.jobs)
        range += '%' + std::to_string(*settings.jobs);
    return range;
}

// The opening comment: what a task runs and the sbatch command of each array of the plan.
void put_script_comment(std::string& text, const slurm_plan& plan, const slurm_settings& settings)
{
    text +=
        "# njdeck's job array: task i runs the per-deck job of row FIRST + i of the\n"
        "# manifest slurm/MANIFEST, FIRST and MANIFEST being this script's arguments (0 and\n"
        "# manifest.tsv when not given; njdeck --slurm gives each submission a manifest of its\n"
        "# own). Each array asks for the memory of one class of materials; the arrays of this\n"
        "# plan, each submitted from the work folder:\n";
    for (const slurm_array& array : plan.arrays)
        text += "#   sbatch --array=" + array_range(array, settings) +
                " --mem=" + std::to_string(array.memory_mib) + "M slurm/njdeck.sbatch " +
                std::to_string(array.first_row) + '\n';
    if (settings.jobs && plan.arrays.size() > 1)
        text += "# (njdeck --slurm submits each after the one before ends, so that at most " +
                std::to_string(*settings.jobs) + " tasks\n# run at once.)\n";
}

// The #SBATCH lines: the first array's range and memory, the time bound and the work folder
// when sbatch can take it as one word.
void put_directives(std::string& text, const slurm_plan& plan, const slurm_settings& settings)
{
    text += "#SBATCH --job-name=njdeck\n";
    if (!plan.arrays.empty()) {
        const slurm_array& first = plan.arrays.front();
        text += "#SBATCH --array=" + array_range(first, settings) + '\n';
        text += "#SBATCH --mem=" + std::to_string(first.memory_mib) + "M\n";
    }
    if (const auto minutes = time_limit_minutes(settings))
        text += "#SBATCH --time=" + std::to_string(*minutes) + '\n';
    if (plain_for_directive(settings.work_folder))
        text += "#SBATCH --chdir=" + settings.work_folder + '\n';
    text += "#SBATCH --output=log/slurm-%A_%a.out\n";
}

// What a task does after $folder is set: its arguments checked, its row of the manifest
// read, and the row's words run.
constexpr std::string_view task_body =
    "first=${1:-0}\n"
    "case $first in\n"
    "    '' | *[!0-9]*) echo \"njdeck.sbatch: FIRST must be a row number, not '$first'\" >&2; exit 2 ;;\n"
    "esac\n"
    "manifest=${2:-manifest.tsv}\n"
    "case $manifest in\n"
    "    manifest.tsv) ;;\n"
    "    manifest-*[!0-9a-f]*.tsv | manifest-.tsv)\n"
    "        echo \"njdeck.sbatch: MANIFEST must be manifest.tsv or manifest-ID.tsv, not '$manifest'\" >&2; exit 2 ;;\n"
    "    manifest-*.tsv) ;;\n"
    "    *) echo \"njdeck.sbatch: MANIFEST must be manifest.tsv or manifest-ID.tsv, not '$manifest'\" >&2; exit 2 ;;\n"
    "esac\n"
    "task=${SLURM_ARRAY_TASK_ID:?njdeck.sbatch runs as a task of a Slurm job array}\n"
    "# The manifest is read only when it and its folder are this user's own and no link, so\n"
    "# that no one who can write the run's folder can put other rows in its place.\n"
    "cd -- \"$folder/slurm\" || exit 12\n"
    "if [ ! -O . ] || [ -L \"$manifest\" ] || [ ! -O \"$manifest\" ]; then\n"
    "    echo \"njdeck.sbatch: $folder/slurm/$manifest is not this user's own file\" >&2\n"
    "    exit 12\n"
    "fi\n"
    "mapfile -t -s $((first + task)) -n 1 row <\"$manifest\" || exit 12\n"
    "cd -- \"$folder\" || exit 12\n"
    "if [ \"${#row[@]}\" != 1 ]; then\n"
    "    echo \"njdeck.sbatch: $folder/slurm/$manifest has no row $((first + task))\" >&2\n"
    "    exit 2\n"
    "fi\n"
    "# The key, then the per-deck job's words, run as they stand.\n"
    "mapfile -t -d $'\\t' words < <(printf '%s' \"${row[0]}\")\n"
    "exec \"${words[@]:1}\"\n";

}  // namespace

unsafe_field::unsafe_field(std::string key, std::string field)
    : std::runtime_error("a manifest field holds a TAB or a line end"),
      key_(std::move(key)),
      field_(std::move(field))
{
}

std::uint64_t memory_class_mib(std::uint64_t estimate_bytes)
{
    const std::uint64_t need_mib = (estimate_bytes + mib - 1) / mib;
    std::uint64_t size = smallest_class_mib;
    while (size < need_mib)
        size *= 2;
    return size;
}

slurm_plan plan_arrays(std::span<const planned_job> plan, const slurm_settings& settings)
{
    slurm_plan out;
    for (const planned_job& job : plan)
        if (!job.current)
            out.rows.push_back(&job);
    const auto memory_of = [&settings](const planned_job* job) {
        return memory_class_mib(settings.memory_bytes.value_or(job->memory_bytes));
    };
    // The plan stands longest first; a stable sort keeps that order within a class.
    std::stable_sort(out.rows.begin(), out.rows.end(),
                     [&memory_of](const planned_job* a, const planned_job* b) {
                         return memory_of(a) > memory_of(b);
                     });
    const std::size_t most = std::max<std::size_t>(settings.max_array_size, 1);
    for (std::size_t row = 0; row < out.rows.size();) {
        const std::uint64_t memory = memory_of(out.rows[row]);
        std::size_t end = row;
        while (end < out.rows.size() && end - row < most && memory_of(out.rows[end]) == memory)
            ++end;
        out.arrays.push_back({row, end - row, memory});
        row = end;
    }
    return out;
}

std::string manifest_text(const slurm_plan& plan)
{
    std::string text;
    for (const planned_job* job : plan.rows) {
        if (holds_line_break(job->key))
            throw unsafe_field(job->key, job->key);
        text += job->key;
        for (const std::string& word : job->argv) {
            if (holds_line_break(word))
                throw unsafe_field(job->key, word);
            text += '\t';
            text += word;
        }
        text += '\n';
    }
    return text;
}

std::optional<long> time_limit_minutes(const slurm_settings& settings)
{
    if (!settings.timeout_seconds)
        return std::nullopt;
    return static_cast<long>(std::ceil(*settings.timeout_seconds / 60.0)) + 1;
}

std::vector<std::string> sbatch_arguments(const slurm_array& array,
                                          const slurm_settings& settings)
{
    std::vector<std::string> words = {
        "--array=" + array_range(array, settings),
        "--mem=" + std::to_string(array.memory_mib) + "M",
        "--chdir=" + settings.work_folder,
    };
    if (const auto minutes = time_limit_minutes(settings))
        words.push_back("--time=" + std::to_string(*minutes));
    words.push_back(settings.work_folder + "/slurm/njdeck.sbatch");
    words.push_back(std::to_string(array.first_row));
    words.push_back(settings.manifest);
    return words;
}

std::string sbatch_script(const slurm_plan& plan, const slurm_settings& settings)
{
    std::string text = "#!/bin/bash\n";
    put_script_comment(text, plan, settings);
    put_directives(text, plan, settings);
    text += "folder=";
    put_shell_word(text, settings.work_folder);
    text += '\n';
    text += task_body;
    return text;
}

std::optional<std::string_view> config_value(std::string_view config_text, std::string_view name)
{
    while (!config_text.empty()) {
        const std::string_view line = take_line(config_text);
        const std::optional<text_halves> setting = split_at(line, '=');
        if (!setting || !setting->before.starts_with(name) ||
            setting->before.find_first_not_of(' ', name.size()) != std::string_view::npos)
            continue;
        const std::size_t value = setting->after.find_first_not_of(' ');
        return value == std::string_view::npos ? std::string_view() : setting->after.substr(value);
    }
    return std::nullopt;
}

std::optional<std::size_t> max_array_size_of(std::string_view config_text)
{
    const std::optional<std::string_view> text = config_value(config_text, "MaxArraySize");
    if (!text)
        return std::nullopt;
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc{} || end == text->data() || value == 0)
        return std::nullopt;
    return value;
}

}  // namespace njdeck
