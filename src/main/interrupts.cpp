// The stop handler installed, and the signals ignored from start-up.
#include "main/interrupts.h"

#include "report/stop_signals.h"

namespace njdeck {
namespace {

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
    action.sa_handler = on_stop_signal;
    // Interrupted waits (a lock, a FIFO's reader) carry on while a signal is held. One stop
    // handler at a time, so that a second signal cannot cut into the first one's line.
    action.sa_flags = SA_RESTART;
    action.sa_mask = stop_signal_set();
    for (const int s : stop_signals)
        if (!ignored_at_start(s))
            ::sigaction(s, &action, nullptr);
}

void take_child_ends() { static_cast<void>(std::signal(SIGCHLD, SIG_DFL)); }

}  // namespace njdeck
