// qov: docks proteins and superposes molecules.
#include "runtime/qov_main.h"

int main(int argc, char **argv) { return qov_main(argc, argv); }
