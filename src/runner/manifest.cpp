// A material's manifest, the joined manifest and the lines of SHA256SUMS.
#include "runner/manifest.h"

#include "recio/sys.h"
#include "runner/content_hash.h"
#include "runner/status_file.h"
#include "tapes/tape_index.h"
#include "text/text_lines.h"
#include "text/whole_number.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <fcntl.h>

namespace njdeck {
namespace {

constexpr std::size_t most_manifest_bytes = std::size_t{1} << 20;

constexpr int photo_unit = 40;

// A line of the manifest: its field's name, then each value after a TAB.
void put_line(std::string& out, std::string_view name, std::initializer_list<std::string_view> values)
{
    out += name;
    for (const std::string_view value : values) {
        out += '\t';
        out += value.empty() ? std::string("-") : one_value(value);
    }
    out += '\n';
}

void put_tape(std::string& out, const manifest_tape& tape)
{
    std::array<std::string, 8> numbers;
    numbers.fill("-");
    if (tape.head) {
        const tape_head_fields& h = *tape.head;
        const int values[] = {h.mat, h.za, h.liso, h.nsub, h.nlib, h.nver, h.lrel, h.nmod};
        for (std::size_t i = 0; i < numbers.size(); ++i)
            numbers.at(i) = std::to_string(values[i]);
    }
    put_line(out, "tape",
             {std::to_string(tape.unit), tape.sha256, numbers[0], numbers[1], numbers[2], numbers[3],
              numbers[4], numbers[5], numbers[6], numbers[7], tape.path});
}

std::optional<manifest_output> output_of(std::span<const std::string_view> values)
{
    manifest_output output;
    if (values.size() != 3)
        return std::nullopt;
    const std::optional<std::uint64_t> bytes = whole_number_of<std::uint64_t>(values[1]);
    if (!bytes || values[0].size() != 64)
        return std::nullopt;
    output.bytes = *bytes;
    output.sha256 = values[0];
    output.name = values[2];
    return output;
}

}  // namespace

std::string manifest_text(const material_manifest& m)
{
    std::string out;
    put_line(out, "key", {m.key});
    put_line(out, "label", {m.label});
    put_line(out, "mat", {std::to_string(m.mat)});
    put_line(out, "deck", {m.deck_sha256, m.deck});
    for (const manifest_tape& tape : m.tapes)
        put_tape(out, tape);
    const std::string program = m.njoy.objects.empty() ? std::string() : m.njoy.objects.front().path;
    put_line(out, "njoy", {m.njoy.digest(), program});
    for (const njoy_object& object : m.njoy.objects)
        put_line(out, "njoy_object", {object.sha256, object.path});
    put_line(out, "njoy_version", {m.njoy_version});
    put_line(out, "njdeck_version", {njdeck_version()});
    put_line(out, "host", {m.host});
    put_line(out, "started", {utc_text(m.started)});
    put_line(out, "ended", {utc_text(m.ended)});
    for (const manifest_output& output : m.outputs)
        put_line(out, "output", {output.sha256, std::to_string(output.bytes), output.name});
    return out;
}

std::string manifest_in(const folder& lib, std::string_view key)
{
    return lib.read_text(std::string(key) + std::string(manifest_suffix), most_manifest_bytes);
}

std::optional<std::vector<manifest_output>> manifest_outputs(std::string_view text)
{
    std::vector<manifest_output> outputs;
    bool whole = true;
    each_line(text, [&](std::string_view line) {
        if (!line.starts_with("output\t"))
            return true;
        // The values after the line's name.
        const std::vector<std::string_view> fields = fields_of(line, '\t');
        const std::optional<manifest_output> output = output_of(std::span(fields).subspan(1));
        if (output)
            outputs.push_back(*output);
        whole = output.has_value();
        return whole;
    });
    if (!whole || outputs.empty())
        return std::nullopt;
    return outputs;
}

std::string keyed_lines(std::string_view key, std::string_view text)
{
    std::string out;
    each_line(text, [&](std::string_view line) {
        out += one_value(key);
        out += '\t';
        out += line;
        out += '\n';
        return true;
    });
    return out;
}

std::string sums_line(std::string_view sha256, std::string_view name)
{
    std::string escaped;
    for (const char c : name) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    std::string line = escaped.size() != name.size() ? "\\" : "";
    line += sha256;
    line += "  ";
    line += escaped;
    line += '\n';
    return line;
}

std::string njoy_version_of(std::string_view terminal)
{
    std::string version;
    each_line(terminal, [&](std::string_view line) {
        line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
        if (!line.starts_with("njoy "))
            return true;
        // The run's date and time stand far to the right, after a wide gap.
        line = line.substr(0, line.find("   "));
        version = line.substr(0, line.find_last_not_of(" \r") + 1);
        return false;
    });
    return version;
}

manifest_tape tape_record(int unit, const std::string& path, int fd, const std::string& sha256, int mat)
{
    manifest_tape tape{unit, path, sha256, std::nullopt};
    tape_failure unnamed;
    const std::vector<tape_material> materials = materials_of_tape(fd, path, unnamed);
    const auto head = std::ranges::find_if(materials, [&](const tape_material& m) {
        return unit == photo_unit ? m.nsub == nsub_photo_atomic : m.mat == mat;
    });
    if (head != materials.end())
        tape.head = tape_head_fields{head->mat,  head->za,   head->liso, head->nsub,
                                     head->nlib, head->nver, head->lrel, head->nmod};
    return tape;
}

manifest_output output_record(const folder& in, std::string_view name_there, std::string name_in_lib)
{
    const std::string name(name_there);
    const sys::open_result opened = sys::open_at(in.fd(), name.c_str(), O_RDONLY);
    if (opened.fd < 0)
        throw io_failure("open", in.path_of(name), opened.error);
    const sys::owned_fd file(opened.fd);
    const sys::file_status st = sys::status(file.get());
    std::string digest = st.error == 0 ? digest_of_file(file.get()) : std::string();
    if (digest.empty())
        throw io_failure("read", in.path_of(name), st.error != 0 ? st.error : EIO);
    return {std::move(name_in_lib), static_cast<std::uint64_t>(st.size), std::move(digest)};
}

std::string host_text()
{
    char name[256];
    return sys::host_name(name, sizeof name) == 0 ? std::string(name) : std::string();
}

std::string utc_text(double seconds)
{
    const auto whole = static_cast<std::time_t>(std::floor(seconds));
    std::tm parts{};
    ::gmtime_r(&whole, &parts);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return {text, length};
}

std::string_view njdeck_version() { return NJDECK_VERSION; }

}  // namespace njdeck
