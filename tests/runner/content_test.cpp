// What ties a material's files to the bytes that made them: the hash cache, NJOY's mapped
// objects, the manifest and its lines, and SHA256SUMS's escapes.
#include "runner/content_check.h"
#include "runner/content_hash.h"
#include "runner/lib_outputs.h"
#include "runner/manifest.h"
#include "runner/njoy_identity.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

namespace njdeck {
namespace {

using test::read_file;
using test::scratch_folder;
using test::write_file;

// SHA-256 of "abc" (FIPS 180-4's first example).
constexpr std::string_view abc_digest =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Sets a file's modification time a day back, so that its cache entry is not racy.
void date_back(const std::string& path)
{
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec - 86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(HashCache, ReadsAFileOnceAndKeepsOnlyWhatItUsed)
{
    const scratch_folder scratch;
    const folder log = folder::open(scratch.path());
    const std::string file = scratch.path() + "/tape";
    write_file(file, "abc");
    date_back(file);
    // Changed a moment ago: its ctime is racy, so its digest is not kept.
    hash_cache first = hash_cache::load(log);
    EXPECT_EQ(first.digest_of(file), abc_digest);
    EXPECT_EQ(first.text(), "");

    // A cache line that names the file's identity is taken without reading the file: a
    // digest that is not the file's shows that.
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    const std::string fake(64, 'f');
    const std::string line = std::to_string(st.st_dev) + "\t" + std::to_string(st.st_ino) + "\t3\t" +
                             std::to_string(st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec) +
                             "\t" +
                             std::to_string(st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec) +
                             "\t" + fake + "\n";
    write_file(scratch.path() + "/hashes.tsv", line + "1\t2\t3\t4\t5\t" + std::string(64, 'e') +
                                                   "\nnot a line\n");
    hash_cache cached = hash_cache::load(log);
    EXPECT_EQ(cached.size(), 2U);
    EXPECT_EQ(cached.digest_of(file), fake);
    cached.save(log);
    EXPECT_EQ(read_file(scratch.path() + "/hashes.tsv"), line);

    // Rewritten: a new change time, so the file is read again.
    write_file(file, "abd");
    EXPECT_NE(hash_cache::load(log).digest_of(file), fake);
}

TEST(HashCache, NothingForWhatIsNoRegularFile)
{
    const scratch_folder scratch;
    const std::string fifo = scratch.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    hash_cache cache;
    EXPECT_EQ(cache.digest_of(fifo), "");  // and does not wait for a writer
    EXPECT_EQ(cache.digest_of(scratch.path()), "");
    EXPECT_EQ(cache.digest_of(scratch.path() + "/missing"), "");
    EXPECT_EQ(digest_of_text("abc"), abc_digest);
}

TEST(NjoyIdentity, MappedFilesOutsideTheSystemsFolders)
{
    const std::string maps =
        "55d0c000-55d0d000 r--p 00000000 fd:01 131 /opt/njoy/bin/njoy\n"
        "55d0d000-55d0e000 r-xp 00001000 fd:01 131 /opt/njoy/bin/njoy\n"
        "7f00a000-7f00b000 r-xp 00000000 fd:01 132 /opt/njoy/lib/libnjoy.so\n"
        "7f00c000-7f00d000 r-xp 00000000 fd:01 133 /usr/lib/x86_64-linux-gnu/libgfortran.so.5.0.0\n"
        "7f00e000-7f00f000 r-xp 00000000 fd:01 134 /lib/x86_64-linux-gnu/libc.so.6\n"
        "7f010000-7f011000 r-xp 00000000 fd:01 135 /home/u/my lib/libx.so (deleted)\n"
        "7f012000-7f013000 rw-p 00000000 00:00 0 \n"
        "7ffd0000-7ffd1000 rw-p 00000000 00:00 0                          [stack]\n"
        "7ffd2000-7ffd3000 r-xp 00000000 00:00 0                          [vdso]\n";
    EXPECT_EQ(mapped_files(maps), (std::vector<std::string>{"/opt/njoy/bin/njoy", "/opt/njoy/lib/libnjoy.so",
                                                            "/home/u/my lib/libx.so"}));
    EXPECT_TRUE(in_system_folder("/usr/libexec/x"));
    EXPECT_FALSE(in_system_folder("/usr/local/lib/libnjoy.so"));
    EXPECT_FALSE(in_system_folder("/library/x"));
}

TEST(NjoyIdentity, TheProgramFirstAndADigestOfEveryObject)
{
    const scratch_folder scratch;
    const std::string program = scratch.path() + "/njoy";
    const std::string library = scratch.path() + "/libnjoy.so";
    write_file(program, "abc");
    write_file(library, "lib");
    hash_cache cache;
    const njoy_identity identity = njoy_identity_of(program, {library, program}, cache);
    ASSERT_EQ(identity.objects.size(), 2U);
    EXPECT_EQ(identity.objects[0], (njoy_object{program, std::string(abc_digest)}));
    EXPECT_EQ(identity.objects[1].path, library);
    EXPECT_EQ(identity.digest(), digest_of_text(std::string(abc_digest) + "  " + program + "\n" +
                                                identity.objects[1].sha256 + "  " + library + "\n"));
    write_file(library, "new");
    hash_cache later;
    EXPECT_NE(identity_now(identity, later).objects, identity.objects);
}

TEST(NjoyIdentity, AWatchedChildIsSeenOnceItRunsItsProgram)
{
    const scratch_folder scratch;
    const std::string program = scratch.path() + "/sleep";
    write_file(program, read_file("/bin/sleep"));
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Still this test's program for a while, which the watch must pass over.
        ::usleep(50'000);
        ::execl(program.c_str(), "sleep", "5", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    njoy_watch watch(child);
    for (int i = 0; i < 500 && !watch.mapped().contains(program); ++i) {
        watch.look();
        for (const std::string& path : watch.mapped())
            EXPECT_EQ(path.find("content_test"), std::string::npos) << path;
        ::usleep(2'000);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(watch.mapped().contains(program));
}

TEST(Manifest, VersionLineAndTime)
{
    EXPECT_EQ(njoy_version_of("STOP 77\n\n njoy 2016.78  03Feb25                    12/26/26 00:20:02\n"),
              "njoy 2016.78  03Feb25");
    EXPECT_EQ(njoy_version_of(" moder...\n"), "");
    EXPECT_EQ(utc_text(1798964107.9), "2027-01-03T08:15:07Z");
}

material_manifest sample()
{
    material_manifest m;
    m.key = "125";
    m.label = "1-H-1";
    m.mat = 125;
    m.deck = "/run/125.nji";
    m.deck_sha256 = std::string(64, 'd');
    m.tapes = {{20, "/tapes/n 1.endf", std::string(64, 'n'), tape_head_fields{125, 1001, 0, 10, 0, 8, 1, 0}},
               {40, "/tapes/p.endf", std::string(64, 'p'), std::nullopt}};
    m.njoy = {{{"/opt/njoy", std::string(64, 'a')}}};
    m.host = "node1";
    m.started = 1798964107;
    m.ended = 1798964109;
    m.outputs = {{"125.ace", 208562, std::string(64, '1')}, {"125.xsdir", 70, std::string(64, '2')}};
    return m;
}

TEST(Manifest, LinesAsTheManualListsThem)
{
    const std::string text = manifest_text(sample());
    const std::vector<std::string> lines = test::lines_of(text);
    ASSERT_EQ(lines.size(), 15U) << text;
    EXPECT_EQ(lines[3], "deck\t" + std::string(64, 'd') + "\t/run/125.nji");
    EXPECT_EQ(lines[4], "tape\t20\t" + std::string(64, 'n') + "\t125\t1001\t0\t10\t0\t8\t1\t0\t/tapes/n 1.endf");
    EXPECT_EQ(lines[5], "tape\t40\t" + std::string(64, 'p') + "\t-\t-\t-\t-\t-\t-\t-\t-\t/tapes/p.endf");
    EXPECT_EQ(lines[6], "njoy\t" + sample().njoy.digest() + "\t/opt/njoy");
    EXPECT_EQ(lines[8], "njoy_version\t-");
    EXPECT_EQ(lines[11], "started\t2027-01-03T08:15:07Z");
    EXPECT_EQ(lines[13], "output\t" + std::string(64, '1') + "\t208562\t125.ace");
    EXPECT_EQ(manifest_outputs(text), sample().outputs);
    EXPECT_FALSE(manifest_outputs("output\tshort\t1\t125.ace\n"));
    EXPECT_FALSE(manifest_outputs("key\t125\n"));
    EXPECT_EQ(keyed_lines("125", "key\t125\nmat\t125\n"), "125\tkey\t125\n125\tmat\t125\n");
}

TEST(Manifest, SumsLinesAsSha256sumWritesThem)
{
    const std::string d(64, 'a');
    EXPECT_EQ(sums_line(d, "125.ace"), d + "  125.ace\n");
    EXPECT_EQ(sums_line(d, "a\\b.ace"), "\\" + d + "  a\\\\b.ace\n");
}

// A run folder whose lib/ holds key 125's outputs and manifest and whose log/ holds an ok
// status made from its deck, tapes and NJOY as they are.
struct made_material {
    scratch_folder scratch;
    std::string deck = scratch.path() + "/125.nji";
    std::string neutron = scratch.path() + "/n.endf";
    std::string photo = scratch.path() + "/p.endf";
    std::string njoy = scratch.path() + "/njoy";
    job_status status;

    made_material()
    {
        for (const std::string* file : {&deck, &neutron, &photo, &njoy})
            write_file(*file, *file);
        ::mkdir((scratch.path() + "/lib").c_str(), 0755);
        ::mkdir((scratch.path() + "/log").c_str(), 0755);
        const folder lib = folder::open(scratch.path() + "/lib");
        material_manifest m = sample();
        m.outputs.clear();
        for (const output_tape& output : output_tapes()) {
            const std::string name = "125" + std::string(output.suffix);
            write_file(lib.path_of(name), name);
            m.outputs.push_back(output_record(lib, name, name));
        }
        write_file(lib.path_of("125.manifest"), manifest_text(m));
        hash_cache cache;
        status.result.name = "ok";
        status.inputs = inputs_now(cache.digest_of(deck), neutron, photo, cache);
        status.njoy = njoy_identity_of(njoy, {}, cache);
        write_status(folder::open(scratch.path() + "/log"), "125", status);
    }
    bool current()
    {
        hash_cache cache;
        return current_by_content("125", inputs_now(cache.digest_of(deck), neutron, photo, cache), njoy, cache,
                                  folder::open(scratch.path() + "/lib"),
                                  folder::open(scratch.path() + "/log"));
    }
};

TEST(ContentCheck, CurrentOnlyWhileInputsNjoyAndLibAllHoldWhatTheyHeld)
{
    EXPECT_TRUE(made_material().current());
    struct change {
        const char* what;
        void (*make)(made_material&);
    };
    const change changes[] = {
        {"a failed run", [](made_material& m) {
             m.status.result.name = "njoy error";
             write_status(folder::open(m.scratch.path() + "/log"), "125", m.status);
         }},
        {"no status", [](made_material& m) { ::unlink((m.scratch.path() + "/log/125.status").c_str()); }},
        {"the deck", [](made_material& m) { write_file(m.deck, "other"); }},
        {"the photo-atomic tape", [](made_material& m) { write_file(m.photo, "other"); }},
        {"the NJOY program", [](made_material& m) { write_file(m.njoy, "other"); }},
        {"another NJOY", [](made_material& m) { m.njoy = m.deck; }},
        {"a tape gone", [](made_material& m) { ::unlink(m.neutron.c_str()); }},
        {"an output's size", [](made_material& m) { write_file(m.scratch.path() + "/lib/125.matxs", "x"); }},
        {"an output gone", [](made_material& m) { ::unlink((m.scratch.path() + "/lib/125.ace").c_str()); }},
        {"no manifest", [](made_material& m) { ::unlink((m.scratch.path() + "/lib/125.manifest").c_str()); }},
    };
    for (const change& c : changes) {
        SCOPED_TRACE(c.what);
        made_material m;
        c.make(m);
        EXPECT_FALSE(m.current());
    }
}

}  // namespace
}  // namespace njdeck
