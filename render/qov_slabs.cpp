// Aromatic ring slabs of the molecule drawers: each ring of the aromatic side chains and of the
// nucleotides as a flat, closed, lit slab in the ring's plane, widened a little beyond the ring
// atoms; a nucleotide also gets the bond cylinder from its sugar to its base. The slab table
// residue_info says how a residue's ring atoms join into rings. Keeps no state.
#include <GL/gl.h>

#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_rgb.h"
#include "render/qov_draw_mol.h"
#include "render/qov_gl.h"

namespace {

// A ring centre: mid(p[a], p[b]), or mid(p[a], mid(p[b], p[c])) when c is not -1.
struct centre_rule {
    int a, b, c;
};

// Positions count the residue's ring atoms in file order (the order of the ring-atom lists).
struct residue_row {
    int rings;
    int size[3];
    int total;
    int cycle[3][7];
    int fused[2];
    centre_rule centre[3];
};

const residue_row phenyl = {1, {6}, 6, {{0, 2, 4, 5, 3, 1}}, {-1, -1}, {{0, 5, -1}}};
const residue_row purine = {3,
                            {5, 5, 6},
                            14,
                            {{0, 2, 3, 4, 1}, {5, 13, 8, 7, 6}, {13, 12, 11, 10, 9, 8}},
                            {13, 8},
                            {{0, 3, 4}, {5, 7, 8}, {13, 10, -1}}};
const residue_row pyrimidine = {
    2, {5, 6}, 11, {{0, 1, 4, 3, 2}, {5, 10, 9, 8, 7, 6}}, {-1, -1}, {{0, 3, 4}, {5, 8, -1}}};

// Rows by amin_index: PHE, TYR, PRO, HIS, TRP, A, G, C, T.
const residue_row residue_info[9] = {
    phenyl,
    phenyl,
    {1, {5}, 5, {{0, 1, 2, 3, 4}}, {-1, -1}, {{0, 2, 3}}},
    {1, {5}, 5, {{0, 1, 3, 4, 2}}, {-1, -1}, {{0, 3, 4}}},
    {2, {6, 5}, 9, {{2, 5, 7, 8, 6, 4}, {2, 4, 3, 1, 0}}, {2, 4}, {{2, 8, -1}, {0, 3, 4}}},
    purine,
    purine,
    pyrimidine,
    pyrimidine,
};

constexpr int max_ring_atoms = 14;

// The residue's ring atoms in file order; -1 when their number is not the row's total.
int ring_atoms(const char *residue, int a0, int a1, int total, int *list)
{
    int n = 0;
    for (int i = a0; i <= a1; i++) {
        const char cls = pdb_atom_class(i);
        if ((cls != 'b' && cls != 's') || !pdb_atom_access(i)) continue;
        const char *name = pdb_atom_iname(i);
        if (!name || !is_aromatic_atom(residue, name)) continue;
        if (n == max_ring_atoms) return -1;
        list[n++] = i;
    }
    return n == total ? n : -1;
}

qov_point ring_centre(const centre_rule &rule, const qov_point *q)
{
    const qov_point b = rule.c < 0 ? q[rule.b] : pt_midpt(q[rule.b], q[rule.c]);
    return pt_midpt(q[rule.a], b);
}

// The fixed slab colour of a residue row when the slab colour setting asks for them.
void residue_colour(int row)
{
    switch (row) {
    case 5: glColor3f(0.7f, 0.0f, 0.0f); break;  // A
    case 8: glColor3f(0.0f, 0.6f, 0.0f); break;  // T
    case 6: glColor3f(0.0f, 0.0f, 0.7f); break;  // G
    case 7: glColor3f(0.6f, 0.6f, 0.0f); break;  // C
    default: glColor3f(0.8f, 0.3f, 0.3f); break;
    }
}

void slab_colour(const qov_molecule *mol, int row, int atom)
{
    if (mol->aromatic_colour >= 0) {
        float rgb[3];
        qov_rgb_n2f(mol->aromatic_colour, rgb);
        glColor3fv(rgb);
    } else if (mol->aromatic_colour == -1) {
        set_atom_colour(atom, mol->colour_scheme);
    } else {
        residue_colour(row);
    }
}

void quad(const qov_vector &normal, const qov_point &a, const qov_point &b, const qov_point &c, const qov_point &d)
{
    qov_glNormal(&normal);
    qov_glVertex(&a);
    qov_glVertex(&b);
    qov_glVertex(&c);
    qov_glVertex(&d);
}

qov_vector unit_cross(const qov_point &o, const qov_point &a, const qov_point &b)
{
    return v_unit(v_cross(v_ptpt(o, a), v_ptpt(o, b)));
}

// One ring of the residue: its members widened in p, then four quads per member.
void draw_ring(const qov_molecule *mol, const residue_row &row_info, int row, int k, const int *list,
               const qov_point *q, qov_point *p)
{
    const int size = row_info.size[k];
    const int *cycle = row_info.cycle[k];
    const qov_point centre = ring_centre(row_info.centre[k], q);
    const qov_vector u = unit_cross(p[cycle[1]], p[cycle[2]], p[cycle[0]]);
    const qov_vector up = v_lambdav(mol->aromatic_thickness, u), down = v_neg(up);
    const qov_point top = pt_ptv(centre, up), bottom = pt_ptv(centre, down);
    for (int e = 0; e < size; e++) {
        const int m = cycle[e];
        if (m == row_info.fused[0] || m == row_info.fused[1]) continue;
        p[m] = pt_ptv(p[m], v_magv(0.25, v_ptpt(centre, p[m])));
    }
    const bool select = draw_state.render_mode == GL_SELECT;
    for (int e = 0; e < size; e++) {
        const int m0 = cycle[e], m1 = cycle[(e + 1) % size], m2 = cycle[(e + 2) % size];
        if (select) {
            glPushName(static_cast<GLuint>(pdb_chain_atom(list[m0])));
            glPushName(static_cast<GLuint>(pdb_residue_atom(list[m0])));
            glPushName(static_cast<GLuint>(list[m1]));
        }
        slab_colour(mol, row, list[m1]);
        const qov_point &a0 = p[m0], &a1 = p[m1], &a2 = p[m2];
        const qov_point T0 = pt_ptv(a0, up), T1 = pt_ptv(a1, up), T2 = pt_ptv(a2, up);
        const qov_point D0 = pt_ptv(a0, down), D1 = pt_ptv(a1, down), D2 = pt_ptv(a2, down);
        const qov_point M1 = pt_midpt(a0, a1), M2 = pt_midpt(a1, a2), M3 = pt_midpt(T0, T1);
        const qov_point M4 = pt_midpt(T1, T2), M5 = pt_midpt(D0, D1), M6 = pt_midpt(D1, D2);
        const bool flat = mol->aromatic_facets == 0;
        glBegin(GL_QUADS);
        quad(flat ? unit_cross(M4, top, M3) : unit_cross(M2, top, M1), M4, top, M3, T1);
        quad(flat ? unit_cross(M6, M5, bottom) : unit_cross(M2, M1, bottom), D1, M5, bottom, M6);
        quad(unit_cross(M5, D1, M3), M3, M5, D1, T1);
        quad(unit_cross(D1, M6, T1), T1, D1, M6, M4);
        glEnd();
        if (select) {
            glPopName();
            glPopName();
            glPopName();
        }
    }
}

}  // namespace

void draw_aromatic_slabs(qov_molecule *mol, int first, int last)
{
    glEnable(GL_LIGHTING);
    for (int c = 1;; c++) {
        char id[8];
        int n = 0, atoms, bonds;
        pdb_chain(c, id, &n, &atoms, &bonds);
        if (n < 1) break;
        for (int r = 1; r <= n; r++) {
            char name[8];
            int a0, a1;
            pdb_residue(c, r, name, id, &a0, &a1);
            const int row = amin_index(name);
            if (row < 0 || a0 < 0 || a0 < first || a1 > last) continue;
            const residue_row &info = residue_info[row];
            int list[max_ring_atoms];
            if (ring_atoms(name, a0, a1, info.total, list) < 0) continue;
            qov_point p[max_ring_atoms], q[max_ring_atoms];
            bool inside = true;
            for (int i = 0; i < info.total; i++) {
                p[i] = q[i] = pdb_atom_pt(list[i]);
                inside = inside && draw_radial_pass(p[i]);
            }
            if (!inside) continue;
            for (int k = 0; k < info.rings; k++) draw_ring(mol, info, row, k, list, q, p);
            if (row >= 5) draw_cylinder(q[4], q[5]);
        }
    }
}
