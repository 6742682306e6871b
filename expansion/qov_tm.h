// Translation matrices of the radial-angular expansions: a function expanded about one origin is
// re-expanded about an origin moved along z. The matrix is block-diagonal in m and symmetric up to
// the sign (-1)^(l+l'); only the triangle n' <= n is stored, in the order n, n' <= n, l < n,
// l' < n', m = 0..min(l, l'). Basis type codes: 1 Gaussian-type (GTO), 0 exponential-type (ETO).
//
// tm_get(N, type, tm, R) fills a handle whose application maps the coefficients of f(r) to those
// of f(r - R z); the series and the cache files hold the matrix before that sign change (the
// re-expansion about +|R| z).
#pragma once

#include <gmp.h>

#include "runtime/qov_simd.h"

struct qov_translation_matrix {
  float distance;    // the signed distance last asked for; 0 when empty
  int count;         // elements of each double matrix, tm_dim(N); 0 when empty
  mpf_t *mp;         // a multiple-precision matrix (j-basis method); null otherwise
  double *main;      // the whole-Angstrom part, or the only matrix
  double *fraction;  // the fractional part, when main holds the whole-Angstrom part
  int whole, part;   // read from the cache: the whole Angstroms and the hundredths of those parts (0: none)
};

// ---- Handle, layout and application ------------------------------------------------------------
void tm_init(qov_translation_matrix *tm);
void tm_free(qov_translation_matrix *tm);
int tm_dim(int N);
int tm_idx(int N, int n, int l, int np, int lp, int m);  // n' <= n
void tm_neg(int N, double *T);                             // flip the elements of odd l + l'
void tm_apply(int N, const double *T, const double *a, double *b);
// The same for `count` consecutive vectors of D(N) doubles, walking T once for all of them.
void tm_apply_n(int count, int N, const double *T, const double *a, double *b);
// tm_apply_n with the kernels of a given vector level (qov_simd_level; one the processor lacks runs as
// its best, a negative one as x86-64), where tm_apply_n takes the level in use; every level gives the
// same bits.
void tm_apply_n_at(int level, int count, int N, const double *T, const double *a, double *b);
// The same for vectors each at its own address a[c] (the results still one after another in b).
void tm_apply_list(int count, int N, const double *T, const double *const *a, double *b);
void tm_mult(int N, int type, const qov_translation_matrix *tm, const double *a, double *b);
void tm_mult_gto(int N, const qov_translation_matrix *tm, const double *a, double *b);
void tm_mult_eto(int N, const qov_translation_matrix *tm, const double *a, double *b);
void trn_gto(int count, int N, const qov_translation_matrix *tm, const double *in, double *out);
void trn_eto(int count, int N, const qov_translation_matrix *tm, const double *in, double *out);
// trn_gto (type 1) or trn_eto (type 0) of `count` vectors each at its own address in[c], with the
// bits those give the same vectors laid one after another; the results one after another in out.
void trn_list(int count, int N, int type, const qov_translation_matrix *tm, const double *const *in, double *out);
void tm_print(int n_lo, int n_hi, const double *T);
int cc_dim(int N);
int rcc_dim(int N);

// ---- Series (the caller sets the working precision; tm_get does) --------------------------------
void tm_gto_ser(int N, double *out, double R);
void tm_eto_ser(int N, double *out, double R);
mpf_t *mp_bkj(int N, int *row_length, int *total, double x);
mpf_t *mp_dkjn(int N, int *stride_b, int *stride_a, int *total, double y);
mpf_t *mp_dkj(int N, int *row_length, int *total, double x);  // x^q e^(-x^2) i! L^(q+1/2)_i(x^2)
// Doubles from the heap (the caller releases them with qov_vm_free): mp_dkj and mp_dkjn rounded,
// and the B and E arrays computed in double.
double *dkj_mp(int N, int *row_length, double x);
double *dkjn_mp(int N, int *stride_b, int *stride_a, double y);
double *bkj_integrals(int N, int *row_length, double x);
double *dkj_integrals(int N, int *row_length, double x);
int tm_bits(int bits);

// ---- Get, make, top ---------------------------------------------------------------------------
void tm_get(int N, int type, qov_translation_matrix *tm, double R);
void tm_get_gto(int N, qov_translation_matrix *tm, double R);
void tm_get_eto(int N, qov_translation_matrix *tm, double R);
// As tm_get, for a handle that replaces `held` (a handle of the same order and type, at another
// distance, which is emptied): its whole-Angstrom or fraction matrix, when the new distance has
// the same one with the same sign, is taken over instead of read from the cache again.  The
// result is tm_get's, bit for bit.
void tm_get_from(int N, int type, qov_translation_matrix *tm, double R, qov_translation_matrix *held);
// Makes the cache files of order N for every whole Angstrom to Rmax and the fractions; `progress`
// as for tm_make_missing below.  Returns the files written.
int tm_make(int N, double Rmax, int (*progress)(double fraction) = nullptr);

// A store of matrices that forked subtasks share: made by the lead before it starts them (one
// anonymous shared mapping, gone with the last process that maps it, so no IPC object outlives the
// run), it holds `slots` whole-Angstrom or fraction matrices of order N, each read (or computed) once
// by the first subtask that asks for it and then read in place by all.  A slot in use is pinned; an
// unpinned one is reused for another matrix, the least recently asked first.  Used with the disc
// cache on and the series method only (null otherwise, or when the mapping cannot be made).
struct tm_store;
tm_store *tm_store_make(int N, int slots);
void tm_store_free(tm_store *st);
// As tm_get(N, type, tm, R), bit for bit, with tm's matrices in the store: 1 then, and tm is given
// back with tm_store_put (never tm_free); 0 when the store cannot serve (every slot pinned, a file
// that could not be read or made, another order or method), tm left empty.
int tm_store_get(tm_store *st, int N, int type, qov_translation_matrix *tm, double R);
void tm_store_put(tm_store *st, qov_translation_matrix *tm);
// Matrices read or computed into the store so far, by every process that shares it.
int tm_store_fills(const tm_store *st);
// Huge pages the store's fillers made of its matrices' memory so far (a page made again by a later
// filler counts again); -1 when the kernel makes none.
int tm_store_huge_pages(const tm_store *st);
int tm_top();

// Cache files made ahead of a run.  A need is an order, a basis type and a distance as tm_get will
// be asked for it (either sign).  tm_make_missing makes the cache files those translations read
// (each basis and distance code once, at the largest order asked) that the cache does not hold yet,
// largest distance first, handed out one at a time to the run's subtasks when it has them (in this
// process otherwise); tm_get still computes whatever is missing later.  Returns the files written;
// 0 with the cache off.  `progress`, when given, is called by this process with the fraction of the
// files made, at least once a serving slice (QOV_SERVE_SLICE_MS) while they are made; its non-zero
// answer, like the job's stop word (qov_job_stopping), stops the making: the subtasks take no new
// file and leave the one they are making, and no file cut short is written.
struct tm_need {
  int N;
  int type;
  double R;
};
int tm_make_missing(int count, const tm_need *needs, int (*progress)(double fraction) = nullptr);

// The distance window of a docking or matching run: the scan at `scan_order` over the separations
// d x step (d = lo..hi), the pick at `pick_order` over the same separations and their sub-steps
// R + s x sub_step (0 < |s| <= n_sub); an order of 0 leaves a stage out.  `gto` and `eto` choose the
// bases.  `round_distance`, when given, is the run's own rounding of a separation (the sample ids),
// applied to each step and sub-step as the stages will see it.
struct tm_window {
  int scan_order = 0, pick_order = 0;
  int eto = 0;
  double step = 1.0;
  int lo = 0, hi = -1;
  int n_sub = 0;
  double sub_step = 0.0;
  double (*round_distance)(double) = nullptr;
  int gto = 1;
  int (*progress)(double fraction) = nullptr;  // as for tm_make_missing
};
int tm_make_window(const tm_window &w);
// Looks in the cache for the window's files ahead of tm_make_window (which then makes the files
// found missing without looking again, when it is given the same window next).  It neither forks
// nor waits, so the lead can do it while subtasks run.
void tm_check_window(const tm_window &w);
// Starts the system reading the window's cache files into memory, without waiting (see
// qov_cache_read_ahead): a run asks for it first, so that the look ahead and the stages seldom wait
// on the disc.
void tm_read_window_ahead(const tm_window &w);
int tm_mode(int method);
// The distance split: r in hundredths, then whole Angstroms A and a fraction f (hundredths) of
// 0, 25, 50, 75 or a multiple of 10.
void tm_split(double r, int *A, int *f);
// One matrix at the nearest whole Angstrom (read from, or computed and written to, the cache);
// negated for R >= 0. The caller releases it with qov_vm_free.
double *tm_gto(int N, double R);
double *tm_eto(int N, double R);
