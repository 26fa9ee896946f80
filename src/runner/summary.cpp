// The end of a --njoy run.
#include "runner/summary.h"

#include "report/diagnostics.h"
#include "report/line_output.h"
#include "runner/plan.h"
#include "runner/runner_failure.h"
#include "runner/safe_folder.h"
#include "runner/status_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <map>
#include <unistd.h>

namespace njdeck {
namespace {

constexpr int status_warning = 4;
constexpr int status_failed = 8;
constexpr int status_own_failure = 12;
constexpr std::size_t most_plan_bytes = std::size_t{64} << 20;
constexpr std::size_t most_xsdir_bytes = std::size_t{64} << 10;

using columns = std::array<const std::string*, 7>;

columns columns_of(const summary_row& row)
{
    return {&row.key, &row.label, &row.mat, &row.class_name, &row.module, &row.seconds, &row.message};
}

const summary_row head = {"key", "label", "MAT", "class", "module", "seconds", "message"};

std::string shown(const std::string& field) { return field.empty() ? "-" : one_value(field); }

std::string seconds_text(double seconds)
{
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%.1f", seconds);
    return {text, static_cast<std::size_t>(length)};
}

summary_row row_of(const planned_block& block, const folder& log, int& status)
{
    summary_row row{block.key, block.label, std::to_string(block.matn), {}, {}, {}, {}};
    if (!block.processed()) {
        row.class_name = "not processed";
        row.message = block.not_processed;
        status = std::max(status, status_warning);
        return row;
    }
    const std::optional<job_status> job = read_status(log, block.key);
    if (!job) {
        row.class_name = "not run";
        status = std::max(status, status_failed);
        return row;
    }
    row.class_name = job->result.name;
    row.module = job->result.module;
    row.message = job->result.message;
    row.seconds = seconds_text(job->njoy_seconds);
    if (!job->result.ok())
        status = std::max(status, job->result.own_failure() ? status_own_failure : status_failed);
    return row;
}

std::string_view first_word(std::string_view line)
{
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return {};
    line.remove_prefix(start);
    return line.substr(0, line.find_first_of(" \n"));
}

// lib/xsdir from the directory lines of the blocks whose files are current, in the list's
// order; a ZAID met twice is warned about.
void join_directory_lines(const read_plan& plan, const folder& lib, int& status)
{
    std::string joined;
    std::map<std::string, const planned_block*, std::less<>> zaids;
    for (const planned_block& block : plan.blocks) {
        if (!block.processed() ||
            !lib_current(lib, block.key,
                         std::vector<std::string>{block.deck, block.neutron, block.photo, plan.njoy}))
            continue;
        std::string line = lib.read_text(block.key + ".xsdir", most_xsdir_bytes);
        if (line.empty())
            continue;
        if (line.back() != '\n')
            line += '\n';
        const std::string zaid(first_word(line));
        if (const auto [at, added] = zaids.emplace(zaid, &block); !added) {
            report_warning(diag::shared_zaid, block.record,
                           {{"{zaid}", zaid, true},
                            {"{key}", block.key, true},
                            {"{other}", at->second->key, true}});
            status = std::max(status, status_warning);
        }
        joined += line;
    }
    lib.write_whole("xsdir", joined);
}

}  // namespace

std::string table_text(const std::vector<summary_row>& rows)
{
    std::array<std::size_t, 7> width{};
    for (const summary_row* row : {&head}) {
        const columns c = columns_of(*row);
        for (std::size_t i = 0; i < c.size(); ++i)
            width.at(i) = std::max(width.at(i), shown(*c.at(i)).size());
    }
    for (const summary_row& row : rows) {
        const columns c = columns_of(row);
        for (std::size_t i = 0; i < c.size(); ++i)
            width.at(i) = std::max(width.at(i), shown(*c.at(i)).size());
    }
    std::string out;
    const auto put_row = [&](const summary_row& row) {
        const columns c = columns_of(row);
        std::string line;
        for (std::size_t i = 0; i < c.size(); ++i) {
            const std::string text = shown(*c.at(i));
            line += text;
            if (i + 1 < c.size())
                line += std::string(width.at(i) - text.size() + 2, ' ');
        }
        out += line + "\n";
    };
    put_row(head);
    for (const summary_row& row : rows)
        put_row(row);
    return out;
}

std::string table_tsv(const std::vector<summary_row>& rows)
{
    std::string out;
    const auto put_row = [&](const summary_row& row) {
        const columns c = columns_of(row);
        for (std::size_t i = 0; i < c.size(); ++i) {
            out += one_value(*c.at(i));
            out += i + 1 < c.size() ? '\t' : '\n';
        }
    };
    put_row(head);
    for (const summary_row& row : rows)
        put_row(row);
    return out;
}

int summarize(const std::string& folder_path, runner_failure& failure)
{
    try {
        const folder base = folder::open(folder_path);
        const folder lib = base.sub("lib");
        const folder log = base.sub("log");
        const std::optional<read_plan> plan =
            parse_plan_table(log.read_text(plan_table_name, most_plan_bytes));
        if (!plan)
            throw io_failure("read", log.path_of(plan_table_name), ENOENT);
        int status = plan->status;
        std::vector<summary_row> rows(plan->blocks.size());
        std::transform(plan->blocks.begin(), plan->blocks.end(), rows.begin(),
                       [&](const planned_block& block) { return row_of(block, log, status); });
        join_directory_lines(*plan, lib, status);
        log.write_whole("summary.tsv", table_tsv(rows));
        const std::string table = table_text(rows);
        if (!write_all(STDOUT_FILENO, table))
            throw io_failure("write", "standard output", errno != 0 ? errno : EIO);
        return status;
    } catch (const io_failure& failed) {
        failure.raise(failed);
    }
}

}  // namespace njdeck
