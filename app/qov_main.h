// The program's entry: command line, run modes and start-up.
#ifndef QOV_MAIN_H
#define QOV_MAIN_H

int qov_main(int argc, char **argv);
void show_usage(const char *program);
void qov_check_root(void);
int gui_final_setup(void);

#endif
