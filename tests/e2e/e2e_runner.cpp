// End-to-end runner: runs the real njdeck binary once per case folder under cases/, in a
// fresh temporary folder, and checks the decks byte for byte, stdout, stderr line by line
// and the exit status. Every case is then run once more with --check added (or taken away,
// when the case has it), which must leave the same folder behind; with --check its last
// line on standard error is the tally. A run with --dry-run must leave every file of the
// folder as it was, its modification time included.
//
// A case folder holds:
//   stdin    the input bytes (absent only when setup gives another standard input)
//   status   the exact exit status
//   stderr   the expected standard error lines; {line} stands for a line number, {folder}
//            for the folder of the run (as its absolute path, links resolved)
//   stdout   optional: the exact standard output (absent: it must stay empty)
//   expect/  the whole folder after the run (decks, kept files, links); absent: empty
//   before/  optional: copied into the folder before the run (files, directories, links)
//   setup    optional, one setting a line:
//              stdin directory    standard input is opened on a directory
//              stdin closed       standard input is closed
//              stdin pipe         standard input is a pipe that the stdin file is written
//                                 into, closed after its last byte
//              switches WORD...   the arguments of the run (--check, --dry-run, a FILE, ...);
//                                 a FILE the run reads is put in the folder from before/
//              args WORD...       run a second time with these arguments after the
//                                 switches; same outcome
//              read-only NAME     the file NAME from before/ is made read-only (mode 0444)
//              unreadable NAME    the file or folder NAME from before/ gets mode 0000 for
//                                 the run (then 0700 again), so that the run cannot read it
//              private NAME       the file NAME from before/ gets mode 0600 and, for a run
//                                 as nobody, nobody as its owner: readable by the run alone
//              user nobody        run as uid and gid 65534 with no supplementary groups
//                                 when the runner is root (who ignores permission bits);
//                                 any other user runs as itself, bound by them already
//              file-size-limit N  no file may grow past N bytes (RLIMIT_FSIZE), with
//                                 SIGXFSZ at its default action (which would kill njdeck)
// Git cannot keep empty directories, so a directory in before/ or expect/ holds a .keep file.

#include "support/child_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using njdeck::test::lines_of;
using njdeck::test::read_file;

namespace {

const fs::path cases_dir = NJDECK_E2E_CASES;
const std::string njdeck_binary = NJDECK_BINARY;

enum class stdin_kind { file, directory, closed, pipe };

struct case_setup {
    stdin_kind input = stdin_kind::file;
    std::vector<std::string> switches;
    std::vector<std::string> args;
    std::vector<std::string> read_only;
    std::vector<std::string> unreadable;
    std::vector<std::string> private_files;
    bool as_nobody = false;
    std::optional<rlim_t> file_size_limit;
};

constexpr uid_t nobody_id = 65534;

struct run_result {
    int status = -1;
    std::string out;
    std::string err;
};

std::vector<std::string> split_words(const std::string& text)
{
    std::istringstream in(text);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

case_setup read_setup(const fs::path& dir)
{
    case_setup setup;
    std::ifstream in(dir / "setup");
    std::string line;
    while (std::getline(in, line)) {
        auto words = split_words(line);
        if (words.empty()) continue;
        if (words == std::vector<std::string>{"stdin", "directory"}) {
            setup.input = stdin_kind::directory;
        } else if (words == std::vector<std::string>{"stdin", "closed"}) {
            setup.input = stdin_kind::closed;
        } else if (words == std::vector<std::string>{"stdin", "pipe"}) {
            setup.input = stdin_kind::pipe;
        } else if (words[0] == "switches" && words.size() > 1) {
            setup.switches.assign(words.begin() + 1, words.end());
        } else if (words[0] == "args" && words.size() > 1) {
            setup.args.assign(words.begin() + 1, words.end());
        } else if (words[0] == "read-only" && words.size() == 2) {
            setup.read_only.push_back(words[1]);
        } else if (words[0] == "unreadable" && words.size() == 2) {
            setup.unreadable.push_back(words[1]);
        } else if (words[0] == "private" && words.size() == 2) {
            setup.private_files.push_back(words[1]);
        } else if (words == std::vector<std::string>{"user", "nobody"}) {
            setup.as_nobody = true;
        } else if (words[0] == "file-size-limit" && words.size() == 2) {
            setup.file_size_limit = std::stoull(words[1]);
        } else {
            ADD_FAILURE() << "unknown setup line in " << dir << ": " << line;
        }
    }
    return setup;
}

// Shows a piece of bytes with CR, LF and other control bytes spelled out.
std::string visible(std::string_view bytes)
{
    std::string shown;
    for (unsigned char c : bytes) {
        if (c == '\r') {
            shown += "\\r";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c < 32 || c >= 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            shown += hex;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

std::string first_difference(const std::string& want, const std::string& got)
{
    const auto differs = std::mismatch(want.begin(), want.end(), got.begin(), got.end()).first;
    const auto at = static_cast<std::size_t>(differs - want.begin());
    const auto line = 1 + std::count(want.begin(), differs, '\n');
    const auto line_start = want.rfind('\n', at == 0 ? 0 : at - 1);
    const auto from = (line_start == std::string::npos || at == 0) ? 0 : line_start + 1;
    std::ostringstream msg;
    msg << "first difference at byte " << at << " (line " << line << "); sizes " << want.size()
        << " expected, " << got.size() << " actual\n"
        << "  expected: " << visible(std::string_view(want).substr(from, at - from + 40)) << "\n"
        << "  actual:   " << visible(std::string_view(got).substr(std::min(from, got.size()),
                                                                  at - from + 40));
    return msg.str();
}

// One entry of a folder tree: a directory, a file with its bytes, or a link with its target.
struct tree_entry {
    char kind;
    std::string content;
    bool operator==(const tree_entry&) const = default;
};

std::map<std::string, tree_entry> read_tree(const fs::path& root)
{
    std::map<std::string, tree_entry> tree;
    if (!fs::exists(fs::symlink_status(root))) return tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto name = entry.path().lexically_relative(root).string();
        const auto status = entry.symlink_status();
        if (fs::is_symlink(status)) {
            tree[name] = {'l', fs::read_symlink(entry.path()).string()};
        } else if (fs::is_directory(status)) {
            tree[name] = {'d', ""};
        } else {
            tree[name] = {'f', read_file(entry.path())};
        }
    }
    return tree;
}

std::string listing(const std::map<std::string, tree_entry>& tree)
{
    std::ostringstream out;
    for (const auto& [name, entry] : tree) {
        out << "  " << entry.kind << " " << name;
        if (entry.kind == 'f') out << " (" << entry.content.size() << " bytes)";
        if (entry.kind == 'l') out << " -> " << entry.content;
        out << "\n";
    }
    return tree.empty() ? "  (empty)\n" : out.str();
}

// A line of expected stderr matches when its literal pieces match and each {line} stands
// for one or more decimal digits.
bool line_matches(std::string_view want, std::string_view got)
{
    constexpr std::string_view placeholder = "{line}";
    const auto at = want.find(placeholder);
    if (at == std::string_view::npos) return want == got;
    if (got.substr(0, at) != want.substr(0, at)) return false;
    auto digits_end = at;
    while (digits_end < got.size() && got[digits_end] >= '0' && got[digits_end] <= '9')
        ++digits_end;
    if (digits_end == at) return false;
    return line_matches(want.substr(at + placeholder.size()), got.substr(digits_end));
}

void check_stderr(const std::string& want_text, const std::string& got_text)
{
    if (!got_text.empty() && got_text.back() != '\n')
        ADD_FAILURE() << "stderr does not end with a line feed: " << visible(got_text);
    const auto want = lines_of(want_text);
    const auto got = lines_of(got_text);
    EXPECT_EQ(want.size(), got.size()) << "stderr line count differs";
    for (std::size_t i = 0; i < std::min(want.size(), got.size()); ++i)
        EXPECT_TRUE(line_matches(want[i], got[i]))
            << "stderr line " << i + 1 << "\n  expected: " << visible(want[i])
            << "\n  actual:   " << visible(got[i]);
}

// What is wrong with one expected entry of the folder, or nothing.
std::optional<std::string> entry_mismatch(const std::map<std::string, tree_entry>& got,
                                          const std::string& name, const tree_entry& want)
{
    const auto found = got.find(name);
    if (found == got.end()) return "missing: " + name;
    if (found->second.kind != want.kind)
        return name + ": kind " + found->second.kind + ", expected " + want.kind;
    if (found->second.content != want.content)
        return name + ": " + first_difference(want.content, found->second.content);
    return std::nullopt;
}

void check_tree(const fs::path& expect_dir, const fs::path& work)
{
    const auto want = read_tree(expect_dir);
    const auto got = read_tree(work);
    std::vector<std::string> problems;
    for (const auto& [name, entry] : want)
        if (auto problem = entry_mismatch(got, name, entry)) problems.push_back(*problem);
    for (const auto& [name, entry] : got)
        if (want.count(name) == 0) problems.push_back("extra: " + name);
    for (const auto& problem : problems) ADD_FAILURE() << problem;
    if (!problems.empty()) ADD_FAILURE() << "folder after the run:\n" << listing(got);
}

bool drops_to_nobody(const case_setup& setup) { return setup.as_nobody && geteuid() == 0; }

// The case's file size limit and user, taken on in the child just before exec.
bool take_on_limits(const case_setup& setup)
{
    if (setup.file_size_limit) {
        const rlimit limit{*setup.file_size_limit, *setup.file_size_limit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
        // The default action, which kills: njdeck has to ignore SIGXFSZ itself.
        if (signal(SIGXFSZ, SIG_DFL) == SIG_ERR) return false;
    }
    if (drops_to_nobody(setup))
        return setgroups(0, nullptr) == 0 && setgid(nobody_id) == 0 && setuid(nobody_id) == 0;
    return true;
}

// The case's standard input: its stdin file, a directory, or none; -1 when it cannot be had.
int case_input(const fs::path& case_dir, const case_setup& setup, const fs::path& scratch)
{
    if (setup.input == stdin_kind::closed) return njdeck::test::closed_input;
    if (setup.input == stdin_kind::directory)
        return ::open(scratch.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return ::open((case_dir / "stdin").c_str(), O_RDONLY | O_CLOEXEC);
}

// The read end of a pipe that a thread fills with the bytes and then closes.
struct fed_pipe {
    int read_end = -1;
    std::thread writer;

    explicit fed_pipe(std::string bytes)
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return;
        read_end = ends[0];
        writer = std::thread([write_end = ends[1], bytes = std::move(bytes)] {
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = ::write(write_end, bytes.data() + done, bytes.size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            ::close(write_end);
        });
    }
    ~fed_pipe()
    {
        if (writer.joinable()) writer.join();
    }
};

// Runs binary with the case's standard input in work.
run_result run_njdeck(const fs::path& case_dir, const case_setup& setup, const fs::path& work,
                      const fs::path& scratch, const std::string& binary,
                      const std::vector<std::string>& args)
{
    std::optional<fed_pipe> pipe;
    if (setup.input == stdin_kind::pipe) pipe.emplace(read_file(case_dir / "stdin"));
    const int input = pipe ? pipe->read_end : case_input(case_dir, setup, scratch);
    if (input == -1) {
        ADD_FAILURE() << "cannot open the case's standard input: " << std::strerror(errno);
        return {};
    }
    njdeck::test::child_outcome outcome;
    {
        njdeck::test::child_process child(
            binary, {.args = args, .folder = work, .input = input,
                     .before_exec = [&setup] { return take_on_limits(setup); }});
        if (input >= 0) close(input);
        outcome = child.wait();
    }
    if (outcome.signal != 0) ADD_FAILURE() << "njdeck was killed by signal " << outcome.signal;
    return {outcome.status, outcome.out, outcome.err};
}

int expected_status(const fs::path& case_dir)
{
    std::ifstream in(case_dir / "status");
    int status = -1;
    in >> status;
    return status;
}

// The build tree may lie under a folder that uid 65534 cannot enter, so a run as nobody
// gets its own copy of the binary in the scratch folder, and a work folder it may write.
std::string reachable_binary(const case_setup& setup, const fs::path& scratch,
                             const fs::path& work)
{
    if (!drops_to_nobody(setup)) return njdeck_binary;
    const auto copy = scratch / "njdeck";
    fs::copy_file(njdeck_binary, copy);
    fs::permissions(scratch, fs::perms::owner_all | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read |
                                 fs::perms::others_exec);
    fs::permissions(work, fs::perms::all);
    return copy.string();
}

bool has(const std::vector<std::string>& args, std::string_view word)
{
    return std::find(args.begin(), args.end(), word) != args.end();
}

// Each entry's modification time, to the nanosecond.
std::map<std::string, std::pair<time_t, long>> modification_times(const fs::path& root)
{
    std::map<std::string, std::pair<time_t, long>> times;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) == 0)
            times[entry.path().lexically_relative(root).string()] = {st.st_mtim.tv_sec,
                                                                    st.st_mtim.tv_nsec};
    }
    return times;
}

// What is looked at after a run: the whole fixture, or, for the run with --check added or
// taken away, the folder, the status and the tally line.
enum class run_kind { fixture, check_toggled };

// The text with each {folder} replaced by the folder.
std::string with_folder(std::string text, const fs::path& folder)
{
    constexpr std::string_view placeholder = "{folder}";
    const std::string path = fs::canonical(folder).string();
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + path.size()))
        text.replace(at, placeholder.size(), path);
    return text;
}

void check_fixture(const fs::path& case_dir, const run_result& result, const fs::path& work)
{
    EXPECT_EQ(expected_status(case_dir), result.status) << "exit status";
    const auto want_out = fs::exists(case_dir / "stdout") ? read_file(case_dir / "stdout") : "";
    EXPECT_EQ(visible(want_out), visible(result.out)) << "stdout";
    check_stderr(with_folder(read_file(case_dir / "stderr"), work), result.err);
}

// Warnings may raise a status of 0 to 4 or are gone with --check; a higher one stays.
void check_toggled(const fs::path& case_dir, const run_result& result, bool checked)
{
    const int want = expected_status(case_dir);
    if (want >= 8)
        EXPECT_EQ(want, result.status) << "exit status";
    else
        EXPECT_TRUE(result.status == 0 || result.status == 4) << "exit status " << result.status;
    EXPECT_EQ("", visible(result.out)) << "stdout must stay empty";
    const auto lines = lines_of(result.err);
    if (checked) {
        EXPECT_TRUE(!lines.empty() && lines.back().starts_with("Checked "))
            << "the last line with --check is not the tally";
    }
}

void run_case(const fs::path& case_dir, const case_setup& setup,
              const std::vector<std::string>& args, run_kind kind)
{
    const njdeck::test::scratch_folder scratch;
    const fs::path scratch_path = scratch.path();
    const auto work = scratch_path / "work";
    fs::create_directory(work);
    if (fs::exists(case_dir / "before"))
        fs::copy(case_dir / "before", work,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (const auto& name : setup.read_only)
        fs::permissions(work / name, fs::perms::owner_read | fs::perms::group_read |
                                         fs::perms::others_read);
    const auto binary = reachable_binary(setup, scratch_path, work);
    for (const auto& name : setup.private_files) {
        fs::permissions(work / name, fs::perms::owner_read | fs::perms::owner_write);
        if (drops_to_nobody(setup)) {
            EXPECT_EQ(::chown((work / name).c_str(), nobody_id, nobody_id), 0) << name;
        }
    }
    const auto tree_before = read_tree(work);
    const auto times_before = modification_times(work);

    const bool failed_before = ::testing::Test::HasFailure();
    for (const auto& name : setup.unreadable)
        fs::permissions(work / name, fs::perms::none);
    const auto result = run_njdeck(case_dir, setup, work, scratch_path, binary, args);
    for (const auto& name : setup.unreadable)
        fs::permissions(work / name, fs::perms::owner_all);
    if (kind == run_kind::fixture)
        check_fixture(case_dir, result, work);
    else
        check_toggled(case_dir, result, has(args, "--check") || has(args, "--dry-run"));
    check_tree(case_dir / "expect", work);
    if (has(args, "--dry-run")) {
        EXPECT_TRUE(tree_before == read_tree(work)) << "a dry run changed the folder";
        EXPECT_TRUE(times_before == modification_times(work))
            << "a dry run changed a modification time";
    }
    if (::testing::Test::HasFailure() && !failed_before) std::cerr << "stderr of the run:\n" << result.err;
}

// The switches with --check added in front, or taken away when they hold it; none when they
// hold a switch or a second FILE that ends the run before the input is read. After "--"
// every word is a FILE.
std::optional<std::vector<std::string>> check_toggled_switches(std::vector<std::string> switches)
{
    const auto options_end = std::find(switches.begin(), switches.end(), "--");
    const auto is_file = [](const std::string& word) {
        return word == "-" || !word.starts_with("-");
    };
    for (auto word = switches.begin(); word != options_end; ++word)
        if (!is_file(*word) && *word != "--check" && *word != "--dry-run")
            return std::nullopt;
    auto files = std::count_if(switches.begin(), options_end, is_file);
    if (options_end != switches.end())
        files += std::distance(std::next(options_end), switches.end());
    if (files > 1)
        return std::nullopt;
    if (std::find(switches.begin(), options_end, "--check") == options_end) {
        switches.insert(switches.begin(), "--check");
        return switches;
    }
    switches.erase(std::remove(switches.begin(), options_end, "--check"), options_end);
    return switches;
}

std::vector<std::string> case_names()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(cases_dir))
        if (entry.is_directory()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class DeckRun : public ::testing::TestWithParam<std::string> {};

TEST_P(DeckRun, MatchesFixture)
{
    const auto case_dir = cases_dir / GetParam();
    const auto setup = read_setup(case_dir);
    {
        SCOPED_TRACE("run with the case's switches");
        run_case(case_dir, setup, setup.switches, run_kind::fixture);
    }
    if (!setup.args.empty()) {
        SCOPED_TRACE("run with arguments");
        auto args = setup.switches;
        args.insert(args.end(), setup.args.begin(), setup.args.end());
        run_case(case_dir, setup, args, run_kind::fixture);
    }
    if (const auto toggled = check_toggled_switches(setup.switches)) {
        SCOPED_TRACE("run with --check added or taken away");
        run_case(case_dir, setup, *toggled, run_kind::check_toggled);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DeckRun, ::testing::ValuesIn(case_names()),
                         [](const auto& info) { return info.param; });

}  // namespace

// With a case name as its one argument the runner runs only that case, and fails when there
// is no such case, so a CTest entry can never pass by matching nothing.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 2) {
        std::cerr << "usage: " << argv[0] << " [gtest options] [case]\n";
        return 2;
    }
    if (argc == 2) {
        if (!fs::is_directory(cases_dir / argv[1])) {
            std::cerr << "no such case: " << argv[1] << "\n";
            return 2;
        }
        ::testing::GTEST_FLAG(filter) = std::string("Cases/DeckRun.MatchesFixture/") + argv[1];
    }
    return RUN_ALL_TESTS();
}
