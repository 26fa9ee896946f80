// The program entry: fixes the process settings, then hands the run to the run driver.
#include "deck/run.h"
#include "main/diagnostics.h"
#include "main/fault_handler.h"
#include "main/interrupts.h"
#include "recio/byte_source.h"

#include <cerrno>
#include <cfenv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// All floating-point exceptions masked (they give infinities, NaNs and rounded values),
// rounding to nearest. Doubles are computed with their own 53-bit significand on every
// target this builds for.
void fix_floating_point()
{
    std::fenv_t environment;
    std::feholdexcept(&environment);
    std::fesetround(FE_TONEAREST);
}

bool is_closed(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) != 0 && errno == EBADF;
}

// A closed standard stream would hand its number to the next file opened, and a deck would
// then receive diagnostics or be read as input. Each closed one is taken by /dev/null: write
// only for the input too, so that reading it still fails as a closed input does.
void hold_standard_streams()
{
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (is_closed(fd))
            ::open("/dev/null", O_WRONLY);
}

}  // namespace

// Sanitizer builds keep the sanitizers' own reports of a fault.
constexpr bool sanitized =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
    __has_feature(address_sanitizer);
#else
    false;
#endif

int main()
{
    fix_floating_point();
    hold_standard_streams();
    // After the standard streams are held, so that the handler's set-up cannot take them.
    if (!sanitized)
        njdeck::install_fault_handler();
    njdeck::install_stop_handlers();
    static njdeck::fd_source input(STDIN_FILENO);
    njdeck::run(input);
}
