// The per-deck job's command line.
#include "runner/job_arguments.h"

#include "runner/shell_words.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <optional>

namespace njdeck {
namespace {

struct option_slot {
    std::string_view name;
    std::string job_arguments::*field;
};

constexpr option_slot path_options[] = {
    {"--key", &job_arguments::key},         {"--deck", &job_arguments::deck},
    {"--neutron", &job_arguments::neutron}, {"--photo", &job_arguments::photo},
    {"--njoy", &job_arguments::njoy},       {"--folder", &job_arguments::folder},
};

// The plan's record of the run's inputs, after the paths.
constexpr std::string_view sha256_option = "--sha256";
struct identity_slot {
    std::string_view name;
    file_identity planned_inputs::*field;
};
constexpr identity_slot identity_options[] = {
    {"--deck-id", &planned_inputs::deck},
    {"--neutron-id", &planned_inputs::neutron},
    {"--photo-id", &planned_inputs::photo},
};

// The options of the plan's record that a job's arguments gave, and their values read.
class planned_options {
public:
    static bool takes(std::string_view name)
    {
        return name == sha256_option ||
               std::any_of(std::begin(identity_options), std::end(identity_options),
                           [name](const identity_slot& slot) { return slot.name == name; });
    }

    // Reads the value of the option name into planned; what is wrong with it, or nothing.
    std::string take(std::string_view name, std::string_view value, planned_inputs& planned)
    {
        if (name == sha256_option) {
            const std::optional<sha256_digest> digest = parse_digest(value);
            if (!digest)
                return std::string(name) + " takes 64 hexadecimal digits, not " + std::string(value);
            planned.deck_sha256 = *digest;
            sha256_given_ = true;
            return {};
        }
        const std::size_t i = slot_of(name);
        const std::optional<file_identity> identity = parse_identity(value);
        if (!identity)
            return std::string(name) + " takes DEVICE:INODE:SIZE:MTIME:CTIME, not " +
                   std::string(value);
        planned.*identity_options[i].field = *identity;
        identities_given_.at(i) = true;
        return {};
    }

    // The first option of the record that was not given; empty when all were.
    std::string_view missing() const
    {
        if (!sha256_given_)
            return sha256_option;
        for (std::size_t i = 0; i < identities_given_.size(); ++i)
            if (!identities_given_.at(i))
                return identity_options[i].name;
        return {};
    }

private:
    static std::size_t slot_of(std::string_view name)
    {
        const auto* slot = std::find_if(std::begin(identity_options), std::end(identity_options),
                                        [name](const identity_slot& s) { return s.name == name; });
        return static_cast<std::size_t>(slot - std::begin(identity_options));
    }

    bool sha256_given_ = false;
    std::array<bool, std::size(identity_options)> identities_given_{};
};

}  // namespace

std::vector<std::string> job_command(const std::string& program, const job_arguments& job)
{
    std::vector<std::string> argv = {program, std::string(njoy_run_switch)};
    for (const option_slot& slot : path_options) {
        argv.emplace_back(slot.name);
        argv.push_back(job.*slot.field);
    }
    argv.emplace_back(sha256_option);
    argv.push_back(digest_text(job.planned.deck_sha256));
    for (const identity_slot& slot : identity_options) {
        argv.emplace_back(slot.name);
        argv.push_back(identity_text(job.planned.*slot.field));
    }
    if (job.timeout_seconds > 0) {
        argv.emplace_back("--timeout");
        argv.push_back(std::to_string(static_cast<long long>(job.timeout_seconds)));
    }
    return argv;
}

std::string parse_job_arguments(std::span<const char* const> arguments, job_arguments& job)
{
    planned_options given;
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const std::string_view name = arguments[i];
        if (i + 1 >= arguments.size())
            return std::string(name) + " needs a value";
        const std::string_view value = arguments[i + 1];
        if (name == "--timeout") {
            char* end = nullptr;
            job.timeout_seconds = std::strtod(arguments[i + 1], &end);
            if (end == arguments[i + 1] || *end != '\0' || !(job.timeout_seconds >= 0))
                return "--timeout takes a number of seconds, not " + std::string(value);
            continue;
        }
        if (planned_options::takes(name)) {
            if (std::string wrong = given.take(name, value, job.planned); !wrong.empty())
                return wrong;
            continue;
        }
        const auto* slot = std::find_if(std::begin(path_options), std::end(path_options),
                                        [name](const option_slot& s) { return s.name == name; });
        if (slot == std::end(path_options))
            return "unknown argument " + std::string(name);
        job.*(slot->field) = value;
    }
    for (const option_slot& slot : path_options) {
        const std::string& value = job.*slot.field;
        if (value.empty())
            return std::string(slot.name) + " is missing";
        if (slot.field != &job_arguments::key && value.front() != '/')
            return std::string(slot.name) + " needs an absolute path, not " + value;
    }
    if (const std::string_view missing = given.missing(); !missing.empty())
        return std::string(missing) + " is missing";
    if (!is_plain_file_key(job.key))
        return "--key " + job.key + " is no plain file name";
    return {};
}

}  // namespace njdeck
