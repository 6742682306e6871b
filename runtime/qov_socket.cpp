// Sockets on the local host and the program's version text.
#include "runtime/qov_socket.h"

const char *qov_version(void) { return "Qov 4.5"; }
