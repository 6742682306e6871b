// qov: docks proteins and superposes molecules.
#include "app/qov_main.h"

int main(int argc, char **argv) { return qov_main(argc, argv); }
