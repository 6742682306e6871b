// The macro language: the stream reader with its nesting stack, the keyword
// table's entry, and the learning of macro lines.
#ifndef QOV_CMD_H
#define QOV_CMD_H

#include "runtime/qov_file.h"

// ---- Learning ---------------------------------------------------------------

void qov_open_cmd(void);
int qov_query_cmd(void);
void qov_close_cmd(void);
void qov_save_cmd(const char *path);
void qov_write_cmd(const char *format, ...) __attribute__((format(printf, 1, 2)));

// ---- Macro streams ----------------------------------------------------------

enum { QOV_MAX_MACROS = 20, QOV_MACRO_LINE = 131 };

// Echoes a macro file's lines before they run (">> " once per level of depth + 1, none below 0)
// and rewinds it; 1 when it did.  A pipe or FIFO cannot be read twice: nothing is read then, and
// 0 says that its lines are to be echoed as they run.
int qov_copy_macro(qov_file *file, int depth);
int qov_macro_running(void);
void execute_command_stream(int echo);
void qov_run_macro(const char *name);
void qov_run_startup(void);

// One macro line, split into a keyword and up to five words (null when the
// line has no such word), converted and passed to the dispatcher.  A keyword's
// two-word text (dot_colour_name's "Atom Id") given as w1 and w2 is taken whole.
void qov_run_cmd(const char *keyword, const char *w1, const char *w2, const char *w3, const char *w4,
                 const char *w5);

#endif
