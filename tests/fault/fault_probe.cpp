// Test-only program: installs the fault handler, records the statement lines it is given as
// the main routine's and strr's, then causes the machine fault its first argument names.
//   fault_probe null_write|bus_error|illegal_instruction|stack_overflow|fault_in_handler
//               [main_line [strr_line]]
#include "main/fault_handler.h"
#include "report/statement_trace.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// While positive, counts down the writes to standard error; the one that reaches zero
// faults instead of writing. Only fault_in_handler sets it.
volatile std::sig_atomic_t stderr_writes_left = 0;

volatile int recursion_stop = -1;

void write_through_null()
{
    volatile int* volatile target = nullptr;
    *target = 1;
}

// A file of no length mapped for a page: touching the page gives SIGBUS.
void read_past_mapped_file()
{
    const int file = ::memfd_create("fault_probe", 0);
    void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, file, 0);
    if (page == MAP_FAILED)
        std::exit(2);
    const volatile char* byte = static_cast<const volatile char*>(page);
    static_cast<void>(*byte);
}

// Each frame keeps a volatile array that the next frame reads, so no call can become a jump
// and every frame stays on the stack.
int recurse_without_bound(const volatile char* caller)
{
    volatile char frame[512];
    frame[0] = caller[0];
    if (frame[0] == recursion_stop)
        return 0;
    return recurse_without_bound(frame) + frame[0];
}

void overflow_stack()
{
    const volatile char first = 1;
    std::exit(recurse_without_bound(&first));
}

// The handler's second write to standard error faults: the first fault line goes out, then
// the handler meets a fault of its own.
void fault_inside_handler()
{
    stderr_writes_left = 2;
    write_through_null();
}

void record_line(volatile std::sig_atomic_t& slot, int argc, char** argv, int index)
{
    if (argc > index)
        slot = std::atoi(argv[index]);
}

}  // namespace

// Every write of this program, the fault handler's included, passes through here.
extern "C" ssize_t write(int fd, const void* data, size_t count)
{
    if (fd == STDERR_FILENO && stderr_writes_left > 0) {
        stderr_writes_left = stderr_writes_left - 1;
        if (stderr_writes_left == 0)
            write_through_null();
    }
    return static_cast<ssize_t>(::syscall(SYS_write, fd, data, count));
}

int main(int argc, char** argv)
{
    njdeck::install_fault_handler();
    record_line(njdeck::current_statement.main_line, argc, argv, 2);
    record_line(njdeck::current_statement.strr_line, argc, argv, 3);
    const std::string_view fault = argc > 1 ? argv[1] : "";
    if (fault == "null_write")
        write_through_null();
    else if (fault == "bus_error")
        read_past_mapped_file();
    else if (fault == "illegal_instruction")
        __builtin_trap();
    else if (fault == "stack_overflow")
        overflow_stack();
    else if (fault == "fault_in_handler")
        fault_inside_handler();
    std::fputs("fault_probe: no fault happened\n", stderr);
    return 1;
}
