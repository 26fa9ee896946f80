// The end of a --njoy run.
#include "runner/summary.h"

#include "report/line_output.h"
#include "runner/content_check.h"
#include "runner/lib_outputs.h"
#include "runner/manifest.h"
#include "runner/plan.h"
#include "runner/run_class.h"
#include "runner/runner_failure.h"
#include "runner/safe_folder.h"
#include "runner/status_file.h"
#include "runner/xsdir_file.h"
#include "text/text_lines.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>
#include <span>
#include <tuple>
#include <unistd.h>

namespace njdeck {
namespace {

constexpr int status_warning = 4;
constexpr int status_failed = 8;
constexpr int status_own_failure = 12;
constexpr std::size_t most_plan_bytes = std::size_t{64} << 20;
constexpr std::size_t most_xsdir_bytes = std::size_t{64} << 10;
// The ACE header's first line is 54 bytes.
constexpr std::size_t ace_header_bytes = 256;

using columns = std::array<const std::string*, 9>;

columns columns_of(const summary_row& row)
{
    return {&row.key,    &row.label,    &row.mat, &row.class_name, &row.module,
            &row.warnings, &row.ran, &row.seconds, &row.message};
}

const summary_row head = {"key",      "label", "MAT",     "class",  "module",
                          "warnings", "ran",   "seconds", "message"};

std::string shown(const std::string& field) { return field.empty() ? "-" : one_value(field); }

// A time to a tenth of a second.
std::string tenths_text(double seconds)
{
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%.1f", seconds);
    return {text, static_cast<std::size_t>(length)};
}

// Whether the key's status file was written since the plan: its job ran in this run.
std::string_view ran_when(const folder& log, std::string_view key, std::int64_t planned_ns)
{
    const file_time written = time_at(log.fd(), std::string(key) + std::string(status_suffix));
    return written.ns >= planned_ns ? "now" : "earlier";
}

summary_row row_of(const planned_block& block, const folder& log, std::int64_t planned_ns, int& status)
{
    summary_row row{block.key, block.label, std::to_string(block.matn), {}, {}, {}, {}, {}, {}};
    if (!block.processed()) {
        row.class_name = class_names::not_processed();
        row.message = block.not_processed;
        status = std::max(status, status_warning);
        return row;
    }
    const std::optional<job_status> job = read_status(log, block.key);
    if (!job) {
        row.class_name = class_names::not_run();
        status = std::max(status, status_failed);
        return row;
    }
    row.class_name = job->result.name;
    row.module = job->result.module;
    row.message = job->result.message;
    row.warnings = std::to_string(job->njoy_warnings);
    row.ran = ran_when(log, block.key, planned_ns);
    row.seconds = tenths_text(job->njoy_seconds);
    if (!job->result.ok())
        status = std::max(status, job->result.own_failure() ? status_own_failure : status_failed);
    return row;
}

// The lib/xsdir entry of a block whose files are current: its directory line, and the ZA and
// AWR of its ACE file's header; none when either file has not the form acer writes.
std::optional<xsdir_entry> entry_of(const planned_block& block, const folder& lib)
{
    const std::string line = lib.read_text(lib_name(block.key, xsdir_output), most_xsdir_bytes);
    const std::string text = lib.read_text(lib_name(block.key, ace_output), ace_header_bytes);
    const std::vector<std::string_view> ace = words_of(first_line(text));
    const std::vector<std::string_view> directory = words_of(line);
    if (ace.size() < 2 || directory.empty())
        return std::nullopt;
    const std::string_view zaid = ace.front();
    int za = 0;
    const auto [end, error] = std::from_chars(zaid.data(), zaid.data() + zaid.size(), za);
    if (error != std::errc{} || end == zaid.data() || end == zaid.data() + zaid.size() || *end != '.')
        return std::nullopt;
    return xsdir_entry{za, std::string(ace[1]), std::string(first_line(line))};
}

// The blocks whose files in lib/ are current by content, in the list's order.
std::vector<const planned_block*> current_blocks(const read_plan& plan, const folder& lib,
                                                 const folder& log)
{
    hash_cache cache = hash_cache::load(log);
    std::vector<const planned_block*> current;
    for (const planned_block& block : plan.blocks) {
        if (!block.processed())
            continue;
        const input_digests now = inputs_now(block, cache);
        if (current_by_content(block.key, now, plan.njoy, cache, lib, log))
            current.push_back(&block);
    }
    return current;
}

// lib/xsdir from the current blocks, in the list's order. Returns the text written.
std::string write_xsdir(std::span<const planned_block* const> current, const folder& lib)
{
    std::vector<xsdir_entry> entries;
    for (const planned_block* block : current)
        if (std::optional<xsdir_entry> entry = entry_of(*block, lib))
            entries.push_back(std::move(*entry));
    std::string text = xsdir_text(entries);
    lib.write_whole("xsdir", text);
    return text;
}

// lib/manifest.tsv from the manifests of the current blocks, and the lines of SHA256SUMS for
// their files: the outputs as each manifest lists them, and the manifest itself. Returns the
// text written.
std::string join_manifests(std::span<const planned_block* const> current, const folder& lib,
                           std::string& sums)
{
    std::string joined = "key\tfield\tvalues\n";
    for (const planned_block* block : current) {
        const std::string name = block->key + std::string(manifest_suffix);
        const std::string text = manifest_in(lib, block->key);
        joined += keyed_lines(block->key, text);
        for (const manifest_output& output : manifest_outputs(text).value_or(std::vector<manifest_output>{}))
            sums += sums_line(output.sha256, output.name);
        sums += sums_line(digest_of_text(text), name);
    }
    lib.write_whole(joined_manifest_name, joined);
    return joined;
}

// The joined files of the current materials, lib/SHA256SUMS last, so that it is written
// when the others are whole.
void join_library(const read_plan& plan, const folder& lib, const folder& log)
{
    const std::vector<const planned_block*> current = current_blocks(plan, lib, log);
    std::string sums;
    const std::string manifests = join_manifests(current, lib, sums);
    const std::string xsdir = write_xsdir(current, lib);
    sums += sums_line(digest_of_text(xsdir), "xsdir");
    sums += sums_line(digest_of_text(manifests), joined_manifest_name);
    lib.write_whole(sums_name, sums);
}

}  // namespace

std::string table_text(const std::vector<summary_row>& rows)
{
    std::array<std::size_t, std::tuple_size_v<columns>> width{};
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
        const std::int64_t planned_ns = time_at(log.fd(), plan_table_name).ns;
        std::vector<summary_row> rows(plan->blocks.size());
        std::transform(plan->blocks.begin(), plan->blocks.end(), rows.begin(),
                       [&](const planned_block& block) { return row_of(block, log, planned_ns, status); });
        join_library(*plan, lib, log);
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
