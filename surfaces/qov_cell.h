// Integer cells and linear indices shared by every regular grid: the sampled
// density grid, the contouring's plane caches, the pair-search cell lists and
// the coefficient sampling grids. One convention for all of them: x varies
// fastest, z slowest, and the corners of a grid cube are numbered x + 2y + 4z.
// Pure 32-bit integer arithmetic: nothing here checks bounds or allocates.
#ifndef QOV_CELL_H
#define QOV_CELL_H

#include <cstdint>

struct qov_cell2 {
    int32_t i, j;
};

struct qov_cell3 {
    int32_t i, j, k;
};

inline qov_cell2 c2_make(int32_t i, int32_t j) { return qov_cell2{i, j}; }
inline qov_cell2 c2_add(qov_cell2 a, qov_cell2 b) { return qov_cell2{a.i + b.i, a.j + b.j}; }
inline int32_t idx_c2(qov_cell2 c, int32_t ni) { return c.i + ni * c.j; }
inline qov_cell2 c2_idx(int32_t index, int32_t ni) {
    int32_t j = index / ni;
    return qov_cell2{index - ni * j, j};
}

inline qov_cell3 c3_make(int32_t i, int32_t j, int32_t k) { return qov_cell3{i, j, k}; }
// Offset in the unit cube of corner c (0..7).
inline qov_cell3 c3_byte(int c) { return qov_cell3{c & 1, (c >> 1) & 1, (c >> 2) & 1}; }
inline qov_cell3 c3_add(qov_cell3 a, qov_cell3 b) { return qov_cell3{a.i + b.i, a.j + b.j, a.k + b.k}; }
inline int32_t idx_c3(qov_cell3 c, int32_t ni, int32_t nj) { return c.i + ni * c.j + ni * nj * c.k; }
inline qov_cell3 c3_idx(int32_t index, int32_t ni, int32_t nj) {
    int32_t k = index / (ni * nj);
    int32_t j = (index - ni * nj * k) / ni;
    return qov_cell3{index - ni * j - ni * nj * k, j, k};
}

inline int32_t idx_ijk(int32_t i, int32_t j, int32_t k, int32_t ni, int32_t nj) {
    return i + ni * j + ni * nj * k;
}
inline void ijk_idx(int32_t index, int32_t ni, int32_t nj, int32_t *i, int32_t *j, int32_t *k) {
    qov_cell3 c = c3_idx(index, ni, nj);
    *i = c.i;
    *j = c.j;
    *k = c.k;
}

#endif
