// The one file selection panel that every action needing a file name shares: the caller names the
// action and hands over its own directory and pattern buffers (GUI_FSB_NAME_MAX characters and a
// terminator each), which the panel updates, and a callback that gets the action and the chosen name.
#ifndef QOV_SELECTOR_H
#define QOV_SELECTOR_H

enum { GUI_FSB_NAME_MAX = 256 };

typedef void (*gui_fsb_callback)(const char *action, const char *filename);

// Opens (the first time builds) the panel for one action; an empty directory buffer starts in the
// working directory, which is left in the buffer.  The callback gets the same action pointer and the
// chosen full name, valid until the next choice.  FIFOs and sockets are not listed, and a chosen FIFO
// is refused ("<name> is a FIFO (named pipe): ...", also on the panel's status line) without a call:
// its open would hold the window until another program opened the other end.
void gui_create_fsb(const char *action, char *directory, char *pattern, gui_fsb_callback callback);
// The same for a program to start: a name typed into "File" without a folder is handed over as
// typed (the program is then looked for along PATH); a name chosen in the list, or typed with a
// folder, as gui_create_fsb gives it.
void gui_create_program_fsb(const char *action, char *directory, char *pattern, gui_fsb_callback callback);

// Shows the "Keep Panel Visible" flag (STICKY_FSB) on the panel's toggle when the panel exists; the
// flag itself is kept by gui_sticky_fsb (gui/qov_gui.h), which the panel reads when it is built.
void post_fsb_sticky(int on);
int gui_fsb_sticky(void);

// Logs a chosen file's action as the macro line that does the same (">> save_receptor /d/r.pdb"),
// as a batch run echoes each line it runs, so that the log says what was written, read or applied.
// A code that no macro line sends logs nothing; no words (null or empty) log the keyword alone.
void gui_echo_line(int code, const char *words);

// The panel's window once built (null before), for the windows that stack it and for tests.
class Fl_Window;
Fl_Window *gui_fsb_window(void);

// The panel's text rules, apart from the widgets.  Each refuses a result over GUI_FSB_NAME_MAX
// characters with "Name too long (over 256 characters): not used." and answers 0, leaving its output
// untouched; 1 otherwise.
// Copies a typed text into a directory, pattern or name buffer.
int gui_fsb_keep(char *buffer, const char *text);
// A line chosen in the list joined to the directory ("../" gives the parent).
int gui_fsb_join(const char *directory, const char *line, char *joined);
// A name typed into "File": itself when it begins with "/" or "\", else the directory, "/", the text.
// An empty text answers 0 without a message.
int gui_fsb_typed(const char *directory, const char *text, char *chosen);
// The directory as a name from the root: one that begins with "/" or "\" as it is; another taken
// in the working directory `cwd`, its "." parts left out ("." and "" give `cwd` itself).  Without a
// working directory (an empty `cwd`) the directory stays as it is.
int gui_fsb_absolute(const char *cwd, const char *directory, char *absolute);

#endif
