// Sphere geometry: the lens volume of two overlapping spheres (used to weigh
// how much one coverage sphere overlaps another) and an enclosing-sphere
// heuristic that moves a centre towards the far edges of the spheres that lie
// farthest from it. No state.
#include "surfaces/qov_sphere.h"

#include <cmath>
#include <utility>
#include <vector>

// For two unit spheres 1 apart, x and y are both 0.5 and h2 is 0.75, so each cap is 2 pi / 3 x
// 0.3125 and the sum is 5 pi / 12, about 1.309.
double sphere_overlap_volume(double r1, double r2, double d)
{
    if (r1 + r2 <= d) return 0.0;
    const double R = r1 > r2 ? r1 : r2, r = r1 > r2 ? r2 : r1;
    // This test also catches concentric spheres (d = 0, where R >= r holds), which keeps the
    // division by 2 d below away from zero.
    if (R >= r + d) return 4.0 * M_PI / 3.0 * r * r * r;
    // Plane of the intersection circle, x from the larger centre; the cap
    // formula covers a cap beyond a half sphere through the sign of x or d - x.
    const double x = (d * d + R * R - r * r) / (2.0 * d);
    const double h2 = R * R - x * x;
    const double y = d - x;
    return 2.0 * M_PI / 3.0 * (R * R * R - x * (x * x + 1.5 * h2)) +
           2.0 * M_PI / 3.0 * (r * r * r - y * (y * y + 1.5 * h2));
}

qov_point sphere_radial_edge(qov_point c, qov_point p, double r)
{
    const qov_vector v = v_ptpt(c, p);
    const double len = mag_vector(v);
    // With p practically at c there is no direction to extend, and r / len would blow up.
    if (r == 0.0 || len < 1e-10) return p;
    return pt_ptv(p, v_lambdav(r / len, v));
}

static double far_edge(qov_point c, qov_point p, double r) { return d_ptpt(c, p) + r; }

// Only the first min(n, 4) slots of index are written. Far edges of 3, 9, 5, 7 and 6 keep 9, 7, 6,
// 5, giving *far = 9, *spread = 4 and a return of 3.
int sphere_sort_spheres(int n, qov_point centre, const qov_point *centres, const double *radii, int index[4],
                        double *far, double *spread)
{
    *far = *spread = 0.0;
    if (n < 1) return -1;
    const int kept = n < 4 ? n : 4;
    double dist[4];
    for (int i = 0; i < kept; i++) {
        index[i] = i;
        dist[i] = far_edge(centre, centres[i], radii[i]);
    }
    for (int i = kept; i < n; i++) {
        const double di = far_edge(centre, centres[i], radii[i]);
        int low = 0;
        for (int k = 1; k < kept; k++)
            if (dist[k] < dist[low]) low = k;
        // The strict comparison leaves the earlier sphere in place on a tie.
        if (di > dist[low]) {
            dist[low] = di;
            index[low] = i;
        }
    }
    // Descending by distance (insertion sort of at most four).
    for (int i = 1; i < kept; i++)
        for (int k = i; k > 0 && dist[k] > dist[k - 1]; k--) {
            std::swap(dist[k], dist[k - 1]);
            std::swap(index[k], index[k - 1]);
        }
    *far = dist[0];
    *spread = dist[0] - dist[kept - 1];
    return kept - 1;
}

// Whether no far edge lies more than 5e-7 beyond the reference sphere's.
static bool within_reference(int n, const qov_point *centres, const double *radii, int ref, qov_point q)
{
    const double limit = far_edge(q, centres[ref], radii[ref]) + 5e-7;
    for (int i = 0; i < n; i++)
        if (far_edge(q, centres[i], radii[i]) > limit) return false;
    return true;
}

// Bisects the step, treating the acceptable stretch as unbroken from start. Neither start nor the
// full step is tested itself; when no midpoint passes, start comes back unchanged. A step of 4
// takes 23 halvings to get within 5e-7.
qov_point sphere_move_centroid(int n, const qov_point *centres, const double *radii, int ref, qov_point start,
                               qov_vector direction, double step)
{
    const double len = mag_vector(direction);
    // The negated comparisons also turn away NaN lengths and steps.
    if (n < 1 || ref < 0 || ref >= n || !(len > 0.0) || !(step > 0.0)) return start;
    const qov_vector u = v_lambdav(1.0 / len, direction);
    qov_point accepted = start;
    double low = 0.0, high = step;
    while (high - low > 5e-7) {
        const double mid = 0.5 * (low + high);
        const qov_point q = pt_ptv(start, v_lambdav(mid, u));
        if (within_reference(n, centres, radii, ref, q)) {
            accepted = q;
            low = mid;
        } else {
            high = mid;
        }
    }
    return accepted;
}

// Starts at the middle of the centres' bounding box, then moves in rounds, re-sorting after each
// move.
double sphere_centroid_spheres(int n, const qov_point *centres, const double *radii, qov_point *centre)
{
    if (n < 1) {
        *centre = pt_zero();
        return 0.0;
    }
    if (n < 2) {
        *centre = centres[0];
        return radii[0];
    }
    *centre = pt_box(box_pts(n, centres));
    double mean = 0.0, var = 0.0;
    for (int i = 0; i < n; i++) mean += radii[i];
    mean /= n;
    for (int i = 0; i < n; i++) var += (radii[i] - mean) * (radii[i] - mean);
    var /= n;
    // Unequal radii earn more rounds: radii 1 and 3 have variance 1 and get (int)4.5 = 4, while
    // near-equal ones get a single round.
    int rounds = var < 0.01 ? 1 : (int)(2.5 * var + 2.0);
    if (rounds > 1000) rounds = 1000;
    int idx[4];
    double far, spread;
    sphere_sort_spheres(n, *centre, centres, radii, idx, &far, &spread);
    auto edge = [&](int slot) { return sphere_radial_edge(*centre, centres[idx[slot]], radii[idx[slot]]); };
    // Sphere idx[0] is the farthest at this moment, so it serves as the reference, and the spread
    // bounds the step; a zero spread means no move. Sorting again afterwards keeps idx, far and
    // spread matched to the new centre, which the next edge() call relies on.
    auto move_to = [&](qov_point target) {
        *centre = sphere_move_centroid(n, centres, radii, idx[0], *centre, v_ptpt(*centre, target), spread);
        sphere_sort_spheres(n, *centre, centres, radii, idx, &far, &spread);
    };
    for (int k = 0; k < rounds; k++) {
        move_to(edge(0));
        if (n > 2) move_to(pt_midpt(edge(0), edge(1)));
        // The plane step waits until the third farthest edge is within 0.001 of the farthest, so
        // that three edges practically tie.
        if (n > 3 && far <= far_edge(*centre, centres[idx[2]], radii[idx[2]]) + 0.001) {
            const qov_plane plane = pl_ptptpt(edge(0), edge(1), edge(2));
            // Edges on one line define no plane, so a zero normal skips the move.
            if (mag_vector(plane.normal) > 0.0) move_to(pt_n_ptpl(*centre, plane));
        }
    }
    // Belongs to the final centre because each move ends with a sort; as the largest distance plus
    // radius, it reaches around all the spheres.
    return far;
}

double sphere_centroid_points(int n, const qov_point *points, qov_point *centre)
{
    // Zero radii have no variance, so points get one round.
    std::vector<double> zero(n > 0 ? n : 0, 0.0);
    return sphere_centroid_spheres(n, points, zero.data(), centre);
}
