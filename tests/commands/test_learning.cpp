// Learning of macro lines, driven through the dispatcher as the interface
// drives it: merged mouse lines, the keyword formats, saves that fail and
// saves with nothing learnt; and the echo of a macro file.
#include <gtest/gtest.h>

#include <string>

#include "commands/qov_cmd.h"
#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "qov_core_test.h"
#include "runtime/qov_path.h"

namespace {

// The fixture gives each test a fresh state, a temporary directory of its own and learning
// switched on. The tests send codes, save, and compare the file with the exact text wanted, so one
// line too many fails as surely as one missing.
class Learning : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The state is initialised before display_mode is set, so that the initialisation cannot
        // undo the setting.
        qov_init_state();
        gs.display_mode = 1;  // motion does nothing while the start-up logo shows
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        // Learning goes on last, so that nothing done in the set-up can be recorded.
        qov_update_state(LEARNING_ON);
    }
    // The learned lines live outside the fixture object, so they are dropped here; otherwise lines
    // that a test left unsaved could turn up in the next test's file.
    void TearDown() override { qov_update_state(LEARNING_OFF); }
    std::string dir;
};

TEST_F(Learning, SavedFileHoldsMergedMouseLinesAndKeywordFormats)
{
    // Three drags to the right with button 1 turn the scene about +y by
    // 3 x 0.01 x 2 pi = 0.1885 radians: ZYZ angles (0, 0.1885, 0).
    for (int k = 0; k < 3; k++) qov_update_state(CURSOR_ROTATION, 1, 0.01, 0.0);
    // A code other than a rotation closes the run of drags, which is why the three come out as one
    // rotate line placed before session_log.
    qov_update_state(SESSION_LOG, 2);
    // Successive translations are summed by component: 0.1 + 0.3 = 0.400 and 0.2 + 0.1 = 0.300.
    // BROWSER_NAME then closes the run.
    qov_update_state(MOUSE_TRANSLATION, 0.1, 0.2);
    qov_update_state(MOUSE_TRANSLATION, 0.3, 0.1);
    qov_update_state(BROWSER_NAME, "opera");
    qov_update_state(MEMORY_REPORTS, 0);
    qov_update_state(MEMORY_STATUS);
    qov_update_state(DISC_CACHE, 2);
    qov_update_state(STICKY_FSB, 1);
    qov_update_state(ENABLE_PROGRESS, 1);
    qov_update_state(POPUP_PROGRESS, 0);
    qov_update_state(SMALL_MEMORY);  // reads no word: learned alone
    qov_update_state(DARWIN_BROWSER1, "safari");
    qov_update_state(TRIG_CACHE);  // obsolete codes learn nothing
    qov_update_state(HARMONIC_RECURSION);
    qov_update_state(R12_CALCULATE);
    const std::string path = dir + "/lesson.mac";
    // The capture starts after the commands, so the log holds the save's own message and can be
    // compared whole.
    message_capture log;
    qov_update_state(LEARNING_SAVE, path.c_str());
    EXPECT_EQ(log.text(), "Saved lesson to macro file: " + path + "\n");
    EXPECT_EQ(read_text(path),
              "rotate 0.0000 0.1885 0.0000\n"
              "session_log 2\n"
              "translate 0.400 0.300\n"
              "browser_name opera\n"
              "memory_reports 0\n"
              "memory_status\n"
              "disc_cache 2\n"
              "sticky_fsb 1\n"
              "enable_progress 1\n"
              "popup_progress 0\n"
              "small_memory\n"
              "darwin_browser1 safari\n");
}

TEST_F(Learning, ASecondSaveHasNothingToSave)
{
    qov_update_state(SESSION_LOG, 2);
    const std::string first = dir + "/first.mac", second = dir + "/second.mac";
    qov_update_state(LEARNING_SAVE, first.c_str());
    message_capture log;
    // The first save emptied the store. This one must say so and leave no file behind, not even an
    // empty one.
    qov_update_state(LEARNING_SAVE, second.c_str());
    EXPECT_EQ(log.text(), "Nothing learnt to save.\n");
    EXPECT_FALSE(file_exists(second));
    EXPECT_EQ(read_text(first), "session_log 2\n");
}

TEST_F(Learning, AFailedSaveKeepsTheLearnedLines)
{
    // Two values of one keyword stay two lines in their order; merging is for mouse motion, not
    // for repeated commands.
    qov_update_state(MEMORY_REPORTS, 1);
    qov_update_state(MEMORY_REPORTS, 0);
    const std::string bad = dir + "/no_such_dir/lesson.mac";
    {
        message_capture log;
        qov_update_state(LEARNING_SAVE, bad.c_str());
        EXPECT_EQ(log.text(), "*Warning* Failed to save macro file: " + bad + "\n** [No such file or directory]\n");
    }
    // A file that opens but cannot take the text keeps the lines too.
    if (access("/dev/full", W_OK) == 0) {
        // Opening this device for writing succeeds and the write fails for want of space. With
        // buffered output such a failure may show only at the flush or close, so the lines may be
        // forgotten only after that has succeeded.
        message_capture log;
        qov_update_state(LEARNING_SAVE, "/dev/full");
        EXPECT_EQ(log.text(), "*Warning* Failed to save macro file: /dev/full\n** [No space left on device]\n");
    }
    const std::string good = dir + "/lesson.mac";
    // Exactly two lines after the failed saves show that a failure neither loses lines nor adds
    // them a second time.
    qov_update_state(LEARNING_SAVE, good.c_str());
    EXPECT_EQ(read_text(good), "memory_reports 1\nmemory_reports 0\n");
}

TEST_F(Learning, LearningOffDiscardsAndOnAgainStartsEmpty)
{
    qov_update_state(SESSION_LOG, 2);
    // The query gives 1 with learning on and one line learned, and 0 once LEARNING_OFF has thrown
    // that line away.
    EXPECT_EQ(qov_query_cmd(), 1);
    qov_update_state(LEARNING_OFF);
    EXPECT_EQ(qov_query_cmd(), 0);
    qov_update_state(SESSION_LOG, 2);  // not learned
    qov_update_state(LEARNING_ON);
    qov_update_state(DISC_CACHE, 2);
    const std::string path = dir + "/lesson.mac";
    qov_update_state(LEARNING_SAVE, path.c_str());
    EXPECT_EQ(read_text(path), "disc_cache 2\n");
}

TEST_F(Learning, ALongLineIsCutTo256Characters)
{
    const std::string name(300, 'b');
    qov_update_state(BROWSER_NAME, name.c_str());  // learned, then refused as a browser name
    const std::string path = dir + "/lesson.mac";
    qov_update_state(LEARNING_SAVE, path.c_str());
    // The keyword and its space take 13 characters, so 243 of the 300 letters remain. The line
    // feed comes on top of the 256.
    std::string line = ("browser_name " + name).substr(0, 256);
    EXPECT_EQ(read_text(path), line + "\n");
}

TEST_F(Learning, NothingIsLearnedWhileAMacroRuns)
{
    const std::string macro = dir + "/replay.mac";
    write_text(macro, "session_log 2\nmemory_reports 0\n");
    // The command that starts the macro is learned; the lines it runs are not. Learning both would
    // carry them out twice on replay.
    qov_update_state(RUN_MACRO_FILE, macro.c_str());
    const std::string path = dir + "/lesson.mac";
    qov_update_state(LEARNING_SAVE, path.c_str());
    EXPECT_EQ(read_text(path), "RUN_MACRO " + macro + "\n");
}

TEST_F(Learning, MotionDuringTheLogoMovesNothing)
{
    // Mode 2 replaces the 1 from SetUp and puts the logo back, so the motions below are refused
    // but still open and close their runs.
    gs.display_mode = 2;
    qov_update_state(CURSOR_ROTATION, 1, 0.1, 0.0);
    qov_update_state(MOUSE_TRANSLATION, 0.1, 0.1);
    qov_update_state(SESSION_LOG, 2);
    const std::string path = dir + "/lesson.mac";
    qov_update_state(LEARNING_SAVE, path.c_str());
    // The runs still end in their lines, of no motion.
    EXPECT_EQ(read_text(path), "rotate 0.0000 0.0000 0.0000\ntranslate 0.000 0.000\nsession_log 2\n");
}

TEST_F(Learning, ReplayedRotationsAreNotLearnedAgainWithTheNextDrag)
{
    const std::string macro = dir + "/replay.mac";
    write_text(macro, "rotate 0 0.5 0\ntranslate 0.2 0.2\n");
    qov_update_state(RUN_MACRO_FILE, macro.c_str());
    // The replayed macro has already turned the scene by 0.5 and moved it by 0.2, 0.2. The lines
    // wanted count from there: 0.1885 and not 0.6885, 0.100 0.200 and not 0.300 0.400.
    for (int k = 0; k < 3; k++) qov_update_state(CURSOR_ROTATION, 1, 0.01, 0.0);
    qov_update_state(MOUSE_TRANSLATION, 0.1, 0.2);
    qov_update_state(SESSION_LOG, 2);
    const std::string path = dir + "/lesson.mac";
    qov_update_state(LEARNING_SAVE, path.c_str());
    EXPECT_EQ(read_text(path), "RUN_MACRO " + macro + "\nrotate 0.0000 0.1885 0.0000\ntranslate 0.100 0.200\nsession_log 2\n");
}

TEST_F(Learning, CodesOutsideTheRangeStillEndAMouseRun)
{
    qov_update_state(CURSOR_ROTATION, 1, 0.01, 0.0);
    // Neither 400 nor -5 leaves a line of its own. The single drag before them gives 0.01 x 2 pi =
    // 0.0628.
    qov_update_state(400);
    qov_update_state(MOUSE_TRANSLATION, 0.25, 0.5);
    qov_update_state(-5);
    const std::string path = dir + "/lesson.mac";
    qov_update_state(LEARNING_SAVE, path.c_str());
    EXPECT_EQ(read_text(path), "rotate 0.0000 0.0628 0.0000\ntranslate 0.250 0.500\n");
}

TEST_F(Learning, AZeroDragAddsNoRotation)
{
    // A drag of length zero has no direction, so scaling its axis to unit length would divide zero
    // by zero. The NaN would then spoil the sum with the real drag that follows.
    qov_update_state(CURSOR_ROTATION, 1, 0.0, 0.0);
    qov_update_state(CURSOR_ROTATION, 3, 0.0, 0.02);
    qov_update_state(SESSION_LOG, 2);
    const std::string path = dir + "/lesson.mac";
    qov_update_state(LEARNING_SAVE, path.c_str());
    std::string text = read_text(path);
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    // Button 3, vertical drag c: u = (c, 0, 0), axis = u x y = +z; the
    // rotation by -angle about +z has ZYZ alpha = 2 pi - angle.
    EXPECT_EQ(text, "rotate 6.1575 0.0000 0.0000\nsession_log 2\n");
}

TEST_F(Learning, KeywordWordsConvertByTheTableInAnyCase)
{
    struct Case {
        const char *keyword, *w1, *w2;
        // Null marks a call that must learn nothing. Rows with fewer initialisers get it too,
        // since the language fills the rest with null.
        const char *learned;
    } cases[] = {
        {"memory_reports", "12abc", nullptr, nullptr},  // not wholly a number: refused, learns nothing
        {"MEMORY_REPORTS", "abc", nullptr, nullptr},
        {"Memory_Reports", "2.7", nullptr, nullptr},
        {"mEmOrY_rEpOrTs", "-3", "9", "memory_reports -3"},
        {"memory_reports", nullptr, nullptr, nullptr},  // the number left out: refused, learns nothing
        {"browser_name", "opera", "extra", "browser_name opera"},
        {"Unix_Browser1", "lynx", nullptr, "unix_browser1 lynx"},
    };
    std::string want;
    for (const Case &c : cases) {
        message_capture quiet;
        qov_run_cmd(c.keyword, c.w1, c.w2, nullptr, nullptr, nullptr);
        if (c.learned) want += std::string(c.learned) + "\n";
    }
    // Zero is a proper value and must be learned, unlike the number left out above.
    qov_run_cmd("memory_reports", "0", nullptr, nullptr, nullptr, nullptr);
    want += "memory_reports 0\n";
    message_capture log;
    qov_run_cmd("browser_name", nullptr, nullptr, nullptr, nullptr, nullptr);  // refused, learns nothing
    qov_run_cmd("no_such_keyword", "1", nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(log.text(), "*Warning* BROWSER_NAME: the 1st argument (a text) is missing - command ignored.\n"
                          "*Error* Macro command not recognised: no_such_keyword\n");
    const std::string path = dir + "/lesson.mac";
    qov_update_state(LEARNING_SAVE, path.c_str());
    EXPECT_EQ(read_text(path), want);
}

TEST(MacroEcho, CopyPrefixesEachLineByDepthAndRewinds)
{
    std::string dir = make_temp_dir();
    std::string path = dir + "/echo.mac";
    write_text(path, "zoom_factor 2\n\nexit\n");
    struct Case {
        // The prefix is repeated depth + 1 times: once for 0, twice for 1 and not at all for -1.
        // Blank lines are left out and a lone dot ends the listing.
        int depth;
        const char *want;
    } cases[] = {
        {0, ">> zoom_factor 2\n>> exit\n>> .\n"},
        {1, ">> >> zoom_factor 2\n>> >> exit\n>> >> .\n"},
        {-1, "zoom_factor 2\nexit\n.\n"},
    };
    for (const Case &c : cases) {
        qov_file *f = qov_fopen(path.c_str(), "r");
        ASSERT_NE(f, nullptr);
        message_capture log;
        qov_copy_macro(f, c.depth);
        EXPECT_EQ(log.text(), c.want) << c.depth;
        char line[132];
        // Reading the first line again shows that the copy went back to the start, so a caller can
        // list a file and then run it from the same handle.
        ASSERT_GE(qov_freadln(f, sizeof line, line), 0);
        EXPECT_STREQ(line, "zoom_factor 2");
        qov_fclose(f);
    }
}

}  // namespace
