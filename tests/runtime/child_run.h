// Test helpers: run a piece of code in a forked child with its standard output captured (so the
// per-process state of the runtime modules starts fresh from the parent's), and run a program
// with an argument list, an environment and a working directory.
#ifndef QOV_TESTS_CHILD_RUN_H
#define QOV_TESTS_CHILD_RUN_H

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/count_of.h"

// Defined in a sanitized build, where a child's address space cannot be capped (the sanitizers map
// far more than any cap a test would set): tests that cap one skip there.
#if defined(__SANITIZE_ADDRESS__)
#define QOV_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QOV_TEST_SANITIZED 1
#endif
#endif

struct child_result {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;  // everything written to standard output (and standard error when merged)
};

inline int exit_code_of(int wait_status)
{
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

inline std::string read_all_fd(int fd)
{
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) text.append(buffer, (size_t)n);
    else if (n < 0 && errno == EINTR) continue;
    else break;
  }
  return text;
}

inline std::string read_file_text(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The fields of /proc/<pid>/stat from the state on, the command name (which may hold blanks and
// parentheses) left out: [0] the state, [1] the parent, [2] the process group, [11] and [12] the user
// and system times and [19] the start time, in clock ticks.  Empty once the process is gone.
inline std::vector<std::string> proc_stat_fields(pid_t pid)
{
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::vector<std::string> fields;
  if (!std::getline(stat, text)) return fields;
  const size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 > text.size()) return fields;
  std::istringstream rest(text.substr(close + 2));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

// The ids of every process on the system.
inline std::vector<pid_t> all_processes()
{
  std::vector<pid_t> pids;
  if (DIR *proc = opendir("/proc")) {
    while (dirent *e = readdir(proc))
      if (e->d_name[0] != '\0' && std::strspn(e->d_name, "0123456789") == std::strlen(e->d_name))
        pids.push_back((pid_t)atoi(e->d_name));
    closedir(proc);
  }
  return pids;
}

// A child still running, or whose output is still held open, this long after it started is taken
// as hung (every child of the suite ends within a minute or two, even under the sanitizers on a busy
// machine): the run stops there with the stacks of the processes that hold the output, so that a
// hang is reported at once with where it hangs instead of running into the suite's time limit.
enum { QOV_CHILD_BOUND_S = 500 };

// Whether a process holds open a descriptor of the target (a path, or a name as "pipe:[inode]").
inline bool holds_open(pid_t pid, const std::string &target)
{
  const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR *fds = opendir(fd_dir.c_str());
  if (!fds) return false;
  bool held = false;
  while (dirent *f = readdir(fds)) {
    char link[4096];
    const ssize_t n = readlink((fd_dir + "/" + f->d_name).c_str(), link, sizeof link - 1);
    if (n > 0 && std::string(link, (size_t)n) == target) {
      held = true;
      break;
    }
  }
  closedir(fds);
  return held;
}

// The processes (other than this one) that hold an end of the pipe whose inode is given.
inline std::vector<pid_t> pipe_holders(ino_t inode)
{
  std::vector<pid_t> holders;
  const std::string name = "pipe:[" + std::to_string((unsigned long)inode) + "]";
  for (pid_t pid : all_processes())
    if (pid != getpid() && holds_open(pid, name)) holders.push_back(pid);
  return holders;
}

// What a hung process is doing: its command line, state and parent and, where gdb is installed,
// every thread's stack.
inline std::string process_report(pid_t pid)
{
  std::string command = read_file_text("/proc/" + std::to_string(pid) + "/cmdline");
  for (char &c : command)
    if (c == '\0') c = ' ';
  std::string report = "process " + std::to_string(pid) + ": " + command + "\n";
  std::istringstream facts(read_file_text("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(facts, line);)
    if (line.rfind("State:", 0) == 0 || line.rfind("PPid:", 0) == 0) report += line + "\n";  // a stopped one shows T
  int fds[2];
  if (pipe(fds) != 0) return report;
  const pid_t gdb = fork();
  if (gdb == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    const std::string target = std::to_string(pid);
    execlp("gdb", "gdb", "-p", target.c_str(), "-batch", "-nx", "-ex", "thread apply all bt", (char *)nullptr);
    _exit(127);
  }
  close(fds[1]);
  report += read_all_fd(fds[0]);
  close(fds[0]);
  int status;
  if (gdb > 0) waitpid(gdb, &status, 0);
  return report;
}

// Reads the child's output to its end, for at most bound_s seconds from `start`; past that, the
// report of every process still holding the pipe, each then killed.
inline std::string read_child_output(int fd, std::chrono::steady_clock::time_point start, int bound_s)
{
  std::string text;
  const auto end = start + std::chrono::seconds(bound_s);
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p = {fd, POLLIN, 0};
    const int ready = poll(&p, 1, (int)std::min<long long>(left.count(), 1000));
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) text.append(buffer, (size_t)n);
    else if (n < 0 && errno == EINTR) continue;
    else return text;
  }
  struct stat st;
  text += "\n** The child's output was still open " + std::to_string(bound_s) +
          " s after it started; the processes holding it:\n";
  if (fstat(fd, &st) == 0)
    for (pid_t holder : pipe_holders(st.st_ino)) {
      text += process_report(holder);
      kill(holder, SIGKILL);
    }
  return text;
}

// Runs body() in a child whose standard output (and error) go to a pipe; the child ends with
// the value body returns, through _exit so that no inherited buffer is written twice.
inline child_result run_in_child(const std::function<int()> &body, int bound_s = QOV_CHILD_BOUND_S)
{
  child_result result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[1]);
    int code = body();
    fflush(nullptr);
    _exit(code);
  }
  close(fds[1]);
  result.out = read_child_output(fds[0], start, bound_s);
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = exit_code_of(status);
  return result;
}

inline void write_file_text(const std::string &path, const std::string &text)
{
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Waits until `condition` holds, checking every 2 ms, for at most `seconds`; whether it held.
inline bool wait_for(const std::function<bool()> &condition, double seconds = 30)
{
  for (int i = 0; i < seconds * 500; i++) {
    if (condition()) return true;
    usleep(2000);
  }
  return condition();
}

// Whether a process has ended: collected (gone), or a zombie waiting to be.
inline bool process_ended(pid_t pid)
{
  const std::vector<std::string> f = proc_stat_fields(pid);
  return f.empty() || f[0] == "Z";
}

// Whether a process has been collected (not even a zombie left).
inline bool process_gone(pid_t pid) { return access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0; }

// A fresh directory under the system's temporary directory, removed with its contents at the end.
struct temp_dir {
  std::string path;
  pid_t owner = getpid();  // a forked child that exits normally leaves the directory to its maker
  temp_dir()
  {
    char name[] = "/tmp/qov_test_XXXXXX";
    const char *made = mkdtemp(name);
    path = made ? made : "/tmp";
  }
  ~temp_dir()
  {
    if (path.rfind("/tmp/qov_test_", 0) != 0 || getpid() != owner) return;
    pid_t pid = fork();
    if (pid == 0) {
      execlp("rm", "rm", "-rf", path.c_str(), (char *)nullptr);
      _exit(127);
    }
    int status;
    if (pid > 0) waitpid(pid, &status, 0);
  }
  std::string operator/(const std::string &name) const { return path + "/" + name; }
};

// How to run a program: its arguments, environment changes (an empty optional value unsets),
// working directory, standard input, and the umask to run under.
struct program_run {
  std::vector<std::string> args;                   // args[0] is the program
  std::map<std::string, std::string> set_env;      // variables to set
  std::vector<std::string> unset_env;              // variables to remove
  std::string cwd;                                 // empty: keep
  std::string stdin_path = "/dev/null";
  std::string stdout_path;                         // where standard output (and error) go
  int umask_value = -1;                            // -1: keep
  std::function<void()> before_exec;               // run in the child just before the program starts
};

// Starts the program, standard error going with standard output into stdout_path; its pid (-1 when
// it could not be started).
inline pid_t start_program(const program_run &run)
{
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto &name : run.unset_env) unsetenv(name.c_str());
    for (const auto &kv : run.set_env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(126);
    if (run.umask_value >= 0) umask((mode_t)run.umask_value);
    int in = open(run.stdin_path.c_str(), O_RDONLY);
    int out = open(run.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char *> argv;
    for (const auto &a : run.args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    if (run.before_exec) run.before_exec();
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Runs the program to its end (as start_program starts it); its exit status.
inline int run_program(const program_run &run)
{
  const pid_t pid = start_program(run);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return exit_code_of(status);
}

// The value a run's report gives on the line that starts with `title`, blanks after the title
// skipped; "(no <title> line)" when the report has no such line.
inline std::string reported(const std::string &out, const std::string &title)
{
  size_t at = out.find("\n" + title);
  if (at == std::string::npos) return "(no " + title + " line)";
  at += 1 + title.size();
  while (at < out.size() && out[at] == ' ') at++;
  return out.substr(at, out.find('\n', at) - at);
}

#endif
