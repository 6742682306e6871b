// Geometric value types and their operations: points, vectors, polar points,
// single-precision triples, boxes (inline, for the inner loops), then planes,
// lines, spheres, circles, angles and curves (geometry/qov_geom.cpp).
// Every record is passed and returned by value; nothing allocates or reports.
#ifndef QOV_GEOM_H
#define QOV_GEOM_H

#include <cmath>

struct qov_point {
    double x, y, z;
};

struct qov_vector {
    double x, y, z;
};

// (r, theta, phi): theta from +z in [0, pi], phi from +x towards +y in [0, 2 pi].
struct qov_polar_point {
    double r, theta, phi;
};

// The element of the bulk coordinate arrays (dots, probe centres, vertices).
struct qov_fpoint {
    float x, y, z;
};

struct qov_box {
    qov_point min;
    qov_point max;
};

// The points x with normal . x + d = 0.
struct qov_plane {
    qov_vector normal;
    double d;
};

struct qov_line {
    qov_point point;
    qov_vector dir;
};

struct qov_sphere {
    qov_point centre;
    double radius;
};

// radius 0 marks an empty intersection.
struct qov_circle {
    qov_point centre;
    double radius;
    qov_vector axis;
};

// ---- Construction and conversion -------------------------------------------

inline qov_point pt_make(double x, double y, double z) { return qov_point{x, y, z}; }
inline qov_vector v_make(double x, double y, double z) { return qov_vector{x, y, z}; }
inline qov_polar_point pp_make(double r, double theta, double phi) { return qov_polar_point{r, theta, phi}; }
inline qov_point pt_zero() { return qov_point{0.0, 0.0, 0.0}; }
inline qov_vector v_zero() { return qov_vector{0.0, 0.0, 0.0}; }
inline qov_vector zero_vector() { return v_zero(); }
inline qov_vector v_pt(qov_point p) { return qov_vector{p.x, p.y, p.z}; }
inline qov_point pt_v(qov_vector v) { return qov_point{v.x, v.y, v.z}; }

inline qov_fpoint fpt_pt(qov_point p) {
    return qov_fpoint{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}
inline qov_fpoint fv_v(qov_vector v) {
    return qov_fpoint{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}
inline qov_point pt_fpt(qov_fpoint f) { return qov_point{f.x, f.y, f.z}; }
inline qov_vector v_fv(qov_fpoint f) { return qov_vector{f.x, f.y, f.z}; }
inline qov_point pt_floatv(const float *a) { return qov_point{a[0], a[1], a[2]}; }
inline qov_vector v_floatv(const float *a) { return qov_vector{a[0], a[1], a[2]}; }
inline void floatv_pt(qov_point p, float *a) {
    a[0] = static_cast<float>(p.x);
    a[1] = static_cast<float>(p.y);
    a[2] = static_cast<float>(p.z);
}
inline void floatv_v(qov_vector v, float *a) {
    a[0] = static_cast<float>(v.x);
    a[1] = static_cast<float>(v.y);
    a[2] = static_cast<float>(v.z);
}

// ---- Arithmetic and measures -----------------------------------------------

inline qov_vector v_add(qov_vector a, qov_vector b) { return qov_vector{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline qov_vector v_sub(qov_vector a, qov_vector b) { return qov_vector{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline qov_vector v_neg(qov_vector v) { return qov_vector{-v.x, -v.y, -v.z}; }
inline qov_vector op_vector(qov_vector v) { return v_neg(v); }
inline qov_vector v_lambdav(double f, qov_vector v) { return qov_vector{f * v.x, f * v.y, f * v.z}; }
inline qov_vector v_ptpt(qov_point a, qov_point b) { return qov_vector{b.x - a.x, b.y - a.y, b.z - a.z}; }
inline qov_point pt_ptv(qov_point p, qov_vector v) { return qov_point{p.x + v.x, p.y + v.y, p.z + v.z}; }
inline qov_point pt_midpt(qov_point a, qov_point b) {
    return qov_point{(a.x + b.x) * 0.5, (a.y + b.y) * 0.5, (a.z + b.z) * 0.5};
}

// The centroid of n points; the origin when n < 1.
inline qov_point pt_average(int n, const qov_point *p) {
    if (n < 1) return pt_zero();
    double sx = 0.0, sy = 0.0, sz = 0.0;
    for (int i = 0; i < n; i++) {
        sx += p[i].x;
        sy += p[i].y;
        sz += p[i].z;
    }
    double f = 1.0 / static_cast<double>(n);
    return qov_point{sx * f, sy * f, sz * f};
}

inline double dot_product(qov_vector a, qov_vector b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline qov_vector cross_product(qov_vector a, qov_vector b) {
    return qov_vector{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline qov_vector v_cross(qov_vector a, qov_vector b) { return cross_product(a, b); }
inline double det_vvv(qov_vector a, qov_vector b, qov_vector c) { return dot_product(cross_product(a, b), c); }
inline double square_vector(qov_vector v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
inline double mag_vector(qov_vector v) { return std::sqrt(square_vector(v)); }

// Unit vector of v; the zero vector stays zero (never NaN).
inline qov_vector v_unit(qov_vector v) {
    double m = mag_vector(v);
    if (!(m > 0.0)) return v_zero();
    return v_lambdav(1.0 / m, v);
}
inline qov_vector unit_vector(qov_vector v) { return v_unit(v); }
inline qov_vector v_magv(double m, qov_vector v) { return v_lambdav(m, v_unit(v)); }

// Component of a along b; 0 when b is the zero vector.
inline double component_vv(qov_vector a, qov_vector b) {
    double m = mag_vector(b);
    if (!(m > 0.0)) return 0.0;
    return dot_product(a, b) / m;
}
inline double d2_ptpt(qov_point a, qov_point b) { return square_vector(v_ptpt(a, b)); }
inline double d_ptpt(qov_point a, qov_point b) { return std::sqrt(d2_ptpt(a, b)); }

// ---- Polar coordinates -----------------------------------------------------

qov_polar_point pp_pt(qov_point p);

inline qov_point pt_pp(qov_polar_point pp) {
    double s = std::sin(pp.theta);
    return qov_point{pp.r * s * std::cos(pp.phi), pp.r * s * std::sin(pp.phi), pp.r * std::cos(pp.theta)};
}
inline qov_polar_point pp_fpt(qov_fpoint f) { return pp_pt(pt_fpt(f)); }
inline double d_pp_pp(qov_polar_point a, qov_polar_point b) { return d_ptpt(pt_pp(a), pt_pp(b)); }

// ---- Boxes -----------------------------------------------------------------

inline qov_box box_pt(qov_point p) { return qov_box{p, p}; }

inline qov_box box_boxpt(qov_box b, qov_point p) {
    if (p.x < b.min.x) b.min.x = p.x;
    if (p.y < b.min.y) b.min.y = p.y;
    if (p.z < b.min.z) b.min.z = p.z;
    if (p.x > b.max.x) b.max.x = p.x;
    if (p.y > b.max.y) b.max.y = p.y;
    if (p.z > b.max.z) b.max.z = p.z;
    return b;
}

// The smallest box holding n points; the zero box at the origin when n < 1.
inline qov_box box_pts(int n, const qov_point *p) {
    if (n < 1) return box_pt(pt_zero());
    qov_box b = box_pt(p[0]);
    for (int i = 1; i < n; i++) b = box_boxpt(b, p[i]);
    return b;
}

inline qov_box box_box(qov_box a, qov_box b) { return box_boxpt(box_boxpt(a, b.min), b.max); }
inline qov_point pt_box(qov_box b) { return pt_midpt(b.min, b.max); }
inline double d_box(qov_box b) { return d_ptpt(b.min, b.max); }

// ---- Planes and lines (qov_geom.cpp) ---------------------------------------

qov_plane pl_n_ptv(qov_point p, qov_vector v);
qov_plane pl_ptptpt(qov_point p1, qov_point p2, qov_point p3);
qov_vector n_ptptpt(qov_point p1, qov_point p2, qov_point p3);
qov_vector v_n_pl(qov_plane pl);
qov_point pt_n_ptpl(qov_point p, qov_plane pl);
qov_point pt_i_lpl(qov_line l, qov_plane pl);
qov_line l_j_ptpt(qov_point p1, qov_point p2);
qov_point pt_nf_pl(qov_plane pl);
qov_line l_pt(qov_point p);
qov_point pt_n_ptl(qov_point p, qov_line l);
double d_ptl(qov_point p, qov_line l);
qov_line l_i_plpl(qov_plane a, qov_plane b);

// ---- Spheres and circles ---------------------------------------------------

qov_circle c_i_ss(qov_sphere s1, qov_sphere s2);
qov_plane pl_c(qov_circle c);
int i_sc_ptpt(qov_sphere s, qov_circle c, qov_point *p1, qov_point *p2);
int i_ss(qov_sphere s1, qov_sphere s2);
qov_plane pl_i_ss(qov_sphere s1, qov_sphere s2);
int i_sss(qov_sphere s1, qov_sphere s2, qov_sphere s3);
int c_in_s(qov_circle c, qov_sphere s);
int i_sc(qov_sphere s, qov_circle c);

// ---- Angles, areas and units -----------------------------------------------

double a_vv(qov_vector a, qov_vector b);
double a_ptptpt(qov_point a, qov_point b, qov_point c);
double a_ptptptpt(qov_point p0, qov_point p1, qov_point p2, qov_point p3);
double triangle_area(qov_point p0, qov_point p1, qov_point p2);
inline double deg2rad(double deg) { return deg * 0.017453292519943295; }
inline double rad2deg(double rad) { return rad * 57.29577951308232; }
double mod_angle(double x, double y);

// ---- Curves ----------------------------------------------------------------

// Uniform cubic B-spline segment over P[i-1..i+2]; the caller keeps those
// indices inside the array.
qov_point pt_bspline(int i, const qov_point *P, double t);
qov_vector v_bspline(int i, const qov_point *P, double t);
double gfac(int n);
qov_point pt_bezier(int n, const qov_point *P, double t);
qov_vector v_bezier(int n, const qov_point *P, double t);

#endif
