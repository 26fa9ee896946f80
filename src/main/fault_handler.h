// The fault end: what the process writes and how it ends when the processor reports an access
// violation, an illegal instruction or a stack overflow.
#pragma once

namespace njdeck {

// Exit status of every fault end.
inline constexpr int fault_exit_status = 240;

// Exit status when not even the fault line can be written, neither to standard error nor to
// the console.
inline constexpr int unwritable_fault_exit_status = 16;

// Installs the fault handler for SIGSEGV and SIGBUS (access violation) and SIGILL (illegal
// instruction), running on an alternate signal stack of static storage so that it can also
// report a stack overflow. Call it once, at start-up, from the main thread: it records that
// thread's stack bounds (from /proc/self/maps and the stack size limit) to tell an overflow
// from another SIGSEGV. Where the bounds cannot be read, an overflow is reported as an access
// violation. The platform calls it makes do not fail with the arguments it passes.
//
// On a fault the handler writes, with write(2) only, to standard error:
//   njd0019i-u The program was terminated abnormally with Exception Code EXCEPTION_<kind>.
//   the location lines of current_statement (not for a stack overflow; none when no line of
//   the main routine has been recorded)
//   the summary block: "error summary", the column titles, the line of njd0019i, and
//   "total error count = 1"
// and ends the process with fault_exit_status. When the fault line cannot be written to
// standard error it goes to the console (/dev/tty) instead, and the other lines are still
// tried on standard error; when the console fails too, the process ends at once with
// unwritable_fault_exit_status. A fault while a fault is being handled
// writes the line of njd0020i-u to the console (standard error when there is no console)
// and ends with fault_exit_status.
void install_fault_handler();

}  // namespace njdeck
