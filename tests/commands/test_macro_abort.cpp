// A job that the user stops (a progress answer, as the window's Abort gives) ends the macro that ran
// it and every macro that called it, with one line; a job that runs to its end, or a stop of a job
// that no macro ran, ends nothing.  The job is the making of translation matrices (make_tm) into a
// cache folder of the test's own, each case in a process of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "commands/qov_cmd.h"
#include "core/qov_progress.h"
#include "tests/common/count_of.h"
#include "tests/common/message_capture.h"
#include "tests/runtime/child_run.h"

namespace {

int stop_answer = 0;  // the answer to each stage's report (1: the user pressed Abort)

int answer(int stage, float) { return stage >= 1 && stage <= 5 ? stop_answer : 0; }

}  // namespace

TEST(MacroAbort, AStoppedJobEndsItsMacroAndTheMacrosThatCalledIt)
{
    char name[] = "/tmp/qov_macro_abort_XXXXXX";
    ASSERT_TRUE(mkdtemp(name));
    const std::string dir = name;
    // Each nested macro has a line after the one that runs the job.
    write_file_text(dir + "/inner.mac", "disc_cache 1\nmake_tm 4 3\nmemory_status\n");
    write_file_text(dir + "/outer.mac", "run_macro " + dir + "/inner.mac\nmemory_status\n");
    write_file_text(dir + "/alone.mac", "disc_cache 1\nmake_tm 5 3\nmemory_status\n");
    const std::string ends_both =
        "Job aborted at line 2 of " + dir + "/inner.mac: the macro and the macros that called it end there.\n";
    const std::string ends_one = "Job aborted at line 2 of " + dir + "/alone.mac: the macro ends there.\n";
    struct Case {
        const char *name;
        int stop;
        bool job_stopped_before;  // a job outside the macro was stopped first
        const char *macro;
        std::string line;  // the one line of the Abort; "" for none
        int later_lines;   // the memory_status lines that ran
    } cases[] = {
        {"stopped, nested", 1, false, "outer.mac", ends_both, 0},
        {"stopped, alone", 1, false, "alone.mac", ends_one, 0},
        {"to its end", 0, false, "outer.mac", "", 2},
        {"stopped outside the macro", 0, true, "outer.mac", "", 2},
    };
    for (const Case &c : cases) {
        mkdir((dir + "/cache_" + std::to_string(&c - cases)).c_str(), 0700);
        setenv("QOV_CACHE", (dir + "/cache_" + std::to_string(&c - cases)).c_str(), 1);
        child_result r = run_in_child([&] {
            MessageCapture log;
            qov_progress_callback(answer);
            if (c.job_stopped_before) {
                stop_answer = 1;
                qov_progress_start();
                qov_progress(5, 0.5);
                qov_progress_end();
            }
            stop_answer = c.stop;
            qov_run_macro((dir + "/" + c.macro).c_str());
            std::fputs(log.str().c_str(), stdout);
            return 0;
        });
        unsetenv("QOV_CACHE");
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.out;
        EXPECT_EQ(count_of(r.out, "Job aborted"), c.line.empty() ? 0 : 1) << c.name << "\n" << r.out;
        if (!c.line.empty()) {
            EXPECT_NE(r.out.find(c.line), std::string::npos) << c.name << "\n" << r.out;
        }
        EXPECT_EQ(count_of(r.out, "Current memory allocation"), c.later_lines) << c.name << "\n" << r.out;
        EXPECT_EQ(count_of(r.out, "Making of translation matrices aborted."), c.stop) << c.name << "\n" << r.out;
        EXPECT_EQ(count_of(r.out, " translation matrices in "), 1 - c.stop) << c.name << "\n" << r.out;
    }
    std::filesystem::remove_all(dir);
}
