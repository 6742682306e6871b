// The stop table: the interface's stops once registered, else the headless defaults.  Keeps the
// registered table for the whole run.
#include "runtime/qov_stops.h"

#include <cstdlib>

#include "runtime/qov_logger.h"

static qov_stop_hooks stops = {nullptr, nullptr, nullptr};
static void (*volatile handler_leave)(int) = nullptr;

void qov_register_stops(const qov_stop_hooks &hooks) { stops = hooks; }

void qov_stop_in_handler(void (*leave)(int status)) { handler_leave = leave; }

int qov_stopping_in_handler(void) { return handler_leave != nullptr; }

void qov_stop_exit(int status)
{
  void (*leave)(int) = handler_leave;
  if (leave) leave(status);
  exit(status);
}

void qov_exit(void)
{
  if (stops.exit) stops.exit();
  qov_stop_exit(0);
}

void qov_abort(const char *text)
{
  if (stops.abort) stops.abort(text);
  if (text) qov_msg("%s", text);
  qov_stop_exit(1);
}

void qov_close_messages(void)
{
  if (stops.close_messages)
    stops.close_messages();
  else
    qov_logger_callback(nullptr);
}
