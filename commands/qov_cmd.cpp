// The macro language: reads macro files and standard input line by line,
// nests RUN_MACRO files, converts each line by the keyword table and passes
// it to the dispatcher; and keeps the learning buffer of macro lines.
// State: the stack of open macro streams (macro_handle, n_macro) and the
// learning buffer (buffer_str, buffer_len, buffer_dim), both owned here.
#include "commands/qov_cmd.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands/qov_dispatch.h"
#include "core/qov_codes.h"
#include "core/qov_progress.h"
#include "core/qov_state.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_path.h"
#include "runtime/qov_save.h"
#include "runtime/qov_string.h"
#include "runtime/qov_system.h"
#include "runtime/qov_vm.h"

// ---- Learning buffer --------------------------------------------------------

enum { LEARN_LINE_MAX = 256, LEARN_CHUNK = 4096, MACRO_PATH_MAX = 256 };

static char *buffer_str = nullptr;
static int buffer_len = 0;
static int buffer_dim = 0;
static int once = 1;

static qov_file *macro_handle[QOV_MAX_MACROS];
static int macro_line[QOV_MAX_MACROS];  // number of the line last read from each stream
static bool macro_echo[QOV_MAX_MACROS];  // a pipe's lines, not echoed ahead, are echoed as they run
static std::string macro_name[QOV_MAX_MACROS];  // each stream's file as named, for its reports
static int n_macro = 0;

static void close_cmd_at_exit(void) { qov_close_cmd(); }

void qov_open_cmd(void)
{
    if (buffer_str) {
        buffer_len = 0;
        buffer_str[0] = '\0';
    } else {
        buffer_str = static_cast<char *>(qov_vm_get_0(LEARN_CHUNK));
        if (!buffer_str) return;
        buffer_len = 0;
        buffer_dim = LEARN_CHUNK;
    }
    if (once) {
        once = 0;
        atexit(close_cmd_at_exit);
    }
}

int qov_query_cmd(void) { return buffer_str ? 1 : 0; }

void qov_close_cmd(void)
{
    if (!buffer_str) return;
    qov_vm_free(buffer_str);
    buffer_str = nullptr;
    buffer_len = 0;
    buffer_dim = 0;
}

void qov_write_cmd(const char *format, ...)
{
    if (!buffer_str || n_macro) return;
    char line[LEARN_LINE_MAX + 1];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    int len = static_cast<int>(strlen(line));
    int need = len + 2;
    if (buffer_len + need > buffer_dim) {
        int grow = need > LEARN_CHUNK ? need : LEARN_CHUNK;
        char *bigger = static_cast<char *>(qov_vm_mod(buffer_str, buffer_dim + grow));
        if (!bigger) return;  // the heap reported it; the old buffer stays
        buffer_str = bigger;
        buffer_dim += grow;
    }
    memcpy(buffer_str + buffer_len, line, len);
    buffer_str[buffer_len + len] = '\n';
    buffer_str[buffer_len + len + 1] = '\0';
    buffer_len += len + 1;
}

// Writes all n bytes; 0 on any failure with errno set.
static int write_all(int fd, const char *p, int n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        p += w;
        n -= static_cast<int>(w);
    }
    return 1;
}

// The learned lines are emptied only once they are safely in the file: a file
// that cannot be created, written or closed keeps them for another try.
void qov_save_cmd(const char *path)
{
    if (!buffer_str || buffer_len == 0) {
        qov_msg("Nothing learnt to save.\n");
        return;
    }
    std::string temporary;
    int fd = qov_save_temporary(path, temporary);
    int ok = fd >= 0 && write_all(fd, buffer_str, buffer_len);
    int saved = errno;
    if (fd >= 0) {
        if (!ok)
            qov_save_abandon(fd, temporary);
        else if (qov_save_commit(fd, temporary, path) != 0) {
            ok = 0;
            saved = errno;
        }
    }
    if (!ok) {
        qov_wrn("Failed to save macro file: %s\n** [%s]\n", path, qov_save_strerror(saved));
        return;
    }
    qov_msg("Saved lesson to macro file: %s\n", path);
    buffer_len = 0;
    buffer_str[0] = '\0';
}

// ---- Macro streams ----------------------------------------------------------

int qov_macro_running(void) { return n_macro ? 1 : 0; }

static std::string echo_prefix(int depth)
{
    std::string prefix;
    for (int k = 0; depth >= 0 && k <= depth; k++) prefix += ">> ";
    return prefix;
}

int qov_copy_macro(qov_file *file, int depth)
{
    if (qov_fread_once(file)) return 0;
    const std::string prefix = echo_prefix(depth);
    char line[QOV_MACRO_LINE + 1];
    while (qov_freadln(file, sizeof line, line) >= 0) qov_msg("%s%s\n", prefix.c_str(), line);
    qov_msg("%s.\n", prefix.c_str());
    // A stream that stopped short stays at its end, so its reader reports why instead of running it.
    if (!qov_ferror(file)) qov_rewind(file);
    return 1;
}

// The value of a text setting, or "" when it is unset.
static std::string env_text(const char *name)
{
    const char *v = qov_char_env(name, nullptr);
    return v ? v : "";
}

// Finds a macro file as named, then in QOV_MACROS, QOV_ROOT/examples and
// QOV_ROOT/macros (unset directories are not searched).
static const char *find_macro(const char *name)
{
    std::string dirs[3];
    const char *d[3] = {nullptr, nullptr, nullptr};
    int n = 0;
    std::string macros = env_text("QOV_MACROS");
    std::string root = env_text("QOV_ROOT");
    if (!macros.empty()) dirs[n++] = macros;
    if (!root.empty()) {
        dirs[n++] = root + "/examples";
        dirs[n++] = root + "/macros";
    }
    for (int k = 0; k < n; k++) d[k] = dirs[k].c_str();
    return qov_findfile(name, n, d[0], d[1], d[2]);
}

// A macro file name that does not fit a path is refused, never cut into
// another name.
static int name_fits(const char *name)
{
    if (strlen(name) <= MACRO_PATH_MAX) return 1;
    qov_err("Macro file name is too long: %.60s...\n", name);
    return 0;
}

static void push_stream(qov_file *file, const std::string &name, bool echo_as_run = false)
{
    macro_echo[n_macro] = echo_as_run;
    macro_line[n_macro] = 0;
    macro_name[n_macro] = name;
    macro_handle[n_macro++] = file;
    qov_fflush(nullptr);
}

// Splits a line in place into words separated by spaces (a tab is part of a
// word); returns the number of words found, at most max.
static int split_words(char *line, char **words, int max)
{
    int n = 0;
    char *p = line;
    while (n < max) {
        while (*p == ' ') p++;
        if (!*p) break;
        words[n++] = p;
        while (*p && *p != ' ') p++;
        if (*p) *p++ = '\0';
    }
    return n;
}

// The words a line holds beyond those its keyword takes are named in a warning;
// the line still runs on the words it takes.  `text` is the line before it was
// split, `line` the split one whose words are `words`.
static void warn_extra_words(const char *keyword, int takes, const char *text, const char *line, char **words,
                             int nwords)
{
    if (nwords <= takes + 1) return;
    std::string extra = text + (words[takes + 1] - line);
    extra.erase(extra.find_last_not_of(' ') + 1);
    qov_wrn("%s: ignoring extra words \"%s\".\n", keyword, extra.c_str());
}

// Whether two argument words of a line are its keyword's two-word text (exactly, blank apart).
static bool is_phrase(const qov_keyword *row, const char *w1, const char *w2)
{
    const char *blank = row->phrase ? strchr(row->phrase, ' ') : nullptr;
    if (!blank || !w1 || !w2) return false;
    const size_t first = static_cast<size_t>(blank - row->phrase);
    return strlen(w1) == first && strncmp(w1, row->phrase, first) == 0 && strcmp(w2, blank + 1) == 0;
}

static const qov_keyword *find_keyword(const char *keyword)
{
    for (int k = 0; k < qov_n_keywords; k++)
        if (strcasecmp(keyword, qov_keyword_table[k].keyword) == 0) return &qov_keyword_table[k];
    return nullptr;
}

static void macro_limit_reached(const char *name)
{
    qov_err("Maximum number of macros loaded - %s is not run: at most %d macro files can be open at once.\n", name,
            QOV_MAX_MACROS);
}

static void run_macro_line(char **words, int nwords)
{
    if (nwords < 2) {
        qov_wrn("RUN_MACRO: the 1st argument (a text) is missing - command ignored.\n");
        return;
    }
    const char *name = words[1];
    if (!name_fits(name)) return;
    std::string path = find_macro(name);
    if (n_macro >= QOV_MAX_MACROS) {
        macro_limit_reached(name);
        return;
    }
    qov_file *file = qov_fopen(path.c_str(), "r");
    if (!file) {
        qov_err("Failed to open macro file: %s\n** [%s]\n", name, strerror(errno));
        return;
    }
    qov_msg("Running macro: %s\n", path.c_str());
    push_stream(file, path, !qov_copy_macro(file, n_macro));
}

// The end of the innermost stream: a stream that stopped short (a read error, or not text at all)
// says why.  A macro file is read through once for its echo (qov_copy_macro) before it runs, and a
// file that stopped short there is not rewound, so none of its lines ran; standard input, a pipe
// or FIFO and the QOV_STARTUP file are not read ahead, so their lines before the fault were run.
static void pop_stream(void)
{
    qov_file *file = macro_handle[n_macro - 1];
    if (const char *why = qov_ferror(file))
        qov_err("Failed to read macro file: %s\n** [%s]\n", macro_name[n_macro - 1].c_str(), why);
    qov_fflush(nullptr);
    n_macro--;
    qov_fclose(file);
}

// A job that the user stopped (Abort) ends the macro that ran it and every macro that called it:
// their later lines would work on the results the job did not make.  One line says so.
static void end_streams_after_abort(void)
{
    if (n_macro < 1) return;
    qov_msg("Job aborted at line %d of %s: %s.\n", macro_line[n_macro - 1], macro_name[n_macro - 1].c_str(),
            n_macro > 1 ? "the macro and the macros that called it end there" : "the macro ends there");
    while (n_macro > 0) qov_fclose(macro_handle[--n_macro]);
    qov_fflush(nullptr);
}

// Whether a line read whole enough to run: a NUL byte or the limit of the line cutting its
// commands (not its comment) would run a part of it as if it were all.  `len` is the line's
// whole length.
static bool line_is_whole(const char *line, long len, int number)
{
    const size_t text = strlen(line);
    const size_t kept = len < QOV_MACRO_LINE ? static_cast<size_t>(len) : static_cast<size_t>(QOV_MACRO_LINE);
    if (memchr(line, '#', text)) return true;  // whatever is cut is comment
    if (text < kept) {
        qov_err("Macro line %d holds a NUL byte in column %d and is not run: %s^@...\n", number,
                static_cast<int>(text) + 1, line);
        return false;
    }
    if (len > QOV_MACRO_LINE) {
        qov_err("Macro line %d is longer than %d characters and is not run: %.40s...\n", number, QOV_MACRO_LINE,
                line);
        return false;
    }
    return true;
}

// Reads and runs lines until the streams above `base` have ended; echoes the
// lines of the stream at level base + 1 when asked.  A line whose commands
// the reader cannot keep whole is not run at all: cut, it could name another
// file or value.
static void run_streams(int echo, int base)
{
    char line[QOV_MACRO_LINE + 1];
    while (n_macro > base) {
        qov_file *file = macro_handle[n_macro - 1];
        long len = 0;
        if (qov_freadln_measured(file, sizeof line, line, &macro_line[n_macro - 1], &len) < 0) {
            pop_stream();
            continue;
        }
        if (!line_is_whole(line, len, macro_line[n_macro - 1])) continue;
        if (macro_echo[n_macro - 1])
            qov_msg("%s%s\n", echo_prefix(n_macro - 1).c_str(), line);
        else if (echo && n_macro == base + 1)
            qov_msg(">> %s\n", line);
        char *hash = strchr(line, '#');
        if (hash) *hash = '\0';
        char text[sizeof line];
        memcpy(text, line, sizeof line);
        char *words[QOV_MACRO_LINE / 2 + 1];
        int nwords = split_words(line, words, QOV_MACRO_LINE / 2 + 1);
        if (nwords == 0) continue;
        if (strcasecmp(words[0], "RUN_MACRO") == 0) {
            warn_extra_words("RUN_MACRO", 1, text, line, words, nwords);
            run_macro_line(words, nwords);
            continue;
        }
        const qov_keyword *row = find_keyword(words[0]);
        const int joined = row && nwords >= 3 && is_phrase(row, words[1], words[2]) ? 1 : 0;
        if (row && !row->any_words)
            warn_extra_words(row->keyword, static_cast<int>(strlen(row->args)) + joined, text, line, words, nwords);
        const char *w[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
        for (int k = 1; k < nwords && k <= 5; k++) w[k - 1] = words[k];
        const unsigned stops = qov_progress_stops();
        qov_run_cmd(words[0], w[0], w[1], w[2], w[3], w[4]);
        if (qov_progress_stops() != stops) end_streams_after_abort();
    }
}

void execute_command_stream(int echo) { run_streams(echo, 0); }

void qov_run_macro(const char *name)
{
    if (n_macro >= QOV_MAX_MACROS) {
        macro_limit_reached(name);
        return;
    }
    qov_write_cmd("RUN_MACRO %s", name);
    if (!name_fits(name)) return;
    std::string path = find_macro(name);
    if (path == "-") {
        qov_file *in = qov_fdopen(0, "r", 0);
        if (!in) {
            qov_err("Failed to read commands from stdin\n** [%s]\n", strerror(errno));
            return;
        }
        qov_msg("\n\nReading commands from stdin ...\n");
        push_stream(in, "standard input");
        run_streams(1, n_macro - 1);
        return;
    }
    qov_file *file = qov_fopen(path.c_str(), "r");
    if (!file) {
        qov_err("Failed to open macro file: %s\n** [%s]\n", path.c_str(), strerror(errno));
        return;
    }
    qov_msg("\nRunning macro: %s\n", path.c_str());
    push_stream(file, path, !qov_copy_macro(file, n_macro));
    run_streams(0, n_macro - 1);
}

void qov_run_startup(void)
{
    const char *given = qov_char_env("QOV_STARTUP", nullptr);
    std::string name = given ? given : env_text("QOV_ROOT") + "/data/startup_v4.mac";
    if (name.size() > MACRO_PATH_MAX) {
        qov_err("Failed to open QOV_STARTUP file: %.60s...\n** [%s]\n", name.c_str(), strerror(ENAMETOOLONG));
        return;
    }
    if (n_macro >= QOV_MAX_MACROS) {
        macro_limit_reached(name.c_str());
        return;
    }
    qov_file *file = qov_fopen(name.c_str(), "r");
    if (!file) {
        qov_err("Failed to open QOV_STARTUP file: %s\n** [%s]\n", name.c_str(), strerror(errno));
        return;
    }
    qov_msg("\nRunning QOV_STARTUP file: %s\n", name.c_str());
    push_stream(file, name);
    run_streams(0, n_macro - 1);
}

// ---- Keyword table ----------------------------------------------------------

// Reads word k of a line as the row's kind of number: a word that is not wholly a number of its kind
// refuses the line with an error that names the keyword and the word. A word left out (one the
// keyword gives a default) counts as 0.
static bool number_word(const qov_keyword *row, size_t k, const char *word, int *whole, double *decimal)
{
    *whole = 0;
    *decimal = 0.0;
    if (!word || !*word) return true;
    const bool integer = row->args[k] == 'i';
    const int read = integer ? str_whole_number(word, whole) : str_decimal_number(word, decimal);
    if (read == STR_NUMBER) return true;
    if (integer && read == STR_OUT_OF_RANGE)
        qov_err("%s: %s is outside the whole numbers %d..%d - command ignored.\n", row->keyword, word, INT_MIN,
                INT_MAX);
    else if (integer)
        qov_err("%s: %s is not a whole number - command ignored.\n", row->keyword, word);
    else if (read == STR_OUT_OF_RANGE)
        qov_err("%s: %s is too large a number - command ignored.\n", row->keyword, word);
    else
        qov_err("%s: %s is not a number - command ignored.\n", row->keyword, word);
    return false;
}

// Hands a line's numbers and texts to the dispatcher in the order of its keyword's kinds.
static void run_row(int c, const std::string &kinds, const int *iv, const double *dv, const char *const *w)
{
    if (kinds.empty())
        qov_update_state(c);
    else if (kinds == "i")
        qov_update_state(c, iv[0]);
    else if (kinds == "d")
        qov_update_state(c, dv[0]);
    else if (kinds == "s")
        qov_update_state(c, w[0]);
    else if (kinds == "ii")
        qov_update_state(c, iv[0], iv[1]);
    else if (kinds == "id")
        qov_update_state(c, iv[0], dv[1]);
    else if (kinds == "idd")
        qov_update_state(c, iv[0], dv[1], dv[2]);
    else if (kinds == "dd")
        qov_update_state(c, dv[0], dv[1]);
    else if (kinds == "ddd")
        qov_update_state(c, dv[0], dv[1], dv[2]);
    else if (kinds == "dddd")
        qov_update_state(c, dv[0], dv[1], dv[2], dv[3]);
    else if (kinds == "iisss")
        qov_update_state(c, iv[0], iv[1], w[2], w[3], w[4]);
    else
        qov_err("Keyword %s has an unknown argument list.\n", qov_command_name(c));
}

void qov_run_cmd(const char *keyword, const char *w1, const char *w2, const char *w3, const char *w4,
                 const char *w5)
{
    const qov_keyword *row = find_keyword(keyword);
    if (!row) {
        // An error like any other refused line: a batch run that met one ends with status 2.
        qov_err("Macro command not recognised: %s\n", keyword);
        return;
    }
    const char *w[5] = {w1, w2, w3, w4, w5};
    if (is_phrase(row, w1, w2)) {  // the two words are one text; the words after them move up
        w[0] = row->phrase;
        w[1] = w3;
        w[2] = w4;
        w[3] = w5;
        w[4] = nullptr;
    }
    const std::string kinds = row->args;
    // A word left out refuses the line, unless the keyword gives it a default: a number made up for
    // it would pass for one the user gave.
    const size_t needed = kinds.size() - static_cast<size_t>(row->optional);
    for (size_t k = 0; k < needed; k++) {
        if (w[k] && (*w[k] || kinds[k] == 's')) continue;
        static const char *const place[] = {"1st", "2nd", "3rd", "4th", "5th"};
        qov_wrn("%s: the %s argument (%s) is missing - command ignored.\n", row->keyword, place[k],
                kinds[k] == 's' ? "a text" : kinds[k] == 'i' ? "a whole number" : "a number");
        return;
    }
    // Every number is read before anything runs, so a refused line changes nothing.
    int iv[5];
    double dv[5];
    for (size_t k = 0; k < kinds.size(); k++)
        if (kinds[k] != 's' && !number_word(row, k, w[k], &iv[k], &dv[k])) return;
    int c = row->code;
    // Messages about the line name its keyword as written, not the code it shares with others.
    int outer_code;
    const char *outer = qov_naming_keyword(row->keyword, c, &outer_code);
    run_row(c, kinds, iv, dv, w);
    qov_naming_keyword(outer, outer_code, &outer_code);
}
