// A FIFO (named pipe) that no program writes, chosen in the real program's window (bin/qov -gui with
// its message window and its log, no window manager, driven with xdotool as a user would): File /
// Open / Receptor and Macros / Run of it are refused at once with the reason, the selector stays,
// and the window goes on serving its menus, which open the next files as before.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "tests/gui/desktop_run.h"

using namespace desktop_run;

namespace {

// The selector's "File" answered with a name and Return.
void answer(const std::string &selector, const std::string &name)
{
  xdotool("mousemove --sync --window " + selector + " 150 422 click 1");
  xdotool("key ctrl+a ctrl+k");
  xdotool("type --delay 20 '" + name + "'");
  xdotool("key Return");
}

}  // namespace

TEST(SelectorFifo, OpeningOneFromTheWindowIsRefusedAndTheMenusStillServe)
{
  ASSERT_TRUE(shared_xvfb().ok());
  if (!program_on_path("xdotool")) GTEST_SKIP() << "needs xdotool";
  gui_driver::run_folder dir("/tmp/qov_selector_fifo_XXXXXX");
  ASSERT_FALSE(dir.path.empty());
  ASSERT_EQ(mkfifo((dir / "waiting.pdb").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "waiting.mac").c_str(), 0600), 0);
  write_file_text(dir / "after.mac", "memory_status\n");
  unsetenv("QOV_MESSAGES");
  desktop run(dir, {});
  ASSERT_FALSE(run.main.empty());
  const std::string examples = std::string(QOV_TEST_ROOT) + "/examples/";
  struct Case {
    const char *menu, *keys, *title, *fifo;
    std::string next, done;  // a file opened after the refusal, and the line that says it was
  } cases[] = {
      {"File", "Down Right Return", "Open Receptor", "waiting.pdb", examples + "1AY7_receptor_unbound.pdb",
       ">> open_receptor " + examples + "1AY7_receptor_unbound.pdb\n"},
      {"Macros", "Down Return", "Run Macro", "waiting.mac", dir / "after.mac", "Current memory allocation"},
  };
  for (const Case &c : cases) {
    xdotool("windowraise " + run.main);
    xdotool("mousemove --sync --window " + run.main + " " + std::to_string(title_x(c.menu)) + " 16 click 1");
    ASSERT_TRUE(menu_shown()) << c.title;
    ASSERT_TRUE(menu_keys_typed(c.keys)) << c.title;
    const std::string selector = first_shown(c.title);
    ASSERT_FALSE(selector.empty()) << c.title << "\n" << run.log();
    answer(selector, dir / c.fifo);
    const std::string refusal = "*Error* " + dir / c.fifo +
                                " is a FIFO (named pipe): the window does not wait for a program at its other end; "
                                "not used.\n";
    ASSERT_TRUE(run.logs(refusal, 60)) << c.title << "\n" << run.log();
    EXPECT_TRUE(shown(selector, c.title)) << c.title;
    // The window still serves: the same selector opens the next file.
    answer(selector, c.next);
    EXPECT_TRUE(run.logs(c.done, 120)) << c.title << "\n" << run.log();
  }
  run.pointer_on_view();
  xdotool("key Escape");
  EXPECT_EQ(run.qov.wait(120), 0) << run.log();
}
