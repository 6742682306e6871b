// What a docking job tells where it saves fewer solutions than it may keep, where a step of it fails
// and where a failure repeats in its subtasks: the real program's "Saving top N orientations." against
// the rows of the summary it saves; and, in this process, jobs run through the commands as the lead of
// its subtasks, with the guarded heap refusing a request where a user short of memory meets it.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "expansion/qov_cache.h"
#include "molecules/qov_molecule.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_tasks.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_pairs.h"
#include "tests/common/count_of.h"
#include "tests/common/pdb_atoms.h"
#include "tests/docking/lead_run.h"
#include "tests/docking/small_docking.h"
#include "tests/runtime/child_run.h"

namespace {

const std::string examples = std::string(QOV_TEST_ROOT) + "/examples/";
const std::string example_receptor = examples + "1AY7_receptor_unbound.pdb";
const std::string example_ligand = examples + "1AY7_ligand_unbound.pdb";

// The small docking, and a matching alike.
const std::string small_settings = std::string(small_docking_lines) +
                                   "matching_main_scan 0\n"
                                   "matching_main_search 8\n"
                                   "matching_receptor_samples 12\n"
                                   "matching_ligand_samples 12\n"
                                   "matching_r12_range 2\n";

// The atom records of a PDB file as models 1..count, model k moved by shift[k - 1] A along x.
std::string as_models(const std::string &path, const std::vector<double> &shift)
{
  std::ifstream in(path);
  std::vector<std::string> atoms;
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, 4, "ATOM") == 0 || line.compare(0, 6, "HETATM") == 0) atoms.push_back(line);
  std::string text;
  for (size_t k = 0; k < shift.size(); k++) {
    text += "MODEL     " + std::to_string(k + 1) + "\n";
    for (const std::string &a : atoms) {
      char x[16];
      snprintf(x, sizeof x, "%8.3f", std::atof(a.substr(30, 8).c_str()) + shift[k]);
      text += a.substr(0, 30) + x + a.substr(38) + "\n";
    }
    text += "ENDMDL\n";
  }
  return text + "END\n";
}

// The solution numbers of a saved summary's rows ("cluster solution models ...").
std::vector<int> summary_solutions(const std::string &path)
{
  std::ifstream in(path);
  std::vector<int> found;
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    int cluster = 0, soln = 0;
    std::string models;
    if (f >> cluster >> soln >> models && models.size() == 7 && models[3] == ':') found.push_back(soln);
  }
  return found;
}

// The number a line "<key>N..." gives, or -1 without one.
int number_after(const std::string &text, const std::string &key)
{
  const size_t at = text.find(key);
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + key.size());
}

}  // namespace

// A job says it saves as many solutions as it writes: the number of "Saving top N orientations." is
// the number of rows of the summary saved next, which numbers them 1..N, also where fewer were kept
// than the job may save: a cap above what one pair found, two pairs whose second model lies beyond
// the grids (sqrt 2 x 500 = 707 allowed), the three-fold filter dropping most, and a matching.
TEST(SavingTop, TellsTheSolutionsWrittenWhereFewerThanTheCapWereKept)
{
  temp_dir dir;
  ASSERT_EQ(mkdir((dir / "cache").c_str(), 0755), 0);
  write_file_text(dir / "two_models.pdb", as_models(example_ligand, {0.0, 200.0}));
  struct Case {
    const char *what;
    std::string receptor, ligand, settings, job;
    int cap;  // what the job may save
  } cases[] = {
      {"one pair, 50000 allowed", example_receptor, example_ligand, "max_docking_solutions 50000\n",
       "activate_docking", 50000},
      {"two ligand models", example_receptor, dir / "two_models.pdb", "", "activate_docking", 707},
      {"three-fold filter", ubiquitin_file(), ubiquitin_file(), "threefold_hack 1\n", "activate_docking", 500},
      {"a matching, 50000 allowed", ubiquitin_file(), ubiquitin_file(), "max_matching_solutions 50000\n",
       "activate_matching", 50000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((dir / "job.sum").c_str());
    write_file_text(dir / "job.mac", small_settings + c.settings + "open_receptor " + c.receptor +
                                         "\nopen_ligand " + c.ligand + "\n" + c.job + "\nsave_summary job.sum\nexit\n");
    program_run run;
    run.args = {QOV_TEST_BIN, "-noexec", "-ntask", "2", "-e", "job.mac"};
    run.set_env = {{"QOV_ROOT", QOV_TEST_ROOT}, {"QOV_CACHE", dir / "cache"}};
    run.unset_env = {"QOV_LOG", "QOV_CPUS"};
    run.cwd = dir.path;
    run.stdout_path = dir / "run.out";
    const int status = run_program(run);
    const std::string out = read_file_text(run.stdout_path);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(count_of(out, "Saving top "), 1) << out;
    const int said = number_after(out, "Saving top ");
    const std::vector<int> rows = summary_solutions(dir / "job.sum");
    EXPECT_EQ(said, (int)rows.size()) << out;
    EXPECT_GT(said, 0);
    EXPECT_LT(said, c.cap) << "the case keeps as many as it may: it shows nothing";
    const std::set<int> numbers(rows.begin(), rows.end());
    EXPECT_EQ(numbers.size(), rows.size());
    EXPECT_EQ(rows.empty() ? 0 : *numbers.begin(), 1);
    EXPECT_EQ(rows.empty() ? 0 : *numbers.rbegin(), (int)rows.size());
  }
}

// ---- Jobs in this process, the heap refusing a request --------------------------------------

// The seam of the guarded heap: this program's requests of qov_vm_get, qov_vm_get_0 and qov_vm_mod
// (linked with --wrap) pass through here.  Armed, a request fails as the heap fails one: its
// messages (told once in a job, as the heap tells them), the job's failure counted, and null (or,
// for a resize, the block unchanged).  Two refusals: the lead's first request after a given log line,
// and, in the subtasks of a refinement, every growth of a pair list past its first block.
namespace {

struct refusals {  // shared with the subtasks: a page mapped before the lead forks
  int lead;                      // requests of the lead refused
  int growth;                    // growths refused in the subtasks
  pid_t subtask[QOV_MAX_TASKS];  // the subtasks that refused one
};
refusals *refused = nullptr;

const char *arm_line = nullptr;   // the lead's next request after this line is refused
bool line_seen = false;           // the lead has shown that line
bool refuse_growth = false;       // the subtasks refuse a pair list's growth
bool refining = false;            // the lead has said that the refinement starts

// The messages of the run, written straight to standard output (a subtask ends without flushing
// its buffers), watched for the lines that arm the refusals.
void watch(const char *text)
{
  if (!text) return;
  if (write(1, text, strlen(text)) < 0) return;
  if (arm_line && strstr(text, arm_line)) line_seen = true;
  if (strstr(text, "orientations using soft molecular mechanics")) refining = true;
}

// What the heap says and counts when it cannot meet a request of n bytes.
void heap_refuses(int n)
{
  char text[160];
  snprintf(text, sizeof text, "Failed to allocate memory (%dMb) [%s]\n", n / 1048576, strerror(ENOMEM));
  qov_err_once_per_job(text);
  qov_job_fail();
  errno = ENOMEM;
}

bool lead_refuses(int n)
{
  if (!refused || !qov_lead_iam() || !line_seen || refused->lead > 0) return false;
  refused->lead++;
  heap_refuses(n);
  return true;
}

// A pair list's growth past its first block, in a subtask of a refinement.
bool growth_refused(void *p, int n)
{
  if (!refused || !refuse_growth || !refining || qov_lead_iam() || !p ||
      n != 2 * QOV_PAIR_BLOCK * (int)sizeof(qov_pair))
    return false;
  __atomic_add_fetch(&refused->growth, 1, __ATOMIC_RELAXED);
  int k = 0;
  for (; k < QOV_MAX_TASKS; k++) {
    pid_t none = 0;
    if (__atomic_load_n(&refused->subtask[k], __ATOMIC_RELAXED) == getpid() ||
        __atomic_compare_exchange_n(&refused->subtask[k], &none, getpid(), false, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
      break;
  }
  // The first subtask to meet it waits until another one has met it too, however the system
  // schedules them: the repeats then come from several subtasks.
  if (k == 0) wait_for([] { return __atomic_load_n(&refused->subtask[1], __ATOMIC_RELAXED) != 0; }, 120);
  heap_refuses(n);
  char text[160];
  snprintf(text, sizeof text, "Failed to allocate memory: [%s]\n", strerror(ENOMEM));
  qov_err_once_per_job(text);
  return true;
}

}  // namespace

extern "C" void *__real__Z10qov_vm_geti(int n);
extern "C" void *__real__Z12qov_vm_get_0i(int n);
extern "C" void *__real__Z10qov_vm_modPvi(void *p, int n);
extern "C" void *__wrap__Z10qov_vm_geti(int n) { return lead_refuses(n) ? nullptr : __real__Z10qov_vm_geti(n); }
extern "C" void *__wrap__Z12qov_vm_get_0i(int n) { return lead_refuses(n) ? nullptr : __real__Z12qov_vm_get_0i(n); }
extern "C" void *__wrap__Z10qov_vm_modPvi(void *p, int n)
{
  return growth_refused(p, n) ? p : __real__Z10qov_vm_modPvi(p, n);
}

namespace {

class DockJob : public ::testing::Test {
 protected:
  void SetUp() override
  {
    void *page = mmap(nullptr, sizeof(refusals), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    refused = static_cast<refusals *>(page);
    start_docking_state(dir.path);
    qov_cache_mode(0);  // the matrices are made in memory
    use_small_docking();
  }
  void TearDown() override
  {
    munmap(refused, sizeof(refusals));
    refused = nullptr;
    arm_line = nullptr;
    refuse_growth = false;
  }
  // The example pair docked by the lead of `ntask` subtasks (0: alone), its messages on standard
  // output followed by "JOB END", the solutions held and the errors counted.
  lead_result dock(int ntask)
  {
    return run_as_lead(ntask, [] {
      line_seen = refining = false;
      qov_logger_callback(watch);
      qov_update_state(OPEN_RECEPTOR, example_receptor.c_str());
      qov_update_state(OPEN_LIGAND, example_ligand.c_str());
      const int errors = qov_logger_errors();
      qov_update_state(ACTIVATE_DOCKING);
      qov_logger_callback(nullptr);
      printf("JOB END\nsolutions %d errors %d\n", docking.n_solutions, qov_logger_errors() - errors);
      return 0;
    });
  }
  temp_dir dir;
};

// The part of a run's output that the job wrote.
std::string job_text(const std::string &out)
{
  const size_t end = out.find("JOB END\n");
  return end == std::string::npos ? out : out.substr(0, end);
}

}  // namespace

// The memory the scan needs refused (the ligand's turned vectors of a serial run, the scan's own
// arrays of a spread one): the scan cannot start, and the job ends there, failed, saving nothing,
// with no search from the start pose after it.  The closing count of errors is the error lines shown.
TEST_F(DockJob, AScanThatCannotStartEndsTheJob)
{
  ds.scan_order = 6;
  arm_line = "Loading all coefficient vectors into memory...";
  for (int ntask : {0, 2}) {
    SCOPED_TRACE("subtasks " + std::to_string(ntask));
    refused->lead = 0;
    const lead_result r = dock(ntask);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(refused->lead, 1) << r.out;
    const std::string job = job_text(r.out);
    const size_t stop = job.find("*Error* The docking scan could not start.\n");
    ASSERT_NE(stop, std::string::npos) << r.out;
    const std::string after = job.substr(stop);
    for (const char *line : {"Best start orientation", "distance sub-sampling", "Working buffer for",
                             "Starting docking search", "Estart", "Main pass", "Docking correlations for",
                             "Docked structures", "Saving top"})
      EXPECT_EQ(after.find(line), std::string::npos) << line << " in\n" << after;
    const std::string last = "\nDocking failed: no solution is saved.\n\n";
    EXPECT_EQ(job.size() >= last.size() ? job.substr(job.size() - last.size()) : job, last) << r.out;
    EXPECT_NE(r.out.find("JOB END\nsolutions 0 errors " + std::to_string(count_of(job, "*Error* ")) + "\n"),
              std::string::npos)
        << r.out;
  }
}

// Every pair list of a refinement over two and three subtasks refused its growth past 40000 pairs:
// the failure is told once when first met, in whichever subtask, and once more at the job's end with
// the count of the later meetings of all subtasks; the job fails there (no volumes follow) and the
// closing count of errors is the error lines shown.
TEST_F(DockJob, AFailureRepeatedInTheRefinementSubtasksIsToldOnceWithItsCount)
{
  ds.refine = 2;
  refuse_growth = true;
  const std::string stopped = "*Error* Pair search stopped: the list of 40000 pairs cannot grow.";
  for (int ntask : {2, 3}) {
    SCOPED_TRACE("subtasks " + std::to_string(ntask));
    memset(refused, 0, sizeof *refused);
    const lead_result r = dock(ntask);
    ASSERT_EQ(r.status, 0) << r.out;
    const int met = refused->growth;
    int subtasks = 0;
    for (pid_t pid : refused->subtask) subtasks += pid != 0;
    ASSERT_GE(met, 2) << r.out;
    EXPECT_GE(subtasks, 2) << "the failure was met in one subtask only";
    const std::string job = job_text(r.out);
    EXPECT_EQ(count_of(job, stopped + "\n"), 1) << r.out;
    EXPECT_EQ(count_of(job, stopped + " (and " + std::to_string(met - 1) + " more times)\n"), 1) << r.out;
    EXPECT_EQ(count_of(job, stopped), 2) << r.out;
    const size_t failed = job.rfind("\nDocking failed: no solution is saved.\n");
    ASSERT_NE(failed, std::string::npos) << r.out;
    EXPECT_LT(job.rfind(stopped), failed);
    EXPECT_EQ(job.find("steric overlaps", job.find(stopped)), std::string::npos) << "volumes after the failure";
    EXPECT_NE(r.out.find("JOB END\nsolutions 0 errors " + std::to_string(count_of(job, "*Error* ")) + "\n"),
              std::string::npos)
        << r.out;
  }
}
