// Linked into every test program: the program starts from settings of its own, not its caller's.
// Before anything else runs, every QOV_ variable but the tests' own QOV_TEST_ ones is removed, and
// QOV_ROOT names this checkout, so that a developer's shell settings (a QOV_CACHE folder that does
// not exist, a QOV_LOG, another installation's QOV_ROOT or QOV_DATA) reach neither the code under
// test nor the runs of bin/qov a test starts.  A test that needs one of them sets it itself.
#include <cstdlib>
#include <cstring>
#include <string>

extern char **environ;

// The name of the first variable to remove, "" when none is left.
static std::string next_program_setting(void)
{
  for (char **e = environ; e && *e; e++) {
    const char *text = *e, *equals = strchr(text, '=');
    const std::string name(text, equals ? (size_t)(equals - text) : strlen(text));
    if (name.compare(0, 4, "QOV_") == 0 && name.compare(0, 9, "QOV_TEST_") != 0) return name;
  }
  return "";
}

// Runs before the test files' own start-up code, some of which reads or sets QOV_ROOT.
__attribute__((constructor(101))) static void clear_program_settings(void)
{
  for (std::string name = next_program_setting(); !name.empty(); name = next_program_setting())
    unsetenv(name.c_str());
  setenv("QOV_ROOT", QOV_TEST_ROOT, 1);
}
