// Memory that runs out inside a subtask, as the real program meets it: a container that cannot grow
// in a subtask of a docking or a matching fails that job alone (the macro goes on and the run ends
// with status 2), and a run whose job page cannot be made works without subtasks.  The refusals are
// real ones: a library preloaded into the program refuses one request of operator new in a chosen
// subtask (tests/docking/subtask_new_refusal.cpp), and a seccomp filter has the kernel refuse the
// mapping of the job's page.  And jobs repeated in one session, whose memory must not grow from one
// to the next: a cap on the address space that lets the first pass lets them all pass.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/common/count_of.h"
#include "tests/docking/small_docking.h"
#include "tests/runtime/child_run.h"

namespace {

const std::string examples = std::string(QOV_TEST_ROOT) + "/examples/";

// The reduced docking of the docking-run tests (its matrices in their shared cache), on the example
// pair; a small matching of a turned copy of the example receptor (its matrices made in the run).
// Each job is followed by a save and the information report, whose "Qov subtasks:" line shows that
// the macro's last line ran (the report at start-up has one too).
const std::string docking_macro = std::string(reduced_docking_lines) +
                                  "open_receptor " + examples + "1AY7_receptor_unbound.pdb\n"
                                  "open_ligand " + examples + "1AY7_ligand_unbound.pdb\n"
                                  "activate_docking\n"
                                  "save_summary job.sum\n"
                                  "print_info\n";
const std::string matching_macro = "disc_cache 1\n"
                                   "matching_main_scan 12\n"
                                   "matching_main_search 16\n"
                                   "open_receptor " + examples + "1AY7_receptor_unbound.pdb\n"
                                   "open_ligand " + examples + "1AY7_receptor_unbound.pdb\n"
                                   "moving_thing 1\n"
                                   "set_rotation 40 70 110\n"
                                   "commit_edits\n"
                                   "moving_thing -1\n"
                                   "activate_matching\n"
                                   "save_summary job.sum\n"
                                   "print_info\n";

const char refusal_marker[] = "** operator new refused in subtask ";

struct job_run {
    int status = -1;
    std::string out;
    bool saved = false;
    std::string summary;
};

// One run of job.mac in `dir` with two subtasks and its matrices in `cache` (emptied first when
// `fresh`).  With `refuse_fork` >= 0 the preloaded library refuses request `refuse_at` of operator
// new of the subtask forked at that place (0: of every subtask).
job_run run_job(const std::string &dir, const std::string &cache, bool fresh, int refuse_fork, int refuse_at = 1,
                const std::function<void()> &before_exec = {})
{
    if (fresh) {
        std::filesystem::remove_all(cache);
        std::filesystem::create_directory(cache);
    }
    std::filesystem::remove(dir + "/job.sum");
    program_run run;
    run.args = {QOV_TEST_BIN, "-noexec", "-nice", "0", "-ntask", "2", "-e", "job.mac"};
    run.set_env = {{"QOV_ROOT", QOV_TEST_ROOT}, {"QOV_CACHE", cache}};
    run.unset_env = {"QOV_LOG", "QOV_CPUS"};
    if (refuse_fork >= 0) {
        run.set_env["LD_PRELOAD"] = QOV_TEST_NEW_REFUSAL;
        run.set_env["REFUSE_NEW_AT"] = std::to_string(refuse_at);
        run.set_env["REFUSE_NEW_FORK"] = std::to_string(refuse_fork);
        // A sanitized program is told to accept a library loaded ahead of its runtime.
        const char *asan = getenv("ASAN_OPTIONS");
        run.set_env["ASAN_OPTIONS"] = std::string(asan && *asan ? asan : "") + (asan && *asan ? ":" : "") +
                                      "verify_asan_link_order=0";
    }
    run.cwd = dir;
    run.stdout_path = dir + "/run.out";
    run.before_exec = before_exec;
    job_run r;
    r.status = run_program(run);
    r.out = read_file_text(run.stdout_path);
    r.saved = std::filesystem::exists(dir + "/job.sum");
    if (r.saved) r.summary = read_file_text(dir + "/job.sum");
    return r;
}

// The step of the job whose subtask met the refusal: the last of these lines before the marker.
std::string refused_step(const std::string &out)
{
    static const char *const steps[] = {"Calculating surface skins",
                                        "translation matrices...",
                                        "Starting docking scan",
                                        "Starting docking search",
                                        "Starting matching search with N=12,",
                                        "Starting matching search with N=16,",
                                        "tasks for molecular mechanics",
                                        "tasks to update skin overlaps"};
    const size_t marker = out.find(refusal_marker);
    std::string step = "(before any step)";
    size_t best = 0;
    for (const char *s : steps) {
        const size_t at = out.rfind(s, marker);
        if (at != std::string::npos && at >= best) {
            best = at;
            step = s;
        }
    }
    return step;
}

// The seccomp filter of the refused job page: a shared anonymous mapping of more than 1 KB and at
// most a page fails with ENOMEM.  The program's other shared anonymous mappings are smaller (the
// semaphores, the counters of handed-out work) or larger (the run's count of reported errors, the
// shared blocks), and nothing else is refused.  False when the system allows no filter.
bool refuse_small_shared_pages(void)
{
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mmap, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // flags (the low word of the fourth argument): shared and anonymous
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[3])),
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, MAP_SHARED | MAP_ANONYMOUS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, MAP_SHARED | MAP_ANONYMOUS, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // length (the second argument): below 4 GB, above 1024 and at most 4096
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[1]) + 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[1])),
        BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, 4096, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, 1024, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOMEM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {(unsigned short)(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Whether the filter can be set here and refuses just what it should (tried in a child).
bool filter_works(void)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (!refuse_small_shared_pages()) _exit(2);
        const int rw = PROT_READ | PROT_WRITE, shared = MAP_SHARED | MAP_ANONYMOUS;
        const bool page_refused = mmap(nullptr, 3000, rw, shared, -1, 0) == MAP_FAILED && errno == ENOMEM;
        const bool others_made = mmap(nullptr, 768, rw, shared, -1, 0) != MAP_FAILED &&
                                 mmap(nullptr, 8200, rw, shared, -1, 0) != MAP_FAILED &&
                                 mmap(nullptr, 3000, rw, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) != MAP_FAILED;
        _exit(page_refused && others_made ? 0 : 1);
    }
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Each subtask of a docking and of a matching in turn (by its place among the run's forks) has its
// first container growth refused, and then its fourth (the first ones of a docking stage's subtasks
// come in the work they share out before their own, the fourth in their own), and in the matching
// its twelfth.  Where that subtask contours the ligand beside the lead, the lead contours it itself
// and the job saves what a run without the refusal saves; everywhere else (translation matrices,
// scan, search, volumes) the job fails alone: "... failed: no solution is saved.", no summary, the
// later lines run, status 2.  No refusal ever ends the run, and none leaves a file cut short in the
// cache.
TEST(DockingRunMemory, AContainerThatCannotGrowInASubtaskFailsOnlyItsJob)
{
    temp_dir tmp;
    struct Case {
        const char *job;
        const std::string *macro;
        bool own_cache;  // matrices made in the run (a fresh cache each time), else the shared one
        const char *failed_line, *save_refused;
        std::set<std::string> failing_steps;  // at least these steps' subtasks fail the job
        std::vector<int> requests;             // the requests refused in each subtask in turn
    } cases[] = {
        {"docking", &docking_macro, false, "Docking failed: no solution is saved.\n",
         "*Error* There are no docking solutions to save",
         {"Starting docking scan", "Starting docking search", "tasks to update skin overlaps"}, {1, 4}},
        // (the twelfth request of a subtask making matrices comes while it writes a file)
        {"matching", &matching_macro, true, "Matching failed: no solution is saved.\n",
         "*Error* There are no matching solutions to save",
         {"translation matrices...", "Starting matching search with N=12,", "Starting matching search with N=16,"},
         {1, 4, 12}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.job);
        write_file_text(tmp / "job.mac", *c.macro);
        const std::string cache = c.own_cache ? tmp / "cache" : std::string(QOV_TEST_DOCK_CACHE);
        const job_run whole = run_job(tmp.path, cache, c.own_cache, -1);
        ASSERT_EQ(whole.status, 0) << whole.out;
        ASSERT_TRUE(whole.saved) << whole.out;
        // The forks of the run, as the library tells them in a run where it refuses nothing.
        const int forks = count_of(run_job(tmp.path, cache, c.own_cache, 1000).out, "** process forked ");
        EXPECT_GE(forks, 7);
        std::set<std::string> failed_at, saved_at;
        for (int fork = 1; fork <= forks; fork++) {
            for (int request : c.requests) {
                SCOPED_TRACE("request " + std::to_string(request) + " of the subtask forked " + std::to_string(fork) +
                             "th");
                const job_run r = run_job(tmp.path, cache, c.own_cache, fork, request);
                if (r.out.find(refusal_marker) == std::string::npos) {  // its subtask grew no container
                    EXPECT_EQ(r.status, 0) << r.out;
                    EXPECT_EQ(r.summary, whole.summary);
                    continue;
                }
                const std::string step = refused_step(r.out);
                // A save cut short by the failure leaves no temporary file beside the whole ones (in the
                // run's own cache: other runs may be writing into the shared one).
                if (c.own_cache) {
                    for (const auto &file : std::filesystem::directory_iterator(cache)) {
                        const std::string kind = file.path().extension();
                        EXPECT_TRUE(kind == ".dat" || kind == ".asc") << file.path();
                    }
                }
                EXPECT_EQ(r.out.find("** Child task "), std::string::npos) << r.out;
                EXPECT_EQ(r.out.find("Child task received"), std::string::npos) << r.out;
                EXPECT_EQ(count_of(r.out, "\nQov subtasks:    2\n"), 2) << r.out;  // the macro went on to its end
                if (r.saved) {
                    saved_at.insert(step);
                    EXPECT_EQ(r.status, 0) << r.out;
                    EXPECT_EQ(r.summary, whole.summary) << step;
                    EXPECT_EQ(r.out.find(c.failed_line), std::string::npos) << r.out;
                } else {
                    failed_at.insert(step);
                    EXPECT_EQ(r.status, 2) << r.out;
                    EXPECT_NE(r.out.find(c.failed_line), std::string::npos) << r.out;
                    EXPECT_EQ(r.out.find("Saving top"), std::string::npos) << r.out;
                    const char *told = "*Error* Failed to allocate memory: [Cannot allocate memory]";
                    EXPECT_NE(r.out.find(told), std::string::npos) << r.out;
                    EXPECT_NE(r.out.find(c.save_refused), std::string::npos) << r.out;
                }
            }
        }
        std::string failed_list;
        for (const std::string &step : failed_at) failed_list += "\n  " + step;
        for (const std::string &step : c.failing_steps) EXPECT_EQ(failed_at.count(step), 1u) << step << failed_list;
        EXPECT_EQ(saved_at, std::set<std::string>{"Calculating surface skins"});
    }
}

// The kernel refuses the page a job shares with its subtasks: the run says so and works in the lead
// alone, so a refusal waiting in every subtask never comes, and the docking saves what a run with
// subtasks saves.  (Without the page the subtasks' failures would stay theirs: the lead used to save
// a result that lacked what they failed at, or stop the whole run.)
TEST(DockingRunMemory, WithoutTheJobsSharedPageTheJobRunsInTheLeadAlone)
{
    if (!filter_works()) GTEST_SKIP() << "no seccomp filter can refuse a mapping here";
    temp_dir tmp;
    write_file_text(tmp / "job.mac", docking_macro);
    const job_run with_page = run_job(tmp.path, QOV_TEST_DOCK_CACHE, false, -1);
    ASSERT_EQ(with_page.status, 0) << with_page.out;
    ASSERT_TRUE(with_page.saved) << with_page.out;
    ASSERT_EQ(count_of(with_page.out, "\nQov subtasks:    2\n"), 2) << with_page.out;
    const job_run r = run_job(tmp.path, QOV_TEST_DOCK_CACHE, false, 0, 1, [] {
        if (!refuse_small_shared_pages()) _exit(125);
    });
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("*Warning* The page a job shares with its subtasks cannot be made [Cannot allocate memory]: "
                         "the work runs without subtasks.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(count_of(r.out, "\nQov subtasks:    0\n"), 2) << r.out;
    EXPECT_EQ(r.out.find(refusal_marker), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(" tasks "), std::string::npos) << r.out;  // "Using 2 tasks ..." of a spread step
    EXPECT_EQ(r.out.find("(Task "), std::string::npos) << r.out;
    ASSERT_TRUE(r.saved) << r.out;
    EXPECT_EQ(r.summary, with_page.summary);
}

namespace {

// A field of /proc/<pid>/status in kB ("VmSize", "VmPeak"); -1 when the process is gone.
long status_kb(pid_t pid, const std::string &field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, field.size() + 1, field + ":") == 0) return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

// Whether the process waits in a read of its standard input (for the next macro line).
bool reads_its_input(pid_t pid)
{
    std::ifstream calls("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string first;
    return calls >> number >> first && number == SYS_read && first == "0x0";
}

struct session_run {
    int status = -1;
    std::string out;
    std::vector<long> size_kb;           // the lead's VmSize after each job
    std::vector<long> peak_kb;           // its VmPeak after each job
    std::vector<std::string> summaries;  // each job's summary ("" where none was written)
};

// The docking a session repeats: its settings as macro lines, the cache its matrices are read from
// and its subtasks.
struct session_docking {
    const char *settings;
    const char *cache;
    int ntask;
};

const session_docking reduced_session = {reduced_docking_lines, QOV_TEST_DOCK_CACHE, 2};

// One session in `dir`: the example pair opened, then `jobs` identical dockings, each followed by a
// save, its lines written one job at a time into the program's standard input (a FIFO), so that the
// lead can be measured between jobs, where it waits for the next line.  With `limit_kb` > 0 the
// program runs under that cap on its address space (as `ulimit -v`).
[[maybe_unused]] session_run run_session(const std::string &dir, const session_docking &docking, int jobs,
                                         long limit_kb)
{
    const std::string fifo = dir + "/in.fifo";
    unlink(fifo.c_str());
    if (mkfifo(fifo.c_str(), 0600) != 0) return {};
    program_run run;
    run.args = {QOV_TEST_BIN, "-noexec", "-nice", "0", "-ntask", std::to_string(docking.ntask), "-e", "-"};
    run.set_env = {{"QOV_ROOT", QOV_TEST_ROOT}, {"QOV_CACHE", docking.cache}};
    run.unset_env = {"QOV_LOG", "QOV_CPUS"};
    run.cwd = dir;
    run.stdin_path = fifo;
    run.stdout_path = dir + "/session.out";
    run.before_exec = [limit_kb] {
        const struct rlimit cap = {(rlim_t)limit_kb * 1024, (rlim_t)limit_kb * 1024};
        if (limit_kb > 0 && setrlimit(RLIMIT_AS, &cap) != 0) _exit(125);
    };
    const pid_t pid = start_program(run);
    const int in = open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // never waits, whether the program opened it yet or not
    auto say = [in](const std::string &lines) { return write(in, lines.data(), lines.size()) == (ssize_t)lines.size(); };
    session_run r;
    bool going = pid > 0 && in >= 0 &&
                 say(std::string(docking.settings) + "open_receptor " + examples + "1AY7_receptor_unbound.pdb\n" +
                     "open_ligand " + examples + "1AY7_ligand_unbound.pdb\n");
    auto summary = [&dir](int j) { return dir + "/job" + std::to_string(j) + ".sum"; };
    for (int j = 1; j <= jobs; j++) unlink(summary(j).c_str());
    // Job j is over once j saves were made or refused (an error, flushed at once) and the lead waits.
    auto over = [&](int j) {
        int ends = count_of(read_file_text(run.stdout_path), "*Error* There are no docking solutions to save");
        for (int k = 1; k <= j; k++) ends += access(summary(k).c_str(), F_OK) == 0;
        return ends >= j && reads_its_input(pid);
    };
    for (int j = 1; going && j <= jobs; j++) {
        going = say("activate_docking\nsave_summary " + summary(j) + "\n") &&
                wait_for([&] { return process_ended(pid) || over(j); }, 900) && !process_ended(pid);
        if (!going) break;
        r.size_kb.push_back(status_kb(pid, "VmSize"));
        r.peak_kb.push_back(status_kb(pid, "VmPeak"));
        r.summaries.push_back(access(summary(j).c_str(), F_OK) == 0 ? read_file_text(summary(j)) : "");
    }
    if (in >= 0) {
        say("exit\n");
        close(in);
    }
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.status = exit_code_of(status);
    r.out = read_file_text(run.stdout_path);
    return r;
}

// The jobs of a session whose summary was written.
[[maybe_unused]] int saved(const session_run &r)
{
    return (int)std::count_if(r.summaries.begin(), r.summaries.end(), [](const std::string &s) { return !s.empty(); });
}

}  // namespace

// Jobs run one after another in one session free what they made: the lead's address space after the
// second, third and fourth identical docking is no larger than after the first (it grew by megabytes
// a job while the reserved tails of large shared blocks stayed mapped), so a cap on the address space
// that lets one docking pass lets the same docking pass again and again in one session.
TEST(DockingRunMemory, RepeatedJobsLeaveTheLeadNoLarger)
{
#ifdef QOV_TEST_SANITIZED
    GTEST_SKIP() << "the sanitizers map far more than the program's own address space";
#else
    temp_dir tmp;
    const session_run free_run = run_session(tmp.path, reduced_session, 4, 0);
    ASSERT_EQ(free_run.status, 0) << free_run.out;
    ASSERT_EQ(saved(free_run), 4) << free_run.out;
    ASSERT_EQ(free_run.size_kb.size(), 4u) << free_run.out;
    const long margin_kb = 1024;
    for (int j = 1; j < 4; j++)
        EXPECT_LE(free_run.size_kb[j], free_run.size_kb[0] + margin_kb)
            << "after job " << j + 1 << " (kB, after each job): " << ::testing::PrintToString(free_run.size_kb);

    // Room for the first job's peak and a little more: every job of the session fits in it.
    const session_run capped = run_session(tmp.path, reduced_session, 4, free_run.peak_kb[0] + 8 * 1024);
    EXPECT_EQ(capped.status, 0) << capped.out;
    EXPECT_EQ(saved(capped), 4) << capped.out;
    EXPECT_EQ(capped.out.find("*Error*"), std::string::npos) << capped.out;
#endif
}

// Two default dockings of the example pair in one session, on a warm cache, without subtasks and
// with two: the second needs no more room than the first (it needed 26 MB more, 35 MB more with two
// subtasks, as the C library served its blocks from a heap the first job had left grown), so a cap
// on the address space a little above the first docking's peak lets the second pass as well, with
// the same solutions.
TEST(DefaultDockingMemory, ASecondDockingNeedsNoMoreRoomThanTheFirst)
{
#ifdef QOV_TEST_SANITIZED
    GTEST_SKIP() << "the sanitizers map far more than the program's own address space";
#else
    for (int ntask : {0, 2}) {
        SCOPED_TRACE(std::to_string(ntask) + " subtasks");
        temp_dir tmp;
        const session_docking docking = {"disc_cache 1\n", QOV_TEST_DEFAULT_DOCK_CACHE, ntask};
        const session_run free_run = run_session(tmp.path, docking, 2, 0);
        ASSERT_EQ(free_run.status, 0) << free_run.out;
        ASSERT_EQ(saved(free_run), 2) << free_run.out;
        // The default orders on a warm cache, and the subtasks asked for.
        EXPECT_EQ(count_of(free_run.out, "Starting docking scan with N=16, Nalpha=64/64.\n"), 2) << free_run.out;
        EXPECT_EQ(count_of(free_run.out, "Starting docking search with N=25, Nalpha=128/128.\n"), 2) << free_run.out;
        EXPECT_EQ(free_run.out.find("Translation matrix "), std::string::npos) << free_run.out;
        EXPECT_NE(free_run.out.find("\nQov subtasks:    " + std::to_string(ntask) + "\n"), std::string::npos);
        EXPECT_EQ(free_run.summaries[1], free_run.summaries[0]);
        EXPECT_LE(free_run.peak_kb[1], free_run.peak_kb[0] + 2 * 1024)
            << "(kB, after each job): " << ::testing::PrintToString(free_run.peak_kb);

        const session_run capped = run_session(tmp.path, docking, 2, free_run.peak_kb[0] + 8 * 1024);
        EXPECT_EQ(capped.status, 0) << capped.out;
        EXPECT_EQ(saved(capped), 2) << capped.out;
        EXPECT_EQ(capped.out.find("*Error*"), std::string::npos) << capped.out;
        if (saved(capped) == 2) {
            EXPECT_EQ(capped.summaries[1], free_run.summaries[0]);
        }
    }
#endif
}
