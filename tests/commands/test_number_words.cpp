// Numbers in macro lines and on the command line are read whole: a word that is not wholly a number
// of its kind (letters, a decimal comma, a fraction or an exponent where a whole number belongs, a
// value beyond int) refuses the line with an error naming the keyword and the word, changes nothing
// and ends a batch run with status 2; a number left out refuses the line with a warning that says
// so.  Every numeric keyword of the
// table is tried, in the process and in batch runs of the real program.
#include <gtest/gtest.h>
#include <strings.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "commands/qov_cmd.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "qov_core_test.h"

namespace {

// The keywords with a number among their words.
std::vector<const qov_keyword *> numeric_rows()
{
    std::vector<const qov_keyword *> rows;
    for (int k = 0; k < qov_n_keywords; k++)
        if (std::strpbrk(qov_keyword_table[k].args, "id")) rows.push_back(&qov_keyword_table[k]);
    return rows;
}

// A word given for every argument of a line, and how each kind of number takes it: what follows
// the word in the error, or null when that kind reads it.
struct bad_word {
    const char *word;
    const char *as_whole;
    const char *as_decimal;
};

const bad_word bad_words[] = {
    {"abc", "is not a whole number", "is not a number"},
    {"1e30", "is not a whole number", nullptr},
    {"1,4", "is not a whole number", "is not a number"},
    {"2.7", "is not a whole number", nullptr},
    {"12abc", "is not a whole number", "is not a number"},
    {"99999999999", "is outside the whole numbers -2147483648..2147483647", nullptr},
    {"1e999", "is not a whole number", "is too large a number"},
};

// The error a row gives for the word: its first number that does not read the word decides; empty
// when every number of the row reads it.
std::string refusal(const qov_keyword &row, const bad_word &w)
{
    for (const char *k = row.args; *k; k++) {
        const char *why = *k == 'i' ? w.as_whole : *k == 'd' ? w.as_decimal : nullptr;
        if (why) return std::string("*Error* ") + row.keyword + ": " + w.word + " " + why + " - command ignored.\n";
    }
    return "";
}

// The state records a command can change, as bytes.
std::string state_bytes()
{
    std::string s;
    auto add = [&](const void *p, size_t n) { s.append(static_cast<const char *>(p), n); };
    add(&gs, sizeof gs);
    add(&ds, sizeof ds);
    add(&ss, sizeof ss);
    add(&cs, sizeof cs);
    add(&ms, sizeof ms);
    add(&ys, sizeof ys);
    add(&docking, sizeof docking);
    for (int k = 0; k < MOL_SLOTS; k++) add(&molecule[k], sizeof molecule[k]);
    return s;
}

class NumberWords : public slots_test {};

// Every numeric keyword with every word its numbers cannot read: exactly the one error, counted
// once, nothing learned and no state record changed.
TEST_F(NumberWords, AWordThatIsNotWhollyANumberRefusesTheLineAndChangesNothing)
{
    int lessons = 0, refused = 0;
    for (const qov_keyword *row : numeric_rows()) {
        for (const bad_word &w : bad_words) {
            const std::string expected = refusal(*row, w);
            if (expected.empty()) continue;
            refused++;
            const std::string before = state_bytes();
            const int errors = qov_logger_errors();
            std::string said;
            const std::string learned = learned_lines(
                dir, lessons, [&] { qov_run_cmd(row->keyword, w.word, w.word, w.word, w.word, w.word); }, &said);
            EXPECT_EQ(said, expected) << row->keyword << " " << w.word;
            EXPECT_EQ(qov_logger_errors(), errors + 1) << row->keyword << " " << w.word;
            EXPECT_EQ(learned, "") << row->keyword << " " << w.word;
            EXPECT_TRUE(state_bytes() == before) << row->keyword << " " << w.word << " changed the state";
        }
    }
    EXPECT_GT(refused, 1000);  // some 230 keywords, most of them refusing every word
}

// A line that leaves out a number, and every word after it, is refused with a warning that says the
// argument in its place is missing (never a message about a value nobody gave): nothing learned, no
// state record changed, no error counted.  A word that the keyword gives a default may be left out.
TEST_F(NumberWords, ANumberLeftOutRefusesTheLineAndChangesNothing)
{
    int lessons = 0, refused = 0;
    for (const qov_keyword *row : numeric_rows()) {
        const char *given[5] = {"1", "1", "1", "1", "1"};
        const size_t needed = std::strlen(row->args) - static_cast<size_t>(row->optional);
        for (size_t k = std::strlen(row->args); k-- > 0;) {
            given[k] = nullptr;  // words k.. left out
            if (k >= needed) {
                std::string said;
                learned_lines(
                    dir, lessons, [&] { qov_run_cmd(row->keyword, given[0], given[1], given[2], given[3], given[4]); },
                    &said);
                EXPECT_EQ(said.find("missing"), std::string::npos) << row->keyword << ": " << said;
                continue;
            }
            if (row->args[k] == 's') continue;
            const char *place[] = {"1st", "2nd", "3rd", "4th", "5th"};
            const std::string expected = std::string("*Warning* ") + row->keyword + ": the " + place[k] +
                                         " argument (" + (row->args[k] == 'i' ? "a whole number" : "a number") +
                                         ") is missing - command ignored.\n";
            reset_slots();
            const std::string before = state_bytes();
            const int errors = qov_logger_errors();
            std::string said;
            const std::string learned = learned_lines(
                dir, lessons, [&] { qov_run_cmd(row->keyword, given[0], given[1], given[2], given[3], given[4]); },
                &said);
            SCOPED_TRACE(std::string(row->keyword) + " with " + std::to_string(k) + " words");
            EXPECT_EQ(said, expected);
            EXPECT_EQ(learned, "");
            EXPECT_EQ(qov_logger_errors(), errors);
            EXPECT_TRUE(state_bytes() == before) << "changed the state";
            refused++;
        }
    }
    EXPECT_GT(refused, 200);
}

class NumberWordRuns : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        mkdir((dir + "/cache").c_str(), 0755);
    }
    run_result run(const std::vector<std::string> &options, const std::string &macro)
    {
        write_text(dir + "/job.mac", macro);
        std::vector<std::string> args = {QOV_TEST_BIN, "-noexec", "-nomessages"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("-e");
        args.push_back("job.mac");
        return run_program(args,
                           {"QOV_ROOT=" QOV_TEST_ROOT, "QOV_STARTUP=/dev/null", "QOV_CACHE=" + dir + "/cache",
                            "QOV_LOG=qov.log"},
                           dir);
    }
    static std::string count_line(int errors)
    {
        return errors == 1 ? "\n1 error was reported.\n" : "\n" + std::to_string(errors) + " errors were reported.\n";
    }
    static bool ends_with(const std::string &text, const std::string &tail)
    {
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    }
    std::string dir;
};

// Batch runs of every numeric keyword with each word: every line is refused with its error, the
// next line runs, and the run ends with status 2 and the count of the lines.
TEST_F(NumberWordRuns, EveryRefusedLineIsCountedAndTheRunEndsWithStatus2)
{
    for (const bad_word &w : bad_words) {
        std::string macro;
        std::vector<std::string> errors;
        for (const qov_keyword *row : numeric_rows()) {
            const std::string expected = refusal(*row, w);
            if (expected.empty()) continue;
            std::string word = std::string(" ") + w.word;
            macro += row->keyword + word + word + word + word + word + "\n";
            errors.push_back(expected);
        }
        macro += "memory_status\n";
        run_result r = run({}, macro);
        SCOPED_TRACE(w.word);
        EXPECT_EQ(r.status, 2);
        for (const std::string &e : errors) EXPECT_EQ(count_of(r.out, e), 1) << e;
        EXPECT_EQ(count_of(r.out, "- command ignored."), static_cast<int>(errors.size()));
        EXPECT_NE(r.out.find("\nMemory high water mark:"), std::string::npos);
        EXPECT_TRUE(ends_with(r.out, count_line(static_cast<int>(errors.size())))) << r.out.substr(r.out.size() - 200);
    }
}

// The words the program itself writes or a user's editor leaves still read: signs, leading zeros,
// the learned decimals, and a carriage return at a line's end.
TEST_F(NumberWordRuns, NumbersAsLearnedAndWrittenElsewhereStillRead)
{
    run_result r = run({}, "docking_r12_range +041\ndocking_r12_step 0.3000\r\nsave_symmetry 07\r\n"
                           "zoom_factor 1.2500\nrotate 0.1000 -0.2000 1e-1\n");
    EXPECT_EQ(r.status, 0) << r.out;
    // 41 A in steps of 0.3: 2 * floor(floor(41 / 2) / 0.3) + 1 distances.
    EXPECT_NE(r.out.find("R12 range: 41 Angstrom (+/- 20 from starting orientation).\n"
                         "R12 steps: 0.30 Angstrom -> total of 133 distances."),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Structures will be saved without symmetry transformations.\n"), std::string::npos);
    EXPECT_EQ(r.out.find("*Error*"), std::string::npos) << r.out;
}

// 1e30 is a number where a decimal belongs: the reader passes it, and each setting's own range check
// answers, with the 1AY7 pair open; nothing turns into nan or inf and the run goes to its end.
TEST_F(NumberWordRuns, LargeDecimalsReachTheSettingsOwnChecks)
{
    std::string macro;
    int lines = 0;
    for (const qov_keyword *row : numeric_rows()) {
        if (std::strspn(row->args, "d") != std::strlen(row->args)) continue;
        macro += row->keyword;
        for (const char *k = row->args; *k; k++) macro += " 1e30";
        macro += "\n";
        lines++;
    }
    macro += "save_both pair.pdb\nmemory_status\n";
    const std::string examples = QOV_TEST_ROOT "/examples/";
    run_result r = run({examples + "1AY7_receptor_unbound.pdb", examples + "1AY7_ligand_unbound.pdb"}, macro);
    EXPECT_GT(lines, 40);
    EXPECT_EQ(r.out.find(" number - command ignored"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\nMemory high water mark:"), std::string::npos) << r.out;
    const std::string pair = read_text(dir + "/pair.pdb");
    int atoms = 0;
    std::istringstream in(pair);
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 6, "ATOM  ") != 0) continue;
        atoms++;
        EXPECT_TRUE(line.find("nan") == std::string::npos && line.find("inf") == std::string::npos) << line;
    }
    EXPECT_GT(atoms, 1500);
}

// The numbers of -ntask, -ncpu and -nice are read whole too: a bad one is an error naming the option
// and the word, the setting keeps its value (no subtasks) and the run goes on to status 2.
TEST_F(NumberWordRuns, CommandLineNumbersAreReadWhole)
{
    struct Case {
        const char *option, *word, *why;
    } cases[] = {
        {"-ntask", "abc", "is not a whole number"},
        {"-ntask", "3x", "is not a whole number"},
        {"-ntask", "2.7", "is not a whole number"},
        {"-ncpu", "1e30", "is not a whole number"},
        {"-nice", "1,4", "is not a whole number"},
        {"-ntask", "99999999999", "is outside the whole numbers -2147483648..2147483647"},
    };
    for (const Case &c : cases) {
        run_result r = run({c.option, c.word}, "memory_status\n");
        SCOPED_TRACE(std::string(c.option) + " " + c.word);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_EQ(count_of(r.out, std::string("*Error* ") + c.option + ": " + c.word + " " + c.why +
                                      " - option ignored.\n"),
                  1)
            << r.out;
        EXPECT_NE(r.out.find("\nQov subtasks:    0\n"), std::string::npos);
        EXPECT_NE(r.out.find("\nMemory high water mark:"), std::string::npos);
        EXPECT_TRUE(ends_with(r.out, count_line(1)));
    }
    run_result r = run({"-ntask", "2", "-nice", "+5"}, "memory_status\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\nQov subtasks:    2\n"), std::string::npos) << r.out;
}

}  // namespace
