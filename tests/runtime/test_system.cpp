// Environment settings, host facts, timers, durations, the random generator and array routines.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "runtime/qov_logger.h"
#include "runtime/qov_system.h"
#include "tests/runtime/child_run.h"

static const char *const setting = "QOV_TEST_SETTING";

// One value of an environment variable (null: unset) read by each of the typed readers.
TEST(Environment, SettingsParseByTheirRules)
{
  struct Case {
    const char *value;
    int as_int;           // qov_int_env with default 7
    int as_bool;          // qov_bool_env with default -1
    const char *as_text;  // qov_char_env with default "dflt"
  } cases[] = {
      {nullptr, 7, -1, "dflt"},
      {"", 7, 0, ""},
      {"0042", 42, 1, "0042"},
      {"0", 0, 0, "0"},
      {"7", 7, 1, "7"},
      {"-5", 7, 1, "-5"},
      {" 7", 7, 1, " 7"},
      {"5x", 7, 1, "5x"},
      {"yes", 7, 1, "yes"},
      {"Y", 7, 1, "Y"},
      {"TRUE", 7, 1, "TRUE"},
      {"t", 7, 1, "t"},
      {"No", 7, 0, "No"},
      {"n", 7, 0, "n"},
      {"FALSE", 7, 0, "FALSE"},
      {"f", 7, 0, "f"},
      {"maybe", 7, 0, "maybe"},
      {"null", 7, -1, "null"},
      {"NuLL", 7, -1, "NuLL"},
      {"NULL", 7, -1, "dflt"},
      {"99999999999999", 2147483647, 1, "99999999999999"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value ? std::string("\"") + c.value + "\"" : "unset");
    if (c.value) setenv(setting, c.value, 1);
    else unsetenv(setting);
    EXPECT_EQ(qov_int_env(setting, 7), c.as_int);
    EXPECT_EQ(qov_bool_env(setting, -1), c.as_bool);
    EXPECT_STREQ(qov_char_env(setting, "dflt"), c.as_text);
    EXPECT_STREQ(qov_getenv(setting), c.value ? c.value : "");
    EXPECT_STREQ(qov_null_env(setting), c.value ? c.value : "NULL");
  }
  unsetenv(setting);
  EXPECT_STREQ(qov_getenv(nullptr), "");
  EXPECT_STREQ(qov_getenv(""), "");
  EXPECT_STREQ(qov_null_env(""), "NULL");
}

TEST(Environment, PutenvSetsTheVariableForThisProcessAndItsChildren)
{
  ASSERT_EQ(qov_putenv(setting, "a b=c"), 0);
  EXPECT_STREQ(getenv(setting), "a b=c");
  child_result r = run_in_child([] { return strcmp(getenv(setting), "a b=c") == 0 ? 0 : 1; });
  EXPECT_EQ(r.status, 0);
  // Left set: the environment owns the text for the rest of the run (removing the variable would
  // leave LeakSanitizer an unreachable block).
}

TEST(HostFacts, TextsHaveTheirFormsAndLimits)
{
  EXPECT_TRUE(std::regex_match(std::string(qov_datetime()),
                               std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 123][0-9] "
                                          "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}")))
      << qov_datetime();
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(std::string(host).substr(0, 25), qov_hostname());
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_STREQ(qov_defpath(), cwd);
  EXPECT_GT(strlen(qov_username()), 0u);
}

TEST(HostFacts, MachineCountsAndByteOrder)
{
  long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  EXPECT_EQ(qov_mb_memory(), (int)((pages / 128) * (page / 128) / 64));
  EXPECT_GT(qov_mb_memory(), 0);
  EXPECT_GE(qov_cpus_online(), 1);
  EXPECT_GE(qov_cpus_configured(), qov_cpus_online());
  const unsigned short one = 1;
  unsigned char low;
  memcpy(&low, &one, 1);
  EXPECT_EQ(qov_endian(), low == 1 ? 0 : 1);
}

static void handler_a(int) {}

TEST(HostFacts, SignalInstallationReturnsThePreviousHandler)
{
  qov_sighandler old = qov_signal(SIGUSR2, handler_a);
  EXPECT_EQ(qov_signal(SIGUSR2, SIG_IGN), handler_a);
  EXPECT_EQ(qov_signal(SIGUSR2, old), SIG_IGN);
}

// A scope gives back the timers taken in it and still held, and only those: one taken before it stays.
TEST(Timers, AScopeGivesBackWhatItsJobLeftTaken)
{
  const int outer = note_time();
  ASSERT_GE(outer, 0);
  {
    const qov_timer_scope scope;
    for (int i = 0; i < 5; i++) ASSERT_GE(note_time(), 0);  // never given back, as by an early return
  }
  try {
    const qov_timer_scope scope;
    ASSERT_GE(note_time(), 0);
    throw 1;
  } catch (int) {
  }
  int ids[19];
  for (int &id : ids) {
    id = note_time();
    EXPECT_GE(id, 0);
    EXPECT_NE(id, outer);
  }
  EXPECT_EQ(note_time(), -1);  // twenty held: the outer one and the nineteen
  for (int id : ids) delta_time(id);
  delta_time(outer);
}

TEST(Timers, TwentySlotsLowestFreeFirst)
{
  std::string captured;
  static std::string *sink;
  sink = &captured;
  qov_logger_callback([](const char *text) { *sink += text; });
  int ids[20];
  for (int i = 0; i < 20; i++) {
    ids[i] = note_time();
    EXPECT_EQ(ids[i], i);
  }
  delta_time(7);
  EXPECT_EQ(note_time(), 7);
  EXPECT_EQ(note_time(), -1);
  EXPECT_EQ(captured, "*Warning* Too many active timers: 20 in note_time().\n");
  delta_time(-3);  // read without freeing
  EXPECT_EQ(note_time(), -1);
  EXPECT_EQ(delta_time(25), 0.0);
  for (int i = 0; i < 20; i++) delta_time(i);
  EXPECT_EQ(note_time(), 0);
  usleep(30000);
  double running = delta_time(0);  // a non-negative id frees the slot
  EXPECT_GE(running, 0.025);
  EXPECT_LT(running, 5.0);
  EXPECT_EQ(note_time(), 0);
  delta_time(0);
  qov_logger_callback(nullptr);
}

TEST(Timers, ElapsedClockStartsAtZeroThenMeasures)
{
  child_result r = run_in_child([] {
    if (qov_elapsed_time() != 0.0) return 1;
    usleep(20000);
    double dt = qov_elapsed_time();
    return dt >= 0.015 && dt < 5.0 ? 0 : 2;
  });
  EXPECT_EQ(r.status, 0);
}

// The program's timings each read a clock of their own.  qov_elapsed_time answers the time since
// whichever caller read it last, so a step timed with it reports the gap since someone else's
// reading (negative once that gap outlasts the step); a timer read with a negative id is one left
// running, and when note_time has run out of timers its -1 reads timer 1, someone else's.  Every
// source of the program's folders is scanned; the clocks' own file alone may name them so.
TEST(Timers, NoTimingDependsOnAnEarlierCallerOfASharedClock)
{
  const std::regex shared[] = {std::regex(R"(\bqov_elapsed_time\s*\()"), std::regex(R"(\bdelta_time\s*\(\s*-)")};
  int scanned = 0;
  std::string found;
  for (const char *folder : {"runtime", "geometry", "expansion", "molecules", "core", "surfaces", "docking", "render",
                             "commands", "gui", "app", "cache"}) {
    const std::filesystem::path dir = std::filesystem::path(QOV_TEST_ROOT) / folder;
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir)) {
      const std::string ext = e.path().extension();
      if (ext != ".cpp" && ext != ".h") continue;
      const std::string name = std::filesystem::relative(e.path(), QOV_TEST_ROOT);
      if (name == "runtime/qov_system.cpp" || name == "runtime/qov_system.h") continue;
      scanned++;
      std::ifstream in(e.path());
      int number = 0;
      for (std::string line; std::getline(in, line);) {
        number++;
        const std::string code = line.substr(0, line.find("//"));
        for (const std::regex &r : shared)
          if (std::regex_search(code, r)) found += name + ":" + std::to_string(number) + ": " + line + "\n";
      }
    }
  }
  EXPECT_GT(scanned, 100);
  EXPECT_EQ(found, "");
}

TEST(Timers, DurationTextRoundsSecondsAfterTakingMinutes)
{
  struct Case {
    double seconds;
    const char *text;
  } cases[] = {
      {3725.4, "1 hr, 2 min, 5 sec"}, {61.6, "1 min, 2 sec"}, {59.7, "0 min, 60 sec"},
      {0.0, "0 min, 0 sec"},          {7200.0, "2 hr, 0 min, 0 sec"}, {3599.6, "59 min, 60 sec"},
  };
  for (const Case &c : cases) EXPECT_STREQ(elapsed_time_string(c.seconds), c.text) << c.seconds;
}

TEST(Numbers, RandomSequenceIsSeededWith1971)
{
  child_result r = run_in_child([] {
    double drawn[5];
    for (double &d : drawn) d = ran_range(2.0, 4.0);
    srand(1971);
    for (double d : drawn) {
      double expected = 2.0 + 2.0 * rand() / 2147483648.0;
      if (d != expected || d < 2.0 || d >= 4.0) return 1;
      printf("%.17g\n", d);
    }
    return 0;
  });
  child_result again = run_in_child([] {
    for (int i = 0; i < 5; i++) printf("%.17g\n", ran_range(2.0, 4.0));
    return 0;
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, again.out);
}

TEST(Numbers, ExtremesAndNearestTakeTheFirstOnTies)
{
  const double v[] = {3.0, -1.0, 8.0, -1.0, 8.0, 2.5};
  EXPECT_EQ(find_min(v, 6), 1);
  EXPECT_EQ(find_max(v, 6), 2);
  EXPECT_EQ(find_val(v, 6, 2.0), 5);
  EXPECT_EQ(find_val(v, 6, 3.0), 5) << "entry 0 is never considered";
  EXPECT_EQ(find_val(v, 6, 7.0), 2);
  EXPECT_EQ(find_min(v, 0), 0);
  EXPECT_EQ(find_max(v, 0), 0);
  EXPECT_EQ(find_val(v, 1, 3.0), 0);
  const double huge[] = {5e32, 2e33};
  EXPECT_EQ(find_min(huge, 2), 0);
}

TEST(Numbers, BytesAndCharacterSearch)
{
  char text[] = "abcabc";
  EXPECT_EQ(qov_index(text, 'b'), text + 1);
  EXPECT_EQ(qov_index(text, 0), text + 6);
  EXPECT_EQ(qov_index("", 'a'), nullptr);
  EXPECT_EQ(qov_index(text, 'z'), nullptr);
  char buffer[8] = "1234567";
  qov_copy("ab", buffer + 2, 2);
  EXPECT_STREQ(buffer, "12ab567");
  qov_zero(buffer + 4, 3);
  EXPECT_EQ(std::string(buffer, 7), std::string("12ab\0\0\0", 7));
}
