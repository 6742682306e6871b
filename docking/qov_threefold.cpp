// Three-fold ring test of one docking pose. The pose maps a reference tetrahedron at the origin
// onto a second copy; the inverse map gives the third. Their centres must lie near an
// equilateral triangle about their common centroid. No state.
#include "docking/qov_threefold.h"

#include "geometry/qov_transform.h"

namespace {

constexpr qov_point kTet0[4] = {{1, 1, 1}, {-1, -1, 1}, {1, -1, -1}, {-1, 1, -1}};
constexpr double kDegrees = 57.295779513082320876798154814105;

qov_point centre_of(const qov_transform &t)
{
    qov_point p[4];
    for (int i = 0; i < 4; i++) p[i] = pt_tfpt(t, kTet0[i]);
    return pt_average(4, p);
}

}  // namespace

int qov_threefold_limits(const double angle[3], const double distance[3])
{
    for (int i = 0; i < 3; i++)
        if (!(angle[i] >= 112.5 && angle[i] <= 127.5)) return 0;
    double dmax = distance[0];
    for (int i = 1; i < 3; i++)
        if (distance[i] > dmax) dmax = distance[i];
    for (int i = 0; i < 3; i++)
        if (!(distance[i] >= 0.75 * dmax)) return 0;
    return 1;
}

int qov_threefold_centres(qov_point c0, qov_point c1, qov_point c2)
{
    const qov_point c[3] = {c0, c1, c2};
    const qov_point g = pt_average(3, c);
    double angle[3], distance[3];
    for (int i = 0; i < 3; i++) {
        angle[i] = a_ptptpt(c[i], g, c[(i + 1) % 3]) * kDegrees;
        distance[i] = d_ptpt(c[i], g);
    }
    return qov_threefold_limits(angle, distance);
}

int qov_check_threefold(double r12, double beta_r, double gamma_r, double alpha_l, double beta_l, double gamma_l)
{
    const qov_transform receptor = tf_euler(0.0, beta_r, gamma_r);
    const qov_transform apart = tf_v(qov_vector{0.0, 0.0, -r12});
    const qov_transform ligand_back = tf_transpose(tf_euler(alpha_l, beta_l, gamma_l));
    const qov_transform x = tf_tftf(tf_tftf(receptor, apart), ligand_back);
    return qov_threefold_centres(centre_of(tf_identity()), centre_of(x), centre_of(tf_inverse(x)));
}
