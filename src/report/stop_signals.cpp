// The stop-signal hold and the end of a run by a stop signal.
#include "report/stop_signals.h"

#include "report/diagnostics.h"
#include "report/line_output.h"
#include "report/signal_names.h"

#include <atomic>
#include <string_view>

namespace njdeck {
namespace {

// A stop signal either ends the process from inside the handler or is noted for later, depending
// on the flag that hold_stops raises and release_stops lowers. The handler and release_stops both
// end the run through stop_by, which does not return.
volatile std::sig_atomic_t holding = 0;
volatile std::sig_atomic_t held_signal = 0;

[[noreturn]] void stop_by(int signal_number)
{
    char text[max_line_chars];
    line_builder line(text);
    line.put("The run was stopped by signal ");
    line.put(signal_name(signal_number));
    line.put("; every deck written so far is complete.");
    const std::string_view lines[] = {line.text()};
    end_process(lines, signal_number);
}

}  // namespace

sigset_t stop_signal_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int s : stop_signals)
        sigaddset(&set, s);
    return set;
}

void on_stop_signal(int signal_number)
{
    if (stop_end_begun())
        end_by_first_stop();
    if (holding == 0)
        stop_by(signal_number);
    // SIGTERM followed by SIGINT during one hold leaves SIGTERM here.
    if (held_signal == 0)
        held_signal = signal_number;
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
    // The flag falls before held_signal is read. A signal arriving after this line ends the run
    // from the handler itself; with the two steps swapped, one arriving between them would be
    // stored and not acted on.
    holding = 0;
    if (held_signal != 0)
        stop_by(held_signal);
}

bool stops_held() { return holding != 0; }

bool stop_pending() { return held_signal != 0; }

}  // namespace njdeck
