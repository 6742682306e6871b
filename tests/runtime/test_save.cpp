// Saving whole or not at all: a save takes the target's name only when it succeeded, keeps the
// mode of the file it replaces, writes devices directly, and leaves no temporary file behind.  In
// every folder (one that takes new files, one that takes none, a name with no room for the
// temporary suffix) a save that fails part-way, here at the file-size limit with SIGXFSZ ignored,
// leaves the older file byte for byte as it was.  A copy over the target that fails part-way (the
// test program's writes go through a wrapper, linked with --wrap) puts the old bytes back, or keeps
// them in a named rescue file when the put-back fails too, and a stop there leaves the old file; a
// stop while that failure is reported leaves the rescue file whole and names it.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/qov_file.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_save.h"
#include "runtime/qov_tasks.h"
#include "tests/runtime/child_run.h"

// The seam of the copy over the target: the program's positioned writes and its reservations pass
// through these wrappers.  Armed on one file (by device and inode), they let `allowed` bytes through
// to it, then act on the write that would pass that count, or on the file's reservation.
enum seam_act {
  SEAM_OFF,
  FAIL_COPY,        // that write fails; the later ones (the put-back's) pass
  FAIL_ALL,         // that write and every later one fail
  STOP_IN_COPY,     // the run is stopped (SIGTERM) there
  STOP_FAILING,     // the same, the writes failing from there on
  STOP_AT_RESERVE,  // the run is stopped just after the reservation lengthened the file
  KILL_IN_COPY,     // the run is killed (SIGKILL) there
  STOP_IN_REPORT,   // that write and every later one fail; the run is stopped while the failure is reported
};
static struct {
  seam_act act = SEAM_OFF;
  dev_t dev = 0;
  ino_t ino = 0;
  long long allowed = 0;
  bool failing = false;
} seam;

static bool on_seam(int fd)
{
  struct stat st;
  return seam.act != SEAM_OFF && fstat(fd, &st) == 0 && st.st_dev == seam.dev && st.st_ino == seam.ino;
}

extern "C" ssize_t __real_pwrite(int fd, const void *buffer, size_t n, off_t at);
extern "C" int __real_posix_fallocate(int fd, off_t at, off_t n);

extern "C" ssize_t __wrap_pwrite(int fd, const void *buffer, size_t n, off_t at)
{
  if (!on_seam(fd) || (!seam.failing && (long long)n <= seam.allowed)) {
    if (on_seam(fd)) seam.allowed -= (long long)n;
    return __real_pwrite(fd, buffer, n, at);
  }
  const seam_act act = seam.act;
  seam.failing = seam.failing || act == FAIL_ALL || act == STOP_FAILING || act == STOP_IN_REPORT;
  if (!seam.failing) seam.act = SEAM_OFF;
  if (act == STOP_IN_COPY || act == STOP_FAILING) raise(SIGTERM);
  if (act == KILL_IN_COPY) raise(SIGKILL);
  errno = EIO;
  return -1;
}

extern "C" int __wrap_posix_fallocate(int fd, off_t at, off_t n)
{
  const int status = __real_posix_fallocate(fd, at, n);
  if (on_seam(fd) && seam.act == STOP_AT_RESERVE) {
    seam.act = SEAM_OFF;
    raise(SIGTERM);
  }
  return status;
}

// The messages of a child whose seam is STOP_IN_REPORT: written out as they come, and the report
// that the put-back failed is interrupted by SIGTERM (once) before its next line says where the old
// text is.
static void stop_in_report(const char *text)
{
  std::fputs(text, stdout);
  std::fflush(stdout);
  static bool stopped = false;
  if (!stopped && std::strstr(text, "Failed to put back the old text of ")) {
    stopped = true;
    raise(SIGTERM);
  }
}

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
  std::vector<std::string> names() const
  {
    std::vector<std::string> all;
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir_)) all.push_back(e.path().string());
    std::sort(all.begin(), all.end());
    return all;
  }
  std::string dir_;
};

// Where a save goes: a folder that takes new files, a folder that takes none while its file may be
// written (the run then goes on as an unprivileged user when it is root, for whom the folder's
// missing write bit binds), and a name as long as a folder entry may be, with no room for the suffix.
enum place { WRITABLE, SHUT_FOLDER, LONGEST_NAME };

const char *place_name(place p) { return p == WRITABLE ? "writable folder" : p == SHUT_FOLDER ? "shut folder" : "longest name"; }

// In a child: the rest runs as the user nobody when the test runs as root; false when it cannot.
bool unprivileged()
{
  if (geteuid() != 0) return true;
  return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0 && geteuid() == 65534;
}

// Numbered lines of `bytes` bytes or a little more, different for each `tag`.
std::string lines(const char *tag, size_t bytes)
{
  std::string text;
  char line[64];
  for (int k = 0; text.size() < bytes; k++) {
    std::snprintf(line, sizeof line, "%s line %05d of the text\n", tag, k);
    text += line;
  }
  return text;
}

enum { UNPRIVILEGED_UNAVAILABLE = 77 };

// The saves of the tests below in both forms: the stream, or a descriptor written directly.
// `late_limit` > 0 sets that file-size limit once the text is written, before the save is closed.
// 0 when the save succeeded, else the errno it failed with.
int save_text(const std::string &target, const std::string &text, bool stream, rlim_t late_limit)
{
  auto limit = [late_limit] {
    if (late_limit == 0) return;
    rlimit r = {late_limit, late_limit};
    setrlimit(RLIMIT_FSIZE, &r);
  };
  errno = 0;
  if (stream) {
    qov_file *f = qov_save_open(target.c_str());
    if (!f) return errno ? errno : -1;
    for (size_t at = 0; at < text.size(); at += 1000)
      qov_fwrite(f, text.data() + at, (int)std::min<size_t>(1000, text.size() - at));
    limit();
    errno = 0;
    return qov_save_close(f) == 0 ? 0 : errno ? errno : -1;
  }
  std::string temporary;
  int fd = qov_save_temporary(target, temporary);
  if (fd < 0) return errno ? errno : -1;
  for (size_t at = 0; at < text.size();) {
    ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n <= 0) {
      int why = errno;
      qov_save_abandon(fd, temporary);
      return why ? why : -1;
    }
    at += (size_t)n;
  }
  limit();
  errno = 0;
  return qov_save_commit(fd, temporary, target) == 0 ? 0 : errno ? errno : -1;
}

// The target of a save to `p` in the test's folder, the older text already there (when `older` is
// not empty) and writable by anyone; the shut folder is shut last.
std::string prepare(const std::string &dir, place p, const std::string &older)
{
  chmod(dir.c_str(), 0755);  // the unprivileged user reaches into it
  std::string target;
  if (p == WRITABLE) target = dir + "/open.txt";
  if (p == LONGEST_NAME) target = dir + "/" + std::string(NAME_MAX - 4, 'n') + ".txt";
  if (p == SHUT_FOLDER) {
    std::filesystem::create_directory(dir + "/shut");
    target = dir + "/shut/open.txt";
  }
  if (!older.empty()) {
    write_file_text(target, older);
    chmod(target.c_str(), 0666);
  }
  if (p == SHUT_FOLDER) chmod((dir + "/shut").c_str(), 0555);
  return target;
}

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

// A save that succeeds puts exactly the new text in place, shorter or longer than the older one, in
// every folder and by both forms, and leaves nothing beside it.
TEST_F(SaveTest, ASaveReplacesTheWholeFileInEveryFolder)
{
  const std::string older = lines("older", 3000);
  struct Case {
    place where;
    bool stream;
    size_t bytes;
  } cases[] = {
      {WRITABLE, true, 40000},     {WRITABLE, false, 100},     {SHUT_FOLDER, true, 40000},
      {SHUT_FOLDER, false, 100},   {SHUT_FOLDER, true, 0},     {LONGEST_NAME, true, 100},
      {LONGEST_NAME, false, 40000}, {LONGEST_NAME, true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(place_name(c.where)) + (c.stream ? ", stream, " : ", descriptor, ") +
                 std::to_string(c.bytes) + " bytes");
    const std::string target = prepare(dir_, c.where, older), newer = lines("newer", c.bytes);
    const std::vector<std::string> before = names();
    child_result r = run_in_child([&] {
      if (c.where == SHUT_FOLDER && !unprivileged()) return (int)UNPRIVILEGED_UNAVAILABLE;
      int why = save_text(target, newer, c.stream, 0);
      if (why) std::printf("%s\n", strerror(why));
      return why ? 1 : 0;
    });
    if (r.status == UNPRIVILEGED_UNAVAILABLE) {
      ADD_FAILURE() << "cannot run as the user nobody";
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(read_file_text(target) == newer) << "the file holds " << read_file_text(target).size() << " bytes";
    EXPECT_EQ(names(), before);
    chmod(path("shut").c_str(), 0755);
    std::filesystem::remove(target);
  }
}

// A save that fails part-way, while the text is written or when it is put in place, leaves the older
// file byte for byte as it was, and nothing beside it; one that was to make a new file leaves none.
TEST_F(SaveTest, AFailedSaveKeepsTheOlderFileByteForByte)
{
  const std::string older = lines("older", 3000), newer = lines("newer", 40000);
  const rlim_t limit = 8192;  // between the two
  struct Case {
    place where;
    bool stream;
    bool late;   // the limit set once the text is written, before the save is closed
    bool exists;
  } cases[] = {
      {WRITABLE, true, false, true},      {WRITABLE, false, false, true},    {WRITABLE, true, true, true},
      {SHUT_FOLDER, true, false, true},   {SHUT_FOLDER, false, false, true}, {SHUT_FOLDER, true, true, true},
      {SHUT_FOLDER, false, true, true},   {LONGEST_NAME, true, false, true}, {LONGEST_NAME, false, false, true},
      {LONGEST_NAME, true, true, true},   {LONGEST_NAME, false, true, true}, {LONGEST_NAME, true, false, false},
      {LONGEST_NAME, false, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(place_name(c.where)) + (c.stream ? ", stream" : ", descriptor") +
                 (c.late ? ", limit at the close" : ", limit while writing") + (c.exists ? "" : ", new file"));
    const std::string target = prepare(dir_, c.where, c.exists ? older : "");
    const std::vector<std::string> before = names();
    child_result r = run_in_child([&] {
      signal(SIGXFSZ, SIG_IGN);
      if (c.where == SHUT_FOLDER && !unprivileged()) return (int)UNPRIVILEGED_UNAVAILABLE;
      if (!c.late) {
        rlimit r = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &r);
      }
      int why = save_text(target, newer, c.stream, c.late ? limit : 0);
      std::printf("%s\n", why ? strerror(why) : "saved");
      return why == EFBIG ? 0 : 1;
    });
    if (r.status == UNPRIVILEGED_UNAVAILABLE) {
      ADD_FAILURE() << "cannot run as the user nobody";
      continue;
    }
    EXPECT_EQ(r.status, 0) << "the save must fail with EFBIG: " << r.out;
    if (c.exists)
      EXPECT_TRUE(read_file_text(target) == older) << "the file holds " << read_file_text(target).size() << " bytes";
    else
      EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(names(), before);
    chmod(path("shut").c_str(), 0755);
    std::filesystem::remove(target);
  }
}

// A save that cannot be made names the reason of the call that failed: a new file in a folder that
// takes none is refused for its permission, not for the file that is not there yet.
TEST_F(SaveTest, ARefusedSaveGivesTheReasonOfTheCallThatFailed)
{
  prepare(dir_, SHUT_FOLDER, "older\n");
  write("locked.txt", "older\n");
  chmod(path("locked.txt").c_str(), 0444);
  struct Case {
    std::string target;
    int why;
  } cases[] = {
      {path("shut/new.txt"), EACCES},
      {path("locked.txt"), EACCES},
      {path("no/such/dir/x.txt"), ENOENT},
      {path("locked.txt/x.txt"), ENOTDIR},
  };
  for (const Case &c : cases)
    for (bool stream : {true, false}) {
      SCOPED_TRACE(c.target + (stream ? ", stream" : ", descriptor"));
      child_result r = run_in_child([&] {
        if (!unprivileged()) return (int)UNPRIVILEGED_UNAVAILABLE;
        int why = save_text(c.target, "newer\n", stream, 0);
        std::printf("%s\n", why ? strerror(why) : "saved");
        return why == c.why ? 0 : 1;
      });
      ASSERT_NE(r.status, UNPRIVILEGED_UNAVAILABLE) << "cannot run as the user nobody";
      EXPECT_EQ(r.status, 0) << "expected " << strerror(c.why) << ", got " << r.out;
    }
  EXPECT_EQ(read_file_text(path("shut/open.txt")), "older\n");
  EXPECT_FALSE(std::filesystem::exists(path("shut/new.txt")));
  chmod(path("shut").c_str(), 0755);
}

// A run that ends while a save with no room beside its target is open leaves the older file as it
// was, and a file that save was to make is removed.
TEST_F(SaveTest, AnExitDuringASaveInPlaceLeavesTheOlderFile)
{
  for (bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "older file" : "new file");
    const std::string target = prepare(dir_, LONGEST_NAME, exists ? "older\n" : "");
    child_result r = run_in_child([&] {
      qov_file *f = qov_save_open(target.c_str());
      if (!f) return 3;
      qov_fprintf(f, "half");
      exit(1);
    });
    EXPECT_EQ(r.status, 1);
    if (exists)
      EXPECT_EQ(read_file_text(target), "older\n");
    else
      EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(entries(), exists ? 1 : 0);
    std::filesystem::remove(target);
  }
}

// A copy over the target that fails part-way, in a folder that takes no new file (its rescue file
// then goes to the temporary folder) and beside a name with no room for the suffix: the old bytes are
// put back; when the put-back fails too, they are whole in the rescue file, which the error names; a
// stop in the copy or just after the reservation leaves the old file (a stop whose put-back fails
// says where the rescue file is); a kill leaves the rescue file; where no rescue file can be made,
// the target is not touched.  A stop that comes while a failed put-back is reported leaves the rescue
// file whole, and the stop itself says where it is.
TEST_F(SaveTest, AnInPlaceCopyThatFailsOrStopsKeepsTheOldBytes)
{
  const std::string older = lines("older", 3000), newer = lines("newer", 40000);
  struct Case {
    seam_act act;
    int status;      // of the child: 0 when the save failed with EIO
    bool kept;       // the old bytes are in a rescue file, named in the output
    const char *said;  // the output says so (followed by the rescue file's name when one is kept)
  } cases[] = {
      {FAIL_COPY, 0, false, ""},
      {FAIL_ALL, 0, true, "The old text is kept in "},
      {STOP_IN_COPY, 1, false, "SIGTERM received"},
      {STOP_AT_RESERVE, 1, false, "SIGTERM received"},
      {STOP_FAILING, 1, true, "The old text is kept in "},
      {STOP_IN_REPORT, 1, true, "The old text is kept in "},
      {KILL_IN_COPY, 128 + SIGKILL, true, ""},
      {SEAM_OFF, 0, false, "Permission denied"},  // the temporary folder shut too: no rescue file, no copy
  };
  std::filesystem::create_directory(path("tmp"));
  chmod(path("tmp").c_str(), 0777);
  for (place where : {SHUT_FOLDER, LONGEST_NAME})
    for (const Case &c : cases) {
      const bool no_room = c.act == SEAM_OFF;
      if (no_room && where != SHUT_FOLDER) continue;
      SCOPED_TRACE(std::string(place_name(where)) + ", case " + std::to_string(&c - cases));
      const std::string target = prepare(dir_, where, older);
      const std::vector<std::string> before = names();
      struct stat st;
      ASSERT_EQ(stat(target.c_str(), &st), 0);
      child_result r = run_in_child([&] {
        if (where == SHUT_FOLDER && !unprivileged()) return (int)UNPRIVILEGED_UNAVAILABLE;
        setenv("TMPDIR", no_room ? path("shut").c_str() : path("tmp").c_str(), 1);
        qov_set_ntask_requested(0);
        qov_setup_tasks(1);
        if (c.act == STOP_IN_REPORT) qov_logger_callback(stop_in_report);
        seam.act = c.act;
        seam.dev = st.st_dev;
        seam.ino = st.st_ino;
        seam.allowed = 8192;  // more than the old text: the old bytes are overwritten first
        int why = save_text(target, newer, true, 0);
        std::printf("%s\n", why ? strerror(why) : "saved");
        return why == (no_room ? EACCES : EIO) ? 0 : 2;
      });
      if (r.status == UNPRIVILEGED_UNAVAILABLE) {
        ADD_FAILURE() << "cannot run as the user nobody";
        continue;
      }
      chmod(path("shut").c_str(), 0755);
      EXPECT_EQ(r.status, c.status) << r.out;
      EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
      std::vector<std::string> added;
      for (const std::string &name : names())
        if (!std::binary_search(before.begin(), before.end(), name)) added.push_back(name);
      if (!c.kept) {
        EXPECT_TRUE(read_file_text(target) == older) << "the file holds " << read_file_text(target).size() << " bytes";
        EXPECT_EQ(added, std::vector<std::string>()) << r.out;
      } else if (added.size() != 1) {
        ADD_FAILURE() << added.size() << " files added, one rescue file expected: " << r.out;
      } else {
        const std::string &rescue = added[0];
        EXPECT_TRUE(read_file_text(rescue) == older)
            << rescue << " holds " << read_file_text(rescue).size() << " bytes";
        EXPECT_EQ(std::filesystem::path(rescue).parent_path(), where == SHUT_FOLDER ? path("tmp") : dir_);
        if (c.act != KILL_IN_COPY) {
          EXPECT_NE(r.out.find("Failed to put back the old text of "), std::string::npos) << r.out;
          EXPECT_NE(r.out.find(c.said + rescue + "\n"), std::string::npos) << r.out;
        }
        std::filesystem::remove(rescue);
      }
      std::filesystem::remove(target);
    }
}

// A save by a descriptor's name goes through only a descriptor the run was given, open when it
// noted them: not one it opened itself, nor a given number that now reaches a file it opened (the
// given one closed and the number taken again).  Standard error made a copy of standard output
// still reaches a given file.  A descriptor that is not open or not open for writing keeps the
// system's reason.
TEST_F(SaveTest, ASaveGoesThroughOnlyADescriptorTheRunWasGiven)
{
  child_result r = run_in_child([&] {
    const int given = open(path("given.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int reused = open(path("shut.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int read_only = open(path("given.txt").c_str(), O_RDONLY | O_CLOEXEC);
    qov_save_note_given_descriptors();
    const int own = open(path("own.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    close(reused);
    const int again = open(path("again.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    dup2(1, 2);
    if (given < 0 || own < 0 || read_only < 0 || again != reused) return 2;
    const std::string names[] = {"/dev/fd/" + std::to_string(given), "/proc/self/fd/" + std::to_string(own),
                                 "/dev/fd/" + std::to_string(again), "/dev/stderr",
                                 "/dev/fd/" + std::to_string(read_only), "/dev/fd/" + std::to_string(own + 1)};
    for (const std::string &name : names) {
      qov_file *f = qov_save_open(name.c_str());
      const int why = errno;
      if (f) qov_fprintf(f, "saved to %s\n", name.c_str());
      const int closed = f ? qov_save_close(f) : -1;
      std::printf("%s: %s\n", name.c_str(), f ? (closed == 0 ? "saved" : "failed") : qov_save_strerror(why));
    }
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string out = r.out;
  auto said = [&out](const std::string &line) { return count_of(out, line + "\n"); };
  // The child's descriptors: given.txt, shut.txt, the read-only one, then own.txt; numbers from 3.
  int given = -1, own = -1;
  for (int fd = 3; fd < 64 && own < 0; fd++)
    if (said("/dev/fd/" + std::to_string(fd) + ": saved")) given = fd, own = fd + 3;
  ASSERT_GE(given, 3) << out;
  EXPECT_EQ(said("/proc/self/fd/" + std::to_string(own) + ": descriptor " + std::to_string(own) +
                 " was not given to the run"),
            1)
      << out;
  EXPECT_EQ(said("/dev/fd/" + std::to_string(given + 1) + ": descriptor " + std::to_string(given + 1) +
                 " was not given to the run"),
            1)
      << out;
  EXPECT_EQ(said("/dev/stderr: saved"), 1) << out;
  EXPECT_EQ(said("saved to /dev/stderr"), 1) << out;
  EXPECT_EQ(said("/dev/fd/" + std::to_string(given + 2) + ": Bad file descriptor"), 1) << out;
  EXPECT_EQ(said("/dev/fd/" + std::to_string(own + 1) + ": Bad file descriptor"), 1) << out;
  EXPECT_EQ(read_file_text(path("given.txt")), "saved to /dev/fd/" + std::to_string(given) + "\n");
  EXPECT_EQ(read_file_text(path("own.txt")), "");
  EXPECT_EQ(read_file_text(path("again.txt")), "");
}

// A save into a folder that is there but takes no new file (a process's folder under /proc) fails
// for that folder, not for a missing file: the file it names is there.
TEST_F(SaveTest, AFolderThatTakesNoNewFileIsTheReasonGiven)
{
  ASSERT_EQ(access("/proc/self/comm", W_OK), 0);
  for (bool stream : {true, false}) {
    SCOPED_TRACE(stream ? "stream" : "descriptor");
    child_result r = run_in_child([&] {
      const int why = save_text("/proc/self/comm", "renamed\n", stream, 0);
      std::printf("%s\n", why ? qov_save_strerror(why) : "saved");
      return why == ENOENT ? 0 : 1;
    });
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "the folder /proc/self takes no new file\n");
  }
}

}  // namespace
