// Harmonic envelope: quadrature of pole samples over the sphere mesh (pole
// cells on the bare icosahedron, node triangles above it, weights scaled to
// 4 pi) into real spherical-harmonic coefficients, and the evaluation of such
// expansions. The molecule's harmonic shape (two coefficient arrays of 1089
// doubles and their orders) is owned by the molecule record and extended
// order by order; nothing else is kept here.
#include "surfaces/qov_envelope.h"

#include <cmath>
#include <vector>

#include "core/qov_hooks.h"
#include "expansion/qov_ylm.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_system.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_mesh.h"
#include "surfaces/qov_platonic.h"

// Samples become coefficients as weighted sums of value times harmonic, and coefficients become
// values again through alm_value. Order l, degree m sits at index l * (l + 1) + m, so order l
// fills l * l to (l + 1) * (l + 1) - 1 and a higher order only appends to the array.
// ylm_sample_data works on the caller's arrays, while ylm_sample_surface writes into the molecule
// record. The functions that read the molecule's radius expansion need ylm_sample_surface to have
// reached their order first, and otherwise return 0 after a message.
static const int kCoefficients = (QOV_ENVELOPE_MAX + 1) * (QOV_ENVELOPE_MAX + 1);
static const double kFourPi = 4.0 * M_PI;

static bool order_accepted(int L)
{
    if (L >= 1 && L <= QOV_ENVELOPE_MAX) return true;
    qov_wrn("Harmonic order %d is outside 1..32 - not expanded.\n", L);
    return false;
}

// The counts must be those of the current mesh: the tables are read by index.
static bool mesh_counts(int P, int M)
{
    if (P == qov_npoles() && M == qov_nnodes() && P > 0) return true;
    qov_wrn("Sample counts %d/%d are not those of the sphere mesh (%d/%d) - not expanded.\n", P, M, qov_npoles(),
            qov_nnodes());
    return false;
}

static qov_polar_point pole_direction(int p) { return pp_pt(qov_pole(p)); }
static qov_polar_point node_direction(int t) { return pp_pt(qov_node(t)); }

// Linear interpolation at the triangle's centre: corner values 3, 4 and 5 give 4. The array must
// hold one value per pole of the current mesh, because the corner indices come straight from it.
static float node_mean(const float *v, int t)
{
    int a, b, c;
    qov_node_poles(t, &a, &b, &c);
    return (v[a] + v[b] + v[c]) * 0.33333334f;
}

// Node areas scaled so that they sum to 4 pi (single precision); returns the scale.
static double scaled_node_areas(int M, std::vector<float> &area)
{
    area.resize(M);
    float sum = 0.0f;
    for (int t = 0; t < M; t++) {
        area[t] = (float)qov_node_area(t);
        sum += area[t];
    }
    // After scaling, the constant 1 integrates to the full sphere whatever the raw areas add up
    // to: a raw sum of 12.0 gives a scale of 1.0472.
    const double scale = kFourPi / sum;
    for (int t = 0; t < M; t++) area[t] = (float)(area[t] * scale);
    return scale;
}

// ---- One expansion of pole values -------------------------------------------------------------

int ylm_sample_data(int L, int P, int M, const float *pole_values, float *node_values, double *alm)
{
    if (!order_accepted(L) || !mesh_counts(P, M)) return 0;
    alm_zero(L, alm);
    // On these small meshes the poles themselves are the quadrature points, all with the same
    // weight 4 pi / P (1.0472 for 12 poles), and node_values is left untouched. ylm_sample_surface
    // changes method above 12 poles instead, so the two need not agree on a 42-pole mesh.
    if (P <= 42) {
        const float w = (float)(kFourPi / P);
        for (int p = 0; p < P; p++) {
            const qov_polar_point d = pole_direction(p);
            const double wv = (double)w * pole_values[p];
            for (int l = 0; l <= L; l++)
                for (int m = -l; m <= l; m++) alm[l * (l + 1) + m] += wv * ylm(l, m, d.theta, d.phi);
        }
        return 1;
    }
    std::vector<float> area;
    scaled_node_areas(M, area);
    for (int t = 0; t < M; t++) {
        node_values[t] = node_mean(pole_values, t);
        const qov_polar_point d = node_direction(t);
        const double wv = (double)area[t] * node_values[t];
        for (int l = 0; l <= L; l++)
            for (int m = -l; m <= l; m++) alm[l * (l + 1) + m] += wv * ylm(l, m, d.theta, d.phi);
    }
    return 1;
}

// ---- Evaluation ---------------------------------------------------------------------------------

int ylm_pole_nodes(int L, const double *alm, int P, int M, float *pole_values, float *node_values)
{
    if (!order_accepted(L) || !mesh_counts(P, M)) return 0;
    for (int p = 0; p < P; p++) {
        const qov_polar_point d = pole_direction(p);
        pole_values[p] = (float)alm_value(L, alm, d.theta, d.phi);
    }
    for (int t = 0; t < M; t++) {
        // On fine meshes a node takes the mean of its three corners, which costs far less than
        // summing (L + 1)^2 terms again. This reads pole_values, so the pole loop has to be
        // finished first.
        if (P > 162) {
            node_values[t] = node_mean(pole_values, t);
        } else {
            const qov_polar_point d = node_direction(t);
            node_values[t] = (float)alm_value(L, alm, d.theta, d.phi);
        }
    }
    return 1;
}

static bool evaluate_set(int L, const double *alm, int n, float *values)
{
    // The table is flat, with theta and phi alternating, so point i is read at 2 * i and 2 * i +
    // 1. It is not read until the count has passed the check below.
    const float *v = platonic_vertices(n);
    if (platonic_poles(n) != n && platonic_nodes(n) != n) {
        qov_wrn("There is no fixed point set of %d points - not evaluated.\n", n);
        return false;
    }
    for (int i = 0; i < n; i++) values[i] = (float)alm_value(L, alm, v[2 * i], v[2 * i + 1]);
    return true;
}

int ylm_platonic(int L, const double *alm, int n1, int n2, float *values1, float *values2)
{
    if (!order_accepted(L)) return 0;
    // The sets are done in turn: if n1 is refused, values2 is not touched, and if n2 is refused,
    // values1 is already filled although the result is 0.
    return evaluate_set(L, alm, n1, values1) && evaluate_set(L, alm, n2, values2) ? 1 : 0;
}

// ---- Normals, area and error ----------------------------------------------------------------------

qov_vector pp_normal(double theta, double phi, double r, double rt, double rp)
{
    // The result is the cross product of the surface's derivatives by theta and by phi, so its
    // length is the area per unit of theta and phi. For a sphere of radius 2 at theta = pi / 2 it
    // is 4, and it shrinks to zero at theta = 0.
    const double st = std::sin(theta), ct = std::cos(theta), sp = std::sin(phi), cp = std::cos(phi);
    return qov_vector{r * r * st * st * cp - r * rt * st * ct * cp + r * rp * sp,
                      r * r * st * st * sp - r * rt * st * ct * sp - r * rp * cp, r * r * st * ct + r * rt * st * st};
}

// The slopes are forward differences over 0.01 radian, hence the factor 100, so each normal costs
// three evaluations of the expansion.
qov_vector ylm_normal(int L, const double *alm, double theta, double phi)
{
    const double f = alm_value(L, alm, theta, phi);
    const double ft = (alm_value(L, alm, theta + 0.01, phi) - f) * 100.0;
    const double fp = (alm_value(L, alm, theta, phi + 0.01) - f) * 100.0;
    return pp_normal(theta, phi, f, ft, fp);
}

// The radius expansion to order L, when the molecule holds one that far.
static const double *radius_expansion(const qov_molecule *mol, int L)
{
    const qov_harmonic_shape *h = &mol->harmonic;
    // Coefficients above the stored order are still zero, so evaluating them would quietly give a
    // lower-order surface. A smaller L is fine and simply truncates the sum.
    if (!h->radius_alm || h->radius_alm_order < L || L < 0 || L > QOV_ENVELOPE_MAX) {
        qov_wrn("No harmonic expansion of order %d - can't evaluate it.\n", L);
        return nullptr;
    }
    return h->radius_alm;
}

double ylm_sample_area(qov_molecule *mol, int L, int M)
{
    const double *alm = radius_expansion(mol, L);
    if (!alm || M != qov_nnodes() || M < 1) return 0.0;
    double sum = 0.0;
    for (int t = 0; t < M; t++) {
        const qov_polar_point d = node_direction(t);
        sum += mag_vector(ylm_normal(L, alm, d.theta, d.phi));
    }
    return sum / M * 19.739208802178716;
}

// Root mean square of expansion minus sample, each pole counting equally: differences of 0.3 and
// 0.4 give 0.354. A result of 0 also means that the error could not be computed, for example
// because the samples belong to another mesh.
double ylm_sample_error(qov_molecule *mol, int L, int P)
{
    const double *alm = radius_expansion(mol, L);
    const qov_gnome_samples *g = &mol->gnome;
    if (!alm || !g->pole_radius || P != g->n_poles || P != qov_npoles()) return 0.0;
    double sum = 0.0;
    for (int p = 0; p < P; p++) {
        const qov_polar_point d = pole_direction(p);
        const double e = alm_value(L, alm, d.theta, d.phi) - g->pole_radius[p];
        sum += e * e;
    }
    return std::sqrt(sum / P);
}

// For orthonormal harmonics the exact integral is 1, so the distance from 1 shows the quadrature
// error of this mesh for that order.
double ylm_integral_test(int l, int m, int M)
{
    if (l < 0 || l > QOV_ENVELOPE_MAX || m < -l || m > l || M != qov_nnodes() || M < 1) {
        qov_wrn("Y[%d,%d] over %d nodes cannot be integrated on this mesh.\n", l, m, M);
        return 0.0;
    }
    const int timer = note_time();
    std::vector<float> area;
    const double scale = scaled_node_areas(M, area);
    qov_msg("Area correction = %.4lf\n", scale);
    double sum = 0.0;
    for (int t = 0; t < M; t++) {
        const qov_polar_point d = node_direction(t);
        const double y = ylm(l, m, d.theta, d.phi);
        sum += area[t] * y * y;
    }
    qov_msg("Integrated Y[%d,%d]^2  = %.2lf, over %d nodes in %.2lf seconds.\n", l, m, sum, M, delta_time(timer));
    return sum;
}

// ---- The molecule's harmonic shape ------------------------------------------------------------------

static bool ensure_coefficients(double **alm, int32_t *order)
{
    // A block is made once at full size for order 32, so extending never moves it. It must start
    // zeroed because accumulate adds to it, and order -1 makes the first missing order 0.
    if (*alm) return true;
    *alm = static_cast<double *>(qov_vm_get_0(kCoefficients * (int)sizeof(double)));
    *order = -1;
    return *alm != nullptr;
}

// Adds w x Ybar_lm for the orders from `first` to L.
static void accumulate(double *alm, int first, int L, double w, const double *ybar)
{
    // With first = 3 and L = 4 this covers indices 9 to 24. When first is above L the range is
    // empty, which protects orders already held.
    for (int i = first * first; i < (L + 1) * (L + 1); i++) alm[i] += w * ybar[i];
}

// Must run once per order, after its sum is complete; covering orders from an earlier call would
// scale them twice.
static void apply_norms(double *alm, int first, int L, const double *norms)
{
    for (int i = first * first; i < (L + 1) * (L + 1); i++) alm[i] *= norms[i];
}

void ylm_sample_surface(qov_molecule *mol, int L, int P, int M)
{
    if (!mol->open) return;
    qov_gnome_samples *g = &mol->gnome;
    qov_harmonic_shape *h = &mol->harmonic;
    if (!g->pole_radius) {
        qov_wrn("No surface samples - can't do harmonics.\n");
        return;
    }
    if (!order_accepted(L) || !mesh_counts(P, M)) return;
    if (g->n_poles != P) {
        qov_wrn("The surface samples belong to another sphere mesh - can't do harmonics.\n");
        return;
    }
    const float *r = g->pole_radius;
    const float *v = g->pole_potential;
    if (!ensure_coefficients(&h->radius_alm, &h->radius_alm_order) ||
        !ensure_coefficients(&h->potential_alm, &h->potential_alm_order))
        return;
    // Work remains if either expansion is short of L, so potentials sampled after the radius was
    // expanded still get their turn.
    if (!(h->radius_alm_order < L || (v && h->potential_alm_order < L))) return;

    // The busy cursor is released at the end of the function, so a return added in between would
    // leave it on.
    qov_view().gui_busy_cursor(1);
    const int timer = note_time();
    // First missing order of each expansion: a radius held to order 4 and asked for 8 starts at 5,
    // index 25. Without potentials lv is L + 1, which makes its range empty.
    const int lr = h->radius_alm_order + 1;
    const int lv = v ? h->potential_alm_order + 1 : L + 1;
    std::vector<double> ybar(kCoefficients), norms(kCoefficients);
    ylm_all_norm(L, norms.data());

    // The bare icosahedron has too few triangles to average over, so each pole is weighted by its
    // own cell area, scaled here by S.
    if (P <= 12) {
        float sum = 0.0f;
        std::vector<float> w(P);
        for (int p = 0; p < P; p++) {
            w[p] = (float)qov_pole_area(p);
            sum += w[p];
        }
        const double S = kFourPi / sum;
        for (int p = 0; p < P; p++) {
            const qov_polar_point d = pole_direction(p);
            ylm_all_bar(L, ybar.data(), d.theta, d.phi);
            accumulate(h->radius_alm, lr, L, (double)(r[p] * w[p]) * S, ybar.data());
            if (v) accumulate(h->potential_alm, lv, L, (double)(w[p] * v[p]) * S, ybar.data());
        }
    } else {
        std::vector<float> area;
        const double S = scaled_node_areas(M, area);
        qov_msg("Area correction = %.4lf\n", S);
        // The areas were already multiplied by S, so it is only reported here and must not be
        // applied again.
        for (int t = 0; t < M; t++) {
            const float radius = node_mean(r, t);
            const float potential = v ? node_mean(v, t) : 0.0f;
            const qov_polar_point d = node_direction(t);
            ylm_all_bar(L, ybar.data(), d.theta, d.phi);
            accumulate(h->radius_alm, lr, L, (double)(radius * area[t]), ybar.data());
            if (v) accumulate(h->potential_alm, lv, L, (double)(area[t] * potential), ybar.data());
        }
    }
    if (lr <= L) apply_norms(h->radius_alm, lr, L, norms.data());
    if (v && lv <= L) apply_norms(h->potential_alm, lv, L, norms.data());
    if (h->radius_alm_order < L) h->radius_alm_order = L;
    if (v) h->potential_alm_order = L;

    double area_sum = 0.0;
    // For orthonormal harmonics the sum of squares equals the integral of r^2 over all directions.
    // A sphere of radius 2 has a first coefficient of 7.09 and gives 50.27, which is 4 pi r^2; the
    // slope of the surface does not enter.
    for (int i = 0; i < (L + 1) * (L + 1); i++) area_sum += h->radius_alm[i] * h->radius_alm[i];
    h->radial_area = area_sum;

    qov_msg("\n");
    // Printed only if this call had to compute the first-order terms. Indices 3, 1 and 2 are
    // degrees 1, -1 and 0 of order 1, which follow x, y and z.
    if (lr < 2) {
        const double c = 0.16286750396763996;
        qov_msg("Harmonic centroid offset: [%.2lf,%.2lf,%.2lf]\n", h->radius_alm[3] * c, h->radius_alm[1] * c,
                h->radius_alm[2] * c);
    }
    // The factor is 1 / sqrt(4 pi), the constant harmonic, so 7.09 reads back as a mean radius of
    // 2.00.
    qov_msg("Average R  = %.2lf\n", h->radius_alm[0] * 0.28209479177387814);
    qov_msg("Radial Surface Area = %.2lf\n", h->radial_area);
    qov_msg("Integration to order %d, over %d nodes in %.2lf seconds.\n", L, M, delta_time(timer));
    qov_msg("\n");
    qov_view().gui_busy_cursor(0);
}
