// Fuzz target for whole runs: the input is standard input of three runs of the program, one
// without switches, one with --check and one with --dry-run, and the material list of a
// fourth, which reads it as the FILE argument: a file in its folder, opened and read as the
// program does. The fourth must end as the run without switches did, with the same status,
// the same standard error and the same decks, and leave its list as it was.
//
// A run ends the process, so every run is a child process, confined (chroot) to a fresh
// temporary folder so that no deck name can reach a file outside it. The child's standard
// output and standard error go to memory files. The parent checks that the child ended by
// _exit with 0 (quietly, nothing on standard error; with --check only the tally), 4 (with
// --check: warnings), 8 or 12 (with a diagnostic), never by a signal; that standard output
// stayed empty; that the folder holds only deck files, each made of complete CR LF lines;
// that --check wrote the same decks as the run without switches and ended standard error
// with its tally; and that the dry run left its folder empty. Then it removes the folders.
//
// libFuzzer's coverage counters of the child are lost with the child, so in the libFuzzer
// build the child copies them into shared memory when it ends and the parent adds them to
// its own. This file itself is built without coverage instrumentation: the instrumentation
// would declare the counters' bounds too and then fail to register them.
#include "deck/run.h"
#include "main/material_list.h"
#include "main/options.h"
#include "recio/byte_source.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sched.h>
#include <string>
#include <string_view>

#ifdef NJDECK_FUZZ_ENGINE
// The inline coverage counters of the instrumented code, as the linker bounds them. Other
// names in the code, so that they do not clash with the instrumentation's own references.
extern "C" {
extern std::uint8_t counters_begin[] __asm__("__start___sancov_cntrs");
extern std::uint8_t counters_end[] __asm__("__stop___sancov_cntrs");
}
#endif

namespace {

constexpr int unconfined_status = 97;  // the child could not confine itself
constexpr unsigned child_seconds = 30;
constexpr int folder_attempts = 120;  // one a second
// The material list of a run that reads it as its FILE argument, in the run's folder.
constexpr const char* list_name = "materials.txt";

enum class list_source : std::uint8_t { standard_input, file };

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "fuzz_run: %s\n", what.c_str());
    std::abort();
}

int memory_file(const char* name)
{
    const int fd = ::memfd_create(name, 0);
    if (fd < 0)
        fail(std::string("memfd_create: ") + std::strerror(errno));
    return fd;
}

std::string take_contents(int fd)
{
    std::string contents;
    char chunk[4096];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
        contents.append(chunk, static_cast<std::size_t>(n));
    ::ftruncate(fd, 0);
    ::lseek(fd, 0, SEEK_SET);
    return contents;
}

#ifdef NJDECK_FUZZ_ENGINE
std::uint8_t* shared_counters = nullptr;
bool in_child = false;

std::size_t counter_bytes()
{
    return static_cast<std::size_t>(counters_end - counters_begin);
}

void share_counters()
{
    if (counter_bytes() == 0)
        return;
    void* region = ::mmap(nullptr, counter_bytes(), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED)
        fail(std::string("mmap: ") + std::strerror(errno));
    shared_counters = static_cast<std::uint8_t*>(region);
}

void clear_child_counters()
{
    if (shared_counters != nullptr)
        std::memset(shared_counters, 0, counter_bytes());
}

void add_child_counters()
{
    if (shared_counters == nullptr)
        return;
    for (std::size_t i = 0; i < counter_bytes(); ++i)
        counters_begin[i] = std::max(counters_begin[i], shared_counters[i]);
}
#else
void share_counters() {}
void clear_child_counters() {}
void add_child_counters() {}
#endif

// Confines the child to the current folder; root may chroot, anyone else first becomes
// root of a user namespace of its own.
bool confine_to_current_folder()
{
    if (::chroot(".") == 0)
        return true;
    return ::unshare(CLONE_NEWUSER) == 0 && ::chroot(".") == 0;
}

// The run of a list read as the FILE argument: the arguments parsed and the list opened as
// the program does them.
[[noreturn]] void run_from_file()
{
    const char* const arguments[] = {list_name};
    const njdeck::parsed_arguments parsed = njdeck::parse_arguments(arguments);
    static njdeck::fd_source source(njdeck::open_material_list(parsed));
    njdeck::run(source, parsed.run);
}

[[noreturn]] void run_child(std::string_view input, const std::string& folder, int out_fd,
                            int err_fd, njdeck::run_options options, list_source from)
{
#ifdef NJDECK_FUZZ_ENGINE
    in_child = true;
#endif
    ::dup2(out_fd, STDOUT_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    if (::chdir(folder.c_str()) != 0 || !confine_to_current_folder())
        ::_exit(unconfined_status);
    std::signal(SIGALRM, SIG_DFL);
    ::alarm(child_seconds);
    if (from == list_source::file)
        run_from_file();
    static njdeck::memory_source source(input);
    njdeck::run(source, options);
}

std::string describe(int wait_status)
{
    if (WIFSIGNALED(wait_status))
        return "the run ended by signal " + std::to_string(WTERMSIG(wait_status)) + " (" +
               strsignal(WTERMSIG(wait_status)) + ")";
    return "the run ended with status " + std::to_string(WEXITSTATUS(wait_status));
}

// Every deck is a non-empty sequence of lines, each ended by CR LF, with no other CR or LF.
bool is_complete_deck(const std::string& bytes)
{
    if (bytes.size() < 2 || !bytes.ends_with("\r\n"))
        return false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'))
            return false;
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            return false;
    }
    return true;
}

// What the run left in its folder: only deck files, complete unless a platform call on the
// deck failed (the disk may fill up for a moment), which may cut the deck being written; and
// the material list of a run that read it as its FILE, as it was.
std::string check_folder(const std::filesystem::path& folder, bool deck_call_failed,
                         std::optional<std::string_view> list)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name == list_name && list) {
            std::ifstream file(entry.path(), std::ios::binary);
            if (std::string{std::istreambuf_iterator<char>(file), {}} != *list)
                return "the run changed its material list";
            continue;
        }
        if (!entry.is_regular_file() || !name.ends_with(".nji"))
            return "the run left something that is not a deck: " + name;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), {}};
        if (!deck_call_failed && !is_complete_deck(bytes))
            return "the deck " + name + " is not made of complete CR LF lines";
    }
    return {};
}

// The last line of a checked run's standard error.
bool ends_with_tally(const std::string& err)
{
    const std::size_t line = err.rfind('\n', err.size() < 2 ? 0 : err.size() - 2);
    const std::string_view last =
        std::string_view(err).substr(line == std::string::npos ? 0 : line + 1);
    return last.starts_with("Checked ") &&
           (last.ends_with(" warnings.\n") || last.ends_with(" warning.\n"));
}

std::string check_run(int wait_status, const std::string& out, const std::string& err,
                      njdeck::run_options options)
{
    if (!WIFEXITED(wait_status))
        return describe(wait_status);
    const int status = WEXITSTATUS(wait_status);
    if (status == unconfined_status)
        return "the child could not chroot into its folder";
    if (status != 0 && status != 8 && status != 12 && !(options.check && status == 4))
        return describe(wait_status);
    if (!out.empty())
        return "the run wrote to standard output";
    if (options.check)
        return ends_with_tally(err) ? "" : "a checked run did not end with its tally";
    if ((status == 0) != err.empty())
        return status == 0 ? "a quiet end wrote to standard error"
                           : "a failed run wrote no diagnostic";
    return {};
}

// The decks a run left, by name.
std::map<std::string, std::string> decks_in(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> decks;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename() == list_name)
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        decks[entry.path().filename().string()] = {std::istreambuf_iterator<char>(file), {}};
    }
    return decks;
}

// A fresh folder for one run. Other work on the machine may fill the disk for a moment;
// that is waited out, not reported as a finding.
std::string make_folder()
{
    for (int attempt = 0;; ++attempt) {
        char folder[] = "/tmp/njdeck-fuzz-run-XXXXXX";
        if (::mkdtemp(folder) != nullptr)
            return folder;
        if ((errno != ENOSPC && errno != EDQUOT) || attempt == folder_attempts)
            fail(std::string("mkdtemp: ") + std::strerror(errno));
        ::sleep(1);
    }
}

struct child_files {
    int out = memory_file("fuzz_run_stdout");
    int err = memory_file("fuzz_run_stderr");
};

struct run_seen {
    std::string folder;
    std::string err;
    int wait_status = 0;
};

// The input as the material list in the folder.
void write_list(const std::string& folder, std::string_view input)
{
    std::ofstream list(std::filesystem::path(folder) / list_name, std::ios::binary);
    list.write(input.data(), static_cast<std::streamsize>(input.size()));
    if (!list.flush())
        fail(std::string("cannot write the material list into ") + folder);
}

// One run of the input with the options in a fresh folder, which it keeps.
run_seen run_once(std::string_view input, const child_files& files, njdeck::run_options options,
                  list_source from = list_source::standard_input)
{
    run_seen seen{make_folder(), {}, 0};
    const auto list = from == list_source::file ? std::optional(input) : std::nullopt;
    if (from == list_source::file)
        write_list(seen.folder, input);
    clear_child_counters();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        fail(std::string("fork: ") + std::strerror(errno));
    if (child == 0)
        run_child(input, seen.folder, files.out, files.err, options, from);

    int& wait_status = seen.wait_status;
    while (::waitpid(child, &wait_status, 0) < 0)
        if (errno != EINTR)
            fail(std::string("waitpid: ") + std::strerror(errno));
    const std::string out = take_contents(files.out);
    seen.err = take_contents(files.err);
    if (WIFEXITED(wait_status))
        add_child_counters();

    std::string finding = check_run(wait_status, out, seen.err, options);
    if (finding.empty())
        finding = check_folder(seen.folder, seen.err.find("system call=") != std::string::npos,
                               list);
    if (finding.empty() && options.dry_run && !std::filesystem::is_empty(seen.folder))
        finding = "a dry run left a file in its folder";
    if (!finding.empty()) {
        std::fprintf(stderr, "fuzz_run: %s%s; the run's standard error:\n%s\n", finding.c_str(),
                     from == list_source::file ? " (FILE)"
                     : options.dry_run         ? " (--dry-run)"
                     : options.check           ? " (--check)"
                                               : "",
                     seen.err.c_str());
        fail("finding (folder kept: " + seen.folder + ")");
    }
    return seen;
}

}  // namespace

#ifdef NJDECK_FUZZ_ENGINE
// The run ends the child through _exit; this one hands the child's counters over first.
extern "C" void _exit(int status)
{
    if (in_child && shared_counters != nullptr)
        std::memcpy(shared_counters, counters_begin, counter_bytes());
    ::syscall(SYS_exit_group, status);
    __builtin_unreachable();
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const child_files files = [] {
        share_counters();
        return child_files{};
    }();
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const run_seen plain = run_once(input, files, {});
    const run_seen checked = run_once(input, files, {.check = true, .dry_run = false, .tape_folders = {}});
    // A dry run is a check that touches nothing.
    const run_seen dry = run_once(input, files, {.check = true, .dry_run = true, .tape_folders = {}});
    const run_seen from_file = run_once(input, files, {}, list_source::file);
    // A failed deck call may stop two runs at different bytes of the deck.
    const auto deck_call_failed = [](const run_seen& seen) {
        return seen.err.find("system call=") != std::string::npos;
    };
    if (!deck_call_failed(plain) && decks_in(plain.folder) != decks_in(checked.folder)) {
        std::fprintf(stderr, "fuzz_run: --check wrote other decks than the run without it\n");
        fail("finding (folders kept: " + plain.folder + ", " + checked.folder + ")");
    }
    if (!deck_call_failed(plain) && !deck_call_failed(from_file) &&
        (plain.wait_status != from_file.wait_status || plain.err != from_file.err ||
         decks_in(plain.folder) != decks_in(from_file.folder))) {
        std::fprintf(stderr, "fuzz_run: the list read as a FILE ended otherwise than from "
                             "standard input; its standard error:\n%s\n",
                     from_file.err.c_str());
        fail("finding (folders kept: " + plain.folder + ", " + from_file.folder + ")");
    }
    for (const run_seen* seen : {&plain, &checked, &dry, &from_file})
        std::filesystem::remove_all(seen->folder);
    return 0;
}
