// Coefficient arrays of a model: allocation and copying of the skin, interior and envelope arrays
// (`sigma`, `tau`, `envelope`), the six GRID arrays (`probe_energy`, `probe_density`) and the
// electrostatic arrays (`phi`, `rho`) of one entry of a molecule's model table. Radial-angular
// arrays of order N hold anlm_dim(N) doubles (shell n before shell n + 1, so a higher order
// serves every lower one); the envelope of order L holds (L + 1)^2 doubles. Dropping arrays is
// delete_molecule_gto / delete_molecule_eto of the molecule records.
#ifndef QOV_ARRAYS_H
#define QOV_ARRAYS_H

#include "molecules/qov_molecule.h"

// Length of an angular vector of order L: (L + 1)^2, 0 for L < 0.
int alm_dim(int L);

// k, from, to: model-table entries (0 the entry of all models, 1..n the models). Each returns 1
// when the arrays were made (or copied), 0 when nothing was done: an entry outside the table, an
// order below 1, the source lacking the array, or memory running out (then the family of arrays
// of that entry is left absent rather than half made).
int qov_skin_alloc(qov_molecule *mol, int k, int N, int L);
int qov_ge_alloc(qov_molecule *mol, int k, int N);
int qov_es_alloc(qov_molecule *mol, int k, int N);
int qov_skin_copy(qov_molecule *mol, int from, int to, int N, int L);
int qov_ge_copy(qov_molecule *mol, int from, int to, int N);
int qov_es_copy(qov_molecule *mol, int from, int to, int N);

#endif
