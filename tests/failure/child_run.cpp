// Child runs of a deck program for the failure tests.
#include "child_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

// Starts a program with its standard input on a pipe and its two outputs in files, then gathers
// what it left behind. Because the outputs go to files, the parent can feed all the input before
// it reads anything, with no risk that both sides wait on full pipes. The parent forks, feeds,
// closes the pipe, waits, and only then reads the files back. The folder helpers supply the
// surroundings of such a run and a snapshot of a folder.
extern char** environ;

namespace njdeck::test {
namespace {

std::string read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int open_output(const std::string& path)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

std::vector<std::string> environment_with(const std::vector<std::string>& settings)
{
    std::vector<std::string> all;
    for (char** entry = environ; *entry != nullptr; ++entry) all.emplace_back(*entry);
    all.insert(all.end(), settings.begin(), settings.end());
    return all;
}

// The list points into words, so words must outlive it unchanged; execve needs the closing null.
std::vector<char*> pointers(std::vector<std::string>& words)
{
    std::vector<char*> list;
    for (auto& word : words) list.push_back(word.data());
    list.push_back(nullptr);
    return list;
}

[[noreturn]] void exec_child(int input, int out, int err, const std::string& work,
                             char** argv, char** envp)
{
    // An ignored signal stays ignored across execve, so the parent's SIG_IGN would otherwise reach
    // the program.
    signal(SIGPIPE, SIG_DFL);
    if (dup2(input, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
        dup2(err, STDERR_FILENO) < 0 || chdir(work.c_str()) != 0)
        _exit(127);
    execve(argv[0], argv, envp);
    // Reached only when execve fails; _exit skips the exit handlers and stream buffers copied from
    // the parent, whose status then reads 127.
    _exit(127);
}

}  // namespace

scratch_folder::scratch_folder()
{
    auto pattern = (std::filesystem::temp_directory_path() / "njdeck-failure-XXXXXX").string();
    // mkdtemp fills in the X's in place, so pattern then holds the real path.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
}

scratch_folder::~scratch_folder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

bool write_fully(int fd, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // A write may store only part: with 10 bytes to go and 4 stored, the next round starts 4
        // further on with 6 left.
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

input_feed feed_bytes(std::string bytes)
{
    return [bytes = std::move(bytes)](int fd) { write_fully(fd, bytes.data(), bytes.size()); };
}

child_outcome run_child(const std::string& binary, const std::string& work,
                        const std::string& scratch, const std::vector<std::string>& settings,
                        const input_feed& feed)
{
    // A child that stops reading early must not end the test with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    const std::string out_path = scratch + "/stdout";
    const std::string err_path = scratch + "/stderr";
    std::vector<std::string> args{binary};
    auto env = environment_with(settings);
    auto argv = pointers(args);
    auto envp = pointers(env);

    int pipe_fds[2];
    const int out = open_output(out_path);
    const int err = open_output(err_path);
    // Close-on-exec drops the child's own copy of the write end; holding it, the child would never
    // see end of input.
    if (out < 0 || err < 0 || pipe2(pipe_fds, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot prepare the child's files");
    const pid_t child = fork();
    if (child == 0) exec_child(pipe_fds[0], out, err, work, argv.data(), envp.data());
    // With no reader left in the parent, feeding a child that has exited fails with EPIPE instead
    // of blocking on a full pipe.
    close(pipe_fds[0]);
    close(out);
    close(err);
    if (child > 0) feed(pipe_fds[1]);
    // This gives the child its end of input, so it must come before the wait.
    close(pipe_fds[1]);

    child_outcome outcome;
    int wait_status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &wait_status, 0, &usage) != child)
        throw std::runtime_error("cannot run " + binary);
    // A child killed by a signal keeps the status -1.
    if (WIFEXITED(wait_status)) outcome.status = WEXITSTATUS(wait_status);
    outcome.out = read_bytes(out_path);
    outcome.err = read_bytes(err_path);
    outcome.peak_rss_kib = usage.ru_maxrss;
    return outcome;
}

std::map<std::string, std::string> read_folder(const std::string& path)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        files[entry.path().filename().string()] =
            entry.is_directory() ? "(a directory)" : read_bytes(entry.path().string());
    return files;
}

}  // namespace njdeck::test
