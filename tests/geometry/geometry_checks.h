// Test helpers shared by the geometry tests: pi, and comparisons of points and rigid transforms.
#ifndef QOV_TESTS_GEOMETRY_CHECKS_H
#define QOV_TESTS_GEOMETRY_CHECKS_H

#include <gtest/gtest.h>

#include <cmath>

#include "geometry/qov_transform.h"

const double PI = 3.14159265358979323846;

inline void expect_pt(qov_point a, qov_point b, double tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// The largest difference of two transforms, element by element.
inline double max_diff(const qov_transform &a, const qov_transform &b) {
    double m = 0.0;
    for (int k = 0; k < 12; k++) m = std::fmax(m, std::fabs(a.m[k] - b.m[k]));
    return m;
}

// The determinant of the rotation part.
inline double det3(const qov_transform &t) {
    return det_vvv(v_make(t.m[0], t.m[1], t.m[2]), v_make(t.m[4], t.m[5], t.m[6]), v_make(t.m[8], t.m[9], t.m[10]));
}

#endif
