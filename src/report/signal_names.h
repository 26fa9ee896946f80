// The names of the signals njdeck tells of: the stop signals in the line that ends a stopped
// run, and the signal that ended an NJOY run in its class ("killed by SIGSEGV").
#pragma once

#include <algorithm>
#include <array>
#include <csignal>
#include <string_view>

namespace njdeck {

struct named_signal {
    int number;
    std::string_view name;
};

inline constexpr std::array<named_signal, 10> signal_names = {{
    {SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGKILL, "SIGKILL"},
    {SIGABRT, "SIGABRT"}, {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGFPE, "SIGFPE"},
    {SIGILL, "SIGILL"},   {SIGXCPU, "SIGXCPU"},
}};

// The signal's name, or an empty text for a signal the table does not name. Async-signal-safe:
// a stop signal's handler names its signal with it.
constexpr std::string_view signal_name(int signal_number)
{
    const auto found = std::find_if(signal_names.begin(), signal_names.end(),
                                    [=](const named_signal& s) { return s.number == signal_number; });
    return found != signal_names.end() ? found->name : std::string_view{};
}

}  // namespace njdeck
