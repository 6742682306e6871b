// Clebsch-Gordan coefficients <j1 m1 j2 m2 | j m> and Wigner 3j symbols in double precision.
#pragma once

double wcc(int j1, int j2, int j, int m1, int m2, int m);
// out[k] = <j1 k j2 -k | j 0> for k = 0..min(j1, j2) (from the multiple-precision routine).
void wcc_all(int j1, int j2, int j, double *out);
// out[m] = <j1 m j2 -m | j 0> for m = m0..m1, by the ladder recurrence in m, upwards from out[m0]
// or downwards from out[m1].
void wcc_up(int j1, int j2, int j, int m0, int m1, double *out);
void wcc_down(int j1, int j2, int j, int m0, int m1, double *out);
double w3j(int j1, int j2, int j3, int m1, int m2, int m3);
