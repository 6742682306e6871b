// The vector level of the docking kernels (the reductions and best twists of qov_comp.h, the skin
// accumulation of qov_coeffs.h, the point values of qov_fnval.h): the level in use
// (qov_simd_level_in_use), unless one has been set here, as the tests and benchmarks do to run
// every level the machine supports in one process.
#ifndef QOV_COMP_LEVEL_H
#define QOV_COMP_LEVEL_H

#include "runtime/qov_simd.h"

qov_simd_level qov_docking_level(void);
// Sets the level, lowered to the best the processor runs (qov_simd_supported); a negative value
// returns to the level in use.
void qov_docking_level_set(int level);

#endif
