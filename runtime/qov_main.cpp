// The program's entry: command line, run modes and start-up.
#include "runtime/qov_main.h"

#include "runtime/qov_logger.h"

int qov_main(int argc, char **argv)
{
  (void)argc;
  (void)argv;
  qov_err("qov: the command line is not available yet.\n");
  return 1;
}
