// The program's entry: command line, run modes and start-up.
#ifndef QOV_MAIN_H
#define QOV_MAIN_H

#include <sys/types.h>

int qov_main(int argc, char **argv);
void show_usage(const char *program);
void qov_check_root(void);
int gui_final_setup(void);

// The lead process (taken at start) and the subtask counts asked for by the command line and
// QOV_CPUS, for the subtask layer.
pid_t qov_lead_pid(void);
int qov_ncpus_requested(void);
int qov_ntask_requested(void);

#endif
