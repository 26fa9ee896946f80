// The runs the machine takes at once: its processors and its available memory.
#include "runner/machine_capacity.h"

#include "recio/sys.h"
#include "recio/sys_process.h"
#include "text/text_lines.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>
#include <thread>

namespace njdeck {
namespace {

// The memory the kernel could give new programs without swapping (MemAvailable, which counts
// the page cache it can drop), in bytes; 0 when it cannot be read.
std::uint64_t available_memory()
{
    const sys::open_result opened = sys::open_for_reading("/proc/meminfo");
    if (opened.error != 0)
        return 0;
    const sys::owned_fd info(opened.fd);
    // The field stands near the top: the first block of the file holds it.
    std::array<char, 4096> text{};
    const sys::io_result got = sys::read(info.get(), text.data(), text.size());
    if (got.error != 0)
        return 0;
    constexpr std::string_view field = "MemAvailable:";
    std::string_view rest(text.data(), got.bytes);
    while (!rest.empty()) {
        const std::string_view line = take_line(rest);
        if (!line.starts_with(field))
            continue;
        const std::size_t digits = line.find_first_not_of(' ', field.size());
        unsigned long long kib = 0;
        if (digits != std::string_view::npos)
            std::from_chars(line.data() + digits, line.data() + line.size(), kib);
        return static_cast<std::uint64_t>(kib) * 1024;
    }
    return 0;
}

}  // namespace

unsigned default_jobs(std::uint64_t largest_memory_bytes)
{
    // The processors this process may use, not all the machine's: under taskset or a
    // scheduler's allocation the rest belong to others.
    const sys::processor_count usable = sys::usable_processors();
    const unsigned cores = usable.error == 0 ? usable.count : std::thread::hardware_concurrency();
    auto jobs = static_cast<std::uint64_t>(std::max(cores, 1U));
    const std::uint64_t available = available_memory();
    if (available > 0 && largest_memory_bytes > 0)
        jobs = std::min(jobs, std::max<std::uint64_t>(available / largest_memory_bytes, 1));
    return static_cast<unsigned>(jobs);
}

}  // namespace njdeck
