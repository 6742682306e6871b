// Test helper: a private X server (private_xvfb) for the life of the object, and small drivers of
// the programs that run on it (xdotool for the mouse and keys, as a user would), started without a
// shell.
#ifndef QOV_TESTS_GUI_PRIVATE_DISPLAY_H
#define QOV_TESTS_GUI_PRIVATE_DISPLAY_H

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/gui/private_xvfb.h"
#include "tests/runtime/child_run.h"

inline bool program_on_path(const std::string &name)
{
  const char *path = getenv("PATH");
  std::string dirs = path ? path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

class PrivateDisplay {
 public:
  bool ok() const { return server_.ok(); }
  const std::string &name() const { return server_.display(); }

  // Runs xdotool with these words on this display; its standard output, trimmed.
  std::string xdotool(const std::vector<std::string> &words) const
  {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), words.begin(), words.end());
    child_result r = run_in_child([&] {
      setenv("DISPLAY", name().c_str(), 1);
      std::vector<char *> args;
      for (const std::string &w : argv) args.push_back(const_cast<char *>(w.c_str()));
      args.push_back(nullptr);
      execvp("xdotool", args.data());
      return 127;
    });
    std::string out = r.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }

  // The id of the first mapped window with this exact title, waiting up to about 20 s.
  std::string window(const std::string &title) const
  {
    for (int i = 0; i < 200; i++) {
      std::string id = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
      if (!id.empty()) {
        usleep(500000);  // mapped; give the program time to draw it and take input
        return id.substr(0, id.find('\n'));
      }
      usleep(100000);
    }
    return "";
  }

  void click(const std::string &window, int x, int y) const
  {
    xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
    usleep(100000);
    xdotool({"click", "1"});
    usleep(100000);
  }

 private:
  private_xvfb server_;
};

#endif
