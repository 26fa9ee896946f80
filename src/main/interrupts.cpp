// The stop handler and the signals ignored from start-up.
#include "main/interrupts.h"

#include "main/line_output.h"

#include <array>
#include <atomic>
#include <csignal>
#include <string_view>
#include <unistd.h>

namespace njdeck {
namespace {

constexpr std::array<int, 3> stop_signals = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t holding = 0;
volatile std::sig_atomic_t held_signal = 0;

sigset_t stop_signal_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int s : stop_signals)
        sigaddset(&set, s);
    return set;
}

std::string_view line_for(int signal_number)
{
    switch (signal_number) {
    case SIGINT:
        return "The run was stopped by signal SIGINT; every deck written so far is complete.";
    case SIGTERM:
        return "The run was stopped by signal SIGTERM; every deck written so far is complete.";
    case SIGHUP:
        return "The run was stopped by signal SIGHUP; every deck written so far is complete.";
    default:
        return {};
    }
}

// Dies by the signal itself, so that the caller sees which one stopped the run. The stop
// signals are blocked first (in the handler they are already), so that no second one writes
// its line too; the signal is then sent and let through alone.
[[noreturn]] void stop_by(int signal_number)
{
    const sigset_t stops = stop_signal_set();
    ::sigprocmask(SIG_BLOCK, &stops, nullptr);
    static_cast<void>(write_line(STDERR_FILENO, line_for(signal_number)));
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal_number, &default_action, nullptr);
    ::kill(::getpid(), signal_number);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    ::_exit(128 + signal_number);
}

void on_stop(int signal_number)
{
    if (holding == 0)
        stop_by(signal_number);
    if (held_signal == 0)
        held_signal = signal_number;
}

bool ignored_at_start(int signal_number)
{
    struct sigaction current {};
    return ::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

void install_stop_handlers()
{
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
    static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
    struct sigaction action {};
    action.sa_handler = on_stop;
    // Interrupted waits (a lock, a FIFO's reader) carry on while a signal is held. One stop
    // handler at a time, so that a second signal cannot cut into the first one's line.
    action.sa_flags = SA_RESTART;
    action.sa_mask = stop_signal_set();
    for (const int s : stop_signals)
        if (!ignored_at_start(s))
            ::sigaction(s, &action, nullptr);
}

// The fences keep the compiler from moving the deck's file calls across the flag.
void hold_stops()
{
    holding = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void release_stops()
{
    std::atomic_signal_fence(std::memory_order_seq_cst);
    holding = 0;
    if (held_signal != 0)
        stop_by(held_signal);
}

}  // namespace njdeck
