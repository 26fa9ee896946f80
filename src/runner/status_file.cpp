// log/KEY.status.
#include "runner/status_file.h"

#include "text/text_lines.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace njdeck {
namespace {

constexpr std::size_t most_status_bytes = std::size_t{64} << 10;

void put_field(std::string& out, std::string_view name, std::string_view value)
{
    out += name;
    out += '\t';
    out += one_value(value);
    out += '\n';
}

// A field of two values, each made one value of the line.
void put_pair(std::string& out, std::string_view name, std::string_view first, std::string_view second)
{
    put_field(out, name, first);
    out.back() = '\t';
    out += one_value(second);
    out += '\n';
}

void put_number(std::string& out, std::string_view name, double value)
{
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%.6f", value);
    put_field(out, name, {text, static_cast<std::size_t>(length)});
}

double number_of(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

}  // namespace

std::string one_value(std::string_view text)
{
    std::string value(text);
    std::replace_if(
        value.begin(), value.end(),
        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }, ' ');
    return value;
}

std::string status_text(const job_status& status)
{
    std::string text;
    put_field(text, "class", status.result.name);
    put_field(text, "module", status.result.module);
    put_field(text, "message", status.result.message);
    put_number(text, "njoy_seconds", status.njoy_seconds);
    put_number(text, "job_seconds", status.job_seconds);
    put_number(text, "started", status.started);
    put_number(text, "ended", status.ended);
    put_field(text, "njoy_warnings", std::to_string(status.njoy_warnings));
    put_field(text, "peak_memory", std::to_string(status.peak_memory_bytes));
    put_field(text, "deck_sha256", status.inputs.deck);
    put_field(text, "neutron_sha256", status.inputs.neutron);
    put_field(text, "photo_sha256", status.inputs.photo);
    for (const njoy_object& object : status.njoy.objects)
        put_pair(text, "njoy_object", object.sha256, object.path);
    put_field(text, "njoy_version", status.njoy_version);
    return text;
}

std::optional<job_status> parse_status(std::string_view text)
{
    job_status status;
    bool has_class = false;
    each_line(text, [&](std::string_view line) {
        const std::optional<text_halves> field = split_at(line, '\t');
        if (!field)
            return true;
        const std::string_view name = field->before;
        const std::string value(field->after);
        if (name == "class") {
            status.result.name = value;
            has_class = !value.empty();
        } else if (name == "module") {
            status.result.module = value;
        } else if (name == "message") {
            status.result.message = value;
        } else if (name == "njoy_seconds") {
            status.njoy_seconds = number_of(value);
        } else if (name == "job_seconds") {
            status.job_seconds = number_of(value);
        } else if (name == "started") {
            status.started = number_of(value);
        } else if (name == "ended") {
            status.ended = number_of(value);
        } else if (name == "njoy_warnings") {
            status.njoy_warnings = std::strtoull(value.c_str(), nullptr, 10);
        } else if (name == "peak_memory") {
            status.peak_memory_bytes = std::strtoull(value.c_str(), nullptr, 10);
        } else if (name == "deck_sha256") {
            status.inputs.deck = value;
        } else if (name == "neutron_sha256") {
            status.inputs.neutron = value;
        } else if (name == "photo_sha256") {
            status.inputs.photo = value;
        } else if (name == "njoy_object") {
            if (const std::optional<text_halves> object = split_at(value, '\t'))
                status.njoy.objects.push_back({std::string(object->after), std::string(object->before)});
        } else if (name == "njoy_version") {
            status.njoy_version = value;
        }
        return true;
    });
    if (!has_class)
        return std::nullopt;
    return status;
}

void write_status(const folder& log, std::string_view key, const job_status& status)
{
    log.write_whole(std::string(key) + std::string(status_suffix), status_text(status));
}

std::optional<job_status> read_status(const folder& log, std::string_view key)
{
    return parse_status(log.read_text(std::string(key) + std::string(status_suffix),
                                      most_status_bytes));
}

}  // namespace njdeck
