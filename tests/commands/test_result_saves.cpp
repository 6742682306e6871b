// End-to-end runs of the real program on the saves a user meets after a matching of the example
// molecule with itself: every kind of file the program writes over (PDB files, the summary, the
// docking file in both forms, the pictures, an orientation series) fails part-way at the file-size
// limit (SIGXFSZ ignored) and keeps the older file byte for byte, in a folder that takes new files, in
// one that takes none and under a name with no room for the temporary suffix; and saves and reads
// that have nothing to act on are errors that name what is missing and the reason of the call that
// failed.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "qov_core_test.h"

namespace {

enum { NOBODY = 65534, UNPRIVILEGED_UNAVAILABLE = 125 };

// How a run is started: under a file-size limit (bytes, 0 none) with SIGXFSZ ignored, and as the user
// nobody when the test runs as root (for whom a folder's missing write bit does not bind).
struct run_options {
    rlim_t file_limit = 0;
    bool unprivileged = false;
};

// Runs the program in batch mode on `macro` in `dir`; standard output and error come back through a
// pipe (which no file-size limit reaches).
run_result run_qov(const std::string &dir, const std::string &macro, const run_options &how)
{
    write_text(dir + "/job.mac", macro);
    chmod((dir + "/job.mac").c_str(), 0644);
    run_result r;
    int out[2];
    if (pipe(out) != 0) return r;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        int in = open("/dev/null", O_RDONLY);
        if (in >= 0) dup2(in, 0);
        if (chdir(dir.c_str()) != 0) _exit(126);
        if (how.unprivileged && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0))
            _exit(UNPRIVILEGED_UNAVAILABLE);
        if (how.file_limit > 0) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit = {how.file_limit, how.file_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        for (const char *e : {"QOV_ROOT=" QOV_TEST_ROOT, "QOV_STARTUP=/dev/null", "QOV_LOG=/dev/null"})
            putenv(const_cast<char *>(e));
        setenv("QOV_CACHE", (dir + "/cache").c_str(), 1);
        execl(QOV_TEST_BIN, QOV_TEST_BIN, "-noexec", "-nomessages", "-e", "job.mac", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    collect_run(pid, out[0], &r);
    return r;
}

// Runs the program in batch mode on `macro` in `dir` through the shell: `shell` comes before it (a
// limit, say) and `redirect` after it (where its output goes, else to the pipe read back); its session
// log is `log`.
run_result run_qov_shell(const std::string &dir, const std::string &macro, const std::string &shell,
                         const std::string &redirect, const std::string &log)
{
    write_text(dir + "/job.mac", macro);
    const std::string line = shell + " exec \"$0\" -noexec -nomessages -log " + log + " -e job.mac </dev/null " + redirect;
    return run_program({"/bin/sh", "-c", line, QOV_TEST_BIN},
                       {"QOV_ROOT=" QOV_TEST_ROOT, "QOV_STARTUP=/dev/null", "QOV_CACHE=" + dir + "/cache"}, dir);
}

// The example molecule matched with itself (results of one cluster), without the disc cache, on the
// smallest sample sets (a quarter of the time; a self-match finds one cluster on them too).
const std::string kMatching = "disc_cache 0\n"
                              "matching_receptor_samples 12\n"
                              "matching_ligand_samples 12\n"
                              "open_receptor 1AY7_receptor_unbound.pdb\n"
                              "open_ligand 1AY7_receptor_unbound.pdb\n"
                              "activate_matching\n";

std::vector<std::string> names_in(const std::string &folder)
{
    std::vector<std::string> all;
    for (const auto &e : std::filesystem::directory_iterator(folder)) all.push_back(e.path().filename());
    std::sort(all.begin(), all.end());
    return all;
}

// A folder the unprivileged user reaches, with the example receptor in it.
class ResultSaves : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        chmod(dir.c_str(), 0777);
        mkdir((dir + "/cache").c_str(), 0777);
        chmod((dir + "/cache").c_str(), 0777);
        write_text(dir + "/1AY7_receptor_unbound.pdb", read_text(QOV_TEST_ROOT "/examples/1AY7_receptor_unbound.pdb"));
        write_text(dir + "/1AY7_ligand_unbound.pdb", read_text(QOV_TEST_ROOT "/examples/1AY7_ligand_unbound.pdb"));
        for (const char *f : {"/1AY7_receptor_unbound.pdb", "/1AY7_ligand_unbound.pdb"})
            chmod((dir + f).c_str(), 0644);
    }
    void TearDown() override
    {
        for (const auto &e : std::filesystem::recursive_directory_iterator(dir))
            if (e.is_directory()) chmod(e.path().c_str(), 0755);
    }
    std::string dir;
};

// One save of each kind and the error its failure gives (the name in it as the macro gave it).
struct saved_kind {
    const char *name;     // file name in the folder
    const char *command;  // macro line, %s the folder
    const char *failure;  // the error text up to the name
};

const saved_kind kKinds[] = {
    {"x.pdb", "save_receptor %s/x.pdb", "*Error* Failed to write PDB file: "},
    {"x.sum", "save_summary %s/x.sum", "*Error* Failed to write solutions file: "},
    {"x.dock", "save_docking %s/x.dock", "*Error* Failed to write docking matrix file: "},
    {"x.tr", "save_transform %s/x.tr", "*Error* Failed to write docking matrix file: "},
    {"x.png", "print_png %s/x.png", "*Error* Failed to write PNG file: "},
    {"x.eps", "print_eps %s/x.eps", "*Error* Failed to write Postscript file: "},
    {"x.jpg", "print_jpeg %s/x.jpg", nullptr},  // libjpeg's own text, without the name
    {"x0001.pdb", "save_range 1 1 %s x pdb", "*Error* Failed to write PDB file: "},
};

// Each kind of file saved over an older one, with every file larger than the limit of 2 KB: the run
// reports each failure with its reason and ends with status 2, and every older file is as it was, with
// nothing left beside it.  Where no file can be made beside the target, the same run without the limit
// then replaces every file whole, in place.
TEST_F(ResultSaves, FailedSavesOfEveryKindKeepTheOlderFiles)
{
    struct Case {
        const char *folder;
        bool shut;          // the folder takes no new file (its files may be written)
        bool longest_name;  // each name is a link to a name as long as a folder entry may be
    } cases[] = {
        {"open", false, false},
        {"shut", true, false},
        {"long", false, true},
    };
    // Every solution in the docking file; the saves where no file fits beside the target are run again.
    std::string success = kMatching + "docking_cluster_mode 0\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = dir + "/" + c.folder;
        ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
        chmod(folder.c_str(), 0777);
        std::string saves;
        for (const saved_kind &k : kKinds) {
            std::string target = folder + "/" + k.name;
            if (c.longest_name) {
                std::string entry = std::string(NAME_MAX - std::strlen(k.name), 'n') + k.name;
                ASSERT_EQ(symlink(entry.c_str(), target.c_str()), 0);
                target = folder + "/" + entry;
            }
            write_text(target, std::string("older ") + k.name + "\n");
            chmod(target.c_str(), 0666);
            char line[160];
            std::snprintf(line, sizeof line, k.command, c.folder);
            saves += std::string(line) + "\n";
        }
        const std::string macro = kMatching + "docking_cluster_mode 0\n" + saves;
        if (c.shut) chmod(folder.c_str(), 0555);
        const std::vector<std::string> before = names_in(folder);

        run_options limited;
        limited.file_limit = 2048;
        limited.unprivileged = c.shut;
        run_result r = run_qov(dir, macro, limited);
        ASSERT_NE(r.status, UNPRIVILEGED_UNAVAILABLE) << "cannot run as the user nobody";
        EXPECT_EQ(r.status, 2) << r.out;
        for (const saved_kind &k : kKinds) {
            SCOPED_TRACE(k.name);
            if (k.failure) {
                EXPECT_EQ(count_of(r.out, std::string(k.failure) + c.folder + "/" + k.name + ".\n** [File too large]\n"),
                          1)
                    << r.out;
            }
            EXPECT_EQ(read_text(folder + "/" + k.name), std::string("older ") + k.name + "\n");
        }
        EXPECT_EQ(count_of(r.out, "*Error* JPEG: "), 1);
        const std::string tail = "\n8 errors were reported.\n";
        EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), tail.size())), tail);
        EXPECT_EQ(names_in(folder), before);
        if (c.shut || c.longest_name) success += saves;
    }
    // Without the limit, as the user the shut folder binds, every file is replaced whole, in place.
    const std::vector<std::string> shut = names_in(dir + "/shut"), longest = names_in(dir + "/long");
    run_result r = run_qov(dir, success, {0, true});
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char *folder : {"shut", "long"})
        for (const saved_kind &k : kKinds) {
            SCOPED_TRACE(std::string(folder) + "/" + k.name);
            const std::string text = read_text(dir + "/" + folder + "/" + k.name);
            EXPECT_GT(text.size(), 2048u);
            EXPECT_EQ(text.find("older "), std::string::npos);
        }
    for (const char *folder : {"shut", "long"}) {
        EXPECT_EQ(read_text(dir + "/" + folder + "/x.png").substr(1, 3), "PNG");
        EXPECT_EQ(read_text(dir + "/" + folder + "/x.sum").rfind("---- ----", 0), 0u);
    }
    EXPECT_EQ(names_in(dir + "/shut"), shut);
    EXPECT_EQ(names_in(dir + "/long"), longest);
}

// Each case runs alone in batch: a save or read with nothing to act on is an error that names what is
// missing (status 2, counted once); a series that writes fewer files than asked says how many; a
// failure gives the reason of the call that failed; chains that the receptor lacks are named.
TEST_F(ResultSaves, SavesAndReadsWithNothingToActOnSayWhatIsMissing)
{
    mkdir((dir + "/shut").c_str(), 0555);
    chmod((dir + "/shut").c_str(), 0555);
    const std::string pair = "open_receptor 1AY7_receptor_unbound.pdb\nopen_ligand 1AY7_ligand_unbound.pdb\n";
    struct Case {
        const char *title;
        std::string lines;
        const char *said;  // exactly once in the output; empty: the check below only
        int status;
        const char *absent;  // a file the run must not make
        bool unprivileged;
    } cases[] = {
        {"summary", "save_summary a.sum", "*Error* There are no docking solutions to save - no file written.\n", 2,
         "a.sum", false},
        {"matrix", "save_matrix a.mat", "*Error* There are no docking results to save.\n", 2, "a.mat", false},
        {"transform", "save_transform a.tr", "*Error* There are no docking results to save.\n", 2, "a.tr", false},
        {"docking", "save_docking a.dock", "*Error* There are no docking results to save.\n", 2, "a.dock", false},
        {"range", "save_range 1 5 . a pdb", "*Error* There are no docking solutions to save.\n", 2, "a0001.pdb", false},
        {"range into a missing folder", kMatching + "save_range 1 20 out/ sol pdb",
         "*Error* Failed to write PDB file: out/sol0001.pdb.\n** [No such file or directory]\n"
         "Saved 0 of the 20 orientations asked for (1 to 20): the series stopped at out/sol0001.pdb, which could "
         "not be written.\n",
         2, "out", false},
        {"range past the last cluster", kMatching + "save_range 2 2 . rng pdb",
         "*Error* There is no orientation 2 to 2 to save: the results hold 1 cluster - no file written.\n", 2,
         "rng0002.pdb", false},
        {"range longer than the results", kMatching + "save_range 1 5 . matched pdb",
         "Saving orientation 1 (solution 1) to ./matched0001.pdb\n"
         "Saved 1 of the 5 orientations asked for (1 to 5): the results hold 1 cluster.\n",
         0, "matched0002.pdb", false},
        {"missing atom data", "open_data missing.dat",
         "*Error* Failed to open atom data file: missing.dat\n** [No such file or directory]\n", 2, nullptr, false},
        {"a chain the receptor lacks, named before it opened", "macro_match_chains Z\n" + pair + "activate_macro_model",
         "*Warning* Chain Z named for multi-chain sampling is not in the receptor.\n", 0, nullptr, false},
        {"chains the receptor lacks", pair + "macro_match_chains A,Z,Y",
         "*Warning* Chains Z, Y named for multi-chain sampling are not in the receptor.\n", 0, nullptr, false},
        {"a chain the receptor has", pair + "macro_match_chains A\nactivate_macro_model", "", 0, nullptr, false},
        {"a folder that takes no new file", "open_receptor 1AY7_receptor_unbound.pdb\nsave_receptor shut/r.pdb",
         "*Error* Failed to write PDB file: shut/r.pdb.\n** [Permission denied]\n", 2, "shut/r.pdb", true},
        {"a summary into a folder that takes no new file", kMatching + "save_summary shut/r.sum",
         "*Error* Failed to write solutions file: shut/r.sum.\n** [Permission denied]\n", 2, "shut/r.sum", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        run_options how;
        how.unprivileged = c.unprivileged;
        run_result r = run_qov(dir, c.lines + "\n", how);
        ASSERT_NE(r.status, UNPRIVILEGED_UNAVAILABLE) << "cannot run as the user nobody";
        EXPECT_EQ(r.status, c.status) << r.out;
        if (*c.said) {
            EXPECT_EQ(count_of(r.out, c.said), 1) << r.out;
        } else {
            EXPECT_EQ(count_of(r.out, "multi-chain sampling"), 0) << r.out;
        }
        const std::string tail = c.status == 2 ? "\n1 error was reported.\n" : "";
        EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), tail.size())), tail) << r.out;
        if (c.status == 0) {
            EXPECT_EQ(count_of(r.out, "*Error*"), 0) << r.out;
        }
        if (c.absent) {
            EXPECT_FALSE(file_exists(dir + "/" + c.absent)) << c.absent;
        }
    }
    EXPECT_TRUE(file_exists(dir + "/matched0001.pdb"));
}

// A save to the run's own output, here standard output and error in one file, by each name that
// reaches it (a link to one included): the PDB text is written there in place, between the log
// written before it and the log written after it; the file is never replaced.
TEST_F(ResultSaves, ASaveToTheRunsOwnOutputGoesThereInPlace)
{
    ASSERT_EQ(symlink("/dev/stdout", (dir + "/out.pdb").c_str()), 0);
    for (const char *target : {"/dev/stdout", "/dev/stderr", "/dev/fd/1", "/proc/self/fd/2", "out.pdb"}) {
        SCOPED_TRACE(target);
        const std::string macro = "open_receptor 1AY7_receptor_unbound.pdb\nsave_receptor " + std::string(target) +
                                  "\nsave_receptor after.pdb\n";
        run_result r = run_qov_shell(dir, macro, "", ">so.log 2>&1", "run.log");
        EXPECT_EQ(r.status, 0) << r.out;
        const std::string so = read_text(dir + "/so.log"), after = read_text(dir + "/after.pdb");
        // The saved text but its first line, which holds the time of the save.
        const std::string body = after.substr(after.find('\n') + 1);
        ASSERT_GT(body.size(), 10000u);
        EXPECT_EQ(count_of(so, body), 1) << so.size() << " bytes";
        const size_t at = so.find(body);
        if (at == std::string::npos) continue;
        const std::string before = so.substr(0, at), rest = so.substr(at + body.size());
        const size_t header = before.rfind("REMARK    File generated by ");
        EXPECT_TRUE(header != std::string::npos && before.find('\n', header) == before.size() - 1) << before;
        EXPECT_NE(before.find("Net formal charge"), std::string::npos) << before;  // the log of the opening
        EXPECT_NE(rest.find("Qov stopping"), std::string::npos) << rest;
        EXPECT_EQ(count_of(read_text(dir + "/run.log"), "ATOM  "), 0);
        EXPECT_TRUE(std::filesystem::is_symlink(dir + "/out.pdb"));
    }
}

// A save onto the session log file, by its name or a link to it, is refused and the run goes on;
// the log stays whole, from its first line to its last.  A descriptor that is not open is no target.
TEST_F(ResultSaves, ASaveOntoTheSessionLogIsRefused)
{
    ASSERT_EQ(symlink("run.log", (dir + "/log.pdb").c_str()), 0);
    const std::string macro = "open_receptor 1AY7_receptor_unbound.pdb\n"
                              "save_receptor run.log\n"
                              "save_receptor log.pdb\n"
                              "save_receptor /dev/fd/9\n"
                              "save_receptor after.pdb\n";
    run_result r = run_qov_shell(dir, macro, "", "", "run.log");
    EXPECT_EQ(r.status, 2) << r.out;
    for (const char *name : {"run.log", "log.pdb"})
        EXPECT_EQ(count_of(r.out, std::string("*Error* Failed to write PDB file: ") + name +
                                      ".\n** [it is the session log file]\n"),
                  1)
            << r.out;
    EXPECT_EQ(count_of(r.out, "*Error* Failed to write PDB file: /dev/fd/9.\n** [Bad file descriptor]\n"), 1) << r.out;
    EXPECT_NE(r.out.find("\n3 errors were reported.\n"), std::string::npos) << r.out;
    EXPECT_GT(read_text(dir + "/after.pdb").size(), 10000u);
    const std::string log = read_text(dir + "/run.log");
    EXPECT_EQ(log.rfind("------", 0), 0u) << log;
    EXPECT_NE(log.find(" log starting at "), std::string::npos) << log;
    EXPECT_NE(log.find("Net formal charge"), std::string::npos) << log;
    EXPECT_NE(log.find("[it is the session log file]"), std::string::npos) << log;
    EXPECT_NE(log.find(" log stopping at "), std::string::npos) << log;
    EXPECT_EQ(count_of(log, "ATOM  "), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/log.pdb"));
}

// A save by a descriptor's name goes through a descriptor the run was given (here the shell's
// "3>given.pdb", and standard output) and through no other: one the program opened itself, its log
// on /dev/null among them, is refused with that reason, and one not open for the system's.
TEST_F(ResultSaves, ASaveGoesThroughOnlyTheDescriptorsTheRunWasGiven)
{
    std::string macro = "open_receptor 1AY7_receptor_unbound.pdb\nsave_receptor /dev/fd/3\n";
    std::string closed;
    for (int fd = 4; fd <= 9; fd++) {
        macro += "save_receptor /proc/self/fd/" + std::to_string(fd) + "\n";
        closed += " " + std::to_string(fd) + ">&-";
    }
    macro += "save_receptor /dev/stdout\n";
    run_result r = run_qov_shell(dir, macro, "", "3>given.pdb" + closed, "/dev/null");
    EXPECT_EQ(r.status, 2) << r.out;
    int refused = 0, not_open = 0;
    for (int fd = 4; fd <= 9; fd++) {
        const std::string failed = "*Error* Failed to write PDB file: /proc/self/fd/" + std::to_string(fd) + ".\n** [";
        refused += count_of(r.out, failed + "descriptor " + std::to_string(fd) + " was not given to the run]\n");
        not_open += count_of(r.out, failed + "Bad file descriptor]\n");
    }
    EXPECT_GE(refused, 1) << r.out;  // the log's descriptor at least
    EXPECT_EQ(refused + not_open, 6) << r.out;
    EXPECT_NE(r.out.find("\n6 errors were reported.\n"), std::string::npos) << r.out;
    const std::string given = read_text(dir + "/given.pdb");
    EXPECT_GT(count_of(given, "\nATOM  "), 900) << given.size() << " bytes";
    EXPECT_EQ(count_of(r.out, "\nATOM  "), count_of(given, "\nATOM  "));
}

// A save into a folder that is there but takes no new file fails for that reason, not for a file
// that is not there: the file named is there.
TEST_F(ResultSaves, ASaveIntoAFolderThatTakesNoNewFileSaysSo)
{
    const std::string macro = "open_receptor 1AY7_receptor_unbound.pdb\n"
                              "save_receptor /proc/self/comm\n"
                              "save_receptor /proc/version\n"
                              "open_ligand 1AY7_ligand_unbound.pdb\n";
    run_result r = run_qov_shell(dir, macro, "", "", "/dev/null");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(count_of(r.out, "*Error* Failed to write PDB file: /proc/self/comm.\n"
                              "** [the folder /proc/self takes no new file]\n"),
              1)
        << r.out;
    // Root may write the file, so the folder is what refuses it; another user may not.
    const std::string reason = geteuid() == 0 ? "the folder /proc takes no new file" : "Permission denied";
    EXPECT_EQ(count_of(r.out, "*Error* Failed to write PDB file: /proc/version.\n** [" + reason + "]\n"), 1) << r.out;
    EXPECT_EQ(count_of(r.out, "No such file or directory"), 0) << r.out;
    EXPECT_EQ(count_of(r.out, "Net formal charge"), 2) << r.out;  // the ligand was opened after them
}

// Under a file-size limit (set in the shell, as a user sets it; it binds root too) a save past it
// fails as any failed write does, the older file kept, and the run goes on to its end.
TEST_F(ResultSaves, ASavePastTheFileSizeLimitFailsAndTheRunGoesOn)
{
    write_text(dir + "/big.pdb", "older\n");
    const std::string macro = "open_receptor 1AY7_receptor_unbound.pdb\n"
                              "save_receptor big.pdb\n"
                              "open_ligand 1AY7_ligand_unbound.pdb\n";
    run_result r = run_qov_shell(dir, macro, "ulimit -f 16 &&", "", "/dev/null");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(count_of(r.out, "*Error* Failed to write PDB file: big.pdb.\n** [File too large]\n"), 1) << r.out;
    EXPECT_EQ(r.out.find("SIGXFSZ"), std::string::npos) << r.out;
    EXPECT_EQ(count_of(r.out, "Net formal charge"), 2) << r.out;  // the ligand was opened after it
    EXPECT_NE(r.out.find("\n1 error was reported.\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_text(dir + "/big.pdb"), "older\n");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"1AY7_ligand_unbound.pdb", "1AY7_receptor_unbound.pdb", "big.pdb",
                                                       "cache", "job.mac"}));
}

}  // namespace
