// Help / Manual on the private X server, chosen as a user would (a click on the menu bar's title, then
// the keys): the browser named by browser_name, a small script that records its arguments, is started
// on the installed manual's address, and the manual's file name is logged for opening it by hand.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "tests/gui/panel_clicks.h"

using namespace panel_clicks;

namespace {

TEST(HelpManual, TheMenuStartsTheNamedBrowserOnTheInstalledManual)
{
  RUN_PANEL_CHILD({
    // The recorder writes its arguments ("count|arg|") and moves the record into place when done.
    const std::string record = work_dir() + "/args.txt";
    const std::string recorder = work_dir() + "/recorder";
    FILE *f = std::fopen(recorder.c_str(), "w");
    if (!f) return 4;
    std::fprintf(f, "#!/bin/sh\nprintf '%%s|' \"$#\" \"$@\" > '%s.tmp'\n/bin/mv '%s.tmp' '%s'\n", record.c_str(),
                 record.c_str(), record.c_str());
    std::fclose(f);
    chmod(recorder.c_str(), 0755);
    replay("browser_name " + recorder + "\n");
    output().clear();
    if (!menu_by_keys("Help", {0})) return 5;
    std::string args;
    popup_waits::pump_until([&] {
      args = read_text(record);
      return !args.empty();
    });
    std::printf("%s#%s", args.c_str(), output().c_str());
  });
  // "1|file://<root>/doc/qov_manual.html|#<log>"
  const std::string args = r.out.substr(0, r.out.find('#'));
  const std::string log = r.out.substr(r.out.find('#') + 1);
  ASSERT_EQ(args.compare(0, 9, "1|file://"), 0) << r.out;
  const std::string path = args.substr(9, args.size() - 10);
  EXPECT_EQ(path, std::string(QOV_TEST_ROOT) + "/doc/qov_manual.html");
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  EXPECT_GT(st.st_size, 0);
  EXPECT_NE(log.find("Help file name: " + path + "\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("*Warning*"), std::string::npos) << log;
}

}  // namespace
