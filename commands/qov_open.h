// Opening the receptor, ligand and reference complex with the scene set-up
// that follows, the working clone, the view volumes and the sphere mesh.
#ifndef QOV_OPEN_H
#define QOV_OPEN_H

#include "molecules/qov_molecule.h"

int open_the_receptor(const char *file_name);
int open_the_ligand(const char *file_name);
int open_the_complex(const char *file_name);
void open_the_clone(qov_molecule *source, int picked, int k);

int setup_molecules(void);
void setup_space(void);
void setup_world(void);
void setup_test(void);
void setup_logo(void);
void setup_mesh(int order);

// Shows no solution: the receptor and ligand show their chosen models again
// and the separation returns to the committed one.
void qov_show_no_solution(void);

#endif
