// The fault handler: fault line, location lines and summary block, written from a signal
// handler on an alternate stack. Everything the handler runs is async-signal-safe: lines are
// composed in fixed buffers on its own stack and written with write(2); it ends with _exit.
#include "main/fault_handler.h"

#include "report/diagnostics.h"
#include "report/line_output.h"
#include "report/statement_trace.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>

namespace njdeck {
namespace {

// Room for the handler's frames and the kernel's signal frame (which holds the full vector
// register state) whatever state the main stack is in.
constexpr std::size_t alternate_stack_bytes = std::size_t{64} * 1024;
alignas(16) char alternate_stack[alternate_stack_bytes];

// The kernel keeps this much address space free below a growing stack (256 pages).
constexpr std::uintptr_t stack_guard_gap_bytes = std::uintptr_t{1024} * 1024;

// Below these addresses the main thread's stack may grow; recorded once at install time.
std::uintptr_t stack_reach_low = 0;
std::uintptr_t stack_reach_high = 0;

volatile std::sig_atomic_t fault_in_progress = 0;
volatile std::sig_atomic_t fault_count = 0;

enum class fault_kind { access_violation, illegal_instruction, stack_overflow };

// Message identifiers: the prefix njd, the number and i; the lines add "-u" for the severity.
constexpr std::string_view abnormal_end_id = "njd0019i";
constexpr std::string_view second_fault_id = "njd0020i";
constexpr std::string_view unrecoverable_mark = "-u ";
constexpr std::string_view abnormal_end_text =
    "The program was terminated abnormally with Exception Code ";
constexpr std::string_view second_fault_text =
    "An error was detected during an abnormal termination process.";

std::string_view exception_code(fault_kind kind)
{
    switch (kind) {
    case fault_kind::access_violation:
        return "EXCEPTION_ACCESS_VIOLATION";
    case fault_kind::illegal_instruction:
        return "EXCEPTION_ILLIGAL_INSTRUCTION";
    case fault_kind::stack_overflow:
        return "EXCEPTION_STACK_OVERFLOW";
    }
    return {};
}

// Room for the longest line the handler writes.
constexpr std::size_t line_chars = 160;

// One line of the handler's, composed on its own stack.
class fault_line : public line_builder {
public:
    fault_line() : line_builder(chars_) {}
    fault_line(const fault_line&) = delete;
    fault_line& operator=(const fault_line&) = delete;

private:
    char chars_[line_chars]{};
};

bool write_to_console(std::string_view line)
{
    const int console = ::open("/dev/tty", O_WRONLY | O_NOCTTY);
    return console >= 0 && write_line(console, line);
}

[[noreturn]] void report_second_fault()
{
    fault_line line;
    line.put(second_fault_id);
    line.put(unrecoverable_mark);
    line.put(second_fault_text);
    if (write_to_console(line.text()) || write_line(STDERR_FILENO, line.text()))
        ::_exit(fault_exit_status);
    ::_exit(unwritable_fault_exit_status);
}

void write_fault_line(fault_kind kind)
{
    fault_line line;
    line.put(abnormal_end_id);
    line.put(unrecoverable_mark);
    line.put(abnormal_end_text);
    line.put(exception_code(kind));
    line.put('.');
    if (!write_line(STDERR_FILENO, line.text()) && !write_to_console(line.text()))
        ::_exit(unwritable_fault_exit_status);
}

// Recorded lines are positive; anything else means nothing was recorded.
std::uint_least32_t recorded_line(std::sig_atomic_t line)
{
    return line > 0 ? static_cast<std::uint_least32_t>(line) : 0;
}

void write_location_line(location_lead lead, std::uint_least32_t line_number,
                         std::string_view routine)
{
    char line[line_chars];
    const std::size_t length = compose_location(line_number, routine, line, sizeof line, lead);
    write_line(STDERR_FILENO, {line, length});
}

// The chain ends at the main routine: without its line there is no location line at all.
void write_location_lines()
{
    const std::uint_least32_t main_line = recorded_line(current_statement.main_line);
    const std::uint_least32_t strr_line = recorded_line(current_statement.strr_line);
    if (main_line == 0)
        return;
    if (strr_line == 0) {
        write_location_line(location_lead::occurs, main_line, main_routine_name);
        return;
    }
    write_location_line(location_lead::occurs, strr_line, "strr");
    write_location_line(location_lead::called_from, main_line, main_routine_name);
}

// The counts line puts each value right-justified under its column title.
void write_summary_block()
{
    write_line(STDERR_FILENO, "error summary");
    write_line(STDERR_FILENO, "error number  error level  error count");
    fault_line counts;
    counts.put_right(abnormal_end_id, 12);
    counts.put("  ");
    counts.put_right("u", 11);
    counts.put("  ");
    counts.put_number(recorded_line(fault_count), 11);
    write_line(STDERR_FILENO, counts.text());
    fault_line total;
    total.put("total error count = ");
    total.put_number(recorded_line(fault_count));
    write_line(STDERR_FILENO, total.text());
}

// A SIGSEGV sent by kill() or sigqueue() (si_code <= 0) carries no fault address.
fault_kind kind_of(int signal_number, const siginfo_t& info)
{
    if (signal_number == SIGILL)
        return fault_kind::illegal_instruction;
    const auto address = reinterpret_cast<std::uintptr_t>(info.si_addr);
    if (signal_number == SIGSEGV && info.si_code > 0 && stack_reach_low <= address &&
        address < stack_reach_high)
        return fault_kind::stack_overflow;
    return fault_kind::access_violation;
}

void on_fault(int signal_number, siginfo_t* info, void*)
{
    if (fault_in_progress != 0)
        report_second_fault();
    fault_in_progress = 1;
    const fault_kind kind = kind_of(signal_number, *info);
    write_fault_line(kind);
    if (kind != fault_kind::stack_overflow)
        write_location_lines();
    fault_count = fault_count + 1;
    write_summary_block();
    ::_exit(fault_exit_status);
}

// Reads "start-end ..." lines of /proc/self/maps byte by byte and keeps the mapping that
// holds target, with the end of the mapping below it (the lines come in address order).
class mapping_finder {
public:
    explicit mapping_finder(std::uintptr_t target) : target_(target) {}

    void feed(char c)
    {
        if (c == '\n')
            finish_line();
        else if (field_ == field::start && c == '-')
            field_ = field::end;
        else if (c == ' ')
            field_ = field::rest;
        else if (field_ != field::rest)
            add_digit(field_ == field::start ? start_ : end_, c);
    }

    bool found() const { return found_; }
    std::uintptr_t end_below() const { return end_below_; }
    std::uintptr_t end() const { return found_end_; }

private:
    enum class field { start, end, rest };

    static void add_digit(std::uintptr_t& value, char c)
    {
        const int digit = c <= '9' ? c - '0' : c - 'a' + 10;
        value = value * 16 + static_cast<std::uintptr_t>(digit);
    }

    void finish_line()
    {
        if (!found_ && start_ <= target_ && target_ < end_) {
            found_ = true;
            end_below_ = previous_end_;
            found_end_ = end_;
        }
        previous_end_ = end_;
        start_ = end_ = 0;
        field_ = field::start;
    }

    std::uintptr_t target_;
    field field_ = field::start;
    std::uintptr_t start_ = 0;
    std::uintptr_t end_ = 0;
    std::uintptr_t previous_end_ = 0;
    bool found_ = false;
    std::uintptr_t end_below_ = 0;
    std::uintptr_t found_end_ = 0;
};

bool scan_mappings(mapping_finder& finder)
{
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return false;
    char chunk[4096];
    ssize_t got = 0;
    while ((got = ::read(maps, chunk, sizeof chunk)) > 0)
        for (ssize_t i = 0; i < got; ++i)
            finder.feed(chunk[i]);
    ::close(maps);
    return finder.found();
}

std::uintptr_t stack_size_limit(std::uintptr_t top)
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= top)
        return top;
    return static_cast<std::uintptr_t>(limit.rlim_cur);
}

// The stack grows down from the end of its mapping, at most by its size limit plus the guard
// gap, and never into the mapping below it.
void record_stack_reach()
{
    volatile char on_stack = 0;
    mapping_finder finder(reinterpret_cast<std::uintptr_t>(&on_stack));
    if (!scan_mappings(finder))
        return;
    const std::uintptr_t top = finder.end();
    const std::uintptr_t lowest = top - stack_size_limit(top);
    const std::uintptr_t below_gap =
        lowest > stack_guard_gap_bytes ? lowest - stack_guard_gap_bytes : 0;
    stack_reach_low = below_gap > finder.end_below() ? below_gap : finder.end_below();
    stack_reach_high = top;
}

void install_alternate_stack()
{
    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    ::sigaltstack(&stack, nullptr);
}

}  // namespace

void install_fault_handler()
{
    record_stack_reach();
    install_alternate_stack();
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    // SA_NODEFER lets a fault inside the handler enter it again (for message 20); with the
    // signal blocked, the kernel would kill the process silently instead.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : {SIGSEGV, SIGBUS, SIGILL})
        ::sigaction(signal_number, &action, nullptr);
}

}  // namespace njdeck
