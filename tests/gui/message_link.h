// Test helper: the message window's process and its link as the system shows them, for tests of the
// real program that make the message window go and wait until the program can have heard of it: the
// monitor processes a program started, whether they have done what they were given, and whether the
// program's end of the link has been closed from the other end (its socket no longer established),
// read from /proc.
#ifndef QOV_TESTS_GUI_MESSAGE_LINK_H
#define QOV_TESTS_GUI_MESSAGE_LINK_H

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace message_link {

inline std::string proc_text(pid_t pid, const char *what)
{
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + what, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The process's state letter and parent, from /proc/<pid>/stat; false when it has gone.
inline bool state_of(pid_t pid, char *state, pid_t *parent)
{
  const std::string stat = proc_text(pid, "stat");
  const size_t paren = stat.rfind(')');
  int ppid = 0;
  if (paren == std::string::npos || sscanf(stat.c_str() + paren + 1, " %c %d", state, &ppid) != 2) return false;
  *parent = (pid_t)ppid;
  return true;
}

// The process's state letter and the processor time it has used (user and system, in clock ticks),
// from /proc/<pid>/stat; false when it has gone.
inline bool time_of(pid_t pid, char *state, unsigned long long *ticks)
{
  const std::string stat = proc_text(pid, "stat");
  const size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return false;
  std::istringstream fields(stat.substr(paren + 1));
  std::string skipped;
  unsigned long long user = 0, system = 0;
  fields >> *state;
  for (int i = 0; i < 10; i++) fields >> skipped;  // ppid ... cmajflt
  if (!(fields >> user >> system)) return false;
  *ticks = user + system;
  return true;
}

// The message-window processes that `lead` started and that run (a zombie has ended).  A process
// on its way out may no longer show its command line: the ones found are kept by their ids in
// `known`, so that such a one still counts until it has ended.
inline std::vector<pid_t> monitors_of(pid_t lead, std::set<pid_t> *known = nullptr)
{
  std::vector<pid_t> found;
  DIR *d = opendir("/proc");
  while (struct dirent *e = d ? readdir(d) : nullptr) {
    const pid_t pid = (pid_t)atoi(e->d_name);
    char state = 0;
    pid_t parent = 0;
    if (pid <= 0 || !state_of(pid, &state, &parent) || parent != lead || state == 'Z') continue;
    const bool monitor = proc_text(pid, "cmdline").find("-message_monitor") != std::string::npos;
    if (monitor && known) known->insert(pid);
    if (monitor || (known && known->count(pid))) found.push_back(pid);
  }
  if (d) closedir(d);
  return found;
}

// The states (as /proc/net/tcp writes them: 01 established, 08 closed by the other end, 0A
// listening) of the TCP sockets that process `pid` holds open.
inline std::vector<int> tcp_states(pid_t pid)
{
  std::set<std::string> inodes;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR *d = opendir(fds.c_str());
  while (struct dirent *e = d ? readdir(d) : nullptr) {
    char target[128];
    const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    unsigned long inode = 0;
    if (sscanf(target, "socket:[%lu]", &inode) == 1) inodes.insert(std::to_string(inode));
  }
  if (d) closedir(d);
  std::vector<int> states;
  for (const char *table : {"net/tcp", "net/tcp6"}) {
    std::istringstream lines(proc_text(pid, table));
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      if (inodes.count(inode)) states.push_back((int)strtol(state.c_str(), nullptr, 16));
    }
  }
  return states;
}

// Waits (at most the seconds) until every message window of `lead` has handled what it was given
// and waits for more: each sleeps, its processor time unchanged, at three looks a fifth of a second
// apart.  The message window runs at a lower priority, and on a busy machine it has been seen to
// take more than a minute to lay out its window after showing it.  Whether they all came to wait.
inline bool wait_monitors_idle(pid_t lead, double seconds = 300)
{
  std::set<pid_t> known;
  std::vector<unsigned long long> before;
  int calm = 0;
  for (double t = 0; t < seconds; t += 0.2) {
    std::vector<unsigned long long> now;
    bool asleep = true;
    for (pid_t pid : monitors_of(lead, &known)) {
      char state = 0;
      unsigned long long ticks = 0;
      if (time_of(pid, &state, &ticks)) now.push_back(ticks);
      asleep = asleep && state == 'S';
    }
    calm = asleep && now == before ? calm + 1 : 0;
    if (calm == 2) return true;
    before = now;
    usleep(200000);
  }
  return false;
}

// Whether `lead` has no message window left running and no established link: the window's process
// has ended and its end of the link is closed, which the program's next look at the link sees.
inline bool monitor_gone(pid_t lead, std::set<pid_t> *known)
{
  if (!monitors_of(lead, known).empty()) return false;
  for (int state : tcp_states(lead))
    if (state == 0x01) return false;
  return true;
}

// Waits (at most the seconds) until monitor_gone holds.
inline bool wait_monitor_gone(pid_t lead, std::set<pid_t> *known, double seconds = 120)
{
  for (double t = 0; t < seconds; t += 0.05) {
    if (monitor_gone(lead, known)) return true;
    usleep(50000);
  }
  return monitor_gone(lead, known);
}

}  // namespace message_link

#endif
