// Locating the disc cache directory: QOV_CACHE, QOV_ROOT/cache, or qov_cache in the working
// directory.  The probe runs once per process, so each case runs in a forked child.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "expansion/qov_cache.h"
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
