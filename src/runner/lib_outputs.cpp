// The files a job puts into lib/ for a material.
#include "runner/lib_outputs.h"

#include "runner/manifest.h"

#include <algorithm>
#include <array>

namespace njdeck {
namespace {

constexpr std::array<output_tape, 5> tapes = {{ace_output,
                                               xsdir_output,
                                               {"tape31", ".gendf"},
                                               {"tape43", ".photon.gendf"},
                                               {"tape44", ".matxs"}}};

bool lists_every_output(const std::vector<manifest_output>& outputs, std::string_view key)
{
    return std::ranges::all_of(tapes, [&](const output_tape& tape) {
        const std::string name = lib_name(key, tape);
        return std::ranges::any_of(outputs, [&](const manifest_output& o) { return o.name == name; });
    });
}

}  // namespace

std::span<const output_tape> output_tapes() { return tapes; }

std::string lib_name(std::string_view key, const output_tape& output)
{
    return std::string(key) + std::string(output.suffix);
}

lib_file output_file(std::string_view key, const output_tape& output)
{
    std::string name = lib_name(key, output);
    // The job writes tape28's line, its placeholder filled in, under its name in lib/.
    if (output.tape == xsdir_output.tape)
        return {name, name};
    return {std::string(output.tape), std::move(name)};
}

std::vector<lib_file> lib_files(std::string_view key)
{
    std::vector<lib_file> files(tapes.size());
    std::ranges::transform(tapes, files.begin(),
                           [key](const output_tape& output) { return output_file(key, output); });
    const std::string manifest = std::string(key) + std::string(manifest_suffix);
    files.push_back({manifest, manifest});
    return files;
}

bool lib_holds_manifest(const folder& lib, std::string_view key)
{
    const std::optional<std::vector<manifest_output>> outputs = manifest_outputs(manifest_in(lib, key));
    if (!outputs || !lists_every_output(*outputs, key))
        return false;
    return std::ranges::all_of(*outputs, [&](const manifest_output& output) {
        const file_time t = time_at(lib.fd(), output.name);
        return t.exists && t.bytes == output.bytes && output.bytes > 0;
    });
}

}  // namespace njdeck
