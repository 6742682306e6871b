// Handlers of the commands that concern the program itself: learning, stop,
// memory reports and tracing, the session log, the disc cache, the browser
// names and launch, progress-panel and file-selector settings, and the
// obsolete codes. Keeps no state of its own; each handler learns its line
// first and then acts on the modules that own the state.
#include <cmath>
#include <cstring>

#include "commands/qov_browser.h"
#include "commands/qov_cmd.h"
#include "commands/qov_handlers.h"
#include "core/qov_codes.h"
#include "core/qov_hooks.h"
#include "core/qov_progress.h"
#include "core/qov_state.h"
#include "expansion/qov_cache.h"
#include "expansion/qov_tm.h"
#include "runtime/qov_lock.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_stops.h"
#include "runtime/qov_tasks.h"
#include "runtime/qov_vm.h"

static void obsolete(int code, const qov_args *)
{
    if (code == TRIG_CACHE)
        qov_wrn("TRIG_CACHE is obsolete.\n");
    else if (code == HARMONIC_RECURSION)
        qov_msg("HARMONIC_RECURSION is obsolete.\n");
    else
        qov_msg("R12_CALCULATE is obsolete.\n");
}

static void small_memory(int, const qov_args *)
{
    qov_write_cmd("small_memory");
    qov_wrn("SMALL_MEMORY is no longer used.\n");
}

static void learning_on(int, const qov_args *)
{
    qov_open_cmd();
    qov_msg("Learning on (select Save when done).\n");
}

static void learning_save(int, const qov_args *a) { qov_save_cmd(a->s[0]); }

static void learning_off(int, const qov_args *)
{
    qov_close_cmd();
    qov_msg("Learning off.\n");
}

static void exit_program(int, const qov_args *)
{
    qov_write_cmd("exit");
    qov_exit();
}

static void memory_status(int, const qov_args *)
{
    qov_write_cmd("memory_status");
    qov_msg("\nCurrent memory allocation:%6.2lf MB virtual + %7.2lf KB shared.\n", qov_vm_total() / 1024.0,
            static_cast<double>(qov_sm_total()));
    qov_msg("Memory high water mark:   %6.2lf MB virtual + %7.2lf KB shared.\n", qov_vm_max() / 1024.0,
            static_cast<double>(qov_sm_max()));
}

static void memory_reports(int, const qov_args *a)
{
    qov_write_cmd("%s %d", "memory_reports", a->i[0]);
    qov_vm_debug(a->i[0]);
    qov_sm_debug(a->i[0]);  // shared memory follows the heap's tracing level
}

static void disc_cache(int, const qov_args *a)
{
    int n = a->i[0];
    qov_write_cmd("%s %d", "disc_cache", n);
    if (n == 1) {
        qov_cache_mode(1);
        const char *dir = qov_cache_path();
        if (qov_cache_type() == 1)
            qov_msg("Disc Cache enabled. Using directory: %s\n", dir);
        else
            qov_msg("Cannot enable Disc Cache because QOV_CACHE is not set.\n");
    } else if (n == 0) {
        qov_cache_mode(0);
        qov_msg("Disc cache disabled.\n");
    } else if (qov_cache_type() == 1) {
        qov_msg("Disc Cache enabled. Using directory: %s\n", qov_cache_path());
    } else {
        qov_msg("The Disc Cache is disabled.\n");
    }
}

// The distance is refused before it becomes a float or a count of matrices: a typo of 300 would make
// 600 matrices, and 1e308 or nan would not convert at all.  The making is a job of one stage of its
// own, the matrices made: it reports its progress (in the window: the progress panel with that one
// bar, the events served, Abort), and a stop leaves no file cut short.
static void make_tm(int, const qov_args *a)
{
    double r = a->d[0];
    if (!std::isfinite(r) || r > 127.9) {
        qov_err("MAKE_TM: the distance must be a finite number of at most 127.9 A (%g): nothing made.\n", r);
        return;
    }
    if (qov_cache_type() != 1) {
        tm_make(a->i[0], static_cast<float>(r));  // refused, with its message
        return;
    }
    static const char *const stages[5] = {"Translation Matrices", nullptr, nullptr, nullptr, nullptr};
    qov_progress_start(stages);
    tm_make(a->i[0], static_cast<float>(r), [](double f) { return qov_progress(5, f); });
    const bool stopped = qov_job_stopping() != 0;
    qov_progress_end();
    if (stopped) qov_msg("\nMaking of translation matrices aborted.\n\n");
}

static void session_log(int, const qov_args *a)
{
    int n = a->i[0];
    qov_write_cmd("%s %d", "session_log", n);
    if (n == 1) {
        // A log file that cannot be opened or written was reported and leaves logging off.
        qov_logger_state(1);
        if (qov_logger_status())
            qov_msg("Session logging is on. Using file: %s\n", qov_logger_file());
        else
            qov_msg("Session logging is off. Log file is: %s\n", qov_logger_file());
    } else if (n == 0) {
        if (qov_logger_status()) {
            qov_msg("Stopping output to session log.\n");
            qov_logger_state(0);
        } else {
            qov_msg("Session logging off. Log file is: %s\n", qov_logger_file());
        }
    } else if (qov_logger_status()) {
        qov_msg("Session logging is on. Using file: %s\n", qov_logger_file());
    } else {
        qov_msg("Session logging is off. Log file is: %s\n", qov_logger_file());
    }
}

static void launch_browser(int, const qov_args *) { qov_start_browser(); }

// The browser names: the learned keyword and the setter of each code.
static void browser_name(int code, const qov_args *a)
{
    static const struct {
        int code;
        const char *word;
        int (*set)(const char *);
    } names[] = {
        {BROWSER_NAME, "browser_name", qov_set_browser0},       {UNIX_BROWSER1, "unix_browser1", qov_set_browseru1},
        {UNIX_BROWSER2, "unix_browser2", qov_set_browseru2},    {WINDOWS_BROWSER1, "windows_browser1", qov_set_browserw1},
        {WINDOWS_BROWSER2, "windows_browser2", qov_set_browserw2}, {DARWIN_BROWSER1, "darwin_browser1", qov_set_browserd1},
        {DARWIN_BROWSER2, "darwin_browser2", qov_set_browserd2},
    };
    for (const auto &n : names) {
        if (n.code != code) continue;
        qov_write_cmd("%s %s", n.word, a->s[0]);
        n.set(a->s[0]);
        return;
    }
}

static void sticky_fsb(int, const qov_args *a)
{
    qov_write_cmd("%s %d", "sticky_fsb", a->i[0]);
    qov_view().gui_sticky_fsb(a->i[0]);
}

static void enable_progress(int, const qov_args *a)
{
    qov_write_cmd("%s %d", "enable_progress", a->i[0]);
    qov_view().post_progress_enable(a->i[0]);
}

static void popup_progress(int, const qov_args *a)
{
    qov_write_cmd("%s %d", "popup_progress", a->i[0]);
    qov_view().post_progress_popup(a->i[0]);
}

void qov_program_handlers(qov_handler *table)
{
    table[HARMONIC_RECURSION] = obsolete;
    table[TRIG_CACHE] = obsolete;
    table[R12_CALCULATE] = obsolete;
    table[SMALL_MEMORY] = small_memory;
    table[LEARNING_ON] = learning_on;
    table[LEARNING_SAVE] = learning_save;
    table[LEARNING_OFF] = learning_off;
    table[EXIT] = exit_program;
    table[KEYBOARD_ESCAPE] = exit_program;
    table[MEMORY_STATUS] = memory_status;
    table[MEMORY_REPORTS] = memory_reports;
    table[DISC_CACHE] = disc_cache;
    table[MAKE_TM] = make_tm;
    table[SESSION_LOG] = session_log;
    table[LAUNCH_BROWSER] = launch_browser;
    table[BROWSER_NAME] = browser_name;
    table[UNIX_BROWSER1] = browser_name;
    table[UNIX_BROWSER2] = browser_name;
    table[WINDOWS_BROWSER1] = browser_name;
    table[WINDOWS_BROWSER2] = browser_name;
    table[DARWIN_BROWSER1] = browser_name;
    table[DARWIN_BROWSER2] = browser_name;
    table[STICKY_FSB] = sticky_fsb;
    table[ENABLE_PROGRESS] = enable_progress;
    table[POPUP_PROGRESS] = popup_progress;
    // PRINT_INFO (the information report) is installed by the module that builds it.
}
