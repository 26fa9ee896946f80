// Child processes for the tests.
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace njdeck::test {
namespace {

// The name of a "NAME=value" entry, with its '='.
std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=') + 1); }

// The test's environment with the settings in place of its own entries of the same names.
std::vector<std::string> environment_with(const std::vector<std::string>& settings)
{
    std::vector<std::string> all;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view name = name_of(*entry);
        if (std::none_of(settings.begin(), settings.end(),
                         [&](const std::string& setting) { return name_of(setting) == name; }))
            all.emplace_back(*entry);
    }
    all.insert(all.end(), settings.begin(), settings.end());
    return all;
}

std::vector<char*> pointers(std::vector<std::string>& words)
{
    std::vector<char*> list;
    for (auto& word : words)
        list.push_back(word.data());
    list.push_back(nullptr);
    return list;
}

int open_or_throw(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    return fd;
}

// Puts fd on target, kept open across exec.
bool move_fd(int fd, int target)
{
    if (fd == target)
        return ::fcntl(fd, F_SETFD, 0) == 0;
    return ::dup2(fd, target) == target;
}

[[noreturn]] void fail_in_child(const char* what)
{
    const std::string text = std::string("child process: cannot ") + what + ": " +
                             std::strerror(errno) + "\n";
    while (::write(STDERR_FILENO, text.data(), text.size()) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

struct child_descriptors {
    int input;  // or closed_input
    int out;
    int err;
};

[[noreturn]] void exec_child(const child_descriptors& fds, const child_options& options,
                             char** argv, char** envp)
{
    ::signal(SIGPIPE, SIG_DFL);
    if (fds.input == closed_input)
        ::close(STDIN_FILENO);
    else if (!move_fd(fds.input, STDIN_FILENO))
        ::_exit(127);
    if (!move_fd(fds.out, STDOUT_FILENO) || !move_fd(fds.err, STDERR_FILENO))
        ::_exit(127);
    if (!options.folder.empty() && ::chdir(options.folder.c_str()) != 0)
        fail_in_child("enter the work folder");
    if (options.before_exec && !options.before_exec())
        fail_in_child("take on what the test asks for before exec");
    ::closefrom(3);
    ::execve(argv[0], argv, envp);
    fail_in_child("run the program");
}

}  // namespace

child_process::child_process(const std::string& program, const child_options& options)
    : program_(program)
{
    std::vector<std::string> words{program};
    words.insert(words.end(), options.args.begin(), options.args.end());
    auto environment = environment_with(options.settings);
    auto argv = pointers(words);
    auto envp = pointers(environment);
    const bool null = options.input == null_input;
    const child_descriptors fds{
        null ? open_or_throw("/dev/null", O_RDONLY) : options.input,
        open_or_throw(outputs_.path() + "/stdout", O_WRONLY | O_CREAT),
        options.error_unwritable ? open_or_throw("/dev/null", O_RDONLY)
                                 : open_or_throw(outputs_.path() + "/stderr", O_WRONLY | O_CREAT)};
    pid_ = ::fork();
    if (pid_ == 0)
        exec_child(fds, options, argv.data(), envp.data());
    ::close(fds.out);
    ::close(fds.err);
    if (null)
        ::close(fds.input);
    if (pid_ < 0)
        throw std::runtime_error("cannot start " + program);
}

child_process::~child_process()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

// The child's pidfd becomes readable when it ends; a zombie's counts as ended.
bool child_process::ends_within(std::chrono::milliseconds bound) const
{
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd < 0)
        throw std::runtime_error("cannot watch the child: " + std::string(std::strerror(errno)));
    pollfd watch{pidfd, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int ready = 0;
    do {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        ready = ::poll(&watch, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    } while (ready < 0 && errno == EINTR);
    ::close(pidfd);
    return ready > 0;
}

child_outcome child_process::wait(std::string_view awaited, std::chrono::milliseconds bound)
{
    if (!ends_within(bound)) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        throw std::runtime_error(program_ + " did not end within " +
                                 std::to_string(bound.count()) + " ms while the test awaited " +
                                 std::string(awaited) + "; it was killed");
    }
    child_outcome outcome;
    int raw = 0;
    rusage usage{};
    if (::wait4(pid_, &raw, 0, &usage) != pid_)
        throw std::runtime_error("cannot wait for the child");
    pid_ = -1;
    if (WIFEXITED(raw))
        outcome.status = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw))
        outcome.signal = WTERMSIG(raw);
    outcome.out = read_file(outputs_.path() + "/stdout");
    outcome.err = read_file(outputs_.path() + "/stderr");
    outcome.peak_rss_kib = usage.ru_maxrss;
    return outcome;
}

child_outcome run_child(const std::string& program, child_options options,
                        const input_feed& feed)
{
    if (!feed)
        return child_process(program, options).wait();
    // A child that stops reading early must not end the test with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make the input pipe");
    options.input = pipe_fds[0];
    child_process child(program, options);
    ::close(pipe_fds[0]);
    // Fed beside the wait, so that a child that stops reading without ending is still
    // bounded; once it is killed, the feed's writes fail and the feed returns.
    std::jthread feeder([&feed, fd = pipe_fds[1]] {
        feed(fd);
        ::close(fd);
    });
    return child.wait();
}

pipe_ends::pipe_ends()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");
    read = fds[0];
    write = fds[1];
}

pipe_ends::~pipe_ends()
{
    close_read();
    close_write();
}

void pipe_ends::close_read()
{
    if (read >= 0)
        ::close(read);
    read = -1;
}

void pipe_ends::close_write()
{
    if (write >= 0)
        ::close(write);
    write = -1;
}

bool write_fully(int fd, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

input_feed feed_bytes(std::string bytes)
{
    return [bytes = std::move(bytes)](int fd) { write_fully(fd, bytes.data(), bytes.size()); };
}

}  // namespace njdeck::test
