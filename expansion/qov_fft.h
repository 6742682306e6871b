// FFT, fast Hartley transform and Fourier-series synthesis over nn = 2^k points.
#pragma once

// Builds the tables for nn = 2^k points (1 <= k <= 24); nothing when they are already for k.
// Returns 1 when tables for k are in place, 0 (after a message) for a k out of range.
int qov_fft_alloc(int k);
// Releases the tables (if any).
void qov_fft_free();
// Order k and point count nn of the current tables (0 when none).
int qov_fft_order();
int qov_fft_points();

// Series value at w_t = 2 pi t/nn, t = 0..nn-1, of cosine coefficients a[0..M-1] and sine
// coefficients b[0..M-1]. Callers supply b[0] = a[0]; the result is then
// a[0] + sum over m >= 1 of a[m] cos(m w_t) + b[m] sin(m w_t) on every path.
void qov_fft_fs(int M, const double *a, const double *b, double *out);
// The direct sum of the same series (constant term a[0]), cos/sin from the tables.
void qov_do_own_fs(int M, const double *a, const double *b, double *out);
// The Hartley synthesis by way of the folded complex transform (constant term a[0]).
void qov_do_fht_fs_ref(int M, const double *a, const double *b, double *out);

// In-place unscaled Hartley transform of nn points: input bit-reversed, output natural.
void qov_do_fht(double *x);
// In-place unscaled radix-2 complex transform of nn points: input bit-reversed, output natural;
// exp(+i 2 pi j t/nn) for sign 1, exp(-i ...) otherwise.
void qov_do_fft(int sign, double *re, double *im);
// Complex transform of nn points in natural order, in place, through the Hartley transform
// (mode 1) or the complex FFT (mode 0).
void qov_fft(int sign, double *re, double *im);
// 1: syntheses use the Hartley transform or the direct sum (the default); else the complex FFT.
void qov_fft_mode(int mode);

// In-place complex transforms of interleaved (re, im) data. Every dimension must be a power
// of two; the last dimension varies fastest. Return 1, or 0 after a message for bad sizes.
int qov_fft_1d(int k, int sign, double *data);
int qov_fft_nd(int ndim, const int *dims, int sign, double *data);
int qov_fft_2d(int nx, int ny, int sign, double *data);
int qov_fft_3d(int nx, int ny, int nz, int sign, double *data);
// Reference form of qov_fft_nd with trigonometric recurrences (no tables).
int qov_fft_ref(int ndim, const int *dims, int sign, double *data);

void qov_swap(double *x, double *y);
// Prints the direct, Hartley and complex-FFT syntheses of a built-in 16-term series at 32 points.
void qov_fft_test();
