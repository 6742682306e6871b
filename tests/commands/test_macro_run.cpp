// End-to-end runs of the real program on small macro files: the reader's
// syntax, nesting and search, compressed files, standard input, the start-up
// macro, EXIT, and the texts of the program commands.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "qov_core_test.h"

namespace {

// Tests here start the program as a separate process and judge it by its output, exit status and
// the files it leaves. Root, cache, log and macro directory all lie in a temporary directory made
// for the one test, so runs of different tests do not meet.
class MacroRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        root = dir + "/root";
        // The root comes first in the list because mkdir makes no parent directories, and examples
        // and macros lie inside it.
        for (const std::string &d : {root, root + "/examples", root + "/macros", dir + "/cache", dir + "/mine"})
            mkdir(d.c_str(), 0755);
        // The reference tables of the installation, so that only the commands can report errors.
        ASSERT_EQ(symlink(QOV_TEST_ROOT "/data", (root + "/data").c_str()), 0);
    }

    // Runs qov on the macro files (each written into the temp dir when its
    // text is given) with standard input `input`.
    run_result run(const std::vector<std::string> &macros, const std::vector<std::string> &extra_env = {},
                   const std::string &input = "", bool with_e = true)
    {
        // Macro names follow "-e". With with_e false and no macros, the program reads its commands
        // from standard input instead.
        std::vector<std::string> args = {QOV_TEST_BIN, "-noexec", "-nomessages"};
        if (with_e) args.push_back("-e");
        for (const std::string &m : macros) args.push_back(m);
        // The start-up macro is /dev/null by default, so a test sees no output but that of its own
        // commands.
        std::vector<std::string> env = {"QOV_ROOT=" + root, "QOV_STARTUP=/dev/null", "QOV_CACHE=" + dir + "/cache",
                                        "QOV_LOG=qov.log", "QOV_MACROS=" + dir + "/mine"};
        // A test's own settings go after the defaults. Several tests give QOV_STARTUP or QOV_CACHE
        // a second time and rely on the later entry being the one that counts.
        for (const std::string &e : extra_env) env.push_back(e);
        // The program runs inside dir, which is why tests can use bare names such as job.mac or
        // out.pdb.
        return run_program(args, env, dir, input);
    }

    // A run whose commands reported `errors` errors: status 2 and the count as the last line.
    static void expect_errors(const run_result &r, int errors)
    {
        // Both signs of failure are checked, the status and the closing count, so a test that
        // expects one error also fails when a second one slips in.
        EXPECT_EQ(r.status, 2) << r.out;
        const std::string count =
            errors == 1 ? "1 error was reported.\n" : std::to_string(errors) + " errors were reported.\n";
        // The size is compared first because the subtraction is unsigned: output shorter than the
        // count would wrap to a huge position and compare would throw.
        EXPECT_TRUE(r.out.size() >= count.size() && r.out.compare(r.out.size() - count.size(), count.size(), count) == 0)
            << count << r.out;
    }

    run_result run_text(const std::string &text, const std::vector<std::string> &extra_env = {})
    {
        // The same job.mac is overwritten at each call, so a test may call this several times;
        // other files in dir stay from one run to the next.
        write_text(dir + "/job.mac", text);
        return run({"job.mac"}, extra_env);
    }

    std::string dir, root;
};

TEST_F(MacroRun, KeywordsInAnyCaseCommentsAndBlankLines)
{
    run_result r = run_text("SESSION_LOG 2\nsession_log 2\n   Session_Log   2   # after the words\n"
                            "# only a comment\n\n      \n#\ndisc_cache 0 # disc_cache 1\n");
    EXPECT_EQ(r.status, 0);
    // The value 2 asks for the state without changing it, which makes session_log 2 a handy marker
    // in these tests: its one line of output proves that the macro line ran.
    EXPECT_EQ(count_of(r.out, "Session logging is off. Log file is: qov.log\n"), 3) << r.out;
    EXPECT_EQ(count_of(r.out, "Disc cache disabled.\n"), 1);
    // The text after the hash would enable the cache if it were run, so this absence shows that
    // the comment was cut off.
    EXPECT_EQ(count_of(r.out, "Disc Cache enabled"), 0);
    EXPECT_EQ(count_of(r.out, "not recognised"), 0);
    // Both lines are listed before either has printed its result: a macro file is listed whole and
    // then run.
    EXPECT_NE(r.out.find("\nRunning macro: job.mac\n>> SESSION_LOG 2\n>> session_log 2\n"), std::string::npos)
        << r.out;
}

TEST_F(MacroRun, UnknownKeywordsAreReportedAndTheStreamGoesOn)
{
    // A tab does not separate words, so the second line is one unknown keyword with a tab in it.
    // Only the third line runs, and the run ends with two errors.
    run_result r = run_text("foo_bar 1 2\nsession_log\t2\nsession_log 2\n");
    EXPECT_NE(r.out.find("*Error* Macro command not recognised: foo_bar\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("*Error* Macro command not recognised: session_log\t2\n"), std::string::npos) << r.out;
    EXPECT_EQ(count_of(r.out, "Session logging is off."), 1);
    expect_errors(r, 2);
    // One unknown word alone: status 2 and the count.
    expect_errors(run_text("foo_bar\n"), 1);
}

TEST_F(MacroRun, ALineLongerThan131CharactersIsNotRunAndTheNextLineRuns)
{
    // The argument lies beyond the 131st character: cut, the line would run without it.
    std::string line = "session_log" + std::string(125, ' ') + "1";
    run_result r = run_text("\n" + line + "\nharmonic_recursion 1\n");
    EXPECT_NE(r.out.find("*Error* Macro line 2 is longer than 131 characters and is not run: session_log"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Session logging off."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("HARMONIC_RECURSION is obsolete.\n"), std::string::npos);
    // A line of exactly 131 characters is whole, whichever its line end.
    for (const char *end : {"\n", "\r\n"}) {
        // 11 + 119 + 1 = 131 characters. Neither the line feed nor the carriage return counts
        // towards the limit, so both forms must run.
        r = run_text("session_log" + std::string(119, ' ') + "2" + end);
        EXPECT_EQ(r.out.find("longer than 131"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Session logging is off."), std::string::npos);
    }
}

// Past the 131st character only a comment may be cut: a line whose commands end before its "#"
// runs however long the comment; a NUL byte cuts a line as the limit does, so a line with one
// before its comment is refused the same way, and the lines after it run.
TEST_F(MacroRun, ALongCommentRunsAndANulByteBeforeTheCommentRefusesTheLine)
{
    struct Case {
        const char *what;
        std::string line;
        // The columns in the messages count from 1: "session_log " has 12 characters, so its NUL
        // is in column 13, and "session_log 1" puts it in column 14. The NUL itself is shown as
        // ^@.
        const char *error;  // null: the line runs (session_log 2)
    } cases[] = {
        {"a 132-character comment line", "#" + std::string(131, 'c'), nullptr},
        {"a long comment after the words", "session_log 2 # " + std::string(200, 'c'), nullptr},
        {"a NUL inside the comment", "session_log 2 # a" + std::string(1, '\0') + "b", nullptr},
        {"a NUL before the argument", "session_log " + std::string(1, '\0') + "1",
         "*Error* Macro line 2 holds a NUL byte in column 13 and is not run: session_log ^@...\n"},
        {"a NUL before a comment", "session_log 1" + std::string(1, '\0') + " # x",
         "*Error* Macro line 2 holds a NUL byte in column 14 and is not run: session_log 1^@...\n"},
        {"the hash past the limit", "session_log" + std::string(125, ' ') + "1 # x",
         "*Error* Macro line 2 is longer than 131 characters and is not run: session_log"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        run_result r = run_text("r12_calculate\n" + c.line + "\nharmonic_recursion 1\n");
        EXPECT_NE(r.out.find("HARMONIC_RECURSION is obsolete.\n"), std::string::npos) << r.out;
        // The refused lines ask for session_log 1. This text would mean that one of them had run
        // in spite of its error.
        EXPECT_EQ(r.out.find("Session logging is on"), std::string::npos) << r.out;
        if (!c.error) {
            // A line that is all comment prints nothing; the other two accepted lines run
            // session_log 2 once each.
            EXPECT_EQ(count_of(r.out, "Session logging is off."), c.line[0] == '#' ? 0 : 1) << r.out;
            EXPECT_EQ(r.status, 0) << r.out;
        } else {
            EXPECT_NE(r.out.find(c.error), std::string::npos) << r.out;
            expect_errors(r, 1);
        }
    }
}

// Two saves whose names agree in the first 131 characters of their lines: the long one is refused,
// so it neither overwrites the first file nor makes a file under its cut name.
TEST_F(MacroRun, ALongSaveNameIsRefusedNotCutIntoAnotherName)
{
    // The two molecules differ in their coordinates alone, so the saved file tells which of them
    // was open when it was written.
    write_text(dir + "/one.pdb", "HETATM    1  O   HOH W   1       1.000   2.000   3.000  1.00 20.00           O\n");
    write_text(dir + "/two.pdb", "HETATM    1  O   HOH W   1       7.000   8.000   9.000  1.00 20.00           O\n");
    const std::string save = "save_receptor ";
    // "save_receptor " has 14 characters and ".pdb" has 4, which leaves 113 letters: 14 + 113 + 4
    // = 131, the longest line that is still run.
    std::string first = std::string(131 - save.size() - 4, 'n') + ".pdb";  // the line is 131 long
    std::string cut_only = std::string(131 - save.size() - 4, 'm') + ".pdb";
    run_result r = run_text("open_receptor one.pdb\n" + save + first + "\nopen_receptor two.pdb\n" + save + first +
                            "_second.pdb\n" + save + cut_only + "_x\nsession_log 2\n");
    EXPECT_NE(r.out.find("*Error* Macro line 4 is longer than 131 characters and is not run"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("*Error* Macro line 5 is longer than 131 characters"), std::string::npos);
    EXPECT_NE(r.out.find("Session logging is off."), std::string::npos);
    EXPECT_NE(read_text(dir + "/" + first).find("   1.000   2.000   3.000"), std::string::npos);
    EXPECT_FALSE(file_exists(dir + "/" + first + "_second.pdb"));
    EXPECT_FALSE(file_exists(dir + "/" + cut_only));
}

TEST_F(MacroRun, MissingArgumentsNeverReachAHandlerAsNull)
{
    // Four keywords lack their argument and are skipped with a warning; memory_status takes none
    // and still runs, which shows that the macro went on.
    run_result r = run_text("browser_name\nunix_browser1\nsession_log\nmemory_reports\nmemory_status\n");
    EXPECT_NE(r.out.find("*Warning* BROWSER_NAME: the 1st argument (a text) is missing - command ignored.\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("*Warning* UNIX_BROWSER1: the 1st argument (a text) is missing"), std::string::npos);
    EXPECT_NE(r.out.find("*Warning* SESSION_LOG: the 1st argument (a whole number) is missing - command ignored.\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("*Warning* MEMORY_REPORTS: the 1st argument (a whole number) is missing"), std::string::npos);
    // A missing number must not be taken for a value: whether read as 0, 1 or 2, session_log would
    // print one of its state texts.
    EXPECT_EQ(r.out.find("Session logging"), std::string::npos);
    EXPECT_NE(r.out.find("Memory high water mark:"), std::string::npos);
    // Warnings leave the exit status at 0; it is errors that are counted.
    EXPECT_EQ(r.status, 0);
}

TEST_F(MacroRun, RunMacroSearchesMacroDirectoriesInOrder)
{
    // The order is QOV_MACROS, then examples, then macros under the root. Names that exist twice
    // have small_memory in the copy that must lose, so a wrong choice prints its warning.
    write_text(dir + "/mine/first.mac", "harmonic_recursion 1\n");
    write_text(root + "/examples/first.mac", "small_memory 1\n");
    write_text(root + "/examples/second.mac", "r12_calculate\n");
    write_text(root + "/macros/second.mac", "small_memory 1\n");
    write_text(root + "/macros/third.mac", "trig_cache 1\n");
    run_result r = run_text("run_macro first.mac\nrun_macro second.mac\nRUN_MACRO third.mac\n");
    // A nested macro is listed with two prefixes, one for each macro open, and the full path shows
    // in which directory it was found.
    EXPECT_NE(r.out.find("Running macro: " + dir + "/mine/first.mac\n>> >> harmonic_recursion 1\n>> >> .\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Running macro: " + root + "/examples/second.mac\n"), std::string::npos);
    EXPECT_NE(r.out.find("Running macro: " + root + "/macros/third.mac\n"), std::string::npos);
    EXPECT_EQ(count_of(r.out, "HARMONIC_RECURSION is obsolete.\n"), 1);
    EXPECT_EQ(count_of(r.out, "R12_CALCULATE is obsolete.\n"), 1);
    EXPECT_EQ(count_of(r.out, "*Warning* TRIG_CACHE is obsolete.\n"), 1);
    // The search is for capitals, as in the warning. It shows that neither of the losing copies
    // ran.
    EXPECT_EQ(count_of(r.out, "SMALL_MEMORY"), 0);
}

TEST_F(MacroRun, MissingMacroFileIsReportedAndTheNextLineRuns)
{
    run_result r = run_text("run_macro missing.mac\nrun_macro\nsession_log 2\n");
    EXPECT_NE(r.out.find("*Error* Failed to open macro file: missing.mac\n** [No such file or directory]\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Session logging is off."), std::string::npos);
    expect_errors(r, 1);  // "run_macro" without a name is ignored quietly
    // A file named on the command line fails with the same message and the same count as one named
    // inside a macro.
    r = run({"nothing.mac"});
    EXPECT_NE(r.out.find("*Error* Failed to open macro file: nothing.mac\n** [No such file or directory]\n"),
              std::string::npos)
        << r.out;
    expect_errors(r, 1);
}

TEST_F(MacroRun, NestingStopsAtTwentyOpenFilesAndUnwinds)
{
    // The macro calls itself before its other line, so no r12_calculate runs until the limit is
    // met. The refused call then returns, and the open files finish one by one, innermost first.
    write_text(dir + "/self.mac", "run_macro self.mac\nr12_calculate\n");
    run_result r = run({"self.mac"});
    EXPECT_EQ(count_of(r.out, "Maximum number of macros loaded - "), 1) << r.out;
    EXPECT_NE(r.out.find("*Error* Maximum number of macros loaded - self.mac is not run: at most 20 macro files can "
                         "be open at once.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(count_of(r.out, "Running macro: "), 20);
    // Twenty copies were open and each still ran its second line, so the refusal ended the one
    // call and not the macros around it.
    EXPECT_EQ(count_of(r.out, "R12_CALCULATE is obsolete.\n"), 20);
    EXPECT_NE(r.out.find(">> >> >> run_macro self.mac\n"), std::string::npos);
    expect_errors(r, 1);  // the limit
}

TEST_F(MacroRun, CompressedMacroFilesAreRead)
{
    const std::string text = "harmonic_recursion 1\nr12_calculate\n";
    gzFile gz = gzopen((dir + "/job.mac.gz").c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    gzwrite(gz, text.data(), static_cast<unsigned>(text.size()));
    // Closing writes out the rest of the compressed stream, so it has to happen before the program
    // reads the file.
    gzclose(gz);
    FILE *f = fopen((dir + "/job.mac.bz2").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    int err = 0;
    BZFILE *bz = BZ2_bzWriteOpen(&err, f, 9, 0, 30);
    ASSERT_EQ(err, BZ_OK);
    BZ2_bzWrite(&err, bz, const_cast<char *>(text.data()), static_cast<int>(text.size()));
    // This ends the bzip2 stream but leaves the FILE open, so fclose must come after it.
    BZ2_bzWriteClose(&err, bz, 0, nullptr, nullptr);
    fclose(f);
    write_text(dir + "/outer.mac", "run_macro job.mac.bz2\n");
    // One compressed file is named on the command line and the other is reached by run_macro,
    // which covers both ways in; hence the counts of 2 below.
    run_result r = run({"job.mac.gz", "outer.mac"});
    EXPECT_EQ(count_of(r.out, "HARMONIC_RECURSION is obsolete.\n"), 2) << r.out;
    EXPECT_EQ(count_of(r.out, "R12_CALCULATE is obsolete.\n"), 2);
    EXPECT_NE(r.out.find(">> >> r12_calculate\n"), std::string::npos);
}

// Windows line ends: a carriage return before the line feed ends the line, in macro files (plain,
// nested, compressed), the start-up macro and standard input, so the last word of a line is the word
// a user sees.  A carriage return inside a line stays part of its word.
TEST_F(MacroRun, WindowsLineEndsEndTheLine)
{
    const std::string pdb = "HETATM    1  O   HOH W   1       1.000   2.000   3.000  1.00 20.00           O\r\n";
    write_text(dir + "/r.pdb", pdb);
    write_text(dir + "/start.mac", "session_log 2\r\n");
    write_text(dir + "/mine/inner.mac", "save_receptor inner.pdb\r\n");
    gzFile gz = gzopen((dir + "/zipped.mac.gz").c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    const std::string zipped = "save_receptor zipped.pdb\r\n";
    gzwrite(gz, zipped.data(), static_cast<unsigned>(zipped.size()));
    gzclose(gz);
    // The zoom_factor line has a blank before its carriage return, which must not turn into an
    // extra word. The line after exit would print its message if the run went on.
    write_text(dir + "/job.mac", "# a Windows macro\r\n\r\nopen_receptor r.pdb\r\nsave_receptor out.pdb\r\n"
                                 "run_macro inner.mac\r\nrun_macro zipped.mac.gz\r\nzoom_factor 1.5 \r\n"
                                 "r12_calculate\rfoo_bar\r\nexit\r\nharmonic_recursion 1\r\n");
    run_result r = run({"job.mac"}, {"QOV_STARTUP=" + dir + "/start.mac"});
    EXPECT_EQ(r.out.find("Failed to"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("extra words"), std::string::npos) << r.out;
    EXPECT_EQ(count_of(r.out, "Session logging is off."), 1) << r.out;  // the start-up macro's line
    for (const char *saved : {"out.pdb", "inner.pdb", "zipped.pdb"}) {
        EXPECT_TRUE(file_exists(dir + "/" + saved)) << saved << "\n" << r.out;
        // A carriage return taken as part of the word would end up in the file name, so that name
        // is looked for as well.
        EXPECT_FALSE(file_exists(dir + "/" + saved + "\r")) << saved;
        EXPECT_NE(read_text(dir + "/" + saved).find("   1.000   2.000   3.000"), std::string::npos) << saved;
    }
    EXPECT_NE(r.out.find(">> run_macro inner.mac\n"), std::string::npos) << r.out;  // the listing has no CR
    EXPECT_NE(r.out.find(">> >> save_receptor inner.pdb\n"), std::string::npos) << r.out;
    // A carriage return alone ends a line too (classic Mac line ends); exit stops the run.
    EXPECT_NE(r.out.find("R12_CALCULATE is obsolete.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("*Error* Macro command not recognised: foo_bar\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("HARMONIC_RECURSION"), std::string::npos) << r.out;
    expect_errors(r, 1);

    // Standard input, as piped from a Windows editor: every line echoed without its CR, exit acts.
    r = run({}, {}, "session_log 2\r\nzoom_factor 2\r\nexit\r\nharmonic_recursion 1\r\n", false);
    // The empty list of macros and the false argument send the program to standard input.
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(">> session_log 2\nSession logging is off. Log file is: qov.log\n>> zoom_factor 2\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(">> exit\n"), std::string::npos) << r.out;
    // The whole output is searched, so a carriage return kept in an echoed line or in a message
    // would be found here.
    EXPECT_EQ(r.out.find("\r"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("HARMONIC_RECURSION"), std::string::npos) << r.out;
}

// Words beyond those a keyword takes are named in a warning, and the line acts on the words it
// takes; a line with the keyword's words, fewer, or a comment after them, warns of nothing.
TEST_F(MacroRun, WordsBeyondTheKeywordsArgumentsAreNamedInAWarning)
{
    write_text(dir + "/a.pdb", "HETATM    1  O   HOH W   1       1.000   2.000   3.000  1.00 20.00           O\n");
    write_text(dir + "/mine/inner.mac", "session_log 2\n");
    struct Case {
        const char *line;
        // The text is the part after "*Warning* ". Blanks inside the extra words are kept and
        // those at the end dropped. Quotes do not join words, so "sp ace.pdb" counts as two.
        const char *warning;  // the words named, or null for none
    } cases[] = {
        {"open_receptor a.pdb b.pdb", "OPEN_RECEPTOR: ignoring extra words \"b.pdb\"."},
        {"resize_window 800 600 7", "RESIZE_WINDOW: ignoring extra words \"7\"."},
        {"background_colour 5 6 7 8", "BACKGROUND_COLOUR: ignoring extra words \"6 7 8\"."},
        {"save_receptor \"sp ace.pdb\"", "SAVE_RECEPTOR: ignoring extra words \"ace.pdb\"\"."},
        {"memory_status now please", "MEMORY_STATUS: ignoring extra words \"now please\"."},
        {"Harmonic_Order 16 3 9 a b c d e", "HARMONIC_ORDER: ignoring extra words \"9 a b c d e\"."},
        {"zoom_factor 1.5   x    y   ", "ZOOM_FACTOR: ignoring extra words \"x    y\"."},
        {"save_range 1 2 . sol pdb more", "SAVE_RANGE: ignoring extra words \"more\"."},
        {"run_macro inner.mac again", "RUN_MACRO: ignoring extra words \"again\"."},
        {"resize_window 800 600", nullptr},
        {"resize_window 800", nullptr},
        {"background_colour 5   # 6 7 8", nullptr},
        {"save_range 1 2 . sol pdb", nullptr},
        {"mesh_ramp_values 1 2 3 4  ", nullptr},
        {"memory_status", nullptr},
        {"run_macro inner.mac", nullptr},
        {"no_such_keyword 1 2 3 4 5 6 7", nullptr},  // reported as not recognised, nothing more
    };
    // The lines go into a single macro and run once, so the warnings can be checked for their
    // order as well as their words.
    std::string macro;
    int warnings = 0;
    for (const Case &c : cases) {
        macro += std::string(c.line) + "\n";
        warnings += c.warning != nullptr;
    }
    run_result r = run_text(macro);
    // The listing repeats each macro line, so the search starts at the dot that ends it and sees
    // what the commands printed.
    const std::string body = r.out.substr(r.out.find(">> .\n"));
    size_t at = 0;
    for (const Case &c : cases) {
        if (!c.warning) continue;
        const size_t found = body.find(std::string("*Warning* ") + c.warning + "\n", at);
        EXPECT_NE(found, std::string::npos) << c.line << "\n" << r.out;
        // Each search starts where the last warning was found, so a warning that comes before its
        // predecessor is not accepted.
        if (found != std::string::npos) at = found;
    }
    // The total equals the number of rows with a warning, so the rows with null have produced
    // none.
    EXPECT_EQ(count_of(body, "ignoring extra words"), warnings) << r.out;
    // The lines acted on the words they took.
    EXPECT_NE(body.find("Opened PDB file: a.pdb"), std::string::npos) << r.out;
    // The file takes the first of the two words, opening quote included, as its name.
    EXPECT_TRUE(file_exists(dir + "/\"sp"));
    EXPECT_EQ(count_of(body, "Memory high water mark:"), 2);
    EXPECT_EQ(count_of(body, "Running macro: " + dir + "/mine/inner.mac\n"), 2);
    EXPECT_NE(body.find("Macro command not recognised: no_such_keyword\n"), std::string::npos);
}

TEST_F(MacroRun, ExitStopsAtOnceFromAnyDepth)
{
    // The exit stands two levels down, with a line after it in each file and a further macro on
    // the command line. None of the three may run.
    write_text(dir + "/inner.mac", "memory_status\nexit\nharmonic_recursion 1\n");
    write_text(dir + "/outer.mac", "run_macro inner.mac\nr12_calculate\n");
    write_text(dir + "/after.mac", "small_memory 1\n");
    run_result r = run({"outer.mac", "after.mac"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Current memory allocation:"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("HARMONIC_RECURSION is obsolete."), std::string::npos);
    EXPECT_EQ(r.out.find("R12_CALCULATE is obsolete."), std::string::npos);
    EXPECT_EQ(r.out.find("SMALL_MEMORY"), std::string::npos);
    // The closing report appears once although two macros were open, so exit does not repeat it
    // for each level.
    EXPECT_EQ(count_of(r.out, "Max application memory used:"), 1);
    EXPECT_NE(r.out.find("\nQov stopping: "), std::string::npos);
}

TEST_F(MacroRun, StandardInputIsReadAndEchoedWithoutMacroFiles)
{
    // Commands from standard input are echoed one at a time, each followed by its result, unlike a
    // macro file. The comment line is echoed and the blank one is not.
    run_result r = run({}, {}, "session_log 2\n\n# note\nexit\nharmonic_recursion 1\n", false);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\n\nReading commands from stdin ...\n>> session_log 2\nSession logging is off. "
                         "Log file is: qov.log\n>> # note\n>> exit\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("HARMONIC_RECURSION"), std::string::npos);
    // With macro files named, standard input is not read.
    write_text(dir + "/job.mac", "r12_calculate\n");
    // Input is supplied although a macro is named; its command would print a message if it were
    // read.
    r = run({"job.mac"}, {}, "harmonic_recursion 1\n");
    EXPECT_EQ(r.out.find("Reading commands from stdin"), std::string::npos);
    EXPECT_EQ(r.out.find("HARMONIC_RECURSION"), std::string::npos);
    EXPECT_NE(r.out.find("R12_CALCULATE is obsolete."), std::string::npos);
}

// "-" among the macro files after -e stands for standard input, read in its place in the order.
TEST_F(MacroRun, ADashAmongTheMacroFilesReadsStandardInputInItsPlace)
{
    write_text(dir + "/job.mac", "r12_calculate\n");
    struct Case {
        std::vector<std::string> macros;
        // The texts are given in the order in which they must appear. They are in the capitals of
        // the messages, so the lower-case echo of a command is not counted.
        std::vector<std::string> order;
    } cases[] = {
        {{"job.mac", "-"}, {"R12_CALCULATE is obsolete.", "Reading commands from stdin ...", "HARMONIC_RECURSION"}},
        {{"-", "job.mac"}, {"Reading commands from stdin ...", "HARMONIC_RECURSION", "R12_CALCULATE is obsolete."}},
    };
    for (const Case &c : cases) {
        run_result r = run(c.macros, {}, "harmonic_recursion 1\n");
        EXPECT_EQ(r.status, 0) << r.out;
        size_t at = 0;
        for (const std::string &text : c.order) {
            // One occurrence is required before the position is compared, since a repeated text
            // would make the position found ambiguous.
            EXPECT_EQ(count_of(r.out, text), 1) << text << "\n" << r.out;
            size_t found = r.out.find(text);
            EXPECT_TRUE(found != std::string::npos && found >= at) << text << " out of order\n" << r.out;
            at = found == std::string::npos ? at : found;
        }
    }
}

TEST_F(MacroRun, StartupMacroRunsFirstAndIsNotEchoed)
{
    write_text(dir + "/start.mac", "r12_calculate\n");
    write_text(dir + "/job.mac", "harmonic_recursion 1\n");
    run_result r = run({"job.mac"}, {"QOV_STARTUP=" + dir + "/start.mac"});
    // The message follows straight after the heading, with no listing between them; that is how
    // the start-up macro differs from job.mac.
    size_t start = r.out.find("\nRunning QOV_STARTUP file: " + dir + "/start.mac\nR12_CALCULATE is obsolete.\n");
    size_t job = r.out.find("\nRunning macro: job.mac\n");
    ASSERT_NE(start, std::string::npos) << r.out;
    ASSERT_NE(job, std::string::npos);
    EXPECT_LT(start, job);
    EXPECT_EQ(r.out.find(">> r12_calculate"), std::string::npos);
}

TEST_F(MacroRun, MissingStartupMacroIsReportedAndTheRunGoesOn)
{
    write_text(dir + "/job.mac", "harmonic_recursion 1\n");
    run_result r = run({"job.mac"}, {"QOV_STARTUP=" + dir + "/nope.mac"});
    EXPECT_NE(r.out.find("*Error* Failed to open QOV_STARTUP file: " + dir +
                         "/nope.mac\n** [No such file or directory]\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("HARMONIC_RECURSION is obsolete."), std::string::npos);
    // The missing start-up file counts as an error, so the status is 2 even though job.mac ran to
    // its end.
    expect_errors(r, 1);
}

TEST_F(MacroRun, ShippedStartupMacroRunsCleanly)
{
    write_text(dir + "/job.mac", "r12_calculate\n");
    std::vector<std::string> args = {QOV_TEST_BIN, "-noexec", "-nomessages", "-e", "job.mac"};
    // The helper run() is not used, because this test needs the real installation as root and no
    // QOV_STARTUP. The program then picks data/startup_v4.mac under that root.
    run_result r = run_program(args, {"QOV_ROOT=" QOV_TEST_ROOT, "QOV_CACHE=" + dir + "/cache"}, dir);
    EXPECT_NE(r.out.find("\nRunning QOV_STARTUP file: " QOV_TEST_ROOT "/data/startup_v4.mac\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("*Error*"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("*Warning*"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("not recognised"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0) << r.out;
}

TEST_F(MacroRun, ProgramCommandsPrintTheirTexts)
{
    // An ordinary file serves in one case as QOV_CACHE, where a directory is needed.
    write_text(dir + "/plain_file", "x");
    struct Case {
        const char *macro;
        std::vector<std::string> env;
        // Texts to be found in the output. One that spans several lines also fixes their order and
        // that nothing is printed between them.
        std::vector<std::string> want;
        int status = 0;  // 2 when the environment makes the run report an error
    } cases[] = {
        {"memory_status\n",
         {},
         {"\nCurrent memory allocation:", " MB virtual + ", " KB shared.\nMemory high water mark:   "}},
        {"session_log 2\nsession_log 0\n",
         {},
         {"Session logging is off. Log file is: qov.log\n", "Session logging off. Log file is: qov.log\n"}},
        {"session_log 1\nsession_log 5\nsession_log 0\n",
         {"QOV_LOG=run.log"},
         {"Session logging is on. Using file: run.log\nSession logging is on. Using file: run.log\n"
          "Stopping output to session log.\n"}},
        {"harmonic_recursion 1\ntrig_cache 1\nsmall_memory 1\nr12_calculate\n",
         {},
         {"HARMONIC_RECURSION is obsolete.\n", "*Warning* TRIG_CACHE is obsolete.\n",
          "*Warning* SMALL_MEMORY is no longer used.\n", "R12_CALCULATE is obsolete.\n"}},
        {"disc_cache 2\ndisc_cache 0\ndisc_cache 7\ndisc_cache 1\n",
         {},
         {"Disc Cache enabled. Using directory: " + dir + "/cache\nDisc cache disabled.\n"
          "The Disc Cache is disabled.\nDisc Cache enabled. Using directory: " + dir + "/cache\n"}},
        {"disc_cache 1\n",
         {"QOV_CACHE=" + dir + "/plain_file"},
         {"Cannot enable Disc Cache because QOV_CACHE is not set.\n"},
         2},
        {"session_log 2\nbundle_updates\nflush_updates 3\nprint_size 3\nkeyboard_t\nr12_samples_d 4\nsession_log 2\n",
         {},
         // The codes without effect print nothing; a word beyond a keyword's own is named.
         {"Session logging is off. Log file is: qov.log\n*Warning* FLUSH_UPDATES: ignoring extra words \"3\".\n"
          "Session logging is off. Log file is: qov.log\n"}},
        {"sticky_fsb 1\nenable_progress 0\npopup_progress 0\nunix_browser2 lynx\nwindows_browser1 a\n"
         "windows_browser2 b\ndarwin_browser1 c\ndarwin_browser2 d\nsession_log 2\n",
         {},
         {"Log file is: qov.log\n"}},
    };
    for (const Case &c : cases) {
        run_result r = run_text(c.macro, c.env);
        // The five characters skipped are the closing ">> ." and its line feed, so the body starts
        // with the first command's output.
        std::string body = r.out.substr(r.out.find(">> .\n") + 5);
        for (const std::string &w : c.want) EXPECT_NE(body.find(w), std::string::npos) << c.macro << "\n" << r.out;
        EXPECT_EQ(body.find("*Error*"), std::string::npos) << r.out;
        EXPECT_EQ(r.status, c.status) << c.macro << "\n" << r.out;
    }
    // The cases share one directory, so the log of the case with QOV_LOG=run.log is still there
    // after the loop.
    ASSERT_TRUE(file_exists(dir + "/run.log"));
    EXPECT_NE(read_text(dir + "/run.log").find("Session logging is on. Using file: run.log"), std::string::npos);
}

// A keyword whose code is not built yet says so; the keyword is taken from
// the dispatcher's own list, so the test follows the codes still missing.
TEST_F(MacroRun, UnbuiltCommandsSayTheyAreNotAvailable)
{
    const qov_keyword *pick = nullptr;
    // The search stops at the first code that is not built. Keywords with an 's' among their args
    // are passed over, as the line below supplies nothing but the number 1.
    for (int k = 0; k < qov_n_keywords && !pick; k++)
        if (qov_state_unbuilt(qov_keyword_table[k].code) && std::string(qov_keyword_table[k].args).find('s') ==
                                                                std::string::npos)
            pick = &qov_keyword_table[k];
    // Once no such code is left the test skips itself, so it needs no change as codes are added.
    if (!pick) GTEST_SKIP() << "every code is built";
    run_result r = run_text(std::string(pick->keyword) + " 1 1 1 1\nsession_log 2\n");
    EXPECT_NE(r.out.find(std::string("*Warning* ") + qov_state_name(pick->code) + ": not available yet.\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Session logging is off."), std::string::npos);
}

TEST_F(MacroRun, RunMacroDashInAFileNamesAFileNotStandardInput)
{
    // A file really named "-" exists here. Inside a macro the dash is an ordinary name, while in
    // the list after -e it stands for standard input.
    write_text(dir + "/-", "r12_calculate\n");
    run_result r = run_text("run_macro -\n");
    EXPECT_NE(r.out.find("R12_CALCULATE is obsolete.\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Reading commands from stdin"), std::string::npos);
}

TEST_F(MacroRun, OverLongMacroFileNameIsRefusedNotCut)
{
    // The name has 304 characters. It must be refused as a whole, since a shortened name could
    // open some other file.
    const std::string name = std::string(300, 'm') + ".mac";
    run_result r = run({name});
    EXPECT_NE(r.out.find("*Error* Macro file name is too long: mmmm"), std::string::npos) << r.out;
    expect_errors(r, 1);
}

TEST_F(MacroRun, LogOptionSwitchesLoggingOnAfterTheStartupMacro)
{
    // The start-up macro switches logging off, so logging is on for job.mac only if the option
    // acts after it.
    write_text(dir + "/start.mac", "session_log 0\n");
    write_text(dir + "/job.mac", "harmonic_recursion 1\n");
    std::vector<std::string> args = {QOV_TEST_BIN, "-noexec", "-nomessages", "-l", "run.log", "-e", "job.mac"};
    run_result r = run_program(args,
                               {"QOV_ROOT=" + root, "QOV_STARTUP=" + dir + "/start.mac", "QOV_CACHE=" + dir + "/cache"},
                               dir);
    // This text, and not "Session logging off.", is what session_log 0 prints when a log is being
    // written, so the log was already in use during the start-up macro.
    size_t off = r.out.find("Stopping output to session log.\n");
    size_t on = r.out.find("Session logging is on. Using file: run.log\n");
    ASSERT_NE(off, std::string::npos) << r.out;
    ASSERT_NE(on, std::string::npos) << r.out;
    EXPECT_LT(off, on);
    // Output of job.mac in the log proves that logging was truly on again, beyond the message that
    // says so.
    EXPECT_NE(read_text(dir + "/run.log").find("HARMONIC_RECURSION is obsolete."), std::string::npos);
}

TEST_F(MacroRun, SessionLogOffOrQueryNeverOpensTheLogFile)
{
    // Logging is off from the start, so both zeros and the query merely report. The name qov.log
    // is printed, yet no such file may be made.
    run_result r = run_text("session_log 0\nsession_log 2\nsession_log 0\n");
    EXPECT_EQ(count_of(r.out, "Session logging off. Log file is: qov.log\n"), 2) << r.out;
    EXPECT_EQ(r.out.find("Stopping output to session log."), std::string::npos);
    EXPECT_FALSE(file_exists(dir + "/qov.log"));
    // The counterpart: after session_log 1 the file exists, and the 0 that follows has output to
    // stop and says so.
    r = run_text("session_log 1\nsession_log 0\n");
    EXPECT_NE(r.out.find("Stopping output to session log.\n"), std::string::npos) << r.out;
    EXPECT_TRUE(file_exists(dir + "/qov.log"));
}

}  // namespace

// A distance that is not finite or lies beyond 127.9 A is refused before anything is computed.
TEST_F(MacroRun, MakeTmRefusesAbsurdDistances)
{
    // The first two distances are finite numbers that go beyond the limit; the other two are
    // refused earlier, while the words are read. Each line adds one error, which gives the four
    // expected.
    run_result r = run_text("MAKE_TM 6 300\nMAKE_TM 6 1e308\nMAKE_TM 6 nan\nMAKE_TM 6 inf\nsession_log 2\n");
    expect_errors(r, 4);
    for (const char *shown : {"300", "1e+308"})
        EXPECT_NE(r.out.find(std::string("*Error* MAKE_TM: the distance must be a finite number of at most 127.9 A (") +
                             shown + "): nothing made.\n"),
                  std::string::npos)
            << shown << r.out;
    for (const char *word : {"nan", "inf"})  // not numbers at all: the reader refuses them
        EXPECT_NE(r.out.find(std::string("*Error* MAKE_TM: ") + word + " is not a number - command ignored.\n"),
                  std::string::npos)
            << word << r.out;
    EXPECT_EQ(r.out.find("Making all translation matrices"), std::string::npos);
    // This number is the smallest 32-bit int, a usual result of converting a double that does not
    // fit. Its absence shows that no such distance reached the text of the job.
    EXPECT_EQ(r.out.find("R=-2147483648"), std::string::npos);
    EXPECT_NE(r.out.find("Session logging is off."), std::string::npos);
}
