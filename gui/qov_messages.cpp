// The message window link, both ends.  The lead starts a copy of its own binary as the monitor,
// hands it a one-time token in its environment and accepts only the connection that sends the token
// back; from then on the logger's text goes over the link.  The monitor cuts the stream into lines of
// at most 120 characters, acts on the control lines and shows the rest in a text window that the
// user may save or clear.  The lead side keeps the link socket and its flag, where the window was
// started (so that one closed from outside can be started anew) and whether the monitor has been
// told the session log file and the main window; the monitor side keeps its window, the line being
// assembled, the held text and the main window it places its own from, all for the life of the
// process.
#include "gui/qov_messages.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gui/qov_display.h"
#include "gui/qov_gui.h"
#include "gui/qov_selector.h"
#include "gui/qov_visual.h"
#include "gui/qov_widgets.h"
#include "runtime/qov_file.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_save.h"
#include "runtime/qov_socket.h"
#include "runtime/qov_system.h"
#include "runtime/qov_tasks.h"
#include "runtime/qov_vm.h"

// ---- Lead side ------------------------------------------------------------------------------

static int redirect_messages = 0;
static int message_pipe = -1;
static int line_start = 1;      // the last text sent ended its line: a control line may follow
static int log_told = 0;        // the monitor knows the session log file
static int main_told = 0;       // the monitor knows the main window
static std::string spawn_host;  // where the message window was started; empty when none was

// The running binary itself, never a name looked up on PATH.
static const char monitor_program[] = "/proc/self/exe";
static const char token_variable[] = "QOV_MESSAGE_TOKEN";

enum { LOG_TEXT_MAX = 256 };

int gui_message_delay(void)
{
  int ms = qov_int_env("QOV_MESSAGE_TIMEOUT", 1000);
  return ms < 1 || ms > 10000 ? 1000 : ms;
}

static void send_control(const char *line);

// The session log file, once it is open, is named to the monitor by device and inode, so that its
// Save refuses it as the program's own saves do.  Sent once per link, between lines: before the
// next text, and from the event loop, which may wait long before one comes.
static void tell_session_log(void)
{
  if (log_told || !line_start || !qov_logger_status()) return;
  struct stat st;
  if (stat(qov_logger_file(), &st) != 0 || !qov_logger_is_file(st.st_dev, st.st_ino)) return;
  char line[80];
  snprintf(line, sizeof line, "SESSION_LOG %llu %llu\n", (unsigned long long)st.st_dev,
           (unsigned long long)st.st_ino);
  log_told = 1;
  send_control(line);
}

// The main window, once shown, is named to the monitor by its X window, so that with no window
// manager the monitor places its window from where the main window is; sent once per link, between
// lines, as the session log is.
static void tell_main_window(void)
{
  if (main_told || !line_start || !qov_display || !qov_display->shown()) return;
  char line[40];
  snprintf(line, sizeof line, "MAIN_WINDOW %lu\n", (unsigned long)fl_xid(qov_display));
  main_told = 1;
  send_control(line);
}

static void tell_monitor(void)
{
  tell_session_log();
  tell_main_window();
}

void gui_messages_tell_monitor(void)
{
  if (redirect_messages && message_pipe >= 0) tell_monitor();
}

static void close_redirect_handler(void)
{
  redirect_messages = 0;
  if (message_pipe >= 0) close(message_pipe);
  message_pipe = -1;
  qov_logger_callback(nullptr);
}

// The link is given up (reported once, on standard output) and the rest of a text goes there; the
// logger's bracket lines for held text are meant for the monitor alone and are dropped.
static void fall_back_to_stdout(const char *rest)
{
  qov_link_broken();
  if (strcmp(rest, "BUFFER_ON\n") == 0 || strcmp(rest, "BUFFER_OFF\n") == 0) return;
  fputs(rest, stdout);
  fflush(stdout);
}

// Sends one finished text.  A monitor that has gone is noticed before the send (a send into its
// closed socket would still succeed once, and the text would be lost), and a send that fails means
// the same: the link is judged by its own sends alone (a broken pipe met by another write is that
// write's error), it is closed, and the text that did not get through goes to standard output.
static void redirect_handler(const char *text)
{
  if (message_pipe < 0 || !text) return;
  char unsent[LOG_TEXT_MAX + 1];
  snprintf(unsent, sizeof unsent, "%s", text);
  if (qov_socket_hung_up(message_pipe)) {
    fall_back_to_stdout(unsent);
    return;
  }
  tell_monitor();
  size_t length = strlen(unsent), done = 0;
  while (done < length) {
    ssize_t n = qov_socket_send(message_pipe, unsent + done, length - done);
    if (n > 0) {
      done += (size_t)n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    fall_back_to_stdout(unsent + done);
    return;
  }
  if (length > 0) line_start = unsent[length - 1] == '\n';
}

// A control line straight onto the link (not through the logger, so it never reaches the log file).
static void send_control(const char *line)
{
  if (!redirect_messages || message_pipe < 0) return;
  size_t length = strlen(line), done = 0;
  while (done < length) {
    ssize_t n = qov_socket_send(message_pipe, line + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += (size_t)n;
  }
}

static void sleep_ms(int ms)
{
  struct timespec left = {ms / 1000, (long)(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void gui_spawn_messages(const char *program, const char *host, int port)
{
  (void)program;
  (void)port;
  spawn_host = host ? host : "localhost";
  int sock = qov_socket_create(host);
  if (sock < 0) {
    qov_err("Failed to set up socket for Message Window: using stdout.\n");
    return;
  }
  int listen_port = qov_socket_port(sock);
  char token[QOV_SOCKET_TOKEN_LEN + 1];
  if (listen_port < 0 || qov_socket_token(token) != 0) {
    qov_err("Failed to set up port for Message Window: using stdout.\n");
    close(sock);
    return;
  }
  char port_text[16];
  snprintf(port_text, sizeof port_text, "%d", listen_port);
  // The token reaches the monitor through its environment only, never its argument list.
  setenv(token_variable, token, 1);
  pid_t pid = qov_spawn_file(monitor_program, "-message_monitor", port_text);
  unsetenv(token_variable);
  if (pid <= 0) {
    qov_err("Failed to start Message Window process: using stdout.\n");
    close(sock);
    return;
  }
  sleep_ms(gui_message_delay());
  int link = qov_socket_accept_token(sock, token, GUI_MESSAGE_GRACE_MS, GUI_MESSAGE_TOKEN_MS);
  close(sock);  // nobody else may connect once the monitor has
  memset(token, 0, sizeof token);
  if (link < 0) {
    qov_err("Failed to hear Message Window client: using stdout.\n");
    return;
  }
  gui_messages_attach(link);
}

void gui_messages_attach(int link)
{
  message_pipe = link;
  redirect_messages = 1;
  line_start = 1;
  log_told = 0;
  main_told = 0;
  qov_logger_callback(redirect_handler);
}

int gui_redirect_messages(void) { return redirect_messages; }

// A message window that has gone (closed by another program, or killed) is noticed here as it is
// before a text is sent: said once, and the messages go to standard output.  Then a new one is
// started, which shows what comes from now on; one that cannot be started says so, and the
// messages stay on standard output.
void gui_raise_messages(void)
{
  if (redirect_messages && message_pipe >= 0 && qov_socket_hung_up(message_pipe)) qov_link_broken();
  if (!redirect_messages && !spawn_host.empty()) {
    const std::string host = spawn_host;
    gui_spawn_messages(monitor_program, host.c_str(), 0);
  }
  tell_monitor();
  send_control("RAISE_NOW\n");
}

void gui_kill_messages(void)
{
  if (!redirect_messages) return;
  send_control("DIE_NOW\n");
  close_redirect_handler();
}

void gui_abort_messages(void)
{
  if (!redirect_messages) return;
  send_control("DIE_SOON\n");
  close_redirect_handler();
}

// The runtime's close_messages stop (a broken link).
void gui_close_messages(void)
{
  if (redirect_messages) close_redirect_handler();
}

// ---- Monitor side: the stream -------------------------------------------------------------------

enum { LINE_MAX = 120, READ_MAX = 4000, HELD_STEP = 4000, TEXT_START = 480000, SAVE_PIECE = 480000 };

static Fl_Text_Buffer *tb = nullptr;
static char *inp_buf = nullptr;
static char *out_buf = nullptr;
static int out_pos = 0;
static int pending_die = 0;
static int buffer_on = 0;
static char *buffer_str = nullptr;
static int buffer_len = 0;  // held length counting one terminator; 0 when nothing is held
static int buffer_dim = 0;
static int clear_save = 0;

static void window_follow(void);
static void window_show(void);
static void follow_main_window(const char *line);

static Fl_Text_Buffer *text_buffer(void)
{
  if (!tb) tb = new Fl_Text_Buffer(TEXT_START);
  return tb;
}

static void append_message(const char *text)
{
  text_buffer()->append(text);
  window_follow();
}

// Room for `need` bytes of held text (a terminator included), grown in steps of at least HELD_STEP.
static bool hold_room(int need, int step)
{
  if (need <= buffer_dim && buffer_str) return true;
  int dim = buffer_dim + (step > HELD_STEP ? step : HELD_STEP);
  if (dim < need) dim = need;
  char *grown = buffer_str ? (char *)qov_vm_resize(buffer_str, dim) : (char *)qov_vm_get(dim);
  if (!grown) return false;
  buffer_str = grown;
  buffer_dim = dim;
  return true;
}

static void hold_line(const char *line)
{
  int l = (int)strlen(line);
  if (buffer_len == 0) {
    if (!hold_room(l + 1, l + 1)) {
      append_message(line);  // no room to hold it: shown at once rather than lost
      return;
    }
    memcpy(buffer_str, line, (size_t)l + 1);
    buffer_len = l + 1;
    return;
  }
  if (!hold_room(buffer_len + l, l)) {
    append_message(line);
    return;
  }
  memcpy(buffer_str + buffer_len - 1, line, (size_t)l + 1);
  buffer_len += l;
}

static bool begins(const char *line, const char *word) { return strncmp(line, word, strlen(word)) == 0; }

// "SESSION_LOG <device> <inode>": the lead's session log, which the window's Save refuses.
static void refuse_session_log(const char *line)
{
  unsigned long long dev = 0, ino = 0;
  if (sscanf(line, "SESSION_LOG %llu %llu", &dev, &ino) == 2) qov_save_refuse_log((dev_t)dev, (ino_t)ino);
}

static void despatch_message(const char *line)
{
  if (begins(line, "DIE_NOW")) {
    pending_die = 1;
  } else if (begins(line, "DIE_SOON")) {
    pending_die = 2;
  } else if (begins(line, "RAISE_NOW")) {
    window_show();
  } else if (begins(line, "SESSION_LOG ")) {
    refuse_session_log(line);
  } else if (begins(line, "MAIN_WINDOW ")) {
    follow_main_window(line);
  } else if (begins(line, "BUFFER_ON")) {
    buffer_on = 1;
  } else if (begins(line, "BUFFER_OFF")) {
    buffer_on = 0;
    if (buffer_len > 0) append_message(buffer_str);
    buffer_len = 0;
  } else if (buffer_on) {
    hold_line(line);
  } else {
    append_message(line);
  }
}

static bool line_buffers(void)
{
  if (!inp_buf) inp_buf = (char *)qov_vm_get(READ_MAX);
  if (!out_buf) out_buf = (char *)qov_vm_get(LINE_MAX + 2);
  return inp_buf && out_buf;
}

static void despatch_line(void)
{
  out_buf[out_pos] = '\0';
  despatch_message(out_buf);
  out_pos = 0;
}

void gui_monitor_feed(const char *bytes, int n)
{
  if (!line_buffers()) return;
  for (int i = 0; i < n; i++) {
    out_buf[out_pos++] = bytes[i];
    if (bytes[i] == '\n') {
      despatch_line();
    } else if (out_pos == LINE_MAX) {
      out_buf[out_pos++] = '\n';
      despatch_line();
    }
  }
}

// A stream that ends without the lead's stop line (the lead was killed, or failed on its way out)
// leaves the text with a last line that says so, and the window stays until it is dismissed.
void gui_monitor_end(void)
{
  if (line_buffers() && out_pos > 0) {
    out_buf[out_pos++] = '\n';
    despatch_line();
  }
  if (pending_die) return;
  append_message(GUI_MONITOR_SILENT_END);
  pending_die = 3;
}

int gui_monitor_pending_die(void) { return pending_die; }

const char *gui_monitor_text(void)
{
  static std::string copy;
  char *text = text_buffer()->text();
  copy = text ? text : "";
  free(text);
  return copy.c_str();
}

void gui_monitor_clear(void)
{
  Fl_Text_Buffer *b = text_buffer();
  if (b->length() > 0) b->remove(0, b->length() - 1);
  window_follow();
}

void gui_monitor_set_clear_save(int on) { clear_save = on ? 1 : 0; }

// The text is written as the program's own saves write: whole or not at all (an older file stays as
// it was), never onto the session log; a failure is added to the messages with its reason.
void gui_monitor_save(const char *file)
{
  if (!file || !*file) return;
  char *text = text_buffer()->text();
  const int length = text ? (int)strlen(text) : 0;
  errno = 0;
  qov_file *out = qov_save_open(file);
  int why = out ? 0 : errno ? errno : ENOENT;
  for (int at = 0; out && !why && at < length; at += SAVE_PIECE) {
    const int n = length - at < SAVE_PIECE ? length - at : SAVE_PIECE;
    errno = 0;
    if (qov_fwrite(out, text + at, n) <= 0) why = errno ? errno : EIO;
  }
  free(text);
  if (out && why) {
    qov_save_discard(out);
  } else if (out && qov_save_close(out) != 0) {
    why = errno ? errno : EIO;
  }
  if (why) {
    std::string failure = std::string("\nSave to ") + file + " failed! Messages not saved!\n** [" +
                          qov_save_strerror(why) + "]\n";
    append_message(failure.c_str());
    return;
  }
  if (clear_save) text_buffer()->remove(0, text_buffer()->length());
}

// ---- Monitor side: the window ------------------------------------------------------------------

static gui_panel *panel = nullptr;
static Fl_Text_Display *td = nullptr;
static int save_exit = 0;
static char log_dir[GUI_FSB_NAME_MAX + 1] = "";
static char log_pat[GUI_FSB_NAME_MAX + 1] = "*.log";

static void window_follow(void)
{
  if (!panel || !td || !panel->shown()) return;
  td->insert_position(td->buffer()->length());
  td->show_insert_position();
}

// ---- Monitor side: where the window lies --------------------------------------------------------

// With no window manager to place it, the window lies at the foot of the screen, below the main
// window's top row, so that the menu titles and the Messages button stay uncovered: placed from
// where the main window is now (named by the lead in "MAIN_WINDOW <X window>", and followed as it
// moves or changes size), and before that from where the main window opens.  Where the screen is
// too short for it below that row, the window is made shorter, never less than `least_height`.
static const int panel_width = 666, panel_height = 523, least_height = 200;
static Window main_window = 0;

// The main window's top on the screen; where it opens while it is not known.
static int main_window_top(void)
{
  XWindowAttributes a;
  Window child;
  int x, y;
  if (!main_window || !XGetWindowAttributes(fl_display, main_window, &a) || a.map_state != IsViewable ||
      !XTranslateCoordinates(fl_display, main_window, RootWindow(fl_display, fl_screen), 0, 0, &x, &y, &child))
    return gui_display::top_row_end() - gui_display::b();
  return y;
}

static void place_below_main_window(void)
{
  if (!panel) return;
  const int below_titles = main_window_top() + gui_display::b();
  int h = panel_height, y = Fl::h() - h - 1;
  if (y < below_titles) {
    y = below_titles;
    h = std::max(Fl::h() - 1 - y, least_height);
  }
  const int w = std::min(panel->w(), Fl::w());
  const int x = std::max(0, std::min(panel->x(), Fl::w() - w));
  if (x != panel->x() || y != panel->y() || w != panel->w() || h != panel->h()) panel->resize(x, y, w, h);
}

static void follow_main_window(const char *line)
{
  unsigned long id = 0;
  if (!panel || !fl_display || sscanf(line, "MAIN_WINDOW %lu", &id) != 1) return;
  main_window = (Window)id;
  XSelectInput(fl_display, main_window, StructureNotifyMask);
  if (!gui_window_manager()) place_below_main_window();
}

// The main window moved or changed size, or went.
static int main_window_changed(int)
{
  if (!main_window || !fl_xevent) return 0;
  const XEvent &e = *fl_xevent;
  if (e.type == DestroyNotify && e.xdestroywindow.window == main_window) main_window = 0;
  if (e.type == ConfigureNotify && e.xconfigure.window == main_window && !gui_window_manager())
    place_below_main_window();
  return 0;
}

static void window_show(void)
{
  if (!panel) return;
  if (!gui_window_manager()) place_below_main_window();
  panel->show();
  window_follow();
}

// Dismiss hides the window (the Messages button brings it back), with a window manager or without
// one; once the lead has ended it ends the monitor.
static void leave_or_hide(void)
{
  if (pending_die) exit(0);
  panel->hide();
}

static void dismiss_cb(Fl_Widget *, void *) { leave_or_hide(); }
static void close_handler(Fl_Widget *, void *) { leave_or_hide(); }

// The window destroyed by another program (not hidden by the monitor, which destroys only a window
// it no longer holds) leaves nothing to show: the monitor ends with it.
static int destroyed_handler(int)
{
  if (!panel || !fl_xevent || fl_xevent->type != DestroyNotify) return 0;
  if (!panel->shown() || fl_xevent->xdestroywindow.window != fl_xid(panel)) return 0;
  exit(0);
}

// The monitor's own messages (its selector's refusal of a FIFO or of a name too long) are shown
// with the others in its window, where the user looks, not on the output of the program that
// started it.
static void monitor_says(const char *text) { append_message(text); }

static void save_log_cb(const char *, const char *file) { gui_monitor_save(file); }
static void save_as_cb(Fl_Widget *, void *) { gui_create_fsb("Save Messages", log_dir, log_pat, save_log_cb); }
static void clear_cb(Fl_Widget *, void *) { gui_monitor_clear(); }

static void clear_save_cb(Fl_Widget *w, void *) { gui_monitor_set_clear_save(((Fl_Button *)w)->value()); }
static void save_exit_cb(Fl_Widget *w, void *) { save_exit = ((Fl_Button *)w)->value() ? 1 : 0; }

static void window_build(void)
{
  panel = new gui_panel("Qov Messages", panel_width, panel_height);
  new Fl_Box(FL_DOWN_FRAME, 3, 3, 660, 480, "");
  td = new Fl_Text_Display(3, 3, 660, 480);
  td->buffer(text_buffer());
  td->cursor_style(Fl_Text_Display::BLOCK_CURSOR);
  td->show_cursor();
  td->textfont(FL_COURIER);
  td->textsize(14);
  // The text display makes each line as tall as the largest point size among its styles, which for
  // this font is less than its glyphs' drawn height: the tallest glyphs of the first line lost their
  // top rows at the text area's edge.  A style that no character uses (its buffer stays empty), sized
  // to the drawn height, makes each line that tall.
  fl_font(FL_COURIER, 14);
  static Fl_Text_Display::Style_Table_Entry line_height = {FL_BLACK, FL_COURIER, 14, 0};
  if (fl_height() > line_height.size) line_height.size = fl_height();
  td->highlight_data(new Fl_Text_Buffer(), &line_height, 1, 0, nullptr, nullptr);
  new gui_action(10, 493, 80, 20, "Save", save_as_cb);
  new gui_action(100, 493, 80, 20, "Clear", clear_cb);
  new gui_action(576, 493, 80, 20, "Dismiss", dismiss_cb);
  // The second toggle goes past the first one's label as drawn, so the two labels never meet.
  Fl_Group *toggles = new Fl_Group(190, 493, 220, 35);
  gui_toggle *clear_save = new gui_toggle(190, 498, "Clear after Save", 0, clear_save_cb);
  fl_font(clear_save->labelfont(), clear_save->labelsize());
  const int second_x = 190 + gui_toggle::w() + 3 + (int)(fl_width(clear_save->label()) + 0.999) + 12;
  new gui_toggle(second_x, 498, "Save on Exit", 0, save_exit_cb);
  toggles->end();
  toggles->resizable(nullptr);
  panel->resizable(td);
  panel->end();
  panel->callback(close_handler);
  place_below_main_window();
  panel->iconize();
  if (!gui_window_manager()) place_below_main_window();  // as wide as its first showing made it
  Fl::add_handler(destroyed_handler);
  Fl::add_handler(main_window_changed);
}

// ---- Monitor side: the process ------------------------------------------------------------------

static int monitor_sock = -1;

static void fd_cb(int sock, void *)
{
  if (!line_buffers()) return;
  ssize_t n;
  do {
    n = read(sock, inp_buf, READ_MAX);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    gui_monitor_end();
    Fl::remove_fd(sock);
    return;
  }
  gui_monitor_feed(inp_buf, (int)n);
}

// Hands the lead its token back as the first line; the token leaves the environment at once, so
// no program the monitor might start inherits it.
static bool send_token(int sock)
{
  const char *given = getenv(token_variable);
  std::string line = std::string(given ? given : "") + "\n";
  unsetenv(token_variable);
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = qov_socket_send(sock, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += (size_t)n;
  }
  return true;
}

void gui_create_messages(const char *host, int port)
{
  monitor_sock = qov_socket_connect(host, port);
  if (monitor_sock < 0 || !send_token(monitor_sock)) exit(1);
  qov_nice(10);
  gui_open_visual(0);
  window_build();
  qov_logger_callback(monitor_says);
  Fl::add_fd(monitor_sock, FL_READ, fd_cb);
  // Waits with a time, so that the link is read while the window is hidden too (a wait without one
  // returns at once when no window is shown).
  while (!pending_die) Fl::wait(1e20);
  if (pending_die == 1 && !save_exit) exit(0);
  // The lead ended after a fatal error or without a word, or the user asked to keep the messages:
  // the window stays until it is dismissed.
  pending_die = 1;
  Fl::remove_fd(monitor_sock);
  window_show();
  Fl::run();
  exit(0);
}
