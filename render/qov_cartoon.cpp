// Cartoons of the molecule drawers: helices as ribbons, strands and turns as flat arrows, the rest
// as a tube, swept along a uniform cubic B-spline through one trace atom per residue (CA, or C5*
// of a nucleotide). draw_cartoons makes per-chain work arrays, cuts the chain into spans of equal
// secondary structure and releases the arrays before the next chain; nothing outlives a call.
#include "render/qov_cartoon.h"

#include <cstring>

#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_rgb.h"
#include "render/qov_draw_mol.h"
#include "render/qov_gl.h"
#include "render/qov_sweep.h"
#include "runtime/qov_sort.h"
#include "runtime/qov_vm.h"

namespace {

// Above this angle (94.5 degrees) between consecutive ribbon normals the next one is turned over,
// so that a ribbon does not twist through a half turn between two residues.
constexpr double flip_angle = 1.6493361431346414;

struct sampling {
    int facets;        // tube facets
    int tube_steps;    // tube sections per residue
    int ribbon_steps;  // ribbon sections per residue (twice the arrow-head steps)
    int head_steps;
};

sampling sampling_of(int resolution)
{
    switch (resolution) {
    case 3: return {15, 16, 24, 12};
    case 2: return {12, 12, 18, 9};
    case 1: return {8, 8, 12, 6};
    default: return {5, 3, 6, 3};
    }
}

// A profile, made in the xy plane or placed along the path: outline entries and the centre.
constexpr int max_profile = 16;
struct section {
    qov_point pt[max_profile];
    qov_vector nv[max_profile];
};

// Carries the count + 1 entries of the profile to the point p of the path with tangent v, the
// side vector x turned into the profile's xz half-plane.
void place(const section &profile, int count, qov_point p, qov_vector v, qov_vector x, section *out)
{
    const qov_transform back = tf_inverse(tf_origin_poszv_posxv(p, v, x));
    for (int i = 0; i <= count; i++) {
        out->pt[i] = pt_tfpt(back, profile.pt[i]);
        out->nv[i] = v_unit(v_tfv(back, profile.nv[i]));
    }
}

void place_at(const section &profile, int count, const qov_point *P, int k, double t, qov_vector x,
              section *out)
{
    place(profile, count, pt_bspline(k, P, t), v_bspline(k, P, t), x, out);
}

// The next residue normal, turned over when it leans too far from the previous one.
qov_vector next_normal(qov_vector previous, qov_vector normal)
{
    const qov_vector n = v_unit(normal);
    return a_vv(previous, n) > flip_angle ? v_neg(n) : n;
}

qov_vector blend_unit(qov_vector a, qov_vector b, double t)
{
    return v_unit(v_add(v_lambdav(1.0 - t, a), v_lambdav(t, b)));
}

// Flat ribbon with an arrow head over its last segment; with follow_axis the side vector follows
// the axis through every fourth trace point instead of the residue normals (helices).
void draw_ribbon(const qov_molecule *settings, int face_colour, int edge_colour, int from, int to,
                 const qov_point *P, const qov_vector *Nrm, bool follow_axis)
{
    const sampling sm = sampling_of(settings->cartoon_resolution);
    const int steps = sm.ribbon_steps, a = sm.head_steps;
    const double thin = settings->cartoon_radius, width = settings->cartoon_width;
    float face[3], edge[3], shade[3];
    qov_rgb_n2f(face_colour, face);
    qov_rgb_n2f(edge_colour, edge);
    qov_rgb_blend_f(edge, face, shade, 0.8f);

    section profile, last, cur;
    prim_make_xy_rect(profile.pt, profile.nv, thin, 0.5 * width);
    qov_vector previous = v_unit(Nrm[from]), axis = v_zero();
    qov_vector x = previous;
    if (follow_axis) {
        axis = v_unit(v_ptpt(P[from], P[from + 4]));
        x = v_unit(v_cross(v_bspline(from, P, 0.0), axis));
    }
    place_at(profile, 4, P, from, 0.0, x, &last);
    qov_gl_colour3fv(shade);
    prim_draw_xy_rect(0, last.pt, last.nv);

    for (int k = from; k <= to; k++) {
        qov_vector next = follow_axis ? (k + 4 <= to ? v_unit(v_ptpt(P[k], P[k + 4])) : axis)
                                      : next_normal(previous, Nrm[k + 1]);
        for (int s = 1; s <= steps; s++) {
            const double t = static_cast<double>(s) / steps;
            const qov_point p = pt_bspline(k, P, t);
            const qov_vector v = v_bspline(k, P, t);
            x = follow_axis ? v_unit(v_cross(v, blend_unit(axis, next, t))) : blend_unit(previous, next, t);
            place(profile, 4, p, v, x, &cur);
            prim_draw_xy_strip(last.pt, last.nv, cur.pt, cur.nv, face, shade);
            if (k == to && s >= a) {
                if (s == a) {
                    // The ribbon ends here; the arrow head starts wider, its back face towards the ribbon.
                    qov_gl_colour3fv(face);
                    prim_draw_xy_rect(1, cur.pt, cur.nv);
                    prim_draw_xy_rect(0, cur.pt, cur.nv);
                    prim_make_xy_rect(profile.pt, profile.nv, thin, 0.7 * width * (1.0 + 1.0 / a));
                    place(profile, 4, p, v, x, &cur);
                    qov_gl_colour3fv(shade);
                    prim_draw_xy_rect(0, cur.pt, cur.nv);
                }
                prim_make_xy_rect(profile.pt, profile.nv, thin,
                                  0.7 * width * (1.0 - static_cast<double>(s - a) / a));
            }
            last = cur;
        }
        if (follow_axis)
            axis = next;
        else
            previous = next;
    }
    qov_gl_colour3fv(shade);
    prim_draw_xy_rect(1, last.pt, last.nv);
}

// Per-chain work arrays, N = residues + 2 entries each: index 0 and N - 1 are the pads.
struct chain_arrays {
    int *ss = nullptr;
    qov_point *P = nullptr, *O = nullptr;
    qov_vector *Nrm = nullptr;
    double (*Col)[3] = nullptr;

    bool make(int N)
    {
        ss = static_cast<int *>(qov_vm_get_0(N * static_cast<int>(sizeof(int))));
        P = static_cast<qov_point *>(qov_vm_get_0(N * static_cast<int>(sizeof(qov_point))));
        O = static_cast<qov_point *>(qov_vm_get_0(N * static_cast<int>(sizeof(qov_point))));
        Nrm = static_cast<qov_vector *>(qov_vm_get_0(N * static_cast<int>(sizeof(qov_vector))));
        Col = static_cast<double(*)[3]>(qov_vm_get_0(N * static_cast<int>(sizeof(double[3]))));
        return ss && P && O && Nrm && Col;
    }
    ~chain_arrays()
    {
        void *blocks[] = {ss, P, O, Nrm, Col};
        for (void *p : blocks)
            if (p) qov_vm_free(p);
    }
};

// Trace and orientation points of residues 1..n from atoms first..last; the class of each residue
// that has both.
void trace_chain(int c, int n, int first, int last, chain_arrays &w)
{
    for (int r = 1; r <= n; r++) {
        char name[8], id[8];
        int a0, a1;
        pdb_residue(c, r, name, id, &a0, &a1);
        if (a0 < 0) continue;
        bool amino_p = false, amino_o = false, base_p = false, base_o = false;
        for (int i = a0; i <= a1; i++) {
            if (i < first || i > last) continue;
            const char *atom = pdb_atom_iname(i);
            if (!atom) continue;
            if (!strcmp(atom, "CA")) w.P[r] = pdb_atom_pt(i), amino_p = true;
            else if (!strcmp(atom, "O")) w.O[r] = pdb_atom_pt(i), amino_o = true;
            else if (!strcmp(atom, "C5*")) w.P[r] = pdb_atom_pt(i), base_p = true;
            else if (!strcmp(atom, "C4*")) w.O[r] = pdb_atom_pt(i), base_o = true;
        }
        if ((amino_p && amino_o) || (base_p && base_o)) w.ss[r] = pdb_sstype(c, r);
    }
}

qov_vector ribbon_normal(const chain_arrays &w, int k)
{
    return v_unit(v_cross(v_ptpt(w.P[k], w.P[k + 1]), v_ptpt(w.P[k], w.O[k])));
}

// Ribbon normals, tube colours and the two pads of a traced chain of n residues.
void chain_vectors(int n, chain_arrays &w)
{
    const int *ss = w.ss;
    for (int k = 1; k <= n; k++)
        if (ss[k] != -1 && ss[k + 1] != -1) w.Nrm[k] = ribbon_normal(w, k);
    for (int k = 1; k <= n; k++) {
        double *col = w.Col[k];
        if (ss[k - 1] != -1 && ss[k] != -1 && ss[k + 1] != -1) {
            const double a = a_ptptpt(w.P[k - 1], w.P[k], w.P[k + 1]);
            col[0] = 0.45 - a / (3.0 * M_PI);
            col[1] = 0.6 - a / (3.0 * M_PI);
            col[2] = a / M_PI;
        } else {
            col[0] = col[1] = col[2] = 0.0;
        }
    }
    for (int i = 1; i <= n; i++)
        if (ss[i] != -1 && ss[i + 1] != -1) {
            w.P[i - 1] = pt_ptv(w.P[i], v_ptpt(w.P[i + 1], w.P[i]));
            w.Nrm[i - 1] = w.Nrm[i];
            std::memcpy(w.Col[i - 1], w.Col[i], sizeof(double[3]));
            w.ss[i - 1] = ss[i];
            break;
        }
    for (int i = n; i >= 1; i--)
        if (ss[i] != -1 && ss[i - 1] != -1) {
            w.P[i + 1] = pt_ptv(w.P[i], v_ptpt(w.P[i - 1], w.P[i]));
            w.Nrm[i] = ribbon_normal(w, i);  // the last traced residue turns towards the end pad
            w.Nrm[i + 1] = w.Nrm[i];
            std::memcpy(w.Col[i + 1], w.Col[i], sizeof(double[3]));
            w.ss[i + 1] = ss[i];
            break;
        }
}

void draw_span(const qov_molecule *mol, int cls, int from, int to, const chain_arrays &w)
{
    const int style = mol->cartoon_style;
    if (style == 2) {
        draw_loop(mol, -1, from, to, w.P, w.Nrm, w.Col);
        return;
    }
    if (style != 0 && style != 1) return;
    const bool edged = style == 0;
    switch (cls) {
    case 0: draw_loop(mol, mol->cartoon_loop_colour, from, to, w.P, w.Nrm, w.Col); break;
    case 1:
        draw_strand(mol, mol->cartoon_sheet_colour, edged ? mol->cartoon_sheet_edge_colour : mol->cartoon_sheet_colour,
                    from, to, w.P, w.Nrm);
        break;
    case 2:
        draw_strand(mol, mol->cartoon_turn_colour, edged ? mol->cartoon_turn_edge_colour : mol->cartoon_turn_colour,
                    from, to, w.P, w.Nrm);
        break;
    case 3:
    case 5:
        draw_helix(mol, mol->cartoon_310_colour, edged ? mol->cartoon_310_edge_colour : mol->cartoon_310_colour, from,
                   to, w.P, w.Nrm);
        break;
    case 4:
        draw_helix(mol, mol->cartoon_helix_colour, edged ? mol->cartoon_helix_edge_colour : mol->cartoon_helix_colour,
                   from, to, w.P, w.Nrm);
        break;
    default: break;  // -1: residues without a trace
    }
}

// Cuts the chain into runs of equal class and draws each run's segments whose four control
// points all exist.
void draw_spans(const qov_molecule *mol, int n, const chain_arrays &w)
{
    const int N = n + 2;
    const int *ss = w.ss;
    // int and unsigned int share their storage; the run finder only compares keys for equality.
    const unsigned int *keys = reinterpret_cast<const unsigned int *>(ss);
    for (int s = 0; s < N;) {
        const int e = s + zspani(keys, s, N) - 1;
        int from = s == 0 ? 1 : s;
        if (ss[from - 1] == -1 && from < n) {
            int j = from;
            while (j < N && ss[j] == -1) j++;
            from = j < N ? j + 1 : n;
        }
        int to = e < n - 1 ? e : n - 1;
        while (to >= from && (ss[to + 1] == -1 || ss[to + 2] == -1)) to--;
        if (from <= to) draw_span(mol, ss[s], from, to, w);
        s = e + 1;
    }
}

}  // namespace

void draw_loop(const qov_molecule *settings, int colour, int from, int to, const qov_point *P,
               const qov_vector *Nrm, const double (*Col)[3])
{
    const sampling sm = sampling_of(settings->cartoon_resolution);
    section profile, last, cur;
    prim_make_xy_circle(sm.facets, profile.pt, profile.nv, settings->cartoon_radius);
    if (colour >= 0)
        qov_rgb_setn(colour);
    else
        qov_glColour(Col[from]);
    qov_vector previous = v_unit(Nrm[from]);
    place_at(profile, sm.facets, P, from, 0.0, previous, &last);
    prim_draw_xy_circle(sm.facets, 0, last.pt, last.nv);
    for (int k = from; k <= to; k++) {
        const qov_vector next = next_normal(previous, Nrm[k + 1]);
        if (colour < 0) qov_glColour(Col[k]);
        for (int s = 1; s <= sm.tube_steps; s++) {
            const double t = static_cast<double>(s) / sm.tube_steps;
            place_at(profile, sm.facets, P, k, t, blend_unit(previous, next, t), &cur);
            prim_draw_xy_cylinder(sm.facets, last.pt, last.nv, cur.pt, cur.nv);
            last = cur;
        }
        previous = next;
    }
    prim_draw_xy_circle(sm.facets, 1, last.pt, last.nv);
}

void draw_strand(const qov_molecule *settings, int face_colour, int edge_colour, int from, int to,
                 const qov_point *P, const qov_vector *Nrm)
{
    draw_ribbon(settings, face_colour, edge_colour, from, to, P, Nrm, false);
}

void draw_helix(const qov_molecule *settings, int face_colour, int edge_colour, int from, int to,
                const qov_point *P, const qov_vector *Nrm)
{
    draw_ribbon(settings, face_colour, edge_colour, from, to, P, Nrm, to >= from + 4);
}

void draw_cartoons(qov_molecule *mol, int first, int last)
{
    glEnable(GL_LIGHTING);
    for (int c = 1;; c++) {
        char id[8];
        int n = 0, atoms, bonds;
        pdb_chain(c, id, &n, &atoms, &bonds);
        if (n < 1) break;
        chain_arrays w;
        if (!w.make(n + 2)) continue;  // the heap has reported it; the other chains are still drawn
        for (int k = 0; k < n + 2; k++) w.ss[k] = -1;
        trace_chain(c, n, first, last, w);
        chain_vectors(n, w);
        draw_spans(mol, n, w);
    }
    glDisable(GL_LIGHTING);
}
