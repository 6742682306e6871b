// Grid cells and indices: the index maps are inverse to each other over whole
// grids, and corner numbers follow x + 2y + 4z.
#include "surfaces/qov_cell.h"

#include <gtest/gtest.h>

TEST(Cell, VolumeIndicesRoundTripOverWholeGrids) {
    // Unequal sides expose swapped strides, which a cube would hide. In the 3 x 4 x 5 grid, cell
    // (2, 1, 3) has index 2 + 3 * (1 + 4 * 3) = 41.
    const int sizes[][3] = {{1, 1, 1}, {3, 4, 5}, {7, 2, 9}, {16, 16, 16}};
    for (auto &s : sizes) {
        int ni = s[0], nj = s[1], nk = s[2];
        int n = 0;
        for (int k = 0; k < nk; ++k)
            for (int j = 0; j < nj; ++j)
                for (int i = 0; i < ni; ++i, ++n) {
                    // x fastest: the running count is the index.
                    ASSERT_EQ(idx_ijk(i, j, k, ni, nj), n);
                    ASSERT_EQ(idx_c3(c3_make(i, j, k), ni, nj), n);
                    qov_cell3 c = c3_idx(n, ni, nj);
                    ASSERT_EQ(c.i, i);
                    ASSERT_EQ(c.j, j);
                    ASSERT_EQ(c.k, k);
                    int32_t a, b, d;
                    ijk_idx(n, ni, nj, &a, &b, &d);
                    ASSERT_EQ(a, i);
                    ASSERT_EQ(b, j);
                    ASSERT_EQ(d, k);
                }
    }
}

TEST(Cell, PlaneIndicesAndCubeCorners) {
    // With rows of 3, index 7 is 1 + 3 * 2, so i = 1 and j = 2.
    qov_cell2 c = c2_idx(7, 3);
    EXPECT_EQ(c.i, 1);
    EXPECT_EQ(c.j, 2);
    EXPECT_EQ(idx_c2(c, 3), 7);
    // A negative step must add like any other: 1 - 1 = 0.
    qov_cell2 s = c2_add(c2_make(1, 2), c2_make(-1, 5));
    EXPECT_EQ(s.i, 0);
    EXPECT_EQ(s.j, 7);

    // Bit 0 of the corner number is x, bit 1 is y and bit 2 is z: corner 5, binary 101, is (1, 0,
    // 1).
    const int expect[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                              {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    for (int corner = 0; corner < 8; ++corner) {
        qov_cell3 o = c3_byte(corner);
        EXPECT_EQ(o.i, expect[corner][0]) << corner;
        EXPECT_EQ(o.j, expect[corner][1]) << corner;
        EXPECT_EQ(o.k, expect[corner][2]) << corner;
        qov_cell3 p = c3_add(c3_make(4, 5, 6), o);
        // In planes of 10 x 10 the digits show the cell: corner 0 gives 654 and corner 7 gives
        // 765.
        EXPECT_EQ(idx_c3(p, 10, 10), 4 + o.i + 10 * (5 + o.j) + 100 * (6 + o.k));
    }
}
