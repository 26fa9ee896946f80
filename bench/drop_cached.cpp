// Drops the cached pages of the files named on the command line (posix_fadvise DONTNEED,
// through njdeck's call layer), so that the next read of each comes from the disk: the cold
// runs of the content benchmark, without root. A file that is still dirty keeps its pages;
// run sync first. Prints nothing; exits 1 when a file cannot be opened.
#include "recio/sys.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const njdeck::sys::open_result opened = njdeck::sys::open_to_look_at(argv[i]);
        if (opened.fd < 0) {
            std::fprintf(stderr, "drop_cached: %s: %s\n", argv[i], std::strerror(opened.error));
            status = 1;
            continue;
        }
        const njdeck::sys::owned_fd file(opened.fd);
        if (const int error = njdeck::sys::drop_cached_pages(file.get()); error != 0)
            std::fprintf(stderr, "drop_cached: %s: %s\n", argv[i], std::strerror(error));
    }
    return status;
}
