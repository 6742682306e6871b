// The program's front door: reads the environment settings, parses the command line into the
// start-up options, chooses the run mode (message-monitor copy, graphical, terminal or background
// batch), prepares the log, QOV_ROOT, PATH and the disc cache, and runs the start-up commands.
// The start-up options are file statics written once by the parse and read afterwards.
#include "app/qov_main.h"

#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "commands/qov_cmd.h"
#include "commands/qov_startup.h"
#include "expansion/qov_cache.h"
#include "gui/qov_gui.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_save.h"
#include "runtime/qov_socket.h"
#include "runtime/qov_string.h"
#include "runtime/qov_simd.h"
#include "runtime/qov_system.h"
#include "runtime/qov_tasks.h"
#include "runtime/qov_vm.h"

enum { MAX_FILES = 3 };

static const char *prog_name = "qov";
static int gui_mode = 0;
static int message_window = 1;
static int message_monitor = 0;
static int message_port = 0;
static int ncpus_requested = 0;
static int ntask_requested = 0;
static int nice_val = 10;
static int noexec = 0;
static int logging = 0;
static int auto_pos = 1;
static int no_ligand = 0;
static const char *pdb_files[MAX_FILES];
static int npdb = 0;
static const char *mac_files[MAX_FILES];
static int nmac = 0;
static const char *host_name = "localhost";
static const char stdin_macro[] = "-";

static int qov_check_root_once = 0;

void show_usage(const char *program)
{
  (void)program;
  static const char *const lines[] = {
      "\nUsage: qov [-options] [pdbfile(s)]\n\n",
      "The options may be a combination of:\n\n",
      " -v#           (ignored: kept for old scripts, there is one version)\n",
      " -ncpu n       (where n is the number of CPUs to use)\n",
      " -nice n       (runs at lower priority: n a \"nice\" value)\n",
      " -noexec       (don't put a batch run in the background)\n",
      " -gui          (force GUI mode even when stdin is not a terminal)\n",
      " -stereo       (request a stereographic window - the default)\n",
      " -s            (same as -stereo)\n",
      " -nostereo     (request a non-stereographic window)\n",
      " -nos          (same as -nostereo)\n",
      " -messages     (write messages to a separate window - the default)\n",
      " -nomessages   (write messages to standard output, not separate window)\n",
      " -stdout       (same as -nomessages)\n",
      " -kill         (ignored: kept for old scripts, it stops nothing)\n",
      " -log logfile  (or -l, write log of entire session to file)\n",
      " -l   logfile  (same as -log)\n",
      " -pdb pdbfiles (load up to 3 PDB files to be displayed)\n",
      " -browse       (same as -pdb, but forces interactive mode for browser)\n",
      " -noligand     (treat two PDB files as receptor + complex)\n",
      " -2            (short form of -noligand: superposes two molecules)\n",
      " -pos          (move a far ligand, or one overlapping the receptor, beside it - the default)\n",
      " -nopos        (dont mess with ligand coordinates)\n",
      " -e macfile(s) (execute up to 3 macro files; \"-\" among them reads stdin)\n\n",
      "Examples: qov r.pdb l.pdb c.pdb -e docking_job.mac -l docking_job.log\n",
      "          qov -2 r.pdb c.pdb\n",
      "          qov -options <job.mac >job.log\n\n",
      "If stdin and stdout are not terminal devices, Qov runs in the background\n",
      "(unless -noexec); without -e, batch and terminal runs read commands from stdin.\n",
      "\n",
      "To stop a job or a run: Ctrl-C twice within 0.2 s in its terminal; Abort in\n",
      "the window's progress panel; or \"kill\" and its process id in another window.\n",
      "\n\n",
  };
  for (const char *line : lines) qov_msg("%s", line);
}

// ---- QOV_ROOT and PATH -------------------------------------------------------------------------

static std::string parent_dir(const std::string &path)
{
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The installation directory guessed from the real path of the running program: the parent of the
// directory that holds it, absolute.  Empty when the program's path cannot be found.
static std::string guess_root(void)
{
  char real[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", real, sizeof real - 1);
  if (n > 0) {
    real[n] = '\0';
  } else if (!strchr(prog_name, '/') || !realpath(prog_name, real)) {
    return "";
  }
  return parent_dir(parent_dir(real));
}

// An absolute form of a directory, or empty when it does not exist.
static std::string existing_dir(const std::string &dir)
{
  char real[PATH_MAX];
  struct stat st;
  if (!realpath(dir.c_str(), real) || stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  return real;
}

void qov_check_root(void)
{
  if (qov_check_root_once) return;
  qov_check_root_once = 1;

  std::string root = qov_getenv("QOV_ROOT");
  if (root.empty()) {
    root = guess_root();
    // A guess that holds the data directory is the installation and is taken silently; any other
    // is reported, since the data files will not be found there.
    const bool installed = !root.empty() && !existing_dir(root + "/data").empty();
    if (!installed) qov_wrn("The environment variable QOV_ROOT is not set.\n");
    if (root.empty()) return;
    if (!installed) qov_wrn("Guessing QOV_ROOT = %s\n", root.c_str());
    qov_putenv("QOV_ROOT", root.c_str());
  }

  // Only absolute directories that exist go in front of PATH, and only once.
  std::string prefix;
  for (const char *sub : {"exe", "bin"}) {
    std::string dir = existing_dir(root + "/" + sub);
    if (dir.empty()) continue;
    if (!prefix.empty()) prefix += ":";
    prefix += dir;
  }
  if (prefix.empty()) return;
  std::string old_path = qov_getenv("PATH");
  if (old_path == prefix || old_path.compare(0, prefix.size() + 1, prefix + ":") == 0) return;
  std::string path = old_path.empty() ? prefix : prefix + ":" + old_path;
  qov_putenv("PATH", path.c_str());
}

// ---- Start-up commands -------------------------------------------------------------------------

// The state layer's start-up: qov_final_setup(batch, prog_name) creates the global state, reports
// "%s starting at ..." and builds the fixed tables.
static void state_final_setup(int batch) { qov_final_setup(batch, prog_name); }

// The start-up commands of the state layer and macro reader: the start-up macro, SESSION_LOG when
// -log was given, AUTO_POSITIONING off for -nopos, the command-line PDB files (receptor, ligand or,
// with -2, complex) and the command-line macro files.  The output before the macro files reaches
// the message window as one block; a macro file's output is shown as it runs, so each refusal
// appears in turn with the output of the lines around it, not only once the whole macro has run.
int gui_final_setup(void)
{
  qov_logger_buffer(1);
  qov_startup_commands(logging, auto_pos, no_ligand, npdb, pdb_files, 0, mac_files);
  const int status = qov_logger_buffer(0);
  for (int k = 0; k < nmac; k++) qov_run_macro(mac_files[k]);
  return status;
}

// ---- Command line ------------------------------------------------------------------------------

enum parse_result { PARSE_DONE, PARSE_USAGE };

// The number that follows an option, read whole as in macro lines: a word that is not wholly a
// whole number is refused with an error (counted, so a batch run ends with status 2) and the
// setting keeps its value.
static void option_number(const char *option, const char *word, int *setting)
{
  int n = 0;
  const int read = str_whole_number(word, &n);
  if (read == STR_NUMBER)
    *setting = n;
  else if (read == STR_OUT_OF_RANGE)
    qov_err("%s: %s is outside the whole numbers %d..%d - option ignored.\n", option, word, INT_MIN, INT_MAX);
  else
    qov_err("%s: %s is not a whole number - option ignored.\n", option, word);
}

static parse_result parse_arguments(int argc, char **argv)
{
  bool macro_list = false;
  for (int i = 1; i < argc; i++) {
    const char *word = argv[i];
    bool last = i + 1 >= argc;
    if (strcasecmp(word, "help") == 0 || strcasecmp(word, "-help") == 0) return PARSE_USAGE;
    if (strcmp(word, "-nice") == 0 || strcmp(word, "-ncpu") == 0 || strcmp(word, "-ntask") == 0) {
      if (last) break;
      int *setting = word[2] == 'i' ? &nice_val : word[2] == 'c' ? &ncpus_requested : &ntask_requested;
      option_number(word, argv[++i], setting);
    } else if (strcmp(word, "-messages") == 0) {
      message_window = 1;
    } else if (strcmp(word, "-nomessages") == 0 || strcmp(word, "-stdout") == 0) {
      message_window = 0;
    } else if (strcmp(word, "-noexec") == 0) {
      noexec = 1;
    } else if (strcmp(word, "-gui") == 0) {
      gui_mode = 1;
    } else if (strcmp(word, "-browse") == 0 || strcmp(word, "-browser") == 0) {
      gui_mode = 1;
      macro_list = false;
    } else if (strcmp(word, "-pdb") == 0) {
      if (last) return PARSE_USAGE;
      macro_list = false;
    } else if (strcmp(word, "-e") == 0) {
      if (last) return PARSE_USAGE;
      macro_list = true;
    } else if (strcmp(word, "-log") == 0 || strcmp(word, "-l") == 0) {
      if (last) return PARSE_USAGE;
      const char *file = argv[++i];
      qov_putenv("QOV_LOG", file);
      qov_logger_name(file);
      logging = 1;
    } else if (strcmp(word, "-pos") == 0) {
      auto_pos = 1;
    } else if (strcmp(word, "-noligand") == 0 || strcmp(word, "-2") == 0) {
      no_ligand = 1;
    } else if (strcmp(word, "-nopos") == 0) {
      auto_pos = 0;
    } else if (strcmp(word, "-stereo") == 0 || strcmp(word, "-s") == 0) {
      gui_request_stereo(1);
    } else if (strcmp(word, "-nostereo") == 0 || strcmp(word, "-nos") == 0) {
      gui_request_stereo(0);
    } else if (strcmp(word, "-message_monitor") == 0) {
      gui_mode = 0;
      message_window = 0;
      message_monitor = 1;
      if (last) break;
      option_number(word, argv[++i], &message_port);
    } else if (word[0] == '-' && !(macro_list && word[1] == '\0')) {
      continue;  // unknown options (among them -v# and -kill) are skipped
    } else if (macro_list) {  // "-" in the macro list stands for standard input
      if (nmac == MAX_FILES) {
        qov_err("A maximum of 3 macro files can be given on the command line\n");
        break;
      }
      mac_files[nmac++] = word;
    } else {
      if (npdb == MAX_FILES) {
        qov_err("A maximum of 3 PDB files can be given on the command line\n");
        break;
      }
      pdb_files[npdb++] = word;
    }
  }
  return PARSE_DONE;
}

static void read_environment(void)
{
  // QOV_CPUS may be negative ("all processors"), so it is read with the sign.
  ncpus_requested = qov_cpus_env();
  message_window = qov_bool_env("QOV_MESSAGES", 1);
  gui_request_stereo(qov_bool_env("QOV_STEREO", 1));
  qov_logger_name(qov_getenv("QOV_LOG"));
  qov_simd_level_in_use();  // decided (and a QOV_SIMD it cannot keep told) once, before any subtask
}

// ---- Run modes ---------------------------------------------------------------------------------

// The monitor ignores the file-size limit's signal, as the lead does: a Save past `ulimit -f` then
// fails with EFBIG and says so in the window, the older file kept, instead of ending the window.
[[noreturn]] static void run_message_monitor(void)
{
  qov_signal(SIGINT, SIG_IGN);
  qov_signal(SIGXFSZ, SIG_IGN);
  qov_logger_state(0);
  qov_check_root();
  gui_create_messages(host_name, message_port);
}

// The signal handlers of the mode and, with subtasks enabled, the semaphores and shared blocks.
static void setup_tasks(int background)
{
  qov_set_ntask_requested(ntask_requested);
  qov_set_ncpus_requested(ncpus_requested);
  qov_setup_tasks(background);
}

// Terminal and batch runs: lower the priority, set up subtasks, the state and the start-up
// commands, then the orderly stop (status 2 when commands reported errors).
[[noreturn]] static void run_commands(int background)
{
  gui_count_errors();
  qov_nice(nice_val);
  setup_tasks(background);
  state_final_setup(1);
  gui_final_setup();
  gui_exit();
}

// Background batch: errors join the output, and unless -noexec the invoking process leaves at
// once while a child does the run.  The parent writes nothing after the fork and leaves through
// _exit, so the log gets one start and one stop banner and no buffered text is written twice.
static int run_batch(void)
{
  if (isatty(2)) dup2(1, 2);
  if (!noexec) {
    qov_logger_flush();
    pid_t pid = fork();
    if (pid < 0) {
      qov_err("Failed to start the background run: [%s]\n", strerror(errno));
      return 1;
    }
    if (pid > 0) _exit(0);
  }
  run_commands(1);
}

int qov_main(int argc, char **argv)
{
  qov_save_note_given_descriptors();  // before anything is opened
  qov_vm_start();
  gui_register_hooks();
  prog_name = argc > 0 && argv[0] ? argv[0] : "qov";
  gui_mode = isatty(0);
  host_name = "localhost";
  qov_socket_startup();

  read_environment();
  if (argc > 1 && parse_arguments(argc, argv) == PARSE_USAGE) {
    show_usage(prog_name);
    return 1;
  }

  if (message_monitor) run_message_monitor();
  // A graphical run's output (with -nomessages, or once the message window has gone) can be
  // followed as it comes, also in a file.
  if (gui_mode) qov_logger_flush_each(1);

  if (message_window && gui_mode) gui_spawn_messages(prog_name, host_name, message_port);
  qov_logger_state(logging);
  atexit(qov_logger_exit);
  qov_check_root();
  qov_cache_probe();

  if (gui_mode) {
    setup_tasks(0);
    qov_gui(prog_name, argc, argv, gui_final_setup);
  }

  if (nmac == 0) mac_files[nmac++] = stdin_macro;
  if (isatty(1)) run_commands(0);
  return run_batch();
}
