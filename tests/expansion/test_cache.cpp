// Locating the disc cache directory: QOV_CACHE, QOV_ROOT/cache, or qov_cache in the working
// directory.  The probe runs once per process, so each case runs in a forked child.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "expansion/qov_cache.h"
#include "tests/common/dir_names.h"
#include "tests/runtime/child_run.h"

struct ProbeCase {
  const char *label;
  std::string qov_cache;   // empty: unset
  std::string qov_root;    // empty: unset
  std::string messages;    // what the probe reports
  std::string path;        // qov_cache_path afterwards
  int type;                // qov_cache_type afterwards
  std::string env_after;   // QOV_CACHE afterwards ("<unset>" when unset)
};

static child_result probe_in(const std::string &cwd, const ProbeCase &c)
{
  return run_in_child([&] {
    if (chdir(cwd.c_str()) != 0) return 2;
    umask(0);
    if (c.qov_cache.empty()) unsetenv("QOV_CACHE");
    else setenv("QOV_CACHE", c.qov_cache.c_str(), 1);
    if (c.qov_root.empty()) unsetenv("QOV_ROOT");
    else setenv("QOV_ROOT", c.qov_root.c_str(), 1);
    qov_cache_probe();
    qov_cache_probe();  // later calls do nothing
    const char *env = getenv("QOV_CACHE");
    printf("|%s|%d|%s", qov_cache_path(), qov_cache_type(), env ? env : "<unset>");
    return 0;
  });
}

TEST(CacheProbe, FindsOrMakesTheDirectoryOrDisablesTheCache)
{
  temp_dir dir;
  const std::string work = dir / "work", root = dir / "root", bad_root = dir / "badroot";
  mkdir(work.c_str(), 0755);
  mkdir(root.c_str(), 0755);
  mkdir((root + "/cache").c_str(), 0755);
  mkdir(bad_root.c_str(), 0755);
  write_file_text(bad_root + "/cache", "not a directory");
  write_file_text(dir / "plain", "x");
  const std::string empty_root = dir / "emptyroot";
  mkdir(empty_root.c_str(), 0755);

  ProbeCase cases[] = {
      {"named directory", root + "/cache", "", "", root + "/cache", 1, root + "/cache"},
      {"named file", dir / "plain", root,
       "*Error* QOV_CACHE = " + (dir / "plain") + " is not a directory. Cache disabled.\n", "", 0,
       dir / "plain"},
      {"named missing", dir / "missing", root,
       "*Error* QOV_CACHE = " + (dir / "missing") + " is not a directory. Cache disabled.\n", "",
       0, dir / "missing"},
      {"root cache", "", root, "", root + "/cache", 1, root + "/cache"},
      {"root cache is a file", "", bad_root,
       "*Error* " + bad_root + "/cache is not a directory. Cache disabled.\n", "", 0, "<unset>"},
      {"made in the working directory", "", empty_root, "Created cache directory: qov_cache\n",
       "qov_cache", 1, "qov_cache"},
      {"existing one is used", "", empty_root, "", "qov_cache", 1, "qov_cache"},
  };
  for (const ProbeCase &c : cases) {
    SCOPED_TRACE(c.label);
    child_result r = probe_in(work, c);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.messages + "|" + c.path + "|" + std::to_string(c.type) + "|" + c.env_after);
  }
  struct stat st;
  ASSERT_EQ(lstat((work + "/qov_cache").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u) << "made under umask 0, still not writable by others";
}

TEST(CacheProbe, ASymlinkNamedQovCacheIsNotFollowed)
{
  temp_dir dir;
  const std::string work = dir / "work", target = dir / "elsewhere";
  mkdir(work.c_str(), 0755);
  mkdir(target.c_str(), 0755);
  ASSERT_EQ(symlink(target.c_str(), (work + "/qov_cache").c_str()), 0);
  ProbeCase c = {"symlink", "", dir / "noroot", "", "", 0, ""};
  child_result r = probe_in(work, c);
  EXPECT_EQ(r.out, "*Error* Could not create qov_cache. Cache disabled.\n||0|<unset>");
}

TEST(CacheProbe, ModeSwitchesUntilTheProbeDisablesTheCache)
{
  temp_dir dir;
  mkdir((dir / "cache").c_str(), 0755);
  child_result r = run_in_child([&] {
    setenv("QOV_CACHE", (dir / "cache").c_str(), 1);
    int seen[3];
    qov_cache_mode(0);
    seen[0] = qov_cache_type();
    qov_cache_mode(-3);
    seen[1] = qov_cache_type();
    qov_cache_mode(5);
    seen[2] = qov_cache_type();
    printf("%d %d %d", seen[0], seen[1], seen[2]);
    return 0;
  });
  EXPECT_EQ(r.out, "0 -1 1");

  r = run_in_child([&] {
    setenv("QOV_CACHE", (dir / "cache/none").c_str(), 1);
    qov_cache_probe();
    qov_cache_mode(1);
    printf("%d", qov_cache_type());
    return 0;
  });
  EXPECT_EQ(r.out.substr(r.out.size() - 1), "0") << "a disabled cache stays off";
}

// ---- Matrix files --------------------------------------------------------------------------------

#include <dirent.h>

#include <cmath>
#include <functional>
#include <vector>

#include "expansion/qov_tm.h"
#include "runtime/qov_file.h"
#include "runtime/qov_vm.h"

// Runs body in a child whose cache directory is `dir`; the child's status is body's answer.
static child_result with_cache(const std::string &dir, const std::function<int()> &body)
{
  return run_in_child([&] {
    setenv("QOV_CACHE", dir.c_str(), 1);
    return body();
  });
}

// The matrix a file's record names: basis type, order and distance code.
struct matrix_id {
  int32_t basis, order, code;
};
static const matrix_id e_3_order_6 = {0, 6, 3};

// FNV-1a over bytes taken as 8-byte little-endian words, a last part word padded with zeros.
static uint64_t fnv_words(uint64_t hash, std::string bytes)
{
  bytes += std::string((8 - bytes.size() % 8) % 8, '\0');
  for (size_t i = 0; i < bytes.size(); i += 8) {
    uint64_t word = 0;
    for (int b = 7; b >= 0; b--) word = word << 8 | (unsigned char)bytes[i + (size_t)b];
    hash = (hash ^ word) * 0x100000001b3ULL;
  }
  return hash;
}

// A matrix file as it is stored, built here independently: the value bytes, then the 40-byte check
// record ("QOVCHK03", the element size, the basis, order and distance code of the matrix, the count,
// and the FNV-1a hash of the value bytes and then of the record's first 32 bytes, in 8-byte words).
// With `version` 1 or 2 the 32-byte record of earlier versions ("QOVCHK01", hashed byte by byte;
// "QOVCHK02", hashed by words; neither naming the matrix).
static std::string framed(const std::string &values, uint32_t element_size, matrix_id id = e_3_order_6,
                          int version = 3)
{
  uint64_t count = values.size() / element_size, hash = 0xcbf29ce484222325ULL;
  std::string record;
  if (version == 3) {
    record = "QOVCHK03";
    record.append((const char *)&element_size, 4).append((const char *)&id, 12).append((const char *)&count, 8);
    hash = fnv_words(fnv_words(hash, values), record);
    return values + record.append((const char *)&hash, 8);
  }
  if (version == 1) {
    for (unsigned char c : values) hash = (hash ^ c) * 0x100000001b3ULL;
  } else {
    hash = fnv_words(hash, values);
  }
  uint32_t zero = 0;
  record = version == 1 ? "QOVCHK01" : "QOVCHK02";
  record.append((const char *)&element_size, 4).append((const char *)&zero, 4);
  record.append((const char *)&count, 8).append((const char *)&hash, 8);
  return values + record;
}

static std::vector<double> sample_matrix(int count)
{
  std::vector<double> v((size_t)count);
  for (int i = 0; i < count; i++) v[(size_t)i] = std::sin(0.37 * i + 0.1) * 0.999;
  return v;
}

TEST(CacheFiles, NamesFollowTheKindAndTheDistanceCode)
{
  temp_dir dir;
  child_result r = with_cache(dir.path, [] {
    struct Case {
      int N, code, type, single;
      const char *name;
    } cases[] = {
        {30, 30, 1, 1, "qov_h_30.dat"}, {25, -75, 0, 1, "qov_e_p75.dat"}, {25, -50, 1, 1, "qov_h_p50.dat"},
        {25, 0, 1, 1, "qov_h_0.dat"},   {25, 3, 0, 0, "qov_E_3.dat"},     {25, 3, 1, 0, "qov_H_3.dat"},
        {25, 3, 3, 1, "qov_l_3.dat"},   {25, 3, 3, 0, "qov_L_3.dat"},     {25, 3, 7, 1, "qov_s_3.dat"},
        {25, 3, 9, 0, "qov_S_3.dat"},
    };
    for (const Case &c : cases) printf("%s\n", qov_cache_file(c.N, c.code, c.type, c.single));
    return 0;
  });
  const char *want[] = {"qov_h_30.dat", "qov_e_p75.dat", "qov_h_p50.dat", "qov_h_0.dat", "qov_E_3.dat",
                        "qov_H_3.dat",  "qov_l_3.dat",   "qov_L_3.dat",   "qov_s_3.dat", "qov_S_3.dat"};
  std::string expected;
  for (const char *w : want) expected += dir.path + "/" + w + "\n";
  EXPECT_EQ(r.out, expected);

  r = run_in_child([&] {
    setenv("QOV_CACHE_DIR", dir.path.c_str(), 1);
    qov_cache_mode(-1);
    printf("%s", qov_cache_file(25, 30, 1, 1));
    return 0;
  });
  EXPECT_EQ(r.out, dir / "qov_h_25_30.dat") << "directory mode names carry the order";
}

TEST(CacheFiles, AnOrderThirtyFileServesOrderTwentyFiveButNotThirtyTwo)
{
  temp_dir dir;
  child_result r = with_cache(dir.path, [] {
    std::vector<double> m = sample_matrix(tm_dim(30)), back((size_t)tm_dim(32), 5.0);
    qov_write_cache(30, 30, 1, tm_dim(30), m.data());
    if (!qov_read_cache(25, 30, 1, tm_dim(25), back.data())) return 3;
    for (int i = 0; i < tm_dim(25); i++)
      if (back[(size_t)i] != (double)(float)m[(size_t)i]) return 4;
    if (qov_read_cache(32, 30, 1, tm_dim(32), back.data())) return 5;
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"qov_h_30.dat"}) << "no temporary file is left";
  struct stat st;
  ASSERT_EQ(stat((dir / "qov_h_30.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 4 * 752928 + QOV_CACHE_CHECK_BYTES);
  EXPECT_EQ(st.st_mode & 0777 & ~0644, 0u);
}

// Each case leaves one file; the read must give `ok`, and a refused damaged file one warning.
TEST(CacheFiles, ShortOrDamagedFilesAreRefusedAndDoubleFilesRead)
{
  temp_dir dir;
  const int count = 504;  // order 6
  std::vector<double> m = sample_matrix(count);
  std::vector<float> f(m.begin(), m.end());
  auto floats = [](std::vector<float> v) { return std::string((const char *)v.data(), v.size() * 4); };
  auto with = [&](int at, float value) {
    std::vector<float> v = f;
    v[(size_t)at] = value;
    return framed(floats(v), 4);
  };
  std::string whole = framed(floats(f), 4), flipped = whole, whole_01 = framed(floats(f), 4, e_3_order_6, 1),
              whole_02 = framed(floats(f), 4, e_3_order_6, 2), code_edited = framed(floats(f), 4, {0, 6, 4});
  flipped[40] ^= 0x01;  // a low mantissa bit: still a finite element below 1
  code_edited[code_edited.size() - 40 + 20] = 3;  // the record names distance 3, its hash distance 4
  const std::string doubles((const char *)m.data(), m.size() * 8);
  const char *no_record = "has no sound check record (damaged, or written by an earlier version)", *bad_hash = "fails its checksum",
             *not_elements = "holds values that are no matrix elements",
             *another = "holds the matrix of another basis, order or distance";
  struct Case {
    const char *label;
    const char *file;
    std::string content;
    int ok;
    const char *warning;  // null: none
  } cases[] = {
      {"whole", "qov_e_3.dat", whole, 1, nullptr},
      {"whole, at a higher order", "qov_e_3.dat", framed(floats(f), 4, {0, 7, 3}), 1, nullptr},
      {"earlier record hashed by bytes", "qov_e_3.dat", whole_01, 0, no_record},
      {"earlier record hashed by words", "qov_e_3.dat", whole_02, 0, no_record},
      {"another distance's file copied over it", "qov_e_3.dat", framed(floats(f), 4, {0, 6, 4}), 0, another},
      {"a fraction's file copied over it", "qov_e_3.dat", framed(floats(f), 4, {0, 6, -30}), 0, another},
      {"the other basis's file copied over it", "qov_e_3.dat", framed(floats(f), 4, {1, 6, 3}), 0, another},
      {"a record naming a lower order", "qov_e_3.dat", framed(floats(f), 4, {0, 5, 3}), 0, another},
      {"the record's distance edited", "qov_e_3.dat", code_edited, 0, bad_hash},
      {"an odd count, read at a lower order", "qov_e_3.dat", framed(floats(f) + floats({0.5f}), 4), 1, nullptr},
      {"no element past the values asked for, unread", "qov_e_3.dat", framed(floats(f) + floats({NAN, 2.0f}), 4), 1,
       nullptr},
      {"written for a lower order", "qov_e_3.dat", framed(floats(f).substr(0, 4 * (count - 1)), 4), 0, nullptr},
      {"cut", "qov_e_3.dat", whole.substr(0, whole.size() - 4), 0, no_record},
      {"bytes appended", "qov_e_3.dat", whole + "tail", 0, no_record},
      {"zero-filled", "qov_e_3.dat", std::string(whole.size(), '\0'), 0, no_record},
      {"earlier bare format", "qov_e_3.dat", floats(f), 0, no_record},
      {"one bit flipped", "qov_e_3.dat", flipped, 0, bad_hash},
      {"not a number", "qov_e_3.dat", with(5, NAN), 0, not_elements},
      {"infinite", "qov_e_3.dat", with(7, INFINITY), 0, not_elements},
      {"above one", "qov_e_3.dat", with(count - 1, 1.5f), 0, not_elements},
      {"rounding above one", "qov_e_3.dat", with(3, 1.00005f), 1, nullptr},
      {"double file", "qov_E_3.dat", framed(doubles, 8), 1, nullptr},
      {"double file of another distance", "qov_E_3.dat", framed(doubles, 8, {0, 6, 2}), 0, another},
      {"short double file", "qov_E_3.dat", framed(doubles.substr(0, doubles.size() - 8), 8), 0, nullptr},
      {"double file with a float record", "qov_E_3.dat", framed(doubles, 4), 0, no_record},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    unlink((dir / "qov_e_3.dat").c_str());
    unlink((dir / "qov_E_3.dat").c_str());
    write_file_text(dir / c.file, c.content);
    child_result r = with_cache(dir.path, [&] {
      std::vector<double> out((size_t)count);
      int ok = qov_read_cache(6, 3, 0, count, out.data());
      if (ok)
        for (int i = 0; i < count; i++)
          if (i != 3 && std::fabs(out[(size_t)i] - m[(size_t)i]) > 1e-4) return 9;
      return ok;
    });
    // The check without the values gives the same verdict and the same message.
    child_result checked = with_cache(dir.path, [&] { return qov_check_cache(6, 3, 0, count); });
    for (const child_result *one : {&r, &checked}) {
      EXPECT_EQ(one->status, c.ok) << (one == &r ? "read" : "check");
      if (c.warning)
        EXPECT_EQ(one->out, "*Warning* Cache file " + (dir / c.file) + " " + c.warning + ": recomputing it.\n");
      else
        EXPECT_EQ(one->out, "");
    }
  }
  // Both present: the single-precision file is read.
  write_file_text(dir / "qov_e_3.dat", framed(floats(std::vector<float>((size_t)count, 0.25f)), 4));
  write_file_text(dir / "qov_E_3.dat", framed(doubles, 8));
  child_result r = with_cache(dir.path, [&] {
    std::vector<double> out((size_t)count);
    return qov_read_cache(6, 3, 0, count, out.data()) && out[10] == 0.25 ? 0 : 1;
  });
  EXPECT_EQ(r.status, 0);
}

TEST(CacheFiles, SymlinksAreNeitherReadNorFollowedByAWrite)
{
  temp_dir dir;
  const std::string outside = dir / "outside.dat";
  mkdir((dir / "cache").c_str(), 0755);
  write_file_text(outside, std::string(4 * 8, '\0'));
  ASSERT_EQ(symlink(outside.c_str(), (dir / "cache/qov_h_2.dat").c_str()), 0);
  child_result r = with_cache(dir / "cache", [] {
    std::vector<double> out(8), m = sample_matrix(8);
    if (qov_read_cache(2, 2, 1, 8, out.data())) return 3;
    qov_write_cache(2, 2, 1, 8, m.data());
    return qov_read_cache(2, 2, 1, 8, out.data()) ? 0 : 4;
  });
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file_text(outside), std::string(4 * 8, '\0')) << "the link's target is untouched";
  struct stat st;
  ASSERT_EQ(lstat((dir / "cache/qov_h_2.dat").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

// Pages of a file in memory, counted by mincore over a mapping of it; -1 when it cannot be looked at.
static long resident_pages(const std::string &path, long *total)
{
  const int fd = open(path.c_str(), O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_size < 1) {
    if (fd >= 0) close(fd);
    return -1;
  }
  const long page = sysconf(_SC_PAGESIZE);
  *total = (long)((st.st_size + page - 1) / page);
  void *map = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return -1;
  std::vector<unsigned char> in((size_t)*total);
  long count = -1;
  if (mincore(map, (size_t)st.st_size, in.data()) == 0) {
    count = 0;
    for (unsigned char c : in) count += c & 1;
  }
  munmap(map, (size_t)st.st_size);
  return count;
}

// Reading a matrix file ahead brings that file into memory (where the system had let it go and
// honours the advice), and asking for a missing file or with the cache off makes nothing.
TEST(CacheFiles, ReadAheadBringsTheFileIntoMemoryAndMakesNothing)
{
  temp_dir dir;
  const int count = 1 << 18;  // a 1 MB file
  child_result made = with_cache(dir.path, [&] {
    std::vector<double> m = sample_matrix(count);
    qov_write_cache(6, 4, 1, count, m.data());
    return 0;
  });
  ASSERT_EQ(made.status, 0) << made.out;
  const std::string file = dir / "qov_h_4.dat";
  int fd = open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
  long total = 0, before = resident_pages(file, &total);
  ASSERT_GE(before, 0);
  if (before == total) GTEST_SKIP() << "the system keeps the file in memory: nothing to see";

  child_result r = with_cache(dir.path, [] {
    qov_cache_read_ahead(6, 4, 1);
    qov_cache_read_ahead(6, 9, 1);  // no such file
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
  long after = 0;
  for (int wait = 0; wait < 200 && (after = resident_pages(file, &total)) < total; wait++) usleep(10000);
  EXPECT_EQ(after, total) << "pages in memory before: " << before;
  struct stat st;
  EXPECT_NE(stat((dir / "qov_h_9.dat").c_str(), &st), 0) << "a missing file is not made";

  child_result off = run_in_child([&] {
    setenv("QOV_CACHE", dir.path.c_str(), 1);
    qov_cache_mode(0);
    qov_cache_read_ahead(6, 4, 1);
    return 0;
  });
  EXPECT_EQ(off.status, 0) << off.out;
}

// A directory that cannot be written (made read-only, or removed when the test runs as root, whom
// modes do not stop): every matrix is still made, and the failure is reported once.
TEST(CacheFiles, AnUnwritableDirectoryKeepsTheRunGoingWithOneMessage)
{
  temp_dir dir;
  const std::string cache = dir / "cache";
  mkdir(cache.c_str(), 0755);
  child_result r = with_cache(cache, [&] {
    qov_cache_probe();
    if (geteuid() == 0) rmdir(cache.c_str());
    else chmod(cache.c_str(), 0555);
    qov_translation_matrix tm;
    tm_init(&tm);
    tm_get_gto(2, &tm, -1.5);
    int made = tm.main && tm.fraction;
    tm_get_eto(2, &tm, 2.0);
    made = made && tm.main;
    tm_free(&tm);
    qov_file *f = qov_cache_fcreate("qov_wigner.asc");
    return made && !f ? 0 : 3;
  });
  chmod(cache.c_str(), 0755);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(count_of(r.out, "*Error* "), 1) << r.out;
  EXPECT_NE(r.out.find("*Error* Failed to create file: " + cache + "/qov_wigner.asc.\n ["), std::string::npos)
      << "the coupling table is the first file written: " << r.out;
  EXPECT_EQ(count_of(r.out, "Translation matrix "), 3) << r.out;
}

// Writers rewrite a file while readers read it: a reader gets the whole matrix or nothing.
TEST(CacheFiles, ForkedWritersAndReadersNeverSeeHalfAFile)
{
  temp_dir dir;
  const int count = tm_dim(16);
  child_result r = with_cache(dir.path, [&] {
    qov_cache_probe();
    std::vector<double> m = sample_matrix(count);
    std::vector<pid_t> kids;
    for (int k = 0; k < 6; k++) {
      pid_t pid = fork();
      if (pid == 0) {
        std::vector<double> out((size_t)count);
        for (int i = 0; i < 15; i++) {
          if (k < 3) {
            qov_write_cache(16, 4, 1, count, m.data());
          } else if (qov_read_cache(16, 4, 1, count, out.data())) {
            for (int j = 0; j < count; j++)
              if (out[(size_t)j] != (double)(float)m[(size_t)j]) _exit(1);
          }
        }
        _exit(0);
      }
      kids.push_back(pid);
    }
    int bad = 0;
    for (pid_t pid : kids) {
      int status = 0;
      waitpid(pid, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) bad++;
    }
    return bad;
  });
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"qov_h_4.dat"});
}

// ---- Translation matrices through the cache -------------------------------------------------------

TEST(TranslationCache, GetWritesBothPartsThenReadsThemForEitherSign)
{
  temp_dir dir;
  const int N = 4, count = tm_dim(N);
  // First run: both parts computed and written.
  child_result first = with_cache(dir.path, [&] {
    qov_translation_matrix tm;
    tm_init(&tm);
    tm_get_gto(N, &tm, -3.75);
    if (!tm.main || !tm.fraction) return 3;
    tm_free(&tm);
    tm_get_eto(N, &tm, -0.5f);
    if (!tm.main || tm.fraction) return 4;
    tm_free(&tm);
    return 0;
  });
  EXPECT_EQ(first.status, 0) << first.out;
  EXPECT_EQ(count_of(first.out, "Translation matrix K[4]"), 2) << first.out;
  EXPECT_EQ(count_of(first.out, "Translation matrix J[4](0.50)"), 1) << first.out;
  EXPECT_EQ(names_in(dir.path),
            (std::vector<std::string>{"qov_e_p50.dat", "qov_h_3.dat", "qov_h_p75.dat", "qov_wigner.asc"}));

  // Second run: read, never computed; the files hold the matrices before the sign change.
  child_result second = with_cache(dir.path, [&] {
    qov_translation_matrix minus, plus;
    tm_init(&minus);
    tm_init(&plus);
    tm_get_gto(N, &minus, -3.75);
    tm_get_gto(N, &plus, 3.75);
    std::vector<double> raw((size_t)count), exact((size_t)count);
    if (!qov_read_cache(N, 3, 1, count, raw.data())) return 3;
    qov_cache_mode(0);
    tm_gto_ser(N, exact.data(), 3.0);
    std::vector<double> flipped(minus.main, minus.main + count);
    tm_neg(N, flipped.data());
    for (int i = 0; i < count; i++) {
      if (minus.main[i] != raw[(size_t)i]) return 4;
      if (minus.main[i] != (double)(float)exact[(size_t)i]) return 5;
      if (plus.main[i] != flipped[(size_t)i]) return 6;
    }
    return 0;
  });
  EXPECT_EQ(second.status, 0) << second.out;
  EXPECT_EQ(count_of(second.out, "Translation matrix "), 1) << "only the test's own series: " << second.out;
  EXPECT_EQ(second.out.find("(0.75)"), std::string::npos) << second.out;
}

// The record written is the word-hashed one, over an odd count too (its last word half padding).
TEST(CacheFiles, TheWrittenRecordHashesTheValuesByWords)
{
  temp_dir dir;
  for (int count : {504, 505}) {
    SCOPED_TRACE(count);
    const std::vector<double> m = sample_matrix(count);
    child_result r = with_cache(dir.path, [&] {
      qov_write_cache(6, 3, 0, count, m.data());
      return 0;
    });
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<float> f(m.begin(), m.end());
    EXPECT_TRUE(read_file_text(dir / "qov_e_3.dat") == framed(std::string((const char *)f.data(), f.size() * 4), 4));
  }
}

// A damaged file of a larger order, found by a request at a lower order, is made again at its own
// order (so it goes on serving that order), reported once, and serves both orders afterwards.
TEST(TranslationCache, ADamagedLargerFileIsRemadeAtItsOwnOrder)
{
  temp_dir dir;
  auto get = [&](int N) {
    return with_cache(dir.path, [N] {
      qov_translation_matrix tm;
      tm_init(&tm);
      tm_get_gto(N, &tm, -2.0);
      const int ok = tm.main != nullptr;
      tm_free(&tm);
      return ok ? 0 : 3;
    });
  };
  ASSERT_EQ(get(6).status, 0);
  const std::string good = read_file_text(dir / "qov_h_2.dat");
  ASSERT_EQ(good.size(), 4u * tm_dim(6) + QOV_CACHE_CHECK_BYTES);
  std::string damaged = good;
  damaged[4 * tm_dim(6) - 2] ^= 0x10;  // in the last value, beyond what order 3 reads
  write_file_text(dir / "qov_h_2.dat", damaged);
  child_result r = get(3);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(count_of(r.out, "*Warning* Cache file " + (dir / "qov_h_2.dat") + " fails its checksum"), 1) << r.out;
  EXPECT_EQ(count_of(r.out, "Translation matrix K[6](2.00) done"), 1) << r.out;
  EXPECT_EQ(count_of(r.out, "Translation matrix K[3]"), 0) << r.out;
  EXPECT_TRUE(read_file_text(dir / "qov_h_2.dat") == good) << "remade whole at order 6";
  for (int N : {3, 6}) {
    r = get(N);
    EXPECT_EQ(r.out.find("Translation matrix K["), std::string::npos) << N << ": " << r.out;
  }
}

// Each damaged file is reported once, recomputed and rewritten whole.
TEST(TranslationCache, DamagedAndShortFilesAreRecomputedAndRewritten)
{
  temp_dir dir;
  const int N = 3, count = tm_dim(N);
  auto both = [&] {
    return with_cache(dir.path, [&] {
      qov_translation_matrix tm;
      tm_init(&tm);
      tm_get_gto(N, &tm, -2.0);
      tm_get_eto(N, &tm, -2.0);
      tm_free(&tm);
      return 0;
    });
  };
  both();
  const std::string good_h = read_file_text(dir / "qov_h_2.dat"), good_e = read_file_text(dir / "qov_e_2.dat");
  ASSERT_EQ(good_h.size(), 4u * count + QOV_CACHE_CHECK_BYTES);
  std::string element_two = good_h, flipped = good_h;
  const float two = 2.0f;
  memcpy(&element_two[8], &two, 4);
  flipped[13] ^= 0x04;
  struct Case {
    const char *label;
    std::string h_file;
  } cases[] = {
      {"an element of 2", element_two},
      {"zero-filled", std::string(good_h.size(), '\0')},
      {"a finite bit flip", flipped},
      {"bytes appended", good_h + std::string(4, '\0')},
      {"the earlier bare format", good_h.substr(0, 4u * count)},
      {"the earlier record", framed(good_h.substr(0, 4u * count), 4, {1, 3, 2}, 2)},
      {"the other basis's file copied over it", good_e},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    write_file_text(dir / "qov_h_2.dat", c.h_file);
    write_file_text(dir / "qov_e_2.dat", good_e.substr(0, good_e.size() - 4));
    child_result r = both();
    EXPECT_EQ(count_of(r.out, "*Warning* Cache file " + (dir / "qov_h_2.dat")), 1) << r.out;
    EXPECT_EQ(count_of(r.out, "*Warning* Cache file " + (dir / "qov_e_2.dat")), 1) << r.out;
    EXPECT_EQ(count_of(r.out, "Translation matrix K[3](2.00) done"), 1) << r.out;
    EXPECT_EQ(count_of(r.out, "Translation matrix J[3](2.00) done"), 1) << r.out;
    EXPECT_EQ(read_file_text(dir / "qov_h_2.dat"), good_h);
    EXPECT_EQ(read_file_text(dir / "qov_e_2.dat"), good_e);
    EXPECT_EQ(both().out.find("Cache file"), std::string::npos) << "recomputed once";
  }
}

TEST(TranslationCache, MakeFillsTheCacheOnceAndLaterRunsRead)
{
  temp_dir dir;
  child_result r = with_cache(dir.path, [] {
    tm_make(3, 2.9);
    return 0;
  });
  EXPECT_EQ(r.out.find("Making all translation matrices to N=3, R=2...\n"), 0u) << r.out;
  EXPECT_EQ(count_of(r.out, "Translation matrix K[3]"), 13);
  EXPECT_EQ(count_of(r.out, "Translation matrix J[3]"), 13);
  std::vector<std::string> want = {"qov_wigner.asc"};
  for (const char *kind : {"e", "h"})
    for (const char *code : {"1", "2", "p10", "p20", "p25", "p30", "p40", "p50", "p60", "p70", "p75", "p80", "p90"})
      want.push_back(std::string("qov_") + kind + "_" + code + ".dat");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names_in(dir.path), want);
  r = with_cache(dir.path, [] {
    tm_make(3, 2.9);
    return 0;
  });
  EXPECT_EQ(r.out, "Making all translation matrices to N=3, R=2...\n");
  r = with_cache(dir.path, [] {
    tm_make(33, 2.0);
    return 0;
  });
  EXPECT_EQ(r.out, "*Error* Translation matrix order 33 is outside 1..32.\n");
}

// MAKE_TM in a batch run of the program: the first run fills an empty cache, the second reads it.
TEST(TranslationCache, MakeTmCommandFillsAnEmptyCacheAndTheSecondRunReadsIt)
{
  if (access(QOV_TEST_BIN, X_OK) != 0) GTEST_SKIP() << "no program";
  temp_dir dir;
  mkdir((dir / "cache").c_str(), 0755);
  write_file_text(dir / "make.mac", "MAKE_TM 6 3\nEXIT\n");
  auto run = [&] {
    program_run p;
    p.args = {QOV_TEST_BIN, "-noexec", "-e", "make.mac"};
    p.set_env = {{"QOV_ROOT", QOV_TEST_ROOT}, {"QOV_CACHE", dir / "cache"}};
    p.unset_env = {"QOV_LOG"};
    p.cwd = dir.path;
    p.stdout_path = dir / "out.txt";
    int status = run_program(p);
    return std::make_pair(status, read_file_text(dir / "out.txt"));
  };
  auto first = run();
  EXPECT_EQ(first.first, 0);
  EXPECT_NE(first.second.find("Making all translation matrices to N=6, R=3...\n"), std::string::npos) << first.second;
  EXPECT_EQ(count_of(first.second, "Translation matrix K[6]"), 14);
  EXPECT_EQ(count_of(first.second, "Translation matrix J[6]"), 14);
  EXPECT_EQ(names_in(dir / "cache").size(), 29u);
  auto second = run();
  EXPECT_EQ(second.first, 0);
  EXPECT_NE(second.second.find("Making all translation matrices to N=6, R=3...\n"), std::string::npos);
  EXPECT_EQ(second.second.find("Translation matrix"), std::string::npos) << second.second;
  EXPECT_EQ(second.second.find("Calculating Wigner"), std::string::npos) << second.second;

  // No usable cache: the command is refused with its message and the run goes on to its end.
  write_file_text(dir / "plain", "x");
  program_run p;
  p.args = {QOV_TEST_BIN, "-noexec", "-e", "make.mac"};
  p.set_env = {{"QOV_ROOT", QOV_TEST_ROOT}, {"QOV_CACHE", dir / "plain"}};
  p.unset_env = {"QOV_LOG"};
  p.cwd = dir.path;
  p.stdout_path = dir / "out3.txt";
  EXPECT_EQ(run_program(p), 2);  // the cache that is no directory and the refusal are errors
  std::string third = read_file_text(dir / "out3.txt");
  EXPECT_NE(third.find("*Error* Cannot make integrals: Disc cache is not enabled.\n"), std::string::npos) << third;
  EXPECT_NE(third.find("Qov stopping"), std::string::npos);
  EXPECT_EQ(third.substr(third.size() - 24), "2 errors were reported.\n") << third;
}

// A docking in four subtasks with the cache on a file system that takes no file of a matrix of order
// 16 (the file-size limit, SIGXFSZ ignored, stands for a full disk): the subtasks that make the
// matrices and those that make them again for the scan meet the same failures, but each file is
// reported once, the closing line counts every error the run printed, subtasks' included, and no
// temporary file is left behind.
TEST(TranslationCache, AFullDiskReportsEachFileOnceAndTheRunCountsEveryReport)
{
  if (access(QOV_TEST_BIN, X_OK) != 0) GTEST_SKIP() << "no program";
  temp_dir dir;
  const std::string cache = dir / "cache";
  mkdir(cache.c_str(), 0755);
  write_file_text(dir / "dock.mac",
                  "disc_cache 1\ndocking_main_scan 12\ndocking_main_search 16\ndocking_receptor_samples 42\n"
                  "docking_ligand_samples 92\ndocking_r12_range 20\ndocking_alpha_samples 64\n"
                  "max_docking_solutions 20\ndocking_refine 1\nactivate_docking\nexit\n");
  const std::string examples = std::string(QOV_TEST_ROOT) + "/examples/";
  program_run p;
  // 64 KiB: the files of order 12 (41,528 bytes) are written, those of order 16 are not.
  p.args = {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 64; exec \"$0\" \"$@\"", QOV_TEST_BIN, "-noexec", "-nopos",
            "-ntask", "4", examples + "1AY7_receptor_unbound.pdb", examples + "1AY7_ligand_unbound.pdb", "-e",
            "dock.mac"};
  p.set_env = {{"QOV_ROOT", QOV_TEST_ROOT}, {"QOV_CACHE", cache}, {"QOV_LOG", "/dev/null"},
               {"QOV_STARTUP", "/dev/null"}};
  p.cwd = dir.path;
  p.stdout_path = dir / "out.txt";
  const int status = run_program(p);
  const std::string out = read_file_text(dir / "out.txt");
  EXPECT_EQ(status, 2) << out;
  ASSERT_NE(out.find("Using 4 tasks to make "), std::string::npos) << out;
  const std::string failed = "*Error* Failed to write " + cache + "/", why = ".\n** [File too large]\n";
  std::vector<std::string> files;
  for (size_t at = out.find(failed); at != std::string::npos; at = out.find(failed, at + 1)) {
    const size_t from = at + failed.size(), end = out.find(".\n", from);
    files.push_back(out.substr(from, end - from));
    EXPECT_EQ(out.compare(end, why.size(), why), 0) << out.substr(at, 120);
  }
  EXPECT_GE(files.size(), 10u) << out;
  for (const std::string &f : files) EXPECT_EQ(count_of(out, failed + f + ".\n"), 1) << f;
  const int errors = count_of(out, "*Error* ");
  const std::string closing = std::to_string(errors) + " errors were reported.\n";
  ASSERT_GE(out.size(), closing.size());
  EXPECT_EQ(out.substr(out.size() - closing.size()), closing) << out.substr(out.rfind("Qov stopping"));
  for (const std::string &name : names_in(cache)) EXPECT_EQ(name.find(".dat."), std::string::npos) << name;
}

TEST(CacheFiles, DescriptorsAndStreamsTakeTheirNameOnlyWhenClosed)
{
  temp_dir dir;
  child_result r = with_cache(dir.path, [&] {
    int fd = qov_cache_create("table.bin");
    if (fd < 0 || write(fd, "abcd", 4) != 4) return 3;
    if (access((dir / "table.bin").c_str(), F_OK) == 0) return 4;  // not yet under its name
    if (qov_cache_close(fd) != 0 || qov_cache_close(-1) != 0) return 5;
    int in = qov_cache_open("table.bin");
    char text[8] = "";
    if (in < 0 || read(in, text, 8) != 4) return 6;
    close(in);
    qov_file *f = qov_cache_fcreate("notes.txt");
    if (!f) return 7;
    qov_fprintf(f, "kept\n");
    if (access((dir / "notes.txt").c_str(), F_OK) == 0) return 8;
    if (qov_cache_fclose(f) != 0) return 9;
    qov_file *g = qov_cache_fcreate("dropped.txt");
    qov_fprintf(g, "half");
    qov_cache_fdiscard(g);
    qov_cache_fclose(nullptr);
    return qov_cache_fopen("missing.txt") == nullptr && qov_cache_open("missing") == -1 ? 0 : 10;
  });
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file_text(dir / "table.bin"), "abcd");
  EXPECT_EQ(read_file_text(dir / "notes.txt"), "kept\n");
  EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"notes.txt", "table.bin"}));
}

TEST(CacheFiles, ADisabledCacheReadsAndWritesNothing)
{
  temp_dir dir;
  write_file_text(dir / "plain", "x");
  child_result r = with_cache(dir / "plain", [] {
    std::vector<double> m = sample_matrix(8);
    qov_write_cache(2, 77, 1, 8, m.data());
    int fd = qov_cache_create("qov_wigner.asc");
    qov_translation_matrix tm;
    tm_init(&tm);
    tm_get_gto(2, &tm, -77.0);
    int made = tm.main != nullptr;
    tm_free(&tm);
    return !qov_read_cache(2, 77, 1, 8, m.data()) && fd == -1 && made ? 0 : 3;
  });
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(access("/qov_h_77.dat", F_OK), 0) << "nothing lands at the top of the file system";
  EXPECT_NE(r.out.find("Translation matrix K[2](77.00) done"), std::string::npos) << r.out;
}

// A matrix the cache cannot keep (no room for any file) is the one a file would have given back:
// the run goes on with each element rounded as the file stores it, bit for bit, whichever way it
// was made (either part of tm_get, and the whole-Angstrom matrix), and so does one made with room.
TEST(TranslationCache, AMatrixThatCannotBeWrittenHasTheBitsOfItsFile)
{
  temp_dir dir;
  child_result r = with_cache(dir.path, [] {
    const int N = 6, count = tm_dim(N);
    // The matrices: K(3) and K(0.75) of tm_get at -3.75, J(0.5) at -0.5, and J(5) of tm_eto at -5.
    const int codes[4] = {3, -75, -50, 5}, types[4] = {1, 1, 0, 0};
    auto made = [&] {
      std::vector<std::vector<double>> m;
      qov_translation_matrix gto, eto;
      tm_init(&gto);
      tm_init(&eto);
      tm_get_gto(N, &gto, -3.75);
      tm_get_eto(N, &eto, -0.5);
      double *whole = tm_eto(N, -5.0);
      for (const double *v : {(const double *)gto.main, (const double *)gto.fraction, (const double *)eto.main,
                              (const double *)whole})
        m.push_back(v ? std::vector<double>(v, v + count) : std::vector<double>());
      tm_free(&gto);
      tm_free(&eto);
      qov_vm_free(whole);
      return m;
    };
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit room, none;
    getrlimit(RLIMIT_FSIZE, &room);
    none = room;
    none.rlim_cur = 0;
    if (setrlimit(RLIMIT_FSIZE, &none) != 0) return 2;
    const std::vector<std::vector<double>> without_room = made();
    setrlimit(RLIMIT_FSIZE, &room);
    std::vector<double> file((size_t)count);
    for (int i = 0; i < 4; i++)
      if (qov_read_cache(N, codes[i], types[i], count, file.data())) return 3;  // nothing was kept
    const std::vector<std::vector<double>> with_room = made();
    for (int i = 0; i < 4; i++) {
      if (!qov_read_cache(N, codes[i], types[i], count, file.data())) return 4;
      if (without_room[(size_t)i] != file) return 10 + i;
      if (with_room[(size_t)i] != file) return 20 + i;
    }
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_GE(count_of(r.out, "Failed to write"), 1) << r.out;
}

// ---- Damaged caches under a docking run ----------------------------------------------------------

// A small docking of the 1AY7 pair in the cache `cache`; `limit` is the shell's ulimit -f.
static int dock_in(const std::string &dir, const std::string &cache, const std::string &out, const char *limit)
{
  write_file_text(dir + "/dock.mac",
                  "disc_cache 1\ndocking_main_scan 12\ndocking_main_search 16\ndocking_receptor_samples 42\n"
                  "docking_ligand_samples 92\ndocking_r12_range 20\ndocking_alpha_samples 64\n"
                  "max_docking_solutions 20\ndocking_refine 1\nactivate_docking\nexit\n");
  const std::string examples = std::string(QOV_TEST_ROOT) + "/examples/";
  program_run p;
  p.args = {"/bin/sh", "-c", std::string("trap '' XFSZ; ulimit -f ") + limit + "; exec \"$0\" \"$@\"", QOV_TEST_BIN,
            "-noexec", "-nopos", "-ntask", "2", examples + "1AY7_receptor_unbound.pdb",
            examples + "1AY7_ligand_unbound.pdb", "-e", "dock.mac"};
  p.set_env = {{"QOV_ROOT", QOV_TEST_ROOT}, {"QOV_CACHE", cache}, {"QOV_LOG", "/dev/null"},
               {"QOV_STARTUP", "/dev/null"}};
  p.cwd = dir;
  p.stdout_path = out;
  return run_program(p);
}

// The clustered solutions a run printed: from the table's heading to the line before the memory note.
static std::string solutions_of(const std::string &out)
{
  const size_t from = out.find("Clst Soln"), to = out.find("Max application memory");
  return from == std::string::npos || to == std::string::npos || to < from ? "" : out.substr(from, to - from);
}

// Each damage to a filled cache is reported once as a warning (the run's status stays 0), the file is
// made again whole, and the solutions are those of the undamaged run; a run with no room for any
// file of order 16 finds the same solutions too.
TEST(TranslationCache, ADockingRunRebuildsEachDamagedFileAndFindsTheSameSolutions)
{
  if (access(QOV_TEST_BIN, X_OK) != 0) GTEST_SKIP() << "no program";
  temp_dir dir;
  const std::string cache = dir / "cache", out = dir / "out.txt";
  mkdir(cache.c_str(), 0755);
  ASSERT_EQ(dock_in(dir.path, cache, out, "unlimited"), 0) << read_file_text(out);
  const std::string clean = solutions_of(read_file_text(out));
  ASSERT_NE(clean.find("\n   1    1 000:000"), std::string::npos) << clean;
  const std::string wigner = read_file_text(cache + "/qov_wigner.asc"), h_24 = read_file_text(cache + "/qov_h_24.dat"),
                    h_25 = read_file_text(cache + "/qov_h_25.dat"), h_p50 = read_file_text(cache + "/qov_h_p50.dat");
  ASSERT_FALSE(h_24.empty() || h_25.empty() || h_p50.empty());
  const size_t digit = wigner.find("0.17320508"), check_line = wigner.rfind("fnv1a64 ");
  ASSERT_NE(digit, std::string::npos);
  ASSERT_NE(check_line, std::string::npos);
  std::string changed = wigner;
  changed[digit + 4] = '9';  // sqrt(3) becomes 1.739...

  const char *no_check = "has no sound check record (damaged, or written by an earlier version)",
             *bad_sum = "fails its checksum", *another = "holds the matrix of another basis, order or distance";
  struct Case {
    const char *label, *file;
    std::string content;
    const char *why;
  } cases[] = {
      {"a digit of the coupling table changed", "qov_wigner.asc", changed, bad_sum},
      {"a line appended to the coupling table", "qov_wigner.asc", wigner + "0.1e1\n", no_check},
      {"the coupling table without its check line", "qov_wigner.asc", wigner.substr(0, check_line), no_check},
      {"the coupling table cut short", "qov_wigner.asc", wigner.substr(0, wigner.size() / 3), no_check},
      {"the 25 A matrix copied over the 24 A one", "qov_h_24.dat", h_25, another},
      {"the 24 A matrix cut short", "qov_h_24.dat", h_24.substr(0, h_24.size() - 100), no_check},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    write_file_text(cache + "/" + c.file, c.content);
    // A matrix to make, so that the run reads the coupling table.
    unlink((cache + "/qov_h_p50.dat").c_str());
    const int status = dock_in(dir.path, cache, out, "unlimited");
    const std::string text = read_file_text(out);
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(count_of(text, "*Warning* Cache file " + cache + "/" + c.file + " " + c.why + ": recomputing it.\n"), 1)
        << text;
    EXPECT_EQ(count_of(text, "*Warning* "), 1) << text;
    EXPECT_EQ(solutions_of(text), clean);
    EXPECT_TRUE(read_file_text(cache + "/qov_wigner.asc") == wigner) << "the coupling table as it was";
    EXPECT_TRUE(read_file_text(cache + "/qov_h_24.dat") == h_24) << "the 24 A matrix as it was";
    EXPECT_TRUE(read_file_text(cache + "/qov_h_p50.dat") == h_p50) << "made again as it was";
  }

  // No room for the files of order 16 (41,528 bytes each at order 12): each is reported, and the
  // run goes on with the matrices it would have written.
  const std::string full = dir / "full";
  mkdir(full.c_str(), 0755);
  const int status = dock_in(dir.path, full, out, "64");
  const std::string text = read_file_text(out);
  EXPECT_EQ(status, 2) << text;
  EXPECT_NE(text.find("*Error* Failed to write " + full + "/qov_h_24.dat.\n"), std::string::npos) << text;
  EXPECT_EQ(solutions_of(text), clean);
}
