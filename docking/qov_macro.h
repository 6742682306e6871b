// Multi-chain orientation sampling: starting orientations spread over a large
// receptor's surface (surface normals through points just under its
// envelope), thinned so that coverage spheres about them overlap little and
// optionally kept only near chosen chains; each normal can become a spawned
// model orientation of the receptor and ligand.
#ifndef QOV_MACRO_H
#define QOV_MACRO_H

// Number of sample directions (fixed point set 500).
enum { MACRO_SAMPLES = 500 };

// Keeps a fresh copy of the chain labels (none for null) in place of the old
// one and returns it; the copy is null or empty when no chain filter applies.
const char *set_macro_chains(const char *labels);
const char *macro_chains(void);

// Warns about the chain labels kept that no atom of the open receptor's
// first model carries (nothing without a receptor or labels).
void check_macro_chains(void);

// Computes the receptor's normals when it has none (a non-zero argument
// returns at once).
void setup_macro_normals(int flag);

// Turns every normal of the receptor into a model orientation of the
// receptor and the ligand, computing the normals first when missing.
void activate_macro_normals(void);

// The active entry (flag exactly 1) with the largest sum, the first of equal
// maxima; -1 when none is active.
int select_victim(int n, const double *sums, const int *active);

// Pair sums over the active entries of the symmetric n x n overlap matrix
// (row-major): each pair adds w o_ij + (1 - w) c, c counting the overlapping
// partners of i met so far, half to each sum; w is the weighting of `ms`
// clamped to [0, 1]. Returns the total.
double pairwise_overlaps(int n, const int *active, const double *overlap, double *sums);

#endif
