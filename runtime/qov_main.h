// The program's entry: command line, run modes and start-up.
#ifndef QOV_MAIN_H
#define QOV_MAIN_H

int qov_main(int argc, char **argv);

#endif
