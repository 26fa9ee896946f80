// A stand-in for NJOY2016 in the runner's tests: started as njdeck starts NJOY (the deck on
// standard input, tape20 and tape40 in the working folder), it writes in a moment what NJOY
// writes in seconds to minutes, or fails in one chosen way.
//
// Normal mode. It reads the deck, walks its modules in order and writes
//  - its terminal output on standard output, flushed line by line: the version line
//    " njoy 2016.78  03Feb25", one " MODULE...  TIMEs" line per module, the lines real NJOY
//    writes between them on H-1 (the ---message from ROUTINE--- lines of hinit, purr and convr
//    among them) and the closing time and line of stars;
//  - its listing, the file `output`: the banner with vers: and vday:, one module line with
//    NJOY's description per module, the same messages and message from gamsum, which real
//    NJOY writes to the listing only;
//  - tape27, a type-1 ACE file: ZAID of tape 20's ZA with the acer card's suffix and "c",
//    the AWR of tape 20's head, the temperature of the acer card in MeV (2.5852E-08 for
//    300 K), the acer title and MAT, NXS(1) and an XSS of NXS(1) values;
//  - tape28, the directory line with "filename route" and that length;
//  - tape31 and tape43, the neutron GENDF (groupr's MAT, 175 neutron and 42 photon groups)
//    and the photon GENDF (gaminr's MAT, 42 groups), each with the ZA and AWR of its tape;
//  - tape44, a MATXS file with matxsr's set name and material name.
// Each output is written when the module that makes it runs: acer tape27 and tape28,
// groupr tape31, gaminr tape43, matxsr tape44. A MAT that is not on its tape ends the run as
// NJOY's findf does (" ***error in findf*** ...", "STOP 77" on standard error, status 77).
//
// Fault modes. STAND_IN_NJOY_FAULT holds faults separated by commas, each [KEY@]NAME[:ARG...];
// with KEY@ the fault applies only in a working folder named KEY (njdeck runs NJOY in
// work/KEY/), so that one material of a run fails. MODULE is a module name of the deck, the
// first module of that name; TAPE is tape27, tape28, tape31, tape43 or tape44.
//   missing:TAPE          TAPE is not written
//   empty:TAPE            TAPE is written empty
//   nan:TAPE              the first number of TAPE's data is NaN, as gfortran writes it
//   number:TAPE:TEXT      the first number of TAPE's data is written as TEXT (Infinity, ****)
//   wrong:WHAT            an output holds what NJOY's should not: WHAT is zaid (tape27's is
//                         of the next ZA), temperature (ten times the deck's), awr (0.001 more
//                         than the tape's), nxs1 (NXS(1) one more than the XSS values),
//                         xsdir-length (tape28's length one more), tape31-mat or tape43-mat
//                         (its data of the next MAT), tape31-groups or tape43-groups (one group
//                         fewer in its head), matxs-name (tape44's material is another)
//   signal:MODULE:SIG     dies by SIG (a number, or a name such as SEGV or ABRT) as MODULE starts
//   error:MODULE          ends as NJOY ends on an error in MODULE: ***error in MODULE***, STOP 77
//   hang:MODULE           waits for ever as MODULE starts, until a signal ends it
//   sleep:MODULE:SECONDS  waits SECONDS as MODULE starts, then goes on
//   flood:MODULE          writes terminal lines without end as MODULE starts
//   orphan:MODULE         as MODULE starts, leaves a child behind that keeps standard output and
//                         error open and waits for ever (its parent goes on and ends normally)
//   kill-parent:MODULE    as MODULE starts, kills its parent (the per-deck job) with SIGKILL,
//                         then goes on
//   plant:NAME            makes a folder NAME, with a file in it, in its working folder before
//                         it reads the deck, so that a name the job means to use there is taken
//   memory:MODULE:MIB     as MODULE starts, takes MIB MiB of memory and touches every page of
//                         it (its peak resident memory), then goes on
//   wrapper               runs as a wrapper that does not exec: starts itself as a child with
//                         the other faults, waits for it and exits with its status (or 128 plus
//                         its signal), as a shell would
// stand_in_njoy_wrapper.sh, beside the program, is the same wrapper as a script. A new fault
// is one row of the table `faults` and, where it acts as a module starts, one case of
// `act_at_module`.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int njoy_error_status = 77;
constexpr double boltzmann_mev_per_kelvin = 8.617333262e-11;
constexpr int neutron_groups = 175;
constexpr int photon_groups = 42;
constexpr int ace_energies = 100;

// ---------------------------------------------------------------------------------------
// Faults

struct fault {
    std::string name;
    std::vector<std::string> args;
};

struct fault_kind {
    std::string_view name;
    std::size_t args;  // how many arguments it takes
};

constexpr fault_kind faults[] = {
    {"missing", 1}, {"empty", 1},  {"nan", 1},    {"signal", 2},      {"error", 1},      {"hang", 1},
    {"sleep", 2},   {"flood", 1},  {"orphan", 1}, {"kill-parent", 1}, {"plant", 1},
    {"wrapper", 0}, {"number", 2},  {"wrong", 1},  {"memory", 2},
};

[[noreturn]] void usage_error(const std::string& what)
{
    std::cerr << "stand_in_njoy: STAND_IN_NJOY_FAULT: " << what << '\n';
    std::exit(2);
}

// Takes the bytes and writes to every page, so that they count in the peak resident memory;
// the memory is kept until the run ends.
void take_memory(std::size_t bytes)
{
    static std::vector<char> taken;
    taken.assign(bytes, 1);
}

std::vector<std::string> split(std::string_view text, char by)
{
    std::vector<std::string> parts;
    for (;;) {
        const std::size_t at = text.find(by);
        parts.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

std::string working_folder_name()
{
    std::array<char, 4096> path{};
    if (::getcwd(path.data(), path.size()) == nullptr)
        return {};
    const std::string_view cwd = path.data();
    return std::string(cwd.substr(cwd.rfind('/') + 1));
}

// The faults of STAND_IN_NJOY_FAULT that apply in this working folder.
std::vector<fault> faults_here()
{
    const char* setting = std::getenv("STAND_IN_NJOY_FAULT");
    std::vector<fault> chosen;
    if (setting == nullptr || *setting == '\0')
        return chosen;
    const std::string here = working_folder_name();
    for (const std::string& item : split(setting, ',')) {
        std::string_view text = item;
        const std::size_t at = text.find('@');
        const bool applies = at == std::string_view::npos || text.substr(0, at) == here;
        if (at != std::string_view::npos)
            text.remove_prefix(at + 1);
        std::vector<std::string> words = split(text, ':');
        const auto* kind = std::find_if(std::begin(faults), std::end(faults),
                                        [&](const fault_kind& k) { return k.name == words[0]; });
        if (kind == std::end(faults))
            usage_error("no fault " + words[0]);
        if (words.size() != kind->args + 1)
            usage_error(words[0] + " takes " + std::to_string(kind->args) + " arguments");
        if (applies)
            chosen.push_back({words[0], {words.begin() + 1, words.end()}});
    }
    return chosen;
}

const fault* find_fault(const std::vector<fault>& chosen, std::string_view name,
                        std::string_view first_arg = {})
{
    const auto at = std::find_if(chosen.begin(), chosen.end(), [&](const fault& f) {
        return f.name == name && (first_arg.empty() || (!f.args.empty() && f.args[0] == first_arg));
    });
    return at == chosen.end() ? nullptr : &*at;
}

int signal_of(const std::string& text)
{
    constexpr std::pair<std::string_view, int> names[] = {
        {"SEGV", SIGSEGV}, {"ABRT", SIGABRT}, {"BUS", SIGBUS},   {"FPE", SIGFPE},
        {"ILL", SIGILL},   {"KILL", SIGKILL}, {"TERM", SIGTERM}, {"XCPU", SIGXCPU},
    };
    for (const auto& [name, number] : names)
        if (text == name || text == "SIG" + std::string(name))
            return number;
    const int number = std::atoi(text.c_str());
    if (number <= 0)
        usage_error("no signal " + text);
    return number;
}

// ---------------------------------------------------------------------------------------
// The deck: its modules, each with the lines of its cards.

struct module_cards {
    std::string name;
    std::vector<std::string> cards;
};

bool opens_module(const std::string& line)
{
    return !line.empty() && line[0] >= 'a' && line[0] <= 'z';
}

std::vector<module_cards> read_deck(std::istream& in)
{
    std::vector<module_cards> modules;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (opens_module(line)) {
            std::string name = line.substr(0, line.find_first_of(" /"));
            if (name == "stop")
                break;
            modules.push_back({std::move(name), {}});
        } else if (!modules.empty()) {
            modules.back().cards.push_back(line);
        }
    }
    return modules;
}

// The card's words: blank-separated, a quoted title as one word without its apostrophes,
// everything from a slash on left out.
std::vector<std::string> words_of(std::string_view card)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < card.size()) {
        if (card[i] == ' ') {
            ++i;
        } else if (card[i] == '/') {
            break;
        } else if (card[i] == '\'') {
            std::string title;
            for (++i; i < card.size(); ++i) {
                if (card[i] == '\'' && i + 1 < card.size() && card[i + 1] == '\'') {
                    title += '\'';
                    ++i;
                } else if (card[i] == '\'') {
                    ++i;
                    break;
                } else {
                    title += card[i];
                }
            }
            words.push_back(title);
        } else {
            const std::size_t end = card.find_first_of(" /", i);
            words.emplace_back(card.substr(i, end - i));
            i = end == std::string_view::npos ? card.size() : end;
        }
    }
    return words;
}

[[noreturn]] void deck_error(const std::string& what)
{
    std::cerr << "stand_in_njoy: the deck " << what << '\n';
    std::exit(2);
}

// Word `word` of card `card` of the `nth` module named `name` (both counted from 0).
std::string deck_word(const std::vector<module_cards>& deck, std::string_view name, int nth,
                      std::size_t card, std::size_t word)
{
    for (const module_cards& m : deck) {
        if (m.name != name || nth-- > 0)
            continue;
        if (card >= m.cards.size())
            break;
        const std::vector<std::string> words = words_of(m.cards[card]);
        if (word < words.size())
            return words[word];
        break;
    }
    deck_error("has no word " + std::to_string(word + 1) + " on card " + std::to_string(card + 1) +
               " of " + std::string(name));
}

int deck_number(const std::vector<module_cards>& deck, std::string_view name, int nth,
                std::size_t card, std::size_t word)
{
    return std::atoi(deck_word(deck, name, nth, card, word).c_str());
}

// ---------------------------------------------------------------------------------------
// The tapes' heads and the formats of the outputs

struct tape_head {
    double za = 0;
    double awr = 0;
};

// An ENDF-6 number: "1.001000+3", " 9.991673-1", "1000.00000", ".999242000".
double endf_number(std::string_view field)
{
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == ' ')
            continue;
        if ((c == '+' || c == '-') && !text.empty() && text.back() != 'e' && text.back() != 'E')
            text += 'e';
        text += c;
    }
    return std::strtod(text.c_str(), nullptr);
}

// The ZA and AWR of the first record of MAT on the tape, as NJOY's findf finds it.
bool read_head(const std::string& tape, int mat, tape_head& head)
{
    std::ifstream in(tape, std::ios::binary);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (first) {  // the tape's label
            first = false;
            continue;
        }
        if (line.size() >= 75 && std::atoi(line.substr(66, 4).c_str()) == mat &&
            std::atoi(line.substr(70, 2).c_str()) > 0) {
            head = {endf_number(line.substr(0, 11)), endf_number(line.substr(11, 11))};
            return true;
        }
    }
    return false;
}

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...)
{
    std::array<char, 512> text{};
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text.data(), text.size(), pattern, args);
    va_end(args);
    return text.data();
}

// An ENDF-6 number in its 11 columns: " 1.001000+3", " 1.00000+10".
std::string endf_text(double value)
{
    if (std::isnan(value))
        return "        NaN";
    if (value == 0)
        return " 0.000000+0";
    int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    double mantissa = value / std::pow(10.0, exponent);
    if (std::fabs(mantissa) >= 9.9999995) {
        mantissa /= 10;
        ++exponent;
    }
    const char sign = exponent < 0 ? '-' : '+';
    const int digits = std::abs(exponent) < 10 ? 6 : 5;
    return format("%*.*f%c%d", 11 - (digits == 6 ? 2 : 3), digits, mantissa, sign,
                  std::abs(exponent));
}

// The 14 columns after a record's data: MAT, MF, MT and the line's number.
std::string record_end(int mat, int mf, int mt, int& line)
{
    return format("%4d%2d%3d%5d", mat, mf, mt, mt == 0 ? 99999 : line++);
}

// A GENDF or ENDF writer: records of six fields, numbered within a file.
class endf_out {
public:
    endf_out(std::ostream& out, int mat) : out_(out), mat_(mat) {}

    void label(const std::string& title)
    {
        out_ << format("%-66.66s%4d%2d%3d%5d\n", title.c_str(), 0, 0, 0, 0);
    }
    void cont(int mf, int mt, double c1, double c2, long l1, long l2, long n1, long n2)
    {
        out_ << endf_text(c1) << endf_text(c2)
             << format("%11ld%11ld%11ld%11ld", l1, l2, n1, n2) << record_end(mat_, mf, mt, line_)
             << '\n';
    }
    void list(int mf, int mt, const std::vector<double>& values)
    {
        for (std::size_t i = 0; i < values.size(); i += 6) {
            std::string fields;
            for (std::size_t j = i; j < std::min(i + 6, values.size()); ++j)
                fields += endf_text(values[j]);
            row(mf, mt, fields);
        }
    }
    // One record of the fields given as text.
    void row(int mf, int mt, const std::string& fields)
    {
        out_ << format("%-66s", fields.c_str()) << record_end(mat_, mf, mt, line_) << '\n';
    }
    void section_end(int mf)
    {
        out_ << format("%66s", "") << record_end(mat_, mf, 0, line_) << '\n';
        line_ = 1;
    }
    void file_end() { end_line(mat_); }
    void tape_end()
    {
        end_line(0);
        end_line(-1);
    }

private:
    void end_line(int mat) { out_ << format("%66s%4d%2d%3d%5d\n", "", mat, 0, 0, 0); }

public:

private:
    std::ostream& out_;
    int mat_;
    int line_ = 1;
};

std::vector<double> group_bounds(int groups, double low, double high)
{
    std::vector<double> bounds;
    for (int g = 0; g <= groups; ++g)
        bounds.push_back(low * std::pow(high / low, static_cast<double>(g) / groups));
    return bounds;
}

// ---------------------------------------------------------------------------------------
// The run

struct module_text {
    std::string_view name;
    std::string_view description;  // the listing's module line
    std::vector<std::string_view> terminal;  // lines after the module line, both outputs
    std::vector<std::string_view> listing;   // lines after them, the listing only
};

const module_text* text_of(std::string_view name, int nth)
{
    static const std::vector<module_text> texts = {
        {"moder", "change the mode of an endf tape or njoy output tape",
         {"", " processing endf or pendf tape."}, {}},
        {"reconr", "reconstruct pointwise cross sections in pendf format", {}, {}},
        {"broadr", "doppler broadening of endf data", {}, {}},
        {"heatr", "prompt kerma",
         {"", " ---message from hinit---mf6, mt102 has recoil with no spectrum",
          "                          photon momentum recoil used."},
         {}},
        {"gaspr", "add gas production cross sections", {}, {}},
        {"purr", "probabalistic unresolved calculation",
         {"", " mat =  MAT", "", " ---message from purr---mat  MAT has no resonance parameters",
          "                          copy as is to nout"},
         {}},
        {"acer", "monte carlo neutron and photon data",
         {"", " ---message from convr---discrete anisotropic photon",
          "                          treated as simple primary photon"},
         {"", "", "", " message from gamsum---file 12 not found."}},
        {"acer2", "monte carlo neutron and photon data", {}, {}},
        {"groupr", "compute self-shielded group-averaged cross-sections", {}, {}},
        {"gaminr", "produce photon interaction cross sections", {}, {}},
        {"matxsr", "produce a matxs format output file", {}, {}},
    };
    const std::string key = name == "acer" && nth > 0 ? "acer2" : std::string(name);
    const auto at = std::find_if(texts.begin(), texts.end(),
                                 [&](const module_text& t) { return t.name == key; });
    return at == texts.end() ? nullptr : &*at;
}

class njoy_run {
public:
    njoy_run(std::vector<module_cards> deck, std::vector<fault> chosen)
        : deck_(std::move(deck)), faults_(std::move(chosen))
    {
        listing_.open("output", std::ios::binary | std::ios::trunc);
        start_ = std::time(nullptr);
    }

    int run()
    {
        banner();
        std::vector<std::string> seen;
        for (const module_cards& m : deck_) {
            const int nth = static_cast<int>(std::count(seen.begin(), seen.end(), m.name));
            seen.push_back(m.name);
            module_line(m.name, nth);
            if (nth == 0)
                act_at_module(m.name);
            module_work(m.name, nth);
        }
        closing();
        return 0;
    }

private:
    double seconds() const { return static_cast<double>(std::time(nullptr) - start_); }

    void terminal(const std::string& line)
    {
        std::fputs((line + '\n').c_str(), stdout);
        std::fflush(stdout);
    }
    void both(const std::string& line)
    {
        terminal(line);
        listing_ << line << '\n';
    }

    std::string with_mat(std::string_view line) const
    {
        std::string text(line);
        if (const std::size_t at = text.find("MAT"); at != std::string::npos)
            text.replace(at, 3, format("%3d", deck_number(deck_, "purr", 0, 1, 0)));
        return text;
    }

    void banner()
    {
        std::array<char, 32> date{};
        std::array<char, 32> clock{};
        const std::tm now = *std::localtime(&start_);
        std::strftime(date.data(), date.size(), "%m/%d/%y", &now);
        std::strftime(clock.data(), clock.size(), "%H:%M:%S", &now);
        terminal("");
        terminal(format("%-61s%s %s", " njoy 2016.78  03Feb25", date.data(), clock.data()));
        terminal(" " + std::string(77, '*'));
        const std::string stars(77, '*');
        const std::string rows[] = {
            "1" + stars,
            " *                                         *              *                  *",
            " *   $$   $$       $$   $$$$$   $$    $$   *              *  vers: 2016.78   *",
            " *   $$$  $$       $$  $$$$$$$   $$  $$    *  nuclear     *  vday: 03Feb25   *",
            " *   $$$$ $$       $$  $$   $$    $$$$     *  data        *  site: lanl t2   *",
            " *   $$ $$$$  $$   $$  $$   $$     $$      *  processing  *  mach:           *",
            format(" *   $$  $$$  $$$$$$$  $$$$$$$     $$      *  system      *  date: %s  *",
                   date.data()),
            format(" *   $$   $$   $$$$$    $$$$$      $$      *              *  time: %s  *",
                   clock.data()),
            " *                                         *              *                  *",
            " " + stars,
        };
        for (const std::string& row : rows)
            listing_ << row << '\n';
    }

    void module_line(const std::string& name, int nth)
    {
        const module_text* text = text_of(name, nth);
        terminal("");
        terminal(format("%-67s%10.1fs", (" " + name + "...").c_str(), seconds()));
        listing_ << '\n'
                 << format("%-67s%10.1fs",
                           (" " + name + "..." + std::string(text ? text->description : ""))
                               .c_str(),
                           seconds())
                 << '\n';
        if (text == nullptr)
            return;
        for (const std::string_view line : text->terminal)
            both(with_mat(line));
        for (const std::string_view line : text->listing)
            listing_ << line << '\n';
    }

    // What a fault does as the first module of its name starts.
    void act_at_module(const std::string& name)
    {
        for (const fault& f : faults_) {
            if (f.args.empty() || f.args[0] != name)
                continue;
            if (f.name == "signal")
                die_by(signal_of(f.args[1]));
            else if (f.name == "error")
                njoy_error(name, "a fault of the stand-in NJOY");
            else if (f.name == "hang")
                for (;;)
                    ::pause();
            else if (f.name == "sleep")
                ::sleep(static_cast<unsigned>(std::atoi(f.args[1].c_str())));
            else if (f.name == "flood")
                for (long n = 0;; ++n)
                    terminal(format(" %s: line %ld of terminal output without end", name.c_str(), n));
            else if (f.name == "orphan")
                leave_child_behind();
            else if (f.name == "kill-parent")
                ::kill(::getppid(), SIGKILL);
            else if (f.name == "memory")
                take_memory(std::strtoul(f.args[1].c_str(), nullptr, 10) << 20);
        }
    }

    [[noreturn]] void die_by(int signal_number)
    {
        listing_.flush();
        static_cast<void>(std::signal(signal_number, SIG_DFL));
        ::raise(signal_number);
        ::_exit(128 + signal_number);
    }

    [[noreturn]] void njoy_error(const std::string& routine, const std::string& message)
    {
        both("");
        both(" ***error in " + routine + "*** " + message);
        both(" ");
        listing_.flush();
        std::fputs("STOP 77\n", stderr);
        std::exit(njoy_error_status);
    }

    static void leave_child_behind()
    {
        if (::fork() == 0) {
            for (;;)
                ::pause();
        }
    }

    void module_work(const std::string& name, int nth)
    {
        if (name == "moder")
            check_mat(nth == 0 ? 20 : 40, deck_number(deck_, "moder", nth, 2, 1));
        else if (name == "acer" && nth == 0)
            write_ace();
        else if (name == "groupr")
            write_neutron_gendf();
        else if (name == "gaminr")
            write_photon_gendf();
        else if (name == "matxsr")
            write_matxs();
    }

    void check_mat(int unit, int mat)
    {
        tape_head head;
        if (!read_head("tape" + std::to_string(unit), mat, head))
            njoy_error("findf", format("mat %d mf 0 mt  0 not on tape %3d", mat, unit));
        (unit == 20 ? neutron_ : photo_) = head;
    }

    bool skipped(const std::string& tape) const { return find_fault(faults_, "missing", tape) != nullptr; }
    bool emptied(const std::string& tape) const { return find_fault(faults_, "empty", tape) != nullptr; }
    // The text of TAPE's first number when a fault makes it no number; empty otherwise.
    std::string bad_number(const std::string& tape) const
    {
        if (find_fault(faults_, "nan", tape) != nullptr)
            return "NaN";
        const fault* number = find_fault(faults_, "number", tape);
        return number == nullptr ? std::string() : number->args[1];
    }
    bool wrong(std::string_view what) const { return find_fault(faults_, "wrong", what) != nullptr; }

    // Writes the tape's text unless a fault says otherwise.
    void put_tape(const std::string& tape, const std::string& text) const
    {
        if (skipped(tape))
            return;
        std::ofstream out(tape, std::ios::binary | std::ios::trunc);
        if (!emptied(tape))
            out << text;
    }

    std::string zaid() const
    {
        return format("%d%sc", static_cast<int>(std::lround(neutron_.za)) + (wrong("zaid") ? 1 : 0),
                      deck_word(deck_, "acer", 0, 1, 3).c_str());
    }

    double temperature_mev() const
    {
        return std::strtod(deck_word(deck_, "acer", 0, 3, 1).c_str(), nullptr) *
               boltzmann_mev_per_kelvin;
    }

    // An XSS of an energy grid and four cross sections on it.
    static std::vector<double> xss_values()
    {
        std::vector<double> xss;
        const std::vector<double> energies = group_bounds(ace_energies - 1, 1e-11, 20.0);
        xss.insert(xss.end(), energies.begin(), energies.end());
        for (int reaction = 1; reaction <= 4; ++reaction)
            for (const double e : energies)
                xss.push_back(reaction * 20.0 / (1.0 + std::sqrt(e)));
        return xss;
    }

    void write_ace()
    {
        const std::vector<double> xss = xss_values();
        const long length = static_cast<long>(xss.size());
        const int mat = deck_number(deck_, "acer", 0, 3, 0);
        std::ostringstream ace;
        std::array<char, 16> date{};
        const std::tm now = *std::localtime(&start_);
        std::strftime(date.data(), date.size(), "%m/%d/%y", &now);
        ace << format("%10s%12.6f %11.4E   %s\n", zaid().c_str(),
                      neutron_.awr + (wrong("awr") ? 1e-3 : 0.0),
                      temperature_mev() * (wrong("temperature") ? 10 : 1), date.data());
        ace << format("%-70.70s   mat%4d\n", deck_word(deck_, "acer", 0, 2, 0).c_str(), mat);
        for (int row = 0; row < 4; ++row)
            ace << "      0         0.      0         0.      0         0.      0         0.\n";
        const long nxs[16] = {length + (wrong("nxs1") ? 1 : 0), std::lround(neutron_.za),
                              ace_energies, 3, 0, 0, 0, 0};
        long jxs[32] = {1, 0, 0, 0, 0, 0, 0, 0};
        jxs[1] = ace_energies + 1;
        for (int row = 0; row < 6; ++row) {
            const long* values = row < 2 ? nxs + 8 * row : jxs + 8 * (row - 2);
            for (int i = 0; i < 8; ++i)
                ace << format("%9ld", values[i]);
            ace << '\n';
        }
        for (std::size_t i = 0; i < xss.size(); ++i) {
            const std::string bad = i == 0 ? bad_number("tape27") : std::string();
            ace << (!bad.empty() ? format("%20s", bad.c_str()) : format("%20.11E", xss[i]));
            if (i % 4 == 3 || i + 1 == xss.size())
                ace << '\n';
        }
        put_tape("tape27", ace.str());
        put_tape("tape28", format("%10s%12.6f filename route%2d%4d%9ld%6d%6d%10.3E\n",
                                  zaid().c_str(), neutron_.awr, 1, 1,
                                  length + (wrong("xsdir-length") ? 1 : 0), 0, 0,
                                  temperature_mev()));
    }

    void write_neutron_gendf()
    {
        const int mat = deck_number(deck_, "groupr", 0, 1, 0);
        std::vector<double> head = {0.0, 1e10};
        for (const double e : group_bounds(neutron_groups, 1e-5, 1.9640e7))
            head.push_back(e);
        for (const double e : group_bounds(photon_groups, 1e3, 5e7))
            head.push_back(e);
        put_tape("tape31", gendf(deck_word(deck_, "groupr", 0, 2, 0), mat, neutron_, neutron_groups,
                                 photon_groups, 300.0, head, "tape31"));
    }

    void write_photon_gendf()
    {
        const int mat = deck_number(deck_, "gaminr", 0, 1, 0);
        std::vector<double> head = {0.0, 1e12};
        for (const double e : group_bounds(photon_groups, 1e3, 5e7))
            head.push_back(e);
        put_tape("tape43", gendf(deck_word(deck_, "reconr", 1, 1, 0), mat, photo_, photon_groups,
                                 0, 0.0, head, "tape43"));
    }

    // A GENDF tape: its label, the head of MF1 MT451 with the group counts and bounds, and
    // MF3 MT1 with one record (flux and cross section) per group.
    std::string gendf(const std::string& title, int mat, const tape_head& tape, int groups,
                      int photon, double kelvin, std::vector<double> head, const std::string& name) const
    {
        std::ostringstream text;
        endf_out out(text, mat + (wrong(name + "-mat") ? 1 : 0));
        out.label(title);
        out.cont(1, 451, tape.za, tape.awr, 0, 1, -1, 1);
        const long words = static_cast<long>(head.size());
        out.cont(1, 451, kelvin, 0.0, groups - (wrong(name + "-groups") ? 1 : 0), photon, words, 0);
        out.list(1, 451, head);
        out.file_end();
        out.cont(3, 1, tape.za, 0.0, 1, 1, 0, groups);
        const std::string bad = bad_number(name);
        for (int g = 1; g <= groups; ++g) {
            out.cont(3, 1, kelvin, 0.0, 2, 1, 2, g);
            if (g == 1 && !bad.empty())
                out.row(3, 1, endf_text(1.0 / g) + format("%11s", bad.c_str()));
            else
                out.list(3, 1, {1.0 / g, 20.0 / g});
        }
        out.section_end(3);
        out.file_end();
        out.tape_end();
        return text.str();
    }

    // A record of numbers as matxsr writes them: its name in the first 12 columns of its first
    // line, then the numbers in 12 columns each, 6 a line (5 on the first).
    static void matxs_numbers(std::ostringstream& matxs, int record, const std::vector<double>& values,
                              const std::string& bad)
    {
        std::size_t column = 1;
        matxs << format("%3dd%8s", record, "");
        for (std::size_t i = 0; i < values.size(); ++i, ++column) {
            if (column == 6) {
                matxs << '\n';
                column = 0;
            }
            matxs << (i == 0 && !bad.empty() ? format("%12s", bad.c_str()) : format("%12.5E", values[i]));
        }
        matxs << '\n';
    }

    // tape44: the file's identification and control, the set's titles, its names and
    // counts, the neutron group bounds (4d), the material (5d) and one vector of it (7d).
    void write_matxs()
    {
        const std::string set = deck_word(deck_, "matxsr", 0, 1, 1);
        const std::string material =
            wrong("matxs-name") ? std::string("other") : deck_word(deck_, "matxsr", 0, 11, 0);
        std::ostringstream matxs;
        matxs << format(" 0v   matxs *%-16.16s*     1\n", set.c_str());
        matxs << " 1d        2     3    27     1  5000    44\n";
        matxs << " 2d \n";
        for (std::size_t card = 3; card <= 5; ++card)
            matxs << format("%-72.72s\n", deck_word(deck_, "matxsr", 0, card, 0).c_str());
        matxs << format(" 3d     n       g       nscat   ng      gscat   %-8.8s\n", material.c_str());
        matxs << format("%6d%6d%6d%6d%6d%6d%6d%6d%6d%6d\n", neutron_groups, photon_groups, 1, 1, 2,
                        1, 2, 2, 3, 0);
        matxs_numbers(matxs, 4, group_bounds(neutron_groups, 1e-5, 1.9640e7), {});
        matxs << format(" 5d %-8.8s%12.5E\n", material.c_str(), neutron_.awr);
        std::vector<double> vector;
        for (int g = 0; g < neutron_groups; ++g)
            vector.push_back(3.0e-3 * (g + 1));
        matxs_numbers(matxs, 7, vector, bad_number("tape44"));
        put_tape("tape44", matxs.str());
    }

    void closing()
    {
        both(format("%78s", format("%.1fs", seconds()).c_str()));
        both(" " + std::string(77, '*'));
    }

    std::vector<module_cards> deck_;
    std::vector<fault> faults_;
    std::ofstream listing_;
    std::time_t start_ = 0;
    tape_head neutron_;
    tape_head photo_;
};

// The wrapper fault: this program again as a child, with the other faults, waited for.
int run_as_wrapper()
{
    std::string others;
    for (const std::string& item : split(std::getenv("STAND_IN_NJOY_FAULT"), ','))
        if (item != "wrapper" && !item.ends_with("@wrapper"))
            others += (others.empty() ? "" : ",") + item;
    ::setenv("STAND_IN_NJOY_FAULT", others.c_str(), 1);
    const pid_t child = ::fork();
    if (child == 0) {
        char program[] = "/proc/self/exe";
        char* const argv[] = {program, nullptr};
        ::execv(program, argv);
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

void plant_folder(const std::string& name)
{
    if (::mkdir(name.c_str(), 0755) != 0)
        usage_error("cannot make the folder " + name + ": " + std::strerror(errno));
    std::ofstream(name + "/planted") << "planted by the stand-in NJOY\n";
}

}  // namespace

int main()
{
    const std::vector<fault> chosen = faults_here();
    if (find_fault(chosen, "wrapper") != nullptr)
        return run_as_wrapper();
    for (const fault& f : chosen)
        if (f.name == "plant")
            plant_folder(f.args[0]);
    std::vector<module_cards> deck = read_deck(std::cin);
    if (deck.empty())
        deck_error("on standard input holds no module");
    return njoy_run(std::move(deck), chosen).run();
}
