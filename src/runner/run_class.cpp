// A run's class and the names of the classes.
#include "runner/run_class.h"

#include "report/signal_names.h"

namespace njdeck {
namespace {

constexpr std::string_view ok_name = "ok";
// The start of the class of a job whose own call failed (a rename into lib/, a write of its
// status): njdeck, not NJOY, failed.
constexpr std::string_view own_failure_mark = "njdeck failed: ";

// A class that names what it is about (a tape, a path, a check, a failed call) after its start.
std::string named(std::string_view start, std::string_view what)
{
    std::string name(start);
    name += what;
    return name;
}

// A signal as a class names it: its name, or "signal N" for one without.
std::string name_or_number(int signal_number)
{
    const std::string_view name = signal_name(signal_number);
    return name.empty() ? "signal " + std::to_string(signal_number) : std::string(name);
}

// A timeout as it was set: whole seconds without a fraction, others to a millionth.
std::string timeout_text(double seconds)
{
    const auto whole = static_cast<long long>(seconds);
    return static_cast<double>(whole) == seconds ? std::to_string(whole) : std::to_string(seconds);
}

}  // namespace

bool run_class::ok() const { return name == ok_name; }

bool run_class::own_failure() const { return name.starts_with(own_failure_mark); }

std::string run_class::line() const
{
    std::string text = name;
    if (!module.empty())
        text += " in " + module;
    if (!message.empty())
        text += ": " + message;
    return text;
}

namespace class_names {

std::string ok() { return std::string(ok_name); }
std::string njoy_error() { return "njoy error"; }
std::string runtime_error() { return "runtime error"; }
std::string killed_by(int signal_number) { return "killed by " + name_or_number(signal_number); }
std::string timeout_after(double seconds) { return "timeout after " + timeout_text(seconds) + " s"; }
std::string output_missing(std::string_view tape) { return named("output missing: ", tape); }
std::string output_suspect(std::string_view what) { return named("output suspect: ", what); }
std::string tape_missing(std::string_view path) { return named("tape missing: ", path); }
std::string tape_changed(std::string_view path) { return named("tape changed: ", path); }
std::string deck_changed() { return "deck changed"; }
std::string njoy_missing(std::string_view path) { return named("njoy missing: ", path); }
std::string running_elsewhere() { return "running elsewhere"; }
std::string own_failure(std::string_view what) { return named(own_failure_mark, what); }
std::string not_processed() { return "not processed"; }
std::string not_run() { return "not run"; }

}  // namespace class_names

}  // namespace njdeck
