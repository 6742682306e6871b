// The file selector's text rules: joining, typed names and the refusal of names over 256 characters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gui/qov_selector.h"
#include "tests/common/message_capture.h"

// Calls the selector's text functions directly, with no panel or X server, and checks three things
// after each call: the return value, the caller's buffer and the messages. Buffers have
// GUI_FSB_NAME_MAX + 1 bytes and start with a marker text, so a refused name must return 0 and
// leave the marker whole. The table tests make a new MessageCapture and buffer for each case, so
// no case sees what an earlier one left. This text is compared whole, so a change to the program's
// wording must be made here too.
static const char too_long[] = "*Error* Name too long (over 256 characters): not used.\n";

TEST(SelectorText, KeepsUpTo256CharactersAndRefusesMore)
{
  MessageCapture messages;
  char buffer[GUI_FSB_NAME_MAX + 1] = "old";
  EXPECT_EQ(gui_fsb_keep(buffer, std::string(257, 'p').c_str()), 0);
  EXPECT_STREQ(buffer, "old");
  EXPECT_EQ(messages.str(), too_long);
  EXPECT_EQ(gui_fsb_keep(buffer, std::string(256, 'p').c_str()), 1);
  EXPECT_EQ(std::string(buffer), std::string(256, 'p'));
}

TEST(SelectorText, JoinsListLinesToTheDirectory)
{
  // 250 characters with the slash. A separator and "12345" make 256, the longest name kept;
  // "123456" makes 257.
  const std::string d250 = "/" + std::string(249, 'd');
  struct Case {
    std::string dir, line;
    int ok;
    // The "../" line removes the last folder instead of being appended, and stops at "/" rather
    // than at an empty text.
    std::string joined;
  } cases[] = {
      {"/a/b", "c.pdb", 1, "/a/b/c.pdb"},
      {"/a/b/", "c.pdb", 1, "/a/b/c.pdb"},
      {"/a/b", "sub/", 1, "/a/b/sub/"},
      {"/a/b", "../", 1, "/a"},
      {"/a", "../", 1, "/"},
      {"/", "x", 1, "/x"},
      {d250, "12345", 1, d250 + "/12345"},    // 256 characters
      {d250, "123456", 0, "unchanged"},      // 257: refused, never cut
      {d250 + "/", "123456", 0, "unchanged"},
  };
  for (const Case &c : cases) {
    MessageCapture messages;
    char joined[GUI_FSB_NAME_MAX + 1] = "unchanged";
    EXPECT_EQ(gui_fsb_join(c.dir.c_str(), c.line.c_str(), joined), c.ok) << c.dir << " + " << c.line;
    EXPECT_EQ(joined, c.joined);
    // An accepted join must also be silent.
    EXPECT_EQ(messages.str(), c.ok ? "" : too_long);
  }
}

TEST(SelectorText, TypedNamesAreAbsoluteOrTakenInTheDirectory)
{
  const std::string d250 = "/" + std::string(249, 'd');
  struct Case {
    std::string dir, text;
    int ok;
    std::string chosen;
    // Kept apart from ok because 0 has two meanings here: an empty text returns it silently, an
    // over-long name with the message.
    bool refused;
  } cases[] = {
      {"/a/b", "/etc/x.pdb", 1, "/etc/x.pdb", false},
      {"/a/b", "\\x.pdb", 1, "\\x.pdb", false},
      {"/a/b", "x.pdb", 1, "/a/b/x.pdb", false},
      {"/a/b", "", 0, "unchanged", false},  // nothing typed: nothing happens, no message
      {d250, "12345", 1, d250 + "/12345", false},
      {d250, "123456", 0, "unchanged", true},
      {"/a", "/" + std::string(256, 'f'), 0, "unchanged", true},
  };
  for (const Case &c : cases) {
    MessageCapture messages;
    char chosen[GUI_FSB_NAME_MAX + 1] = "unchanged";
    EXPECT_EQ(gui_fsb_typed(c.dir.c_str(), c.text.c_str(), chosen), c.ok) << c.text;
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_EQ(messages.str(), c.refused ? too_long : "");
  }
}

TEST(SelectorText, DirectoriesAreNamedFromTheRoot)
{
  const std::string d250 = "/" + std::string(249, 'd');
  struct Case {
    std::string cwd, dir;
    int ok;
    // Only relative names are tidied: "sub/" loses its slash and "." parts and doubled slashes go,
    // while "/a/b/" stays as typed.
    std::string absolute;
  } cases[] = {
      {"/w", "/a/b", 1, "/a/b"},  // from the root already: as typed
      {"/w", "/a/b/", 1, "/a/b/"},
      {"/w", "\\a", 1, "\\a"},
      {"/w", "sub", 1, "/w/sub"},
      {"/w", "sub/", 1, "/w/sub"},
      {"/w", "./sub/./deeper", 1, "/w/sub/deeper"},
      {"/w", "sub//deeper", 1, "/w/sub/deeper"},
      {"/w", "../up", 1, "/w/../up"},  // ".." is left to the system: a link may stand before it
      {"/w", ".", 1, "/w"},
      {"/w", "", 1, "/w"},
      {"/", "sub", 1, "/sub"},
      {"", "sub", 1, "sub"},  // no working directory known: as it is
      {d250, "12345", 1, d250 + "/12345"},
      {d250, "123456", 0, "unchanged"},
  };
  // The length rule applies to the result: "123456" is short, but joined to the 250-character cwd
  // it is refused.
  for (const Case &c : cases) {
    MessageCapture messages;
    char absolute[GUI_FSB_NAME_MAX + 1] = "unchanged";
    EXPECT_EQ(gui_fsb_absolute(c.cwd.c_str(), c.dir.c_str(), absolute), c.ok) << c.cwd << " + " << c.dir;
    EXPECT_EQ(absolute, c.absolute) << c.cwd << " + " << c.dir;
    EXPECT_EQ(messages.str(), c.ok ? "" : too_long);
  }
}
