// The exponential-type translation matrix computed analytically, as two-centre overlap integrals
// of the basis functions in prolate spheroidal coordinates (an independent route to the matrix
// that the multiple-precision series of qov_tm gives).
//
// Element T(n l, n' l'; m) is the overlap of phi_nlm about the origin with phi_n'l'm about +R z:
// the integral over space of t_nl(r) Y_lm(r) t_n'l'(|r - R z|) Y_l'm(r - R z). That is the same
// direction and the same meaning as the series matrices before tm_get's sign change (tm_eto_ser at
// distance R), so the result can be applied with tm_apply.
//
// Layout: the translation-matrix storage order n = 1..N, n' = 1..min(n, N'), l < n, l' < n',
// m = 0..min(l, l'). With N' >= N this is exactly the layout of tm_dim(N) elements; a smaller N'
// keeps only the rows n' <= N' of every n.
#pragma once

// Number of doubles that qov_calc_jr2(N, N', ...) writes; 0 when an order is outside 1..32.
int qov_jr2_dim(int N, int Np);

// Fills out (qov_jr2_dim(N, Np) doubles) with the matrix at distance R >= 0 for the exponential-
// type basis at the current scale (tnl_scale()). Reports "[%2d,%2d]\n" (n, n') as each pair of
// levels is finished and ends with "J[%d](%.2lf) done analytically in %.2lf seconds.\n\n" (N, R,
// seconds). Returns 0, or -1 after a message for an order outside 1..32, a negative or non-finite
// distance, a null array or a scale that is not positive (nothing is written then).
// Accuracy (quadruple-precision sums): within 1e-15 of the series up to order 20, about 1e-12 at
// order 24 and 1e-5 at order 32, where it warns first; time grows like N^6 (about a second at
// order 16, a minute at order 32).
int qov_calc_jr2(int N, int Np, double *out, double R);
