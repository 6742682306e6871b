// Names the window opens or writes that are FIFOs (named pipes) with nobody at their other end, in
// the real program (bin/qov -gui without a message window, its output in out.txt, no window manager,
// driven with xdotool as a user would): File / Save / Range whose composed name is one, Macros / Run
// of a macro whose line opens one, and File / Logging / Logging On with the log named for one are
// each refused at once with the file selector's message, and the window goes on answering with
// nothing lost: the series is written whole once the FIFO has gone, the macro's next lines run with
// the molecule kept (and a FIFO that a program feeds is read), the log opens once a reader has come.
// A refusal that does not come (the window waiting on the FIFO) fails the test within its bound, and
// the program is then killed.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "gui/qov_panels.h"
#include "tests/common/pdb_atoms.h"
#include "tests/gui/desktop_run.h"
#include "tests/runtime/fifo_reader.h"

using namespace desktop_run;

namespace {

// How long an answer of the window may take on a busy machine under the sanitizers.
const double answer_s = 120;

// The middle of the save-range panel's "Save" button in its window.  The panel is built and shown
// here by the program's own code (the same layout, fonts and X server) and hidden again before the
// program starts, so that the click finds the button wherever the layout puts it.
bool save_button_spot(int *x, int *y)
{
  fl_open_display();
  gui_create_save();
  Fl_Window *panel = gui_driver::window_titled("Save Docking Range");
  Fl_Widget *save = panel ? gui_driver::find_labelled(panel, "Save") : nullptr;
  if (save) {
    *x = save->x() + save->w() / 2;
    *y = save->y() + save->h() / 2;
  }
  if (panel) panel->hide();
  Fl::flush();
  XSync(fl_display, False);
  return save != nullptr;
}

// A menu entry of the main window: its title clicked, then the keys once the menu is up.
bool menu_keys(const std::string &main, const char *title, const std::string &keys)
{
  xdotool("windowraise " + main);
  xdotool("mousemove --sync --window " + main + " " + std::to_string(title_x(title)) + " 16 click 1");
  return menu_shown() && menu_keys_typed(keys);
}

// A program feeding a FIFO: it opens it for writing (waiting, as writers do, until a reader comes)
// and writes the text; killed at the end if it is still there.
struct fifo_feeder {
  pid_t pid = -1;
  fifo_feeder(const std::string &fifo, const std::string &text)
  {
    fflush(nullptr);
    pid = fork();
    if (pid == 0) {
      const int fd = open(fifo.c_str(), O_WRONLY);
      size_t done = 0;
      while (fd >= 0 && done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += (size_t)n;
      }
      _exit(done == text.size() ? 0 : 1);
    }
  }
  ~fifo_feeder()
  {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

}  // namespace

TEST(WindowFifo, SaveRangeMacroLineAndLoggingOnRefuseAFifoNobodyIsAtAndTheWindowGoesOn)
{
  ASSERT_TRUE(shared_xvfb().ok());
  if (!program_on_path("xdotool")) GTEST_SKIP() << "needs xdotool";
  int save_x = 0, save_y = 0;
  ASSERT_TRUE(save_button_spot(&save_x, &save_y));
  gui_driver::run_folder dir("/tmp/qov_window_fifo_XXXXXX");
  ASSERT_FALSE(dir.path.empty());
  const std::string examples = std::string(QOV_TEST_ROOT) + "/examples/";
  // A small matching whose three solutions Save / Range writes as dock0001.pdb ... (the panel's
  // first number 1, last 100, directory ./ and prefix dock), in the run's folder.
  write_file_text(dir / "setup.mac", "disc_cache 0\ndocking_cluster_mode 0\nmax_matching_solutions 3\n"
                                     "matching_main_scan 0\nmatching_main_search 6\nmatching_receptor_samples 12\n"
                                     "matching_ligand_samples 12\nmatching_alpha_samples 16\nopen_receptor " +
                                         examples + "1AY7_receptor_unbound.pdb\nopen_ligand " + examples +
                                         "1AY7_receptor_unbound.pdb\nactivate_matching\nsave_summary setup.sum\n");
  write_file_text(dir / "job.mac", "save_ligand before.pdb\nopen_ligand fifo.pdb\nsave_ligand after.pdb\n"
                                   "open_ligand fed.pdb\nsave_ligand fed_out.pdb\nopen_ligand " +
                                       examples + "1AY7_ligand_unbound.pdb\nsave_ligand plain_out.pdb\n");
  for (const char *fifo : {"dock0002.pdb", "fifo.pdb", "fed.pdb", "qov.log"})
    ASSERT_EQ(mkfifo((dir / fifo).c_str(), 0600), 0) << fifo;
  fifo_feeder feeder(dir / "fed.pdb", read_file_text(examples + "1AY7_ligand_unbound.pdb"));

  qov_process qov(dir, {"-gui", "-nomessages", "-e", "setup.mac"});
  const auto out = [&] { return read_file_text(dir / "out.txt"); };
  const auto says = [&](const std::string &text) { return gui_driver::wait_for_text(dir / "out.txt", text, answer_s); };
  const std::string main = first_shown("Qov 4.5");
  ASSERT_FALSE(main.empty()) << out();
  ASSERT_TRUE(wait_for([&] { return file_exists(dir / "setup.sum"); }, 600)) << out();

  // File / Save / Range: the series stops at the FIFO; with the FIFO gone, the same Save writes it whole.
  ASSERT_TRUE(menu_keys(main, "File", "Down Down Down Right Down Down Down Down Return"));
  const std::string panel = first_shown("Save Docking Range");
  ASSERT_FALSE(panel.empty()) << out();
  const std::string click = "mousemove --sync --window " + panel + " " + std::to_string(save_x) + " " +
                            std::to_string(save_y) + " click 1";
  xdotool(click);
  EXPECT_TRUE(says(fifo_refusal("./dock0002.pdb") + "*Error* Failed to write PDB file: ./dock0002.pdb.\n** [" +
                   strerror(EAGAIN) +
                   "]\nSaved 1 of the 100 orientations asked for (1 to 100): the series stopped at ./dock0002.pdb, "
                   "which could not be written.\n"))
      << out();
  ASSERT_EQ(unlink((dir / "dock0002.pdb").c_str()), 0);
  xdotool("windowraise " + panel);
  xdotool(click);
  EXPECT_TRUE(says("Saved 3 of the 100 orientations asked for (1 to 100): the results hold 3 solutions.\n")) << out();
  for (const char *name : {"dock0001.pdb", "dock0002.pdb", "dock0003.pdb"})
    EXPECT_NE(read_file_text(dir / name).find("\nATOM "), std::string::npos) << name;

  // Macros / Run: the line that opens the FIFO is refused, the ligand held before stays, and the
  // next lines run; a FIFO that a program feeds is read as the file it carries.
  ASSERT_TRUE(menu_keys(main, "Macros", "Down Return"));
  const std::string selector = first_shown("Run Macro");
  ASSERT_FALSE(selector.empty()) << out();
  xdotool("mousemove --sync --window " + selector + " 150 422 click 1");
  xdotool("key ctrl+a BackSpace");
  xdotool("type --delay 20 '" + dir / "job.mac" + "'");
  xdotool("key Return");
  EXPECT_TRUE(says(fifo_refusal("fifo.pdb") + "*Error* Failed to open PDB file: fifo.pdb.\n** [" + strerror(EAGAIN) +
                   "]\n"))
      << out();
  ASSERT_TRUE(wait_for([&] { return file_exists(dir / "plain_out.pdb"); }, answer_s)) << out();
  const std::string before = records_without_remarks(read_file_text(dir / "before.pdb"));
  EXPECT_NE(before.find("\nATOM "), std::string::npos);
  EXPECT_EQ(records_without_remarks(read_file_text(dir / "after.pdb")), before);
  EXPECT_EQ(records_without_remarks(read_file_text(dir / "fed_out.pdb")),
            records_without_remarks(read_file_text(dir / "plain_out.pdb")));

  // File / Logging / Logging On: refused while nothing reads the FIFO, logging stays off; once a
  // reader has come, Logging On again opens it, and the log reaches the reader to its last line.
  const std::string logging_on = "Down Down Down Down Down Down Down Right Down Return";
  ASSERT_TRUE(menu_keys(main, "File", logging_on));
  EXPECT_TRUE(says(fifo_refusal("qov.log") + "*Error* Failed to open log file qov.log [" + strerror(EAGAIN) +
                   "]\nSession logging is off. Log file is: qov.log\n"))
      << out();
  const int reader = open((dir / "qov.log").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(menu_keys(main, "File", logging_on));
  EXPECT_TRUE(says("Session logging is on. Using file: qov.log\n")) << out();

  xdotool("mousemove --sync --window " + main + " 600 16");
  xdotool("mousemove --sync --window " + main + " 400 300");
  xdotool("key Escape");
  EXPECT_EQ(qov.wait(answer_s), 0) << out();
  std::string log;
  char buffer[4096];
  for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) log.append(buffer, (size_t)n);
  close(reader);
  EXPECT_NE(log.find(" log starting at "), std::string::npos) << log;
  EXPECT_NE(log.find("Session logging is on. Using file: qov.log\n"), std::string::npos) << log;
  EXPECT_NE(log.find(stop_banner), std::string::npos) << log;
}
