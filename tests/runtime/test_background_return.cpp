// A background batch run hands the shell its prompt back at once: the invoking bin/qov returns 0
// while the forked run is still waiting for its commands, and that run ends with the orderly stop
// when its command stream ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/runtime/child_run.h"

TEST(RunModes, BackgroundBatchReturnsBeforeItsCommandsEnd)
{
  temp_dir dir;
  const std::string fifo = dir / "commands", out = dir / "out.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Held open for reading and writing, so the run's open does not wait and its input stays open
  // until this end is closed.
  int held = open(fifo.c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setenv("QOV_ROOT", QOV_TEST_ROOT, 1);
    unsetenv("QOV_LOG");
    if (chdir(dir.path.c_str()) != 0) _exit(126);
    int in = open(fifo.c_str(), O_RDONLY);
    int to = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || to < 0) _exit(126);
    dup2(in, 0);
    dup2(to, 1);
    dup2(to, 2);
    close(held);
    execl(QOV_TEST_BIN, QOV_TEST_BIN, (char *)nullptr);
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = -1;
  bool returned = false;
  for (int i = 0; i < 500 && !returned; i++) {
    if (waitpid(pid, &status, WNOHANG) == pid) returned = true;
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!returned) {  // it waited for the run: end it so the test does not hang
    close(held);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(returned) << "the invoking process waited for its commands";
  EXPECT_EQ(exit_code_of(status), 0);
  EXPECT_EQ(read_file_text(out).find("Qov stopping"), std::string::npos) << "the run is still going on";

  close(held);  // the end of the commands ends the run
  std::string text;
  for (int i = 0; i < 500 && (text = read_file_text(out)).find("Qov stopping") == std::string::npos; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  text = read_file_text(out);
  EXPECT_EQ(count_of(text, "Max application memory used"), 1) << text;
  EXPECT_EQ(count_of(text, "Qov stopping"), 1) << text;
}
