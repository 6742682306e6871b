// Every line the program can learn reads back as a macro line: every state code is sent through the
// learner as the interface sends it, and each learned line must name a keyword of the table (or
// RUN_MACRO) and carry words that convert whole into the keyword's argument kinds; every keyword
// written literally at a learning site of the sources must be in the table too; and the lesson
// learned from every code replays in a batch run of the real program without an unknown word.
#include <gtest/gtest.h>
#include <strings.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands/qov_cmd.h"
#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "qov_core_test.h"

namespace {

const qov_keyword *find_keyword(const std::string &word)
{
    for (int k = 0; k < qov_n_keywords; k++)
        if (strcasecmp(word.c_str(), qov_keyword_table[k].keyword) == 0) return &qov_keyword_table[k];
    return nullptr;
}

std::vector<std::string> words_of(const std::string &line)
{
    std::vector<std::string> words;
    size_t p = 0;
    while (p < line.size()) {
        while (p < line.size() && line[p] == ' ') p++;
        if (p == line.size()) break;
        size_t end = line.find(' ', p);
        if (end == std::string::npos) end = line.size();
        words.push_back(line.substr(p, end - p));
        p = end;
    }
    return words;
}

// Why a learned line would not replay as the command that learned it; empty when it would.
std::string replay_fault(const std::string &line)
{
    if (line.size() > QOV_MACRO_LINE) return "longer than a macro line";
    if (line.find('#') != std::string::npos) return "holds a comment mark";
    const std::vector<std::string> words = words_of(line);
    if (words.empty()) return "is empty";
    if (strcasecmp(words[0].c_str(), "RUN_MACRO") == 0) return words.size() == 2 ? "" : "RUN_MACRO needs one name";
    const qov_keyword *row = find_keyword(words[0]);
    if (!row) return "names no keyword";
    const std::string kinds = row->args;
    if (row->phrase && line.find(std::string(" ") + row->phrase) != std::string::npos)
        return words.size() == 3 && line == words[0] + " " + row->phrase ? "" : "has words beyond its two-word text";
    if (words.size() - 1 < kinds.size()) return "lacks words for " + kinds;
    if (words.size() - 1 > kinds.size()) return "has words beyond " + (kinds.empty() ? "none" : kinds);
    for (size_t k = 0; k < kinds.size(); k++) {
        const char *w = words[k + 1].c_str();
        char *end = nullptr;
        if (kinds[k] == 'i') strtol(w, &end, 10);
        if (kinds[k] == 'd') strtod(w, &end);
        if (end && *end) return "word " + words[k + 1] + " is not whole as kind " + kinds[k];
    }
    return "";
}

// Sends a code with every int `i`, double `d` and text `s`, in the code's own order of kinds.
void send_code(int code, int i, double d, const char *s)
{
    const std::string kinds = qov_code_table[code].args;
    if (kinds.empty())
        qov_update_state(code);
    else if (kinds == "i")
        qov_update_state(code, i);
    else if (kinds == "d")
        qov_update_state(code, d);
    else if (kinds == "s")
        qov_update_state(code, s);
    else if (kinds == "ii")
        qov_update_state(code, i, i);
    else if (kinds == "id")
        qov_update_state(code, i, d);
    else if (kinds == "idd")
        qov_update_state(code, i, d, d);
    else if (kinds == "dd")
        qov_update_state(code, d, d);
    else if (kinds == "ddd")
        qov_update_state(code, d, d, d);
    else if (kinds == "dddd")
        qov_update_state(code, d, d, d, d);
    else if (kinds == "iisss")
        qov_update_state(code, i, i, s, s, s);
    else
        ADD_FAILURE() << qov_code_table[code].name << " has kinds the test does not send: " << kinds;
}

// Runs a macro file of the folder in batch, with the program's own data and a cache of the folder.
run_result replay(const std::string &dir, const std::string &file)
{
    mkdir((dir + "/cache").c_str(), 0755);
    return run_program({QOV_TEST_BIN, "-noexec", "-nomessages", "-e", file},
                       {"QOV_ROOT=" QOV_TEST_ROOT, "QOV_STARTUP=/dev/null", "QOV_CACHE=" + dir + "/cache",
                        "QOV_LOG=qov.log"},
                       dir);
}

class LearnedReplay : public slots_test {
protected:
    void SetUp() override
    {
        slots_test::SetUp();
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);  // logs, templates and saves land in the test's directory
        setenv("QOV_CACHE", dir.c_str(), 1);
    }
    void TearDown() override
    {
        if (chdir(old_cwd) != 0) ADD_FAILURE() << "cannot go back to " << old_cwd;
        slots_test::TearDown();
    }
    char old_cwd[4096];
};

// Codes not sent here: the learning codes themselves, the two stops (EXIT and Escape learn "exit",
// a keyword, which the scan of the sources below checks), and the help, which learns nothing and
// would start the user's web browser.
const std::set<int> not_sent = {LEARNING_ON, LEARNING_SAVE, LEARNING_OFF, EXIT, KEYBOARD_ESCAPE, LAUNCH_BROWSER};

TEST_F(LearnedReplay, EveryLineEveryCodeLearnsReplaysAsAMacroLine)
{
    const std::string empty_macro = dir + "/empty.mac";
    write_text(empty_macro, "");
    std::string lesson;
    int lessons = 0, learning_codes = 0;
    for (int code = 0; code < QOV_N_STATE_CODES; code++) {
        if (!qov_code_table[code].args || not_sent.count(code)) continue;
        const std::string text = code == RUN_MACRO_FILE ? empty_macro : dir + "/x";
        for (int i : {1, 0}) {
            const std::string lines =
                learned_lines(dir, lessons, [&] { send_code(code, i, i ? 1.5 : 0.0, text.c_str()); });
            if (!lines.empty() && i) learning_codes++;
            size_t p = 0;
            for (size_t end; (end = lines.find('\n', p)) != std::string::npos; p = end + 1) {
                const std::string line = lines.substr(p, end - p);
                EXPECT_EQ(replay_fault(line), "") << qov_code_table[code].name << " learned \"" << line << "\"";
            }
            lesson += lines;
        }
    }
    // Nearly every code learns its line before it looks at the state; a frame that learned nothing
    // would leave this check empty.
    EXPECT_GT(learning_codes, 250);

    // The whole lesson replays in a batch run: every word is known, and no text is missing.
    write_text(dir + "/lesson.mac", lesson + "memory_status\n");
    run_result r = replay(dir, "lesson.mac");
    EXPECT_EQ(r.out.find("not recognised"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("argument is missing"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(" number - command ignored"), std::string::npos) << r.out;  // every number reads whole
    EXPECT_EQ(r.out.find("ignoring extra words"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Memory high water mark:"), std::string::npos) << r.out;  // the last line ran
    EXPECT_TRUE(r.status == 0 || r.status == 2) << r.out;
}

// The keys of the view window and the entries of the menus, as the interface sends them, learned
// into one session that a batch run replays line for line.
TEST_F(LearnedReplay, ASessionOfKeysAndMenuEntriesReplaysInBatch)
{
    int lessons = 0;
    const std::string pdb = dir + "/r.pdb";
    std::string session = learned_lines(dir, lessons, [&] {
        for (int key : {KEYBOARD_SPACE, KEYBOARD_BACKSPACE, KEYBOARD_PLUS, KEYBOARD_MINUS, KEYBOARD_EQUAL, PAGE_UP,
                        PAGE_DOWN, KEYPAD_HOME, KEYPAD_END, KEYPAD_LEFT, KEYPAD_RIGHT, KEYPAD_UP, KEYPAD_DOWN,
                        KEYBOARD_P, KEYBOARD_T, KEYBOARD_F, KEYBOARD_S, KEYBOARD_M, KEYBOARD_B})
            qov_update_state(key);
        for (int file_entry : {OPEN_RECEPTOR, OPEN_LIGAND, OPEN_COMPLEX, OPEN_DATA, SAVE_RECEPTOR, SAVE_LIGAND,
                               SAVE_COMPLEX, SAVE_BOTH, SAVE_SUMMARY, SAVE_MATRIX, SAVE_TRANSFORM, PIPE_BOTH})
            qov_update_state(file_entry, pdb.c_str());
        for (int entry : {OPEN_TEST, OPEN_CUBE, CLOSE_RECEPTOR, CLOSE_LIGAND, CLOSE_COMPLEX, CLOSE_ALL, MEMORY_STATUS,
                          PRINT_INFO, TOGGLE_FOG, SELECT_HOME_VIEW, HAMMER_POINTER_MODE, DEFAULT_SEPARATION})
            qov_update_state(entry);
        qov_update_state(SAVE_SYMMETRY, 2);
        qov_update_state(DISC_CACHE, -1);
        qov_update_state(SESSION_LOG, -1);
        qov_update_state(RESIZE_WINDOW, 595, 420);
        qov_update_state(WINDOWS_MOUSE, 0);
        qov_update_state(LOCK_HOME_VIEW, 1);
        qov_update_state(DOT_COLOUR_NAME, "Atom Id");  // the dot panel's "Atom Colours"
    });
    for (const char *line : {"keyboard_p\n", "keyboard_b\n", "open_data " /* then the name */,
                             "\ndot_colour_name Atom Id\n"})
        EXPECT_NE(session.find(line), std::string::npos) << line << " not learned:\n" << session;
    std::istringstream lines(session);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(replay_fault(line), "") << line;
    write_text(dir + "/session.mac", session);
    write_text(pdb, "ATOM      1  CA  GLY A   1       1.000   2.000   3.000  1.00 20.00           C\n");
    run_result r = replay(dir, "session.mac");
    EXPECT_EQ(r.out.find("not recognised"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("ignoring extra words"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Failed to find colour number"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(">> keyboard_p\n>> "), std::string::npos) << r.out;

    // The same lesson after an editor on Windows saved it: every line still a command, and the same
    // errors (the status) as the lesson as learned.
    std::string windows;
    for (char c : session) windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
    write_text(dir + "/session_crlf.mac", windows);
    run_result crlf = replay(dir, "session_crlf.mac");
    EXPECT_EQ(crlf.out.find("not recognised"), std::string::npos) << crlf.out;
    EXPECT_EQ(crlf.out.find("ignoring extra words"), std::string::npos) << crlf.out;
    EXPECT_EQ(crlf.out.find('\r'), std::string::npos) << crlf.out;
    EXPECT_NE(crlf.out.find(">> keyboard_p\n>> "), std::string::npos) << crlf.out;
    EXPECT_EQ(crlf.status, r.status) << crlf.out;
}

// The keywords the sources write at their learning sites: the first word of a format that does not
// begin with a conversion, and every lower-case word given as an argument of a learned line.
TEST(LearnedKeywords, EveryKeywordWrittenAtALearningSiteIsInTheTable)
{
    namespace fs = std::filesystem;
    const std::regex call(R"(qov_write_cmd\(([^;]*)\);)");
    const std::regex literal(R"re("([^"\\]*)")re");
    const std::regex word(R"(^[a-z][a-z0-9_]*$)");
    int sites = 0;
    std::set<std::string> seen;
    for (const char *folder : {"commands", "core", "gui", "app"}) {
        for (const fs::directory_entry &e : fs::directory_iterator(fs::path(QOV_TEST_ROOT) / folder)) {
            if (e.path().extension() != ".cpp") continue;
            const std::string text = read_text(e.path().string());
            for (std::sregex_iterator c(text.begin(), text.end(), call), end; c != end; ++c) {
                const std::string args = (*c)[1];
                if (args.rfind("const char *format", 0) == 0) continue;  // the definition
                sites++;
                bool first = true;
                for (std::sregex_iterator l(args.begin(), args.end(), literal); l != end; ++l, first = false) {
                    std::string s = (*l)[1];
                    if (first) {
                        if (s.rfind("%", 0) == 0) continue;
                        s = s.substr(0, s.find(' '));
                    }
                    if (!std::regex_match(s, word) && s != "RUN_MACRO") continue;
                    seen.insert(s);
                    EXPECT_TRUE(s == "RUN_MACRO" || find_keyword(s)) << e.path().filename() << ": " << s;
                }
            }
        }
    }
    EXPECT_GT(sites, 150);
    for (const char *w : {"keyboard_p", "keyboard_b", "open_data", "exit", "zoom_factor", "z_near_far"})
        EXPECT_TRUE(seen.count(w)) << w;
}

}  // namespace
