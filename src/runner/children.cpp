// The one wait for children, stop signals, their output and time.
#include "runner/children.h"

#include "recio/sys_process.h"
#include "report/stop_signals.h"

#include <algorithm>
#include <sys/wait.h>

namespace njdeck {
namespace {

// Waits for a child's end, for blocked signals and for input on descriptors, and puts wait
// statuses and argument lists into the forms a shell and exec use. Every wait here goes through
// wait_for_any, which returns what it saw in a wake and keeps no state between calls. For a
// child's end to end a wait on signals, SIGCHLD must be in the set the caller passes.
bool is_stop_signal(int signal_number)
{
    return std::find(stop_signals.begin(), stop_signals.end(), signal_number) != stop_signals.end();
}

// The bound as poll takes it: whole milliseconds, -1 for none.
int bound_ms(std::chrono::nanoseconds bound)
{
    if (bound.count() < 0)
        return -1;
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(bound).count());
}

}  // namespace

sigset_t stops_and_child()
{
    sigset_t set = stop_signal_set();
    sigaddset(&set, SIGCHLD);
    return set;
}

wake wait_for_any(const wait_set& set)
{
    wake woke;
    long long signal_wait_ns = set.bound.count();
    if (!set.input.empty()) {
        for (sys::watched_fd& watched : set.input)
            watched.ready = false;
        // The wake's failed member already stands at poll, so an error here needs only its number.
        woke.error = sys::wait_readable_any(set.input, bound_ms(set.bound));
        if (woke.error != 0)
            return woke;
        // The wait for the input was the wait: the signals are taken as they stand.
        signal_wait_ns = 0;
    }
    if (set.signals != nullptr) {
        int taken = 0;
        woke.error = sys::take_signal(*set.signals, signal_wait_ns, taken);
        if (woke.error != 0) {
            woke.failed = sys::call::sigwait;
            return woke;
        }
        woke.stop_signal = is_stop_signal(taken) ? taken : 0;
    }
    if (set.child > 0) {
        // The look follows the taking of the signal: a child that ends after the look leaves a new
        // SIGCHLD for the next wait, while the other order could take that signal and miss the
        // end.
        const sys::child_end seen = sys::peek_child(set.child);
        if (seen.error != 0) {
            woke.failed = sys::call::waitpid;
            woke.error = seen.error;
            return woke;
        }
        woke.child_ended = seen.pid == set.child;
    }
    return woke;
}

int take_pending_stop()
{
    // SIGCHLD is not in this set, so a child's end stays pending for a later wait.
    const sigset_t stops = stop_signal_set();
    return wait_for_any({.signals = &stops, .bound = std::chrono::nanoseconds(0)}).stop_signal;
}

int shell_status(int wait_status)
{
    // An exit with status 77 gives 77; an end by SIGKILL (9) gives 137.
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

std::vector<char*> exec_words(const std::vector<std::string>& argv)
{
    std::vector<char*> words(argv.size() + 1, nullptr);
    // The pointers lead into argv's own strings, so argv must outlive the result unchanged; the
    // extra last element keeps its null.
    std::transform(argv.begin(), argv.end(), words.begin(),
                   [](const std::string& word) { return const_cast<char*>(word.c_str()); });
    return words;
}

}  // namespace njdeck
