// Saving whole or not at all: a save takes the target's name only when it succeeded, keeps the
// mode of the file it replaces, writes devices directly, and leaves no temporary file behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/qov_file.h"
#include "runtime/qov_save.h"
#include "tests/runtime/child_run.h"

namespace {

class SaveTest : public testing::Test {
 protected:
  void SetUp() override
  {
    char tmpl[] = "/tmp/qov_save_XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override
  {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  int entries() const
  {
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir_)) n += e.is_regular_file() || e.is_symlink();
    return n;
  }
  void write(const std::string &name, const std::string &text) const { std::ofstream(path(name)) << text; }
  std::string dir_;
};

TEST_F(SaveTest, ACompleteSaveReplacesTheFileAndKeepsItsMode)
{
  write("out.txt", "older\n");
  chmod(path("out.txt").c_str(), 0640);
  qov_file *f = qov_save_open(path("out.txt").c_str());
  ASSERT_NE(f, nullptr);
  qov_fprintf(f, "newer\n");
  EXPECT_EQ(read_file_text(path("out.txt")), "older\n");  // not yet in place
  EXPECT_EQ(entries(), 2);
  EXPECT_EQ(qov_save_close(f), 0);
  EXPECT_EQ(read_file_text(path("out.txt")), "newer\n");
  struct stat st;
  ASSERT_EQ(stat(path("out.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(entries(), 1);
}

TEST_F(SaveTest, ADiscardedSaveLeavesTheOlderFileAndNoTemporary)
{
  write("out.txt", "older\n");
  qov_file *f = qov_save_open(path("out.txt").c_str());
  ASSERT_NE(f, nullptr);
  qov_fprintf(f, "half");
  qov_save_discard(f);
  EXPECT_EQ(read_file_text(path("out.txt")), "older\n");
  EXPECT_EQ(entries(), 1);
  // The descriptor form: abandon removes the temporary file; commit puts it in place.
  std::string temporary;
  int fd = qov_save_temporary(path("new.txt"), temporary);
  ASSERT_GE(fd, 0);
  qov_save_abandon(fd, temporary);
  EXPECT_EQ(entries(), 1);
  fd = qov_save_temporary(path("new.txt"), temporary);
  ASSERT_EQ(::write(fd, "x", 1), 1);
  EXPECT_EQ(qov_save_commit(fd, temporary, path("new.txt")), 0);
  EXPECT_EQ(read_file_text(path("new.txt")), "x");
  EXPECT_EQ(entries(), 2);
}

TEST_F(SaveTest, CompressedNamesDevicesLinksAndRefusals)
{
  qov_file *f = qov_save_open(path("out.pdb.gz").c_str());
  ASSERT_NE(f, nullptr);
  qov_fprintf(f, "packed\n");
  ASSERT_EQ(qov_save_close(f), 0);
  qov_file *in = qov_fopen(path("out.pdb.gz").c_str(), "r");
  ASSERT_NE(in, nullptr);
  char text[16] = {0};
  EXPECT_EQ(qov_fread(in, text, 7), 7);
  qov_fclose(in);
  EXPECT_STREQ(text, "packed\n");

  f = qov_save_open("/dev/null");  // a device is written directly
  ASSERT_NE(f, nullptr);
  qov_fprintf(f, "gone\n");
  EXPECT_EQ(qov_save_close(f), 0);

  write("target.txt", "older\n");
  ASSERT_EQ(symlink("target.txt", path("link.txt").c_str()), 0);
  f = qov_save_open(path("link.txt").c_str());
  ASSERT_NE(f, nullptr);
  qov_fprintf(f, "through the link\n");
  ASSERT_EQ(qov_save_close(f), 0);
  EXPECT_EQ(read_file_text(path("target.txt")), "through the link\n");
  EXPECT_TRUE(std::filesystem::is_symlink(path("link.txt")));

  // A name that fits the folder but not with the temporary suffix is still saved.
  std::string longest = path(std::string(255, 'n'));
  f = qov_save_open(longest.c_str());
  ASSERT_NE(f, nullptr);
  qov_fprintf(f, "long\n");
  EXPECT_EQ(qov_save_close(f), 0);
  EXPECT_EQ(read_file_text(longest), "long\n");

  EXPECT_EQ(qov_save_open(dir_.c_str()), nullptr);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(qov_save_open(path("no/such/dir/x.txt").c_str()), nullptr);
  EXPECT_EQ(errno, ENOENT);
  if (geteuid() != 0) {  // root writes anything
    write("locked.txt", "older\n");
    chmod(path("locked.txt").c_str(), 0444);
    EXPECT_EQ(qov_save_open(path("locked.txt").c_str()), nullptr);
    EXPECT_EQ(errno, EACCES);
    // A writable file in a folder that takes no new file is still saved, in place.
    std::filesystem::create_directory(path("shut"));
    write("shut/open.txt", "older\n");
    chmod(path("shut").c_str(), 0555);
    f = qov_save_open(path("shut/open.txt").c_str());
    ASSERT_NE(f, nullptr);
    qov_fprintf(f, "newer\n");
    EXPECT_EQ(qov_save_close(f), 0);
    EXPECT_EQ(read_file_text(path("shut/open.txt")), "newer\n");
    chmod(path("shut").c_str(), 0755);
  }
}

// A run that stops while a save is open leaves no temporary file.
TEST_F(SaveTest, AnExitDuringASaveRemovesTheTemporaryFile)
{
  write("out.txt", "older\n");
  std::string target = path("out.txt");
  child_result r = run_in_child([&] {
    qov_file *f = qov_save_open(target.c_str());
    if (!f) return 3;
    qov_fprintf(f, "half");
    exit(1);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file_text(target), "older\n");
  EXPECT_EQ(entries(), 1);
}

}  // namespace
