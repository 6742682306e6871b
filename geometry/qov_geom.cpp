// Planes, lines, spheres, circles, angles, torsions and curves built on the
// value types of qov_geom.h, plus the polar conversion of a point.
// Pure computations: no state, no allocation, no messages. Degenerate input
// (zero normals, coincident points, parallel lines) yields finite values,
// never NaN, so coincident atoms cannot poison later geometry.
#include "geometry/qov_geom.h"

#include <cmath>

static const double QOV_PI = 3.14159265358979323846;

static double clamp_unit(double c) { return c > 1.0 ? 1.0 : (c < -1.0 ? -1.0 : c); }

// The angles follow theta = arccos(z / r) and phi = arccos(x / (r sin theta)),
// 2 pi - phi when y < 0 (so phi may reach 2 pi for a tiny negative y), phi = 0
// on the z axis; they are computed with atan2 of the same quantities, which
// keeps full precision where the arc cosine loses it (near its ends).
qov_polar_point pp_pt(qov_point p) {
    double rho = std::sqrt(p.x * p.x + p.y * p.y);
    double r = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    double theta = 0.0, phi = 0.0;
    if (r > 0.0) theta = std::atan2(rho, p.z);
    if (theta > 0.0) {
        if (p.y != 0.0) {
            phi = std::atan2(std::fabs(p.y), p.x);
            if (p.y < 0.0) phi = 2.0 * QOV_PI - phi;
        } else {
            phi = p.x < 0.0 ? QOV_PI : 0.0;
        }
    }
    return pp_make(r, theta, phi);
}

// ---- Planes and lines ------------------------------------------------------

// A zero normal gives the plane with zero normal and offset 0 (no NaN).
qov_plane pl_n_ptv(qov_point p, qov_vector v) {
    double m = mag_vector(v);
    if (!(m > 0.0)) return qov_plane{v_zero(), 0.0};
    double f = 1.0 / m;
    return qov_plane{v_lambdav(f, v), -dot_product(v, v_pt(p)) / m};
}

qov_plane pl_ptptpt(qov_point p1, qov_point p2, qov_point p3) {
    return pl_n_ptv(p1, cross_product(v_ptpt(p1, p2), v_ptpt(p1, p3)));
}

qov_vector n_ptptpt(qov_point p1, qov_point p2, qov_point p3) {
    return v_unit(pl_ptptpt(p1, p2, p3).normal);
}

qov_vector v_n_pl(qov_plane pl) { return pl.normal; }

qov_point pt_n_ptpl(qov_point p, qov_plane pl) {
    double s = dot_product(pl.normal, v_pt(p)) + pl.d;
    return pt_ptv(p, v_lambdav(-s, pl.normal));
}

// A line parallel to the plane (or without direction) gives its own point.
qov_point pt_i_lpl(qov_line l, qov_plane pl) {
    qov_vector u = v_unit(l.dir);
    double nu = dot_product(pl.normal, u);
    if (nu == 0.0) return l.point;
    double s = -(dot_product(pl.normal, v_pt(l.point)) + pl.d) / nu;
    return pt_ptv(l.point, v_lambdav(s, u));
}

qov_line l_j_ptpt(qov_point p1, qov_point p2) { return qov_line{p1, v_ptpt(p1, p2)}; }

qov_point pt_nf_pl(qov_plane pl) { return pt_v(v_lambdav(-pl.d, pl.normal)); }

qov_line l_pt(qov_point p) { return qov_line{pt_zero(), v_pt(p)}; }

qov_point pt_n_ptl(qov_point p, qov_line l) {
    qov_vector u = v_unit(l.dir);
    return pt_ptv(l.point, v_lambdav(dot_product(v_ptpt(l.point, p), u), u));
}

double d_ptl(qov_point p, qov_line l) { return d_ptpt(p, pt_n_ptl(p, l)); }

qov_line l_i_plpl(qov_plane a, qov_plane b) {
    qov_vector dir = cross_product(a.normal, b.normal);
    qov_line toward_b{pt_nf_pl(a), cross_product(dir, a.normal)};
    return qov_line{pt_i_lpl(toward_b, b), dir};
}

// ---- Spheres and circles ---------------------------------------------------

qov_circle c_i_ss(qov_sphere s1, qov_sphere s2) {
    qov_circle c{s1.centre, 0.0, v_ptpt(s1.centre, s2.centre)};
    double L = mag_vector(c.axis);
    if (L > 1e-20) {
        double h = (s1.radius * s1.radius + L * L - s2.radius * s2.radius) / (2.0 * L);
        c.centre = pt_ptv(s1.centre, v_magv(h, c.axis));
        double x = s1.radius * s1.radius - h * h;
        c.radius = x > 0.0 ? std::sqrt(x) : 0.0;
    }
    return c;
}

qov_plane pl_c(qov_circle c) { return pl_n_ptv(c.centre, c.axis); }

// Foot f of the sphere's centre in the circle's plane, its height h above
// that plane and its distance e from the circle's centre.
static void sphere_foot(qov_sphere s, qov_circle c, qov_point *f, double *h, double *e) {
    *f = pt_n_ptpl(s.centre, pl_c(c));
    *h = d_ptpt(*f, s.centre);
    *e = d_ptpt(*f, c.centre);
}

static int sphere_cuts_circle(double rs, double rc, double h, double e) {
    return std::sqrt((e + rc) * (e + rc) + h * h) > rs && std::sqrt((e - rc) * (e - rc) + h * h) < rs;
}

int i_sc_ptpt(qov_sphere s, qov_circle c, qov_point *p1, qov_point *p2) {
    qov_point f;
    double h, e;
    sphere_foot(s, c, &f, &h, &e);
    double rho2 = s.radius * s.radius - h * h;
    if (!sphere_cuts_circle(s.radius, c.radius, h, e) || !(rho2 > 0.0)) return 0;
    double rho = std::sqrt(rho2);
    double theta = std::acos(clamp_unit((e * e + rho2 - c.radius * c.radius) / (2.0 * e * rho)));
    qov_vector u = v_ptpt(f, c.centre);
    qov_vector w = cross_product(u, c.axis);
    if (!(mag_vector(u) > 0.0) || !(mag_vector(w) > 0.0)) return 0;
    qov_point m = pt_ptv(f, v_magv(rho * std::cos(theta), u));
    qov_vector off = v_magv(rho * std::sin(theta), w);
    *p1 = pt_ptv(m, off);
    *p2 = pt_ptv(m, v_neg(off));
    return 1;
}

int i_ss(qov_sphere s1, qov_sphere s2) {
    double d = d_ptpt(s1.centre, s2.centre);
    return std::fabs(s1.radius - s2.radius) < d && d < s1.radius + s2.radius;
}

qov_plane pl_i_ss(qov_sphere s1, qov_sphere s2) {
    return pl_n_ptv(c_i_ss(s1, s2).centre, v_ptpt(s1.centre, s2.centre));
}

int i_sss(qov_sphere s1, qov_sphere s2, qov_sphere s3) {
    qov_line l = l_i_plpl(pl_i_ss(s1, s2), pl_i_ss(s1, s3));
    return s1.radius > d_ptl(s1.centre, l);
}

int c_in_s(qov_circle c, qov_sphere s) {
    qov_point f;
    double h, e;
    sphere_foot(s, c, &f, &h, &e);
    return std::sqrt((c.radius + e) * (c.radius + e) + h * h) < s.radius;
}

int i_sc(qov_sphere s, qov_circle c) {
    qov_point f;
    double h, e;
    sphere_foot(s, c, &f, &h, &e);
    return sphere_cuts_circle(s.radius, c.radius, h, e);
}

// ---- Angles, areas and units -----------------------------------------------

// A zero vector gives the angle 0; the cosine is clamped to [-1, 1].
double a_vv(qov_vector a, qov_vector b) {
    double m = mag_vector(a) * mag_vector(b);
    if (!(m > 0.0)) return 0.0;
    return std::acos(clamp_unit(dot_product(a, b) / m));
}

double a_ptptpt(qov_point a, qov_point b, qov_point c) { return a_vv(v_ptpt(b, a), v_ptpt(b, c)); }

double a_ptptptpt(qov_point p0, qov_point p1, qov_point p2, qov_point p3) {
    qov_vector b = v_ptpt(p1, p2);
    qov_vector u = cross_product(v_ptpt(p0, p1), b);
    qov_vector w = cross_product(b, v_ptpt(p2, p3));
    if (!(mag_vector(u) > 0.0) || !(mag_vector(w) > 0.0)) return 0.0;
    double a = a_vv(u, w);
    return dot_product(cross_product(u, w), b) < 0.0 ? -a : a;
}

double triangle_area(qov_point p0, qov_point p1, qov_point p2) {
    qov_vector e1 = v_ptpt(p0, p2), e2 = v_ptpt(p0, p1);
    return 0.5 * mag_vector(e1) * mag_vector(e2) * std::sin(a_vv(e1, e2));
}

// x reduced into [0, y); a period that is not positive leaves x unchanged.
double mod_angle(double x, double y) {
    if (!(y > 0.0)) return x;
    return std::fmod(y + std::fmod(x, y), y);
}

// ---- Curves ----------------------------------------------------------------

static qov_point weighted_sum4(const qov_point *P, const double b[4]) {
    qov_point r = pt_zero();
    for (int k = 0; k < 4; k++) {
        r.x += b[k] * P[k].x;
        r.y += b[k] * P[k].y;
        r.z += b[k] * P[k].z;
    }
    return r;
}

qov_point pt_bspline(int i, const qov_point *P, double t) {
    double u = 1.0 - t, t2 = t * t, t3 = t2 * t;
    const double b[4] = {u * u * u / 6.0, (3.0 * t3 - 6.0 * t2 + 4.0) / 6.0,
                         (-3.0 * t3 + 3.0 * t2 + 3.0 * t + 1.0) / 6.0, t3 / 6.0};
    return weighted_sum4(P + i - 1, b);
}

qov_vector v_bspline(int i, const qov_point *P, double t) {
    double u = 1.0 - t, t2 = t * t;
    const double b[4] = {-u * u / 2.0, (9.0 * t2 - 12.0 * t) / 6.0, (-9.0 * t2 + 6.0 * t + 3.0) / 6.0,
                         t2 / 2.0};
    return v_pt(weighted_sum4(P + i - 1, b));
}

double gfac(int n) {
    double f = 1.0;
    for (int k = 2; k <= n; k++) f *= k;
    return f;
}

// Bernstein weight of index i in degree m at t.
static double bernstein(int m, int i, double t) {
    return gfac(m) / (gfac(i) * gfac(m - i)) * std::pow(1.0 - t, m - i) * std::pow(t, i);
}

qov_point pt_bezier(int n, const qov_point *P, double t) {
    qov_point r = pt_zero();
    for (int i = 0; i < n; i++) r = pt_ptv(r, v_lambdav(bernstein(n - 1, i, t), v_pt(P[i])));
    return r;
}

qov_vector v_bezier(int n, const qov_point *P, double t) {
    qov_vector r = v_zero();
    for (int i = 0; i + 1 < n; i++) r = v_add(r, v_lambdav(bernstein(n - 2, i, t), v_ptpt(P[i], P[i + 1])));
    return r;
}
