// The fault end, for real: fault_probe and njdeck run in child processes, in a session of
// their own (so the console is absent unless a test gives them a pseudo-terminal), and their
// standard error, console output and exit status are compared exactly.
#include "support/child_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <initializer_list>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using njdeck::test::child_outcome;
using njdeck::test::lines_of;

// Each message is compared whole, as one line of a child's standard error or as all of the
// console's output, so every letter and space counts.
const std::string access_violation =
    "njd0019i-u The program was terminated abnormally with Exception Code "
    "EXCEPTION_ACCESS_VIOLATION.";
const std::string illegal_instruction =
    "njd0019i-u The program was terminated abnormally with Exception Code "
    "EXCEPTION_ILLIGAL_INSTRUCTION.";
const std::string stack_overflow =
    "njd0019i-u The program was terminated abnormally with Exception Code "
    "EXCEPTION_STACK_OVERFLOW.";
const std::string second_fault =
    "njd0020i-u An error was detected during an abnormal termination process.";
// Expected once after the fault line and its location lines, when the end runs through. The count
// is 1 because each run raises a single counted fault; a second fault inside the handler leaves
// this block out.
const std::vector<std::string> summary_block = {
    "error summary",
    "error number  error level  error count",
    "    njd0019i            u            1",
    "total error count = 1",
};

// Flattens the groups in order, so a row can name its own lines and then share summary_block: two
// lines and the block give six.
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Reads until nothing arrives for idle_ms; the limit applies to each wait, not to the total. Poll
// also wakes for a hang-up or an error, and the read that then returns 0 or less ends the loop.
void append_available(int fd, std::string& out, int idle_ms)
{
    char chunk[4096];
    pollfd watch{fd, POLLIN, 0};
    while (::poll(&watch, 1, idle_ms) > 0) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got <= 0)
            return;
        out.append(chunk, static_cast<std::size_t>(got));
    }
}

// A pseudo-terminal that a child can take as its console. The test keeps the terminal side
// open itself so that what the child wrote stays readable after the child has ended.
class console {
public:
    console()
    {
        // O_NOCTTY on both ends keeps the test process from acquiring the terminal as its own,
        // because the child has to take it.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        // The terminal side can be opened only after grantpt and unlockpt have succeeded on the
        // master.
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        termios settings{};
        if (slave_ < 0 || ::tcgetattr(slave_, &settings) != 0)
            return;
        // With output processing on, a newline could reach the master as a carriage return and
        // newline, and the exact comparisons would fail.
        settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // line ends as written
        ::tcsetattr(slave_, TCSANOW, &settings);
    }
    ~console()
    {
        for (const int fd : {master_, slave_})
            if (fd >= 0)
                ::close(fd);
    }
    // The destructor closes both descriptors, so a copy would close them a second time.
    console(const console&) = delete;
    console& operator=(const console&) = delete;

    bool usable() const { return slave_ >= 0; }
    // In the child, after setsid(): makes the terminal its controlling terminal.
    bool take_in_child() const { return ::ioctl(slave_, TIOCSCTTY, 0) == 0; }
    // Consumes what it returns and takes at least half a second of silence to finish, so call it
    // once, after the child has ended.
    std::string written()
    {
        std::string text;
        append_available(master_, text, 500);
        return text;
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

// In the child: a session of its own, so that it has no console unless terminal is given.
bool in_own_session(const console* terminal)
{
    ::setsid();
    // Only a session leader without a controlling terminal can take one, so setsid has to come
    // first.
    return terminal == nullptr || terminal->take_in_child();
}

// The lambda keeps the bare pointer, so terminal must live until the child has started. Null
// leaves the child without a console.
child_outcome run_probe(const std::vector<std::string>& args, console* terminal = nullptr,
                        bool stderr_unwritable = false)
{
    return njdeck::test::run_child(
        FAULT_PROBE, {.args = args,
                      .error_unwritable = stderr_unwritable,
                      .before_exec = [terminal] { return in_own_session(terminal); }});
}

struct fault_case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> err;
};

const fault_case fault_cases[] = {
    {"null write, line recorded",
     {"null_write", "412"},
     joined({{access_violation, " Error occurs at or near line 412 of njdeck"}, summary_block})},
    {"null write, nothing recorded", {"null_write"}, joined({{access_violation}, summary_block})},
    {"null write inside strr",
     {"null_write", "57", "1000000"},
     joined({{access_violation, " Error occurs at or near line 1000000 of strr",
              " Called from or near line 57 of njdeck"},
             summary_block})},
    {"strr line without a main line gives no location",
     {"null_write", "0", "12"},
     joined({{access_violation}, summary_block})},
    {"bus error is an access violation",
     {"bus_error", "2147483647"},
     joined({{access_violation, " Error occurs at or near line 2147483647 of njdeck"},
             summary_block})},
    {"illegal instruction",
     {"illegal_instruction", "9"},
     joined({{illegal_instruction, " Error occurs at or near line 9 of njdeck"}, summary_block})},
    {"stack overflow has no location",
     {"stack_overflow", "33", "5"},
     joined({{stack_overflow}, summary_block})},
    {"second fault, no console: message 20 on standard error",
     {"fault_in_handler", "7"},
     {access_violation, second_fault}},
};

TEST(FaultEnd, WritesFaultLineLocationAndSummaryThenEnds240)
{
    for (const auto& row : fault_cases) {
        SCOPED_TRACE(row.name);
        const child_outcome result = run_probe(row.args);
        EXPECT_EQ(lines_of(result.err), row.err);
        // Signal 0 together with status 240 shows that the process exited by itself and was not
        // killed by the fault.
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.status, 240);
    }
}

TEST(FaultEnd, SecondFaultGoesToTheConsoleNotStandardError)
{
    console terminal;
    if (!terminal.usable())
        GTEST_SKIP() << "no pseudo-terminal here";
    const child_outcome result = run_probe({"fault_in_handler", "7"}, &terminal);
    EXPECT_EQ(lines_of(result.err), std::vector<std::string>{access_violation});
    // Only the second message moves to the console; the first was already on standard error.
    // Without a console, both appear there, as in the last row of fault_cases.
    EXPECT_EQ(terminal.written(), second_fault + "\n");
    EXPECT_EQ(result.status, 240);
}

TEST(FaultEnd, FaultLineGoesToTheConsoleWhenStandardErrorFails)
{
    console terminal;
    if (!terminal.usable())
        GTEST_SKIP() << "no pseudo-terminal here";
    const child_outcome result =
        run_probe({"null_write", "3"}, &terminal, true);
    EXPECT_EQ(terminal.written(), access_violation + "\n");
    EXPECT_EQ(result.status, 240);
}

TEST(FaultEnd, Ends16WhenNeitherStandardErrorNorConsoleTakesTheFaultLine)
{
    const child_outcome result = run_probe({"null_write", "3"}, nullptr, true);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 16);
}

// One complete block, so that the deck on disk shows njdeck is past start-up and in its run.
constexpr std::string_view one_block = "425\n4-Be-9\n425 400\nENDF/B-VI\n7\n"
                                       "1e10 1e5 1e4 1e3 300 10 1\nbe9\nx\n";

// Tries 600 times, 50 ms apart, so it gives up after about 30 seconds. It checks that the file
// exists, not that its content is complete.
bool wait_for_file(const std::filesystem::path& path)
{
    for (int tries = 0; tries < 600; ++tries) {
        if (std::filesystem::exists(path))
            return true;
        ::usleep(50 * 1000);
    }
    return false;
}

// " Error occurs at or near line {line} of njdeck", whatever statement njdeck was at.
bool is_location_line(std::string_view line)
{
    constexpr std::string_view lead = " Error occurs at or near line ";
    constexpr std::string_view tail = " of njdeck";
    if (!line.starts_with(lead) || !line.ends_with(tail))
        return false;
    const std::string_view number = line.substr(lead.size(), line.size() - lead.size() - tail.size());
    // An empty number needs its own check, since a search for a non-digit in it finds nothing and
    // would pass.
    return !number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos;
}

TEST(FaultEnd, NjdeckWaitingOnItsInputEnds240OnSigsegv)
{
    const njdeck::test::scratch_folder folder;
    int input[2];
    // Close-on-exec keeps the child from inheriting the pipe's write end, which would hold its own
    // input open.
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    njdeck::test::child_process child(
        NJDECK_BINARY, {.folder = folder.path(),
                        .input = input[0],
                        .before_exec = [] { return in_own_session(nullptr); }});
    ::close(input[0]);
    const bool fed = ::write(input[1], one_block.data(), one_block.size()) ==
                     static_cast<ssize_t>(one_block.size());
    // The signal follows even when feeding or waiting failed, so that child.wait() still returns.
    const bool deck_written = fed && wait_for_file(std::filesystem::path(folder.path()) / "425.nji");
    ::kill(child.pid(), SIGSEGV);
    // The write end stays open until the child has ended; closing it earlier would give njdeck an
    // end of input instead of a wait.
    const child_outcome result = child.wait();
    ::close(input[1]);

    // Checked only now because a failed ASSERT returns at once, which would skip the wait and the
    // close above.
    ASSERT_TRUE(fed);

    EXPECT_TRUE(deck_written);
    const std::vector<std::string> err = lines_of(result.err);
    // Must stop the test on a mismatch, as the lines below index err[0] and err[1] and step two
    // past the beginning.
    ASSERT_EQ(err.size(), 2 + summary_block.size()) << result.err;
    EXPECT_EQ(err[0], access_violation);
    EXPECT_TRUE(is_location_line(err[1])) << err[1];
    EXPECT_EQ(std::vector<std::string>(err.begin() + 2, err.end()), summary_block);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 240);
}

}  // namespace
