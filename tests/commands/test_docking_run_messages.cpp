// Message lines of a real docking run: a warning or an error begins a line of its own in the output
// and in the log file, also when it comes in the middle of the refinement's progress dots, from the
// lead or from a subtask.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/count_of.h"
#include "tests/docking/small_docking.h"
#include "tests/runtime/child_run.h"
#include "tests/runtime/fifo_reader.h"

namespace {

const std::string examples = std::string(QOV_TEST_ROOT) + "/examples/";
const char dots_line[] = "One \".\" = 10 orientations...\n";

// The reduced docking of the example pair, without subtasks, logged to log.txt in `dir`.  With
// `log_bytes` > 0 the log file cannot grow past that many bytes (as `ulimit -f` sets it, but to the
// byte); the output goes through a FIFO, which no such limit touches.  The output, or the exit status
// after it when the run failed.
std::string logged_docking(const std::string &dir, long log_bytes)
{
    write_file_text(dir + "/d.mac", std::string(reduced_docking_lines) + "open_receptor " + examples +
                                        "1AY7_receptor_unbound.pdb\nopen_ligand " + examples +
                                        "1AY7_ligand_unbound.pdb\nactivate_docking\n");
    const std::string fifo = dir + "/out.fifo";
    unlink(fifo.c_str());
    if (mkfifo(fifo.c_str(), 0600) != 0) return "(no FIFO)";
    fifo_reader reader(fifo, -1, dir + "/out.txt");
    program_run run;
    run.args = {QOV_TEST_BIN, "-noexec", "-nice", "0", "-l", "log.txt", "-e", "d.mac"};
    run.set_env = {{"QOV_ROOT", QOV_TEST_ROOT}, {"QOV_CACHE", QOV_TEST_DOCK_CACHE}};
    run.unset_env = {"QOV_LOG", "QOV_CPUS"};
    run.cwd = dir;
    run.stdout_path = fifo;
    run.before_exec = [log_bytes] {
        const struct rlimit cap = {(rlim_t)log_bytes, (rlim_t)log_bytes};
        if (log_bytes > 0 && setrlimit(RLIMIT_FSIZE, &cap) != 0) _exit(125);
    };
    const int status = run_program(run);
    reader.ended();
    const std::string out = read_file_text(dir + "/out.txt");
    return status == 0 || status == 2 ? out : out + "\n(status " + std::to_string(status) + ")";
}

// The children of a process still running, in the order the system lists them.
std::vector<pid_t> running_children(pid_t parent)
{
    std::vector<pid_t> found;
    for (pid_t pid : all_processes()) {
        const std::vector<std::string> f = proc_stat_fields(pid);
        if (f.size() > 1 && f[0] != "Z" && std::atol(f[1].c_str()) == parent) found.push_back(pid);
    }
    return found;
}

// The text of `all` from the first `from` to the first `to` after it; empty when either is missing.
std::string between(const std::string &all, const std::string &from, const std::string &to)
{
    const size_t start = all.find(from), end = start == std::string::npos ? start : all.find(to, start);
    return end == std::string::npos ? std::string() : all.substr(start, end - start);
}

}  // namespace

// A subtask killed while the refinement prints its dots (four subtasks, each minimising poses): the
// lead's reason comes first, on a line of its own after the dots, then each remaining subtask's error
// on a line of its own, on standard output as in the log, so that both show the stop alike.  (Standard
// output used to show "....*Error* Child task received "STOP": aborting." with the reason after the
// errors: the lead's line still sat in its buffer while the subtasks wrote theirs.)
TEST(DockingRunMessages, ASubtaskKilledAmongTheDotsLeavesEveryStopErrorOnALineOfItsOwn)
{
    temp_dir tmp;
    write_file_text(tmp / "d.mac", std::string(reduced_docking_lines) + "docking_refine 3\nopen_receptor " + examples +
                                       "1AY7_receptor_unbound.pdb\nopen_ligand " + examples +
                                       "1AY7_ligand_unbound.pdb\nactivate_docking\nsave_summary k.sum\nexit\n");
    program_run run;
    run.args = {QOV_TEST_BIN, "-noexec", "-nice", "0", "-ntask", "4", "-l", "log.txt", "-e", "d.mac"};
    run.set_env = {{"QOV_ROOT", QOV_TEST_ROOT}, {"QOV_CACHE", QOV_TEST_DOCK_CACHE}};
    run.unset_env = {"QOV_LOG", "QOV_CPUS"};
    run.cwd = tmp.path;
    run.stdout_path = tmp / "out.txt";
    const pid_t lead = start_program(run);
    ASSERT_GT(lead, 0);
    // Once a dot follows the line that starts the subtasks' minimisations, one of them is killed.
    const std::string under_way = std::string(dots_line) + "Using 4 tasks for molecular mechanics...\n.";
    pid_t victim = 0;
    wait_for([&] {
        if (read_file_text(tmp / "out.txt").find(under_way) != std::string::npos) {
            const std::vector<pid_t> subtasks = running_children(lead);
            if (!subtasks.empty()) victim = subtasks.back();
        }
        return victim != 0 || process_ended(lead);
    }, 600);
    if (victim) kill(victim, SIGKILL);
    else kill(lead, SIGKILL);  // leave nothing running after the failure
    int status = 0;
    while (waitpid(lead, &status, 0) < 0 && errno == EINTR) {
    }
    const std::string out = read_file_text(tmp / "out.txt"), log = read_file_text(tmp / "log.txt");
    ASSERT_NE(victim, 0) << out;
    EXPECT_EQ(exit_code_of(status), 1) << out;
    const std::string stop = "*Error* Child task received \"STOP\": aborting.\n";
    for (const std::string *text : {&out, &log}) {
        SCOPED_TRACE(text == &out ? "standard output" : "log");
        const std::string closing = between(*text, "\n** Child task ", "\nMax application memory used: ");
        ASSERT_FALSE(closing.empty()) << *text;
        EXPECT_EQ(text->compare(text->find(closing) - 1, 1, "."), 0) << "the reason comes right after the dots";
        EXPECT_GE(count_of(closing, stop), 1) << closing;
        EXPECT_EQ(count_of(closing, stop), count_of(closing, "\n" + stop)) << closing;
        EXPECT_EQ(count_of(*text, stop), count_of(closing, stop)) << *text;
        EXPECT_EQ(count_of(*text, ".*Error*"), 0) << *text;
    }
    EXPECT_EQ(between(out, "\n** Child task ", "\nMax application memory used: "),
              between(log, "\n** Child task ", "\nMax application memory used: "));
    EXPECT_NE(access((tmp / "k.sum").c_str(), F_OK), 0) << "nothing is saved";
}

// The log file stops growing in the middle of the progress dots: the error that says so comes after
// the dots already shown, on a line of its own, and the dots go on after it; logging is off from
// there.  (It used to follow the last dot on the same line: "....*Error* Failed to write ...".)
TEST(DockingRunMessages, AnErrorAmongProgressDotsBeginsALineOfItsOwn)
{
    temp_dir tmp;
    const std::string free_out = logged_docking(tmp.path, 0);
    const std::string log = read_file_text(tmp / "log.txt");
    const size_t dots = log.find(dots_line);
    ASSERT_NE(dots, std::string::npos) << log;
    const size_t first_dot = dots + sizeof dots_line - 1;
    ASSERT_EQ(log.compare(first_dot, 40, std::string(40, '.')), 0) << log.substr(first_dot, 80);

    // Twenty dots in: earlier lines whose timings come out a few characters longer or shorter in the
    // second run still leave the limit among the dots.
    const std::string out = logged_docking(tmp.path, (long)first_dot + 20);
    const std::string failed = "*Error* Failed to write log file log.txt [File too large] - session logging is off.\n";
    const size_t error = out.find(failed);
    ASSERT_NE(error, std::string::npos) << out;
    EXPECT_EQ(out.compare(error - 2, 3, ".\n*"), 0) << out.substr(error > 80 ? error - 80 : 0, 200);
    EXPECT_EQ(out[error + failed.size()], '.') << "the dots go on after the error";
    EXPECT_EQ(count_of(out, ".*Error*"), 0) << out;
    EXPECT_NE(out.find("Saving top"), std::string::npos) << out;
}
