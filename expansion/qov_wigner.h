// The table of coupling coefficients G(l, k, j, m) = sqrt((2l+1)(2k+1)) <l0 k0|j0> <lm k-m|j0>
// for l >= k >= 0, j = l-k, l-k+2, ..., l+k and m = 0..k, up to an order N, in multiple precision,
// kept in the disc cache as the text file "qov_wigner.asc".
#pragma once

#include <gmp.h>

int ljk_dim(int N);            // table length at order N
void ljkm_init(int N);         // make the table cover order N (read, or compute and write)
void ljkm_free();
void wcc_write(int N);         // write the table of order N to "qov_wigner.asc"
int ljkm_order();              // the order the table covers, 0 when there is none

// G(L, lmin, j, m) for L >= lmin: ljkm_table()[ljkm_block(L, lmin) + (j - (L - lmin))/2 (lmin+1) + m].
const mpf_t *ljkm_table();
int ljkm_block(int L, int lmin);

// Precision of the stored numbers and of the temporaries of a computation (defaults 192, 256);
// the table is released so that the next ljkm_init rebuilds it.
void ljkm_precision(int table_bits, int work_bits);
