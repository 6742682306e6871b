// Test helpers for the state layer: capture of the message log, temporary
// directories and files, and a run of the real program with an argument list,
// extra environment, a working directory and text on standard input.
#ifndef QOV_CORE_TEST_H
#define QOV_CORE_TEST_H

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "commands/qov_dispatch.h"
#include "tests/common/count_of.h"
#include <gtest/gtest.h>

#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_rgb.h"
#include "runtime/qov_logger.h"

// Collects every message while it lives.
class message_capture {
public:
    message_capture() { text_.clear(); qov_logger_callback(collect); }
    ~message_capture() { qov_logger_callback(nullptr); }
    std::string text() const { return text_; }
    void clear() { text_.clear(); }

private:
    static void collect(const char *t) { text_ += t; }
    static inline std::string text_;
};

// The temporary directories this test program made, removed with their contents when it ends (in
// the process that made them only: a forked child that leaves through exit() keeps them).
struct temp_dirs_made {
    pid_t owner = getpid();
    std::vector<std::string> dirs;
    ~temp_dirs_made()
    {
        if (getpid() != owner) return;
        std::error_code ignored;
        for (const std::string &d : dirs) std::filesystem::remove_all(d, ignored);
    }
};

inline temp_dirs_made &temp_dirs()
{
    static temp_dirs_made made;
    return made;
}

// A fresh directory under /tmp, removed at the end of the test program at the latest.
inline std::string make_temp_dir()
{
    char tmpl[] = "/tmp/qov_core_XXXXXX";
    const char *d = mkdtemp(tmpl);
    if (!d) return "";
    temp_dirs().dirs.push_back(d);
    return d;
}

// A test with a fresh temporary directory `dir` of its own, removed with its contents afterwards.
class temp_dir_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        if (dir.empty()) return;
        const std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
    }
    std::string dir;
};

inline void write_text(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string read_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool file_exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

struct run_result {
    int status = -1;
    std::string out;  // standard output and standard error together
};

// Reads a child's output from `fd` to its end (then closes it) into r->out, and waits for the child:
// r->status is its exit status, or 128 + the signal that ended it.
inline void collect_run(pid_t pid, int fd, run_result *r)
{
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0)
            r->out.append(buffer, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    close(fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs the program with the environment of the test plus `env` ("NAME=value"
// entries), in `cwd`, with `input` on standard input (a pipe, so not a
// terminal).
inline run_result run_program(const std::vector<std::string> &args, const std::vector<std::string> &env,
                              const std::string &cwd, const std::string &input = "")
{
    run_result r;
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) return r;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        for (const std::string &e : env) putenv(strdup(e.c_str()));
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (!input.empty()) {
        ssize_t ignored = write(in[1], input.data(), input.size());
        (void)ignored;
    }
    close(in[1]);
    collect_run(pid, out[0], &r);
    return r;
}

// The lines learned while `send` runs, exactly as a saved lesson holds them: learning is switched
// on, `send` runs (its messages go to `said` when given), and the lesson is saved as
// `dir`/lesson<n>.mac with n taken from `lessons`, which counts up.
inline std::string learned_lines(const std::string &dir, int &lessons, const std::function<void()> &send,
                                 std::string *said = nullptr)
{
    {
        message_capture quiet;
        qov_update_state(LEARNING_ON);
    }
    {
        message_capture log;
        send();
        if (said) *said = log.text();
    }
    const std::string path = dir + "/lesson" + std::to_string(lessons++) + ".mac";
    {
        message_capture quiet;
        qov_update_state(LEARNING_SAVE, path.c_str());
        qov_update_state(LEARNING_OFF);
    }
    return file_exists(path) ? read_text(path) : "";
}

// A batch-mode state with default records and the four molecule slots at
// their defaults, and a temporary directory `dir`; afterwards the solutions
// and molecules are dropped and the directory removed.
class slots_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("QOV_ROOT", QOV_TEST_ROOT, 0);
        reset_slots();
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        delete_docking_solutions(&docking);
        for (int k = 0; k < MOL_SLOTS; k++) close_molecule(&molecule[k]);
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
    }
    static void reset_slots()
    {
        qov_init_state();
        gs.batch = 1;
        qov_allocate_molecules();
        qov_molecule_defaults(qov_rgb_s2n("white"));
    }
    std::string dir;
};

#endif
