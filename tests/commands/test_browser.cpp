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

class Browser : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *root = getenv("QOV_ROOT");
        saved_root = root ? root : "";
        had_root = root != nullptr;
    }
    void TearDown() override
    {
        if (had_root)
            setenv("QOV_ROOT", saved_root.c_str(), 1);
        else
            unsetenv("QOV_ROOT");
        qov_set_browser0("firefox");
        qov_set_browseru1("mozilla");
        qov_set_browseru2("netscape");
    }
    std::string saved_root;
    bool had_root = false;
};

TEST_F(Browser, ManualAddressComesFromQovRoot)
{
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
    setenv("QOV_ROOT", std::string(300, 'r').c_str(), 1);
    message_capture log;
    EXPECT_EQ(qov_manual_url(), nullptr);
    EXPECT_NE(log.text().find("*Error* QOV_ROOT is too long"), std::string::npos);
}

TEST_F(Browser, SettersStoreTheirOwnNameAndRefuseLongOnes)
{
    ASSERT_EQ(qov_set_browserw1("netscp"), 1);
    EXPECT_EQ(qov_set_browserd1("/Applications/Opera"), 1);
    EXPECT_STREQ(qov_browser_name(5), "/Applications/Opera");
    EXPECT_STREQ(qov_browser_name(3), "netscp");
    EXPECT_STREQ(qov_browser_name(6), "/Applications/Safari.app/Contents/MacOS/Safari");
    message_capture log;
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
        if (!text.empty() && text.back() == '\n') return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
}

TEST_F(Browser, LaunchRunsTheFirstBrowserThatStartsWithTheAddressAlone)
{
    std::string dir = make_temp_dir();
    // A name with a blank and a ';' would break under a shell.
    std::string fake = dir + "/fake browser;true";
    std::string record = dir + "/args.txt";
    write_text(fake, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + record + ".tmp'\necho >> '" + record +
                         ".tmp'\nmv '" + record + ".tmp' '" + record + "'\n");
    chmod(fake.c_str(), 0755);
    setenv("QOV_ROOT", "/opt/q", 1);
    qov_set_browser0((dir + "/no such browser").c_str());
    qov_set_browseru1(fake.c_str());
    message_capture log;
    EXPECT_GT(qov_start_browser(), 0);
    EXPECT_EQ(log.text(), "Help file URL = file:///opt/q/doc/qov_manual.html\n");
    EXPECT_EQ(wait_for_file(record), "1|file:///opt/q/doc/qov_manual.html|\n");
}

}  // namespace
