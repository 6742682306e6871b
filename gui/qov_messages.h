// The message window: a second copy of the program (the monitor) shows the log that the graphical
// process (the lead) streams to it over a local TCP link, with a few control lines of its own.
// The lead's entry points (spawn, raise, kill, abort, close) are declared in gui/qov_gui.h; this
// header adds what the main window and the tests reach.
#ifndef QOV_MESSAGES_H
#define QOV_MESSAGES_H

// Lead side.
int gui_redirect_messages(void);  // 1 while the log goes to the monitor
// "RAISE_NOW": the monitor shows its window.  A message window that has gone (closed from outside)
// is started anew first, when the run started one.
void gui_raise_messages(void);
// Between lines, once per link: the session log, once open, named to the monitor ("SESSION_LOG"),
// and the main window, once shown ("MAIN_WINDOW <X window>").
void gui_messages_tell_monitor(void);
void gui_kill_messages(void);     // orderly stop: "DIE_NOW", then the link closes
void gui_abort_messages(void);    // fatal stop: "DIE_SOON" (the window stays), then the link closes

// The lead's first wait for the monitor, in milliseconds: QOV_MESSAGE_TIMEOUT, where values outside
// 1..10000 mean 1000.  After it the lead accepts the monitor's connection for at most
// GUI_MESSAGE_GRACE_MS more, then gives up with "Failed to hear Message Window client".
int gui_message_delay(void);
// The last step of gui_spawn_messages: `link`, a connected socket, becomes the message link and the
// logger's text goes over it from now on.
void gui_messages_attach(int link);
enum { GUI_MESSAGE_GRACE_MS = 11000, GUI_MESSAGE_TOKEN_MS = 2000 };

// Monitor side: the reading of the stream, apart from the window, so the stream rules can be
// followed without a display.  `gui_monitor_feed` takes the bytes of one read, `gui_monitor_end`
// the end of the stream (an end without DIE_NOW or DIE_SOON adds GUI_MONITOR_SILENT_END).  Lines are cut at 120 characters; control lines act, other lines are added
// to the text (at once, or held between BUFFER_ON and BUFFER_OFF).
void gui_monitor_feed(const char *bytes, int n);
void gui_monitor_end(void);
int gui_monitor_pending_die(void);  // 0 running, 1 ended, 2 ended after a fatal error, 3 without a word
#define GUI_MONITOR_SILENT_END "** The program ended without a word: these were its last messages.\n"
const char *gui_monitor_text(void); // the text shown so far (a copy, valid until the next call)
void gui_monitor_clear(void);       // the "Clear" button's work
// The "Save" selection's work: writes the text to `file` whole or not at all, never onto the lead's
// session log (named by the control line "SESSION_LOG <device> <inode>"); on failure adds the failure
// text and its reason to the messages.  With "Clear after Save" on, a successful save clears the text.
void gui_monitor_save(const char *file);
void gui_monitor_set_clear_save(int on);

#endif
