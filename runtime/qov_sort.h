// Index sorts: each leaves its keys in place and fills an index array with the keys' positions in
// ascending order (least-significant-digit byte radix sorts, a text quicksort), and run lengths over
// sorted data.
#ifndef QOV_SORT_H
#define QOV_SORT_H

void qov_sortl(const int *keys, int n, int *index);
void qov_sortj(const int *records, int n, int w, int *index);
void qov_sortf(const float *keys, int n, int *index);
void qov_sortd(const double *keys, int n, int *index);
void qov_sortc(const char *const *texts, int n, int *index);

// Parts of qov_sortf's order without sorting every key: the key at sorted position k, the first k
// positions of the index, and the sorted position of key i.
float qov_sortf_nth(const float *keys, int n, int k);
// The first and last keys of qov_sortf's order (nth 0 and n - 1), found in one pass; untouched when n < 1.
void qov_sortf_range(const float *keys, int n, float *lowest, float *highest);
void qov_sortf_top(const float *keys, int n, int k, int *index);
int qov_sortf_place(const float *keys, int n, int i);

int zspanl(const int *keys, int i, int n);
int zspani(const unsigned int *keys, int i, int n);
int zspanl_s(const int *keys, int i, int n, const int *index);
int zspanf(const float *keys, int i, int n);
int zspanf_s(const float *keys, int i, int n, const int *index);

#endif
