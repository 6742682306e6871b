// Test helper: an own least-squares superposition of two point lists (Kabsch fit by Horn's
// quaternion, with the eigenvectors from Jacobi sweeps) and the RMS after it.
#ifndef QOV_TESTS_COMMON_KABSCH_FIT_H
#define QOV_TESTS_COMMON_KABSCH_FIT_H

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

using vec3 = std::array<double, 3>;

// Holds a fit as a rotation about one centre followed by a move to another, so no separate shift
// is stored: a point at from_c lands exactly on to_c.
struct rigid {
    double R[3][3];
    vec3 from_c, to_c;
    vec3 apply(const vec3 &p) const
    {
        vec3 d = {p[0] - from_c[0], p[1] - from_c[1], p[2] - from_c[2]}, r;
        for (int i = 0; i < 3; i++) r[i] = R[i][0] * d[0] + R[i][1] * d[1] + R[i][2] * d[2] + to_c[i];
        return r;
    }
};

inline vec3 centroid(const std::vector<vec3> &p)
{
    // An empty list skips the division by its size and gives the origin.
    vec3 c = {0, 0, 0};
    for (const vec3 &v : p)
        for (int k = 0; k < 3; k++) c[k] += v[k] / p.size();
    return c;
}

// The rotation and shift that carry `from` onto `to` with the least squares.
inline rigid kabsch(const std::vector<vec3> &from, const std::vector<vec3> &to)
{
    rigid t;
    t.from_c = centroid(from);
    t.to_c = centroid(to);
    double S[3][3] = {};
    // Sums products of the centred pairs, `from` by row and `to` by column. Points pair up by
    // index, so `to` needs as many points as `from`.
    for (size_t k = 0; k < from.size(); k++)
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) S[i][j] += (from[k][i] - t.from_c[i]) * (to[k][j] - t.to_c[j]);
    // Horn's symmetric matrix: its eigenvector of largest eigenvalue is the unit quaternion (w, x,
    // y, z) of the best rotation. A quaternion cannot express a reflection, so mirrored lists are
    // never fitted by flipping.
    double N[4][4] = {{S[0][0] + S[1][1] + S[2][2], S[1][2] - S[2][1], S[2][0] - S[0][2], S[0][1] - S[1][0]},
                      {S[1][2] - S[2][1], S[0][0] - S[1][1] - S[2][2], S[0][1] + S[1][0], S[2][0] + S[0][2]},
                      {S[2][0] - S[0][2], S[0][1] + S[1][0], -S[0][0] + S[1][1] - S[2][2], S[1][2] + S[2][1]},
                      {S[0][1] - S[1][0], S[2][0] + S[0][2], S[1][2] + S[2][1], -S[0][0] - S[1][1] + S[2][2]}};
    double V[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (int sweep = 0; sweep < 60; sweep++)
        for (int p = 0; p < 3; p++)
            for (int q = p + 1; q < 4; q++) {
                if (std::fabs(N[p][q]) < 1e-15) continue;
                // The angle that makes N[p][q] zero. atan2 also copes with equal diagonal entries:
                // a positive N[p][q] then gives 45 degrees.
                const double theta = 0.5 * std::atan2(2 * N[p][q], N[q][q] - N[p][p]);
                const double c = std::cos(theta), s = std::sin(theta);
                for (int k = 0; k < 4; k++) {
                    const double a = N[k][p], b = N[k][q];
                    N[k][p] = c * a - s * b;
                    N[k][q] = s * a + c * b;
                }
                // The rows must turn after the columns, on the values just updated, to keep N
                // symmetric with the same eigenvalues.
                for (int k = 0; k < 4; k++) {
                    const double a = N[p][k], b = N[q][k];
                    N[p][k] = c * a - s * b;
                    N[q][k] = s * a + c * b;
                }
                // V takes the column turn only, so its columns end as the eigenvectors.
                for (int k = 0; k < 4; k++) {
                    const double a = V[k][p], b = V[k][q];
                    V[k][p] = c * a - s * b;
                    V[k][q] = s * a + c * b;
                }
            }
    // With no points N stays zero and column 0 of V is still (1, 0, 0, 0), which gives the
    // identity.
    int best = 0;
    for (int k = 1; k < 4; k++)
        if (N[k][k] > N[best][best]) best = k;
    const double w = V[0][best], x = V[1][best], y = V[2][best], z = V[3][best];
    // For example, w = z = 0.7071 gives R[1][0] = 1 and R[0][0] = 0, turning x onto y.
    const double R[3][3] = {{w * w + x * x - y * y - z * z, 2 * (x * y - w * z), 2 * (x * z + w * y)},
                            {2 * (x * y + w * z), w * w - x * x + y * y - z * z, 2 * (y * z - w * x)},
                            {2 * (x * z - w * y), 2 * (y * z + w * x), w * w - x * x - y * y + z * z}};
    std::copy(&R[0][0], &R[0][0] + 9, &t.R[0][0]);
    return t;
}

inline double rms_after(const rigid &t, const std::vector<vec3> &moved, const std::vector<vec3> &ref)
{
    double s = 0;
    for (size_t k = 0; k < moved.size(); k++) {
        const vec3 p = t.apply(moved[k]);
        for (int i = 0; i < 3; i++) s += (p[i] - ref[k][i]) * (p[i] - ref[k][i]);
    }
    // Divides by points, not coordinates; empty lists give 0.
    return std::sqrt(s / (moved.size() ? moved.size() : 1));
}

#endif
