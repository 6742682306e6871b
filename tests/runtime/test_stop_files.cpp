// Temporary files of unfinished writes go with every way a process can stop: a subtask stopped by
// its lead, a lead ended by a fatal signal, an exit; a file that took its name stays, and a process
// removes only the files it made itself.  Each run is a forked copy writing into a fresh folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/qov_lock.h"
#include "runtime/qov_stops.h"
#include "runtime/qov_tasks.h"
#include "tests/runtime/child_run.h"

namespace {

// The names in a folder, sorted, each cut at its first '.' (temporary names end in a random part).
std::vector<std::string> stems(const std::string &dir)
{
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    names.push_back(name.substr(0, name.find('.')));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A temporary file `stem`.XXXXXX in dir, recorded for removal, with some bytes in it.
std::string make_temporary(const std::string &dir, const char *stem)
{
  std::string pattern = dir + "/" + stem + ".XXXXXX";
  const int fd = qov_stop_mkstemp(&pattern[0]);
  if (fd < 0) return "";
  const ssize_t w = write(fd, "part", 4);
  (void)w;
  close(fd);
  return pattern;
}

struct Case {
  const char *label;
  std::function<int(const std::string &dir)> run;  // the forked copy's work; its status
  int status;
  std::vector<std::string> left;  // the stems left in the folder
};

TEST(StopFiles, EveryStopRemovesTheUnfinishedFilesOfItsOwnProcessOnly)
{
  const Case cases[] = {
      {"a subtask stopped by its lead",
       [](const std::string &dir) {
         qov_set_ntask_requested(1);
         qov_setup_tasks(1);
         auto *header = static_cast<qov_task_header *>(qov_shared_mem(2));
         if (qov_start_tasks(1) == 0) {
           const std::string done = make_temporary(dir, "done");  // finished: renamed into place
           rename(done.c_str(), (dir + "/done.dat").c_str());
           qov_stop_keeps(done.c_str());
           make_temporary(dir, "unfinished");
           qov_write_acquire(0);
           header->item = 1;  // tells the lead the write is under way
           qov_write_release(0);
           for (;;) pause();
         }
         qov_read_acquire(0);
         qov_read_release(0);
         qov_kill_children();
         return 0;
       },
       0,
       {"done"}},
      {"a lead ended by SIGTERM",
       [](const std::string &dir) {
         qov_set_ntask_requested(0);
         qov_setup_tasks(1);
         make_temporary(dir, "unfinished");
         raise(SIGTERM);
         return 0;
       },
       1,
       {}},
      {"an exit", [](const std::string &dir) -> int {
         make_temporary(dir, "unfinished");
         exit(0);
       },
       0, {}},
      {"a subtask that fails leaves the lead's file",
       [](const std::string &dir) {
         qov_set_ntask_requested(1);
         qov_setup_tasks(1);
         make_temporary(dir, "lead");
         qov_set_ends_tolerated();  // the subtask's end does not stop the lead
         if (qov_start_tasks(1) == 0) {
           make_temporary(dir, "subtask");
           raise(SIGTERM);
         }
         while (!qov_task_ended(0)) usleep(1000);
         return 0;  // leaves at once (no exit handler), so the lead's own file stays
       },
       0,
       {"lead"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    temp_dir dir;
    child_result r = run_in_child([&] { return c.run(dir.path); });
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_EQ(stems(dir.path), c.left) << r.out;
  }
}

}  // namespace
