// The dispatcher: every code reaches its handler, the unbuilt ones say so, and
// codes outside the table or without their texts do nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <set>
#include <sstream>
#include <string>

#include "commands/qov_browser.h"
#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "qov_core_test.h"

namespace {

// Calls a code with zero numbers and the text "x" for each of its arguments.
void call_with_dummy_args(int code)
{
    const char *k = qov_code_table[code].args;
    std::string kinds = k ? k : "";
    const char *x = "x";
    if (kinds.empty())
        qov_update_state(code);
    else if (kinds == "i")
        qov_update_state(code, 0);
    else if (kinds == "d")
        qov_update_state(code, 0.0);
    else if (kinds == "s")
        qov_update_state(code, x);
    else if (kinds == "ii")
        qov_update_state(code, 0, 0);
    else if (kinds == "id")
        qov_update_state(code, 0, 0.0);
    else if (kinds == "idd")
        qov_update_state(code, 0, 0.0, 0.0);
    else if (kinds == "dd")
        qov_update_state(code, 0.0, 0.0);
    else if (kinds == "ddd")
        qov_update_state(code, 0.0, 0.0, 0.0);
    else if (kinds == "dddd")
        qov_update_state(code, 0.0, 0.0, 0.0, 0.0);
    else if (kinds == "iisss")
        qov_update_state(code, 0, 0, x, x, x);
    else
        FAIL() << "unexpected argument list " << kinds << " of code " << code;
}

TEST(Dispatcher, EveryCodeReachesItsHandler)
{
    qov_init_state();
    // These stop the program, start a browser or open a file; the end-to-end
    // runs cover them.
    const std::set<int> skipped = {EXIT, KEYBOARD_ESCAPE, LAUNCH_BROWSER, RUN_MACRO_FILE};
    // Files that built handlers write (named "x") land in a directory of their own.
    char old_cwd[4096];
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    const std::string dir = make_temp_dir();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    for (int code = 0; code < QOV_N_STATE_CODES; code++) {
        if (skipped.count(code)) continue;
        message_capture log;
        call_with_dummy_args(code);
        std::string out = log.text();
        if (!qov_code_table[code].args) {  // no effect by design
            EXPECT_EQ(out, "") << "code " << code;
        } else if (qov_state_unbuilt(code)) {
            EXPECT_EQ(out, std::string("*Warning* ") + qov_state_name(code) + ": not available yet.\n") << code;
        } else {
            EXPECT_EQ(out.find("not available yet"), std::string::npos) << "code " << code << ": " << out;
        }
    }
    ASSERT_EQ(chdir(old_cwd), 0);
}

TEST(Dispatcher, CodesOutsideTheRangeDoNothing)
{
    message_capture log;
    qov_update_state(-5);
    qov_update_state(400);
    qov_update_state(QOV_N_STATE_CODES);
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(qov_state_unbuilt(-1), 0);
    EXPECT_EQ(qov_state_name(400), nullptr);
}

TEST(Dispatcher, MissingTextRefusesTheCommand)
{
    ASSERT_EQ(qov_set_browseru2("netscape"), 1);
    message_capture log;
    qov_update_state(UNIX_BROWSER2, static_cast<const char *>(nullptr));
    EXPECT_EQ(log.text(), "*Warning* UNIX_BROWSER2: the 1st argument (a text) is missing - command ignored.\n");
    EXPECT_STREQ(qov_browser_name(2), "netscape");
}

// The codes whose handlers are built with later subsystems (none now). The
// list may only shrink: a code that is built stays built.
const std::set<int> unbuilt_at_most = {};

TEST(Dispatcher, ListsTheCodesStillUnbuilt)
{
    std::set<int> unbuilt;
    std::ostringstream names;
    for (int code = 0; code < QOV_N_STATE_CODES; code++) {
        if (!qov_state_unbuilt(code)) continue;
        unbuilt.insert(code);
        names << " " << qov_state_name(code);
    }
    std::printf("%zu state codes not built yet:%s\n", unbuilt.size(), names.str().c_str());
    for (int code : unbuilt) EXPECT_TRUE(unbuilt_at_most.count(code)) << qov_state_name(code) << " became unbuilt";
    // The program commands are built here for good.
    for (int code : {SESSION_LOG, DISC_CACHE, MEMORY_STATUS, EXIT, LEARNING_SAVE, BROWSER_NAME, TRIG_CACHE})
        EXPECT_FALSE(qov_state_unbuilt(code)) << qov_state_name(code);
    for (int code = 0; code < QOV_N_STATE_CODES; code++)
        if (!qov_code_table[code].args) {
            EXPECT_FALSE(qov_state_unbuilt(code)) << code;
        }
}

}  // namespace
