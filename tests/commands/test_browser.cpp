// The help browser: the manual's address, the stored names, and a launch that
// runs the browser program with the address as its one argument, no shell.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "commands/qov_browser.h"
#include "qov_core_test.h"

namespace {

// QOV_ROOT and the browser names belong to the whole process, so the fixture puts them back after
// each test to keep one test's settings from reaching the next.
class Browser : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *root = getenv("QOV_ROOT");
        saved_root = root ? root : "";
        // An unset variable and an empty one are different states, and the saved string alone
        // could not tell them apart.
        had_root = root != nullptr;
    }
    void TearDown() override
    {
        if (had_root)
            setenv("QOV_ROOT", saved_root.c_str(), 1);
        else
            unsetenv("QOV_ROOT");
        // These are the names that the launch tests replace. The long-name test also relies on
        // finding "firefox" in the first place.
        qov_set_browser0("firefox");
        qov_set_browseru1("mozilla");
        qov_set_browseru2("netscape");
    }
    std::string saved_root;
    bool had_root = false;
};

TEST_F(Browser, ManualAddressComesFromQovRoot)
{
    // The rows cover a plain root, an empty one, and one that needs escaping. In the last, the
    // blank becomes %20 and # becomes %23, which would otherwise start a fragment, while the
    // slashes stay as they are.
    struct Case {
        const char *root;
        const char *url;
    } cases[] = {
        {"/opt/q", "file:///opt/q/doc/qov_manual.html"},
        {"", "file:///doc/qov_manual.html"},
        {"/my docs/q#1", "file:///my%20docs/q%231/doc/qov_manual.html"},
    };
    for (const Case &c : cases) {
        setenv("QOV_ROOT", c.root, 1);
        ASSERT_NE(qov_manual_url(), nullptr);
        EXPECT_STREQ(qov_manual_url(), c.url);
    }
    // A root of 300 characters must give no address at all, not a shortened one.
    setenv("QOV_ROOT", std::string(300, 'r').c_str(), 1);
    message_capture log;
    EXPECT_EQ(qov_manual_url(), nullptr);
    EXPECT_NE(log.text().find("*Error* QOV_ROOT is too long"), std::string::npos);
}

TEST_F(Browser, SettersStoreTheirOwnNameAndRefuseLongOnes)
{
    ASSERT_EQ(qov_set_browserw1("netscp"), 1);
    EXPECT_EQ(qov_set_browserd1("/Applications/Opera"), 1);
    // Places 3 and 5 each hold the name from their own setter, and place 6 still has its default,
    // so storing at 5 did not spill into its neighbour.
    EXPECT_STREQ(qov_browser_name(5), "/Applications/Opera");
    EXPECT_STREQ(qov_browser_name(3), "netscp");
    EXPECT_STREQ(qov_browser_name(6), "/Applications/Safari.app/Contents/MacOS/Safari");
    message_capture log;
    // 79 characters is the longest name accepted. At 80 the setter returns 0 and the earlier name
    // stays, which the next line confirms before the limit itself is tried.
    EXPECT_EQ(qov_set_browser0(std::string(80, 'x').c_str()), 0);
    EXPECT_STREQ(qov_browser_name(0), "firefox");
    EXPECT_EQ(qov_set_browser0(std::string(79, 'x').c_str()), 1);
    EXPECT_NE(log.text().find("*Warning* Browser name longer than 79"), std::string::npos);
}

// Waits up to two seconds for a file that a detached child writes.
std::string wait_for_file(const std::string &path)
{
    for (int k = 0; k < 200; k++) {
        std::string text = read_text(path);
        // The newline is the last thing the recorder writes, so its presence marks a finished
        // record.
        if (!text.empty() && text.back() == '\n') return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
}

// A browser that records its arguments ("count|arg|...") into `record`.
std::string make_recorder(const std::string &program, const std::string &record)
{
    // printf repeats its format for each argument, so the count comes first and then the
    // arguments: one address gives "1|address|". The text goes to a .tmp file that is renamed when
    // finished, so the waiting test never reads half a record. mv has its full path because some
    // tests point PATH at a directory without it.
    write_text(program, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + record + ".tmp'\necho >> '" + record +
                            ".tmp'\n/bin/mv '" + record + ".tmp' '" + record + "'\n");
    chmod(program.c_str(), 0755);
    return program;
}

TEST_F(Browser, LaunchRunsTheFirstBrowserThatStartsWithTheAddressAlone)
{
    std::string dir = make_temp_dir();
    mkdir((dir + "/doc").c_str(), 0755);
    write_text(dir + "/doc/qov_manual.html", "<html></html>\n");
    // A name with a blank and a ';' would break under a shell.
    std::string record = dir + "/args.txt";
    std::string fake = make_recorder(dir + "/fake browser;true", record);
    setenv("QOV_ROOT", dir.c_str(), 1);
    // The first name cannot start, so a positive result and a written record show that the launch
    // moved on to the second.
    qov_set_browser0((dir + "/no such browser").c_str());
    qov_set_browseru1(fake.c_str());
    message_capture log;
    EXPECT_GT(qov_start_browser(), 0);
    EXPECT_EQ(log.text(), "Help file URL = file://" + dir + "/doc/qov_manual.html\nHelp file name: " + dir +
                              "/doc/qov_manual.html\n");
    EXPECT_EQ(wait_for_file(record), "1|file://" + dir + "/doc/qov_manual.html|\n");
}

// Restores PATH after a test that points it at its own directory.
struct path_kept {
    // The value is read when the object is made, so it must be declared before PATH is changed.
    // The destructor also runs when a fatal assertion leaves the test early.
    std::string saved = getenv("PATH") ? getenv("PATH") : "";
    ~path_kept() { setenv("PATH", saved.c_str(), 1); }
};

TEST_F(Browser, WithoutANamedBrowserTheDesktopOpenerGetsTheAddress)
{
    std::string dir = make_temp_dir();
    std::string record = dir + "/args.txt";
    make_recorder(dir + "/xdg-open", record);
    path_kept kept;
    // With only this directory on PATH, the one program to be found by name is the recorder posing
    // as xdg-open.
    setenv("PATH", dir.c_str(), 1);
    setenv("QOV_ROOT", "/opt/q", 1);
    qov_set_browser0("no-such-browser-a");
    qov_set_browseru1("no-such-browser-b");
    qov_set_browseru2("no-such-browser-c");
    message_capture log;
    EXPECT_GT(qov_start_browser(), 0);
    EXPECT_EQ(wait_for_file(record), "1|file:///opt/q/doc/qov_manual.html|\n");
    // The file is missing here: the launch goes on, and says so with the name to look for.
    EXPECT_EQ(log.text(),
              "Help file URL = file:///opt/q/doc/qov_manual.html\n"
              "Help file name: /opt/q/doc/qov_manual.html\n"
              "*Warning* The manual is not installed: /opt/q/doc/qov_manual.html\n");
}

// Every program tried is named, the desktop's opener too.
TEST_F(Browser, WhenNothingStartsTheFileNameAndPathAreLogged)
{
    std::string dir = make_temp_dir();
    path_kept kept;
    // The directory is empty, so neither the three names nor xdg-open can be found.
    setenv("PATH", dir.c_str(), 1);
    setenv("QOV_ROOT", QOV_TEST_ROOT, 1);
    qov_set_browser0("no-such-browser-a");
    qov_set_browseru1("no-such-browser-b");
    qov_set_browseru2("no-such-browser-c");
    message_capture log;
    EXPECT_EQ(qov_start_browser(), 0);
    std::string manual = std::string(QOV_TEST_ROOT) + "/doc/qov_manual.html";
    EXPECT_EQ(log.text(), "Help file URL = file://" + manual + "\nHelp file name: " + manual +
                              "\n*Error* Failed to launch any browser: [no-such-browser-a], [no-such-browser-b], "
                              "[no-such-browser-c], [xdg-open]\nCurrent PATH:   " + dir + "\n");
}

// The command in a batch run of the program: the recorder gets the address of the installed manual.
TEST_F(Browser, LaunchBrowserInABatchRunOpensTheInstalledManual)
{
    std::string dir = make_temp_dir();
    std::string record = dir + "/args.txt";
    std::string fake = make_recorder(dir + "/recorder", record);
    write_text(dir + "/help.mac", "browser_name " + fake + "\nlaunch_browser\nexit\n");
    run_result r = run_program({QOV_TEST_BIN, "-noexec", "-e", "help.mac"},
                               {std::string("QOV_ROOT=") + QOV_TEST_ROOT}, dir);
    EXPECT_EQ(r.status, 0) << r.out;
    std::string manual = std::string(QOV_TEST_ROOT) + "/doc/qov_manual.html";
    EXPECT_NE(r.out.find("Help file name: " + manual + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("*Warning* The manual is not installed"), std::string::npos) << r.out;
    std::string args = wait_for_file(record);
    ASSERT_EQ(args.compare(0, 9, "1|file://"), 0) << args;
    // 11 is the 9 characters of the prefix plus the closing bar and newline, which leaves the bare
    // path.
    std::string path = args.substr(9, args.size() - 11);
    EXPECT_EQ(path, manual);
    EXPECT_TRUE(file_exists(path));
}

}  // namespace
