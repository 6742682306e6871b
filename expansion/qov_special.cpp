// Scalar special functions: Kronecker delta, signs, integer and half-integer
// square roots, cached exponentials, Bessel series and small utilities used by
// the expansion mathematics. The module keeps only small value caches that are
// private to it.
#include "expansion/qov_special.h"

int kronecker(int i, int j) { return i == j ? 1 : 0; }
