// Correlation kernels shared by the docker and the matcher: the reductions of two sets of
// radial-angular coefficient vectors to the Fourier series of their inner product over the twist
// angle, the dot product of two rows, the best-twist scanner and the local-minimum picker of a
// twist row, and the spans of a sorted candidate list.
//
// Vectors are anlm vectors of order N (anlm_dim(N) doubles, entry (n, l, m) at
// n(n-1)(2n-1)/6 + l(l+1) + m). Work rows W1, W2 hold 2N - 1 doubles; the series a (cosine) and
// b (sine) hold N doubles. The inner product at twist w is a[0] + sum over m >= 1 of
// a[m] cos(m w) + b[m] sin(m w), with b[0] = a[0] as the synthesis expects.
#ifndef QOV_COMP_H
#define QOV_COMP_H

// N(N+1)(2N+1)/6, found by counting the (n, l, m) terms.
int qov_reduce_count(int N);

// The series of <A1, B2> + <A2, B1> with B turned about z by the twist.
void qov_basic_reduce(int N, const double *A1, const double *A2, const double *B1, const double *B2, double *W1,
                      double *W2, double *a, double *b);
// qov_basic_reduce per channel: the vectors advance by anlm_dim(N) doubles, a and b by N.
void qov_docker_reduce(int channels, int N, const double *A1, const double *A2, const double *B1, const double *B2,
                       double *W1, double *W2, double *a, double *b);
// qov_basic_reduce of `count` receptors (A1[r], A2[r]) against one ligand (B1, B2), one channel:
// the ligand is read once for up to four receptors, so a stage that blocks several receptor
// samples per ligand sample streams its ligand buffer that many times less. W1 and W2 hold
// count x (2N - 1) doubles, a and b count x N (receptor r at r (2N - 1) and r N).
void qov_docker_reduce_group(int count, int N, const double *const *A1, const double *const *A2, const double *B1,
                             const double *B2, double *W1, double *W2, double *a, double *b);
// qov_docker_reduce of `count` receptors against one ligand over `channels` channels (the vectors
// advance by anlm_dim(N) doubles per channel): the series of receptor r, channel c at
// (r channels + c) N in a and b. Each receptor's series has the bits qov_docker_reduce gives it
// alone, whatever the other receptors of the call.
void qov_docker_reduce_many(int count, int channels, int N, const double *const *A1, const double *const *A2,
                            const double *B1, const double *B2, double *W1, double *W2, double *a, double *b);
// Up to eight receptors side by side: qov_interleave8 writes the entries of A[r] (r < count, channels
// x anlm_dim(N) doubles each) eight side by side, lane r, zero in the lanes past count; within a
// channel degree by degree, entry (n, l, m) at sum over l' < l of (2l' + 1)(N - l'), plus
// (m + l)(N - l) + n - l - 1 (the shells of an entry side by side, as the sums visit them).
// qov_docker_reduce8 reduces the eight
// interleaved receptors X1, X2 (channels x anlm_dim(N) entries) against one ligand: the same series
// as qov_docker_reduce_many, bit for bit, for lanes r < count; W holds 16 (2N - 1) doubles, aligned
// to 8 bytes. With a or b null (for qov_docker_reduce8_2, a or b or its entry g) only the work rows
// are made (for qov_twist_best8).
void qov_interleave8(int count, int channels, int N, const double *const *A, double *X);
void qov_docker_reduce8(int count, int channels, int N, const double *X1, const double *X2, const double *B1,
                        const double *B2, double *W, double *a, double *b);
// qov_docker_reduce8 against two ligands (B1[g], B2[g]) at once, the series of ligand g in a[g], b[g]
// with the bits qov_docker_reduce8 gives them; W holds 32 (2N - 1) doubles. It pays only where the
// vector units hold the accumulators of both: qov_docker_pairs_pay is 1 when the kernels' level
// (qov_comp_level.h) is x86-64-v3 or x86-64-v4.
int qov_docker_pairs_pay(void);
void qov_docker_reduce8_2(int count, int channels, int N, const double *X1, const double *X2, const double *const *B1,
                          const double *const *B2, double *W, double *const *a, double *const *b);
// The same against four ligands at once (ligand g's rows at W + 2g (2N - 1) x 8; W holds 64 (2N - 1)
// doubles): each interleaved receptor entry is read once for all four.
void qov_docker_reduce8_4(int count, int channels, int N, const double *X1, const double *X2, const double *const *B1,
                          const double *const *B2, double *W, double *const *a, double *const *b);
// A vector of order N (one channel) in the interleaved receptors' degree order (qov_interleave8
// with one lane): entry (n, l, m) at sum over l' < l of (2l' + 1)(N - l'), plus (m + l)(N - l) +
// n - l - 1.  qov_docker_rows8_d makes the work rows of qov_docker_reduce8 (slots 1), _2 (2) or _4
// (4) with a, b null, bit for bit, from ligands B1[g], B2[g] in that order: each ligand is then read
// shell after shell in address order.
void qov_degree_order(int N, const double *A, double *out);
void qov_docker_rows8_d(int slots, int N, const double *X1, const double *X2, const double *const *B1,
                        const double *const *B2, double *W);
// The scan's best twist of up to eight receptors at once, from the work rows qov_docker_reduce8
// leaves in W (one channel; with qov_docker_reduce8_2 or _4, ligand g's rows at W + 2g (2N - 1) x 8): for
// lane r < count, index[r] and value[r] are what qov_twist_scan and qov_min_scanner give receptor r's
// series, bit for bit. Only where qov_twist_lanes_fit(N, n, Na) has returned 1 (the twist synthesis
// at n points goes by the Hartley transform: full circle, 16 <= N <= 32, 2N < n, n a power of two
// up to 256 with the FFT tables at n points); it sets up the tables.
int qov_twist_lanes_fit(int N, int n, int Na);
void qov_twist_best8(int count, int N, int n, const double *W, int *index, double *value);
// The series of the single product <A, B>.
void qov_matcher_reduce(int N, const double *A, const double *B, double *W1, double *W2, double *a, double *b);

// Dot product of two rows of n doubles (0 for n < 1).
double local_prod(int n, const double *x, const double *y);

// The twist window of n samples: Na = n (full circle) or an odd Na = 2h + 1 holding the indices
// 0..h and n-h..n-1. qov_min_scanner: the lowest value and its index (the first on ties; the
// partial window visits 0, 1..h, n-h..n-1). qov_min_picker: flags[k] = 1 at each local minimum of
// the window, 0 elsewhere (flags holds n bytes).
void qov_min_scanner(int n, int Na, const double *row, int *index, double *value);
void qov_min_picker(int n, int Na, const double *row, unsigned char *flags);

// Spans of a sorted candidate list: pairs (first, last) of positions 0..n-1 in the sort order
// `order` (null: the list is already sorted), stored from spans[0] on, one pair per run of equal
// keys (qov_find_ispans) or of equal distance id of packed ids (qov_find_rspans). *spans comes
// from the guarded heap (null when there is no span) and is the caller's to free. Returns the
// number of spans, which is also stored in *count.
int qov_find_ispans(int n, const int *keys, const int *order, int *count, int **spans);
int qov_find_rspans(int n, const unsigned int *ids, const int *order, int *count, int **spans);

#endif
