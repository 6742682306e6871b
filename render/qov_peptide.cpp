// Peptide planes of the molecule drawers: each peptide unit (CA, C, O of one residue, H, N, CA of
// the next; a proline lends CD for H) as a thin lit slab in the plane of the unit, cut into six
// pieces that carry the atom colours. Keeps no state; reads the module's drawing state.
#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_rgb.h"
#include "render/qov_draw_mol.h"
#include "render/qov_gl.h"

namespace {

// Unit order: CA of r, C of r, O of r, H of r + 1 (or the atom in its place), N and CA of r + 1.
enum { CA0, C0, O0, H1, N1, CA1, UNIT_ATOMS };

// The single atom of residue r named name among the atoms that qualify, or -1 when none or more
// than one does.
int unique_atom(int c, int r, const char *name, int first, int last)
{
    char rname[8], id[8];
    int a0, a1;
    pdb_residue(c, r, rname, id, &a0, &a1);
    if (a0 < 0) return -1;
    int found = -1, count = 0;
    for (int i = a0; i <= a1; i++) {
        if (i < first || i > last) continue;
        const char cls = pdb_atom_class(i);
        if ((cls != 'b' && cls != 's') || !pdb_atom_access(i)) continue;
        const char *atom = pdb_atom_iname(i);
        if (atom && !strcmp(atom, name)) found = i, count++;
    }
    return count == 1 ? found : -1;
}

// The six atoms of the unit that starts at residue r of chain c (n residues); false when it has none.
bool find_unit(int c, int r, int n, int first, int last, int *unit)
{
    if (r + 1 > n) return false;
    char next_name[8], id[8];
    int a0, a1;
    pdb_residue(c, r + 1, next_name, id, &a0, &a1);
    const bool proline = !strcmp(next_name, "PRO");
    static const char *const names[UNIT_ATOMS] = {"CA", "C", "O", "H", "N", "CA"};
    for (int k = 0; k < UNIT_ATOMS; k++) {
        const char *name = k == H1 && proline ? "CD" : names[k];
        unit[k] = unique_atom(c, k < H1 ? r : r + 1, name, first, last);
        if (unit[k] < 0) return false;
    }
    if (proline) {
        // The atom bonded to N on the side of CA of r takes the hydrogen's corner (cis proline).
        const qov_point ca0 = pdb_atom_pt(unit[CA0]), c0 = pdb_atom_pt(unit[C0]), o0 = pdb_atom_pt(unit[O0]);
        const qov_point cd = pdb_atom_pt(unit[H1]), n1 = pdb_atom_pt(unit[N1]), ca1 = pdb_atom_pt(unit[CA1]);
        const qov_vector carbonyl = v_cross(v_ptpt(c0, ca0), v_ptpt(c0, o0));
        const qov_vector amide = v_cross(v_ptpt(n1, cd), v_ptpt(n1, ca1));
        if (a_vv(carbonyl, amide) < 1.5707963267948966) {
            const int t = unit[H1];
            unit[H1] = unit[CA1];
            unit[CA1] = t;
        }
    }
    return true;
}

// unit(a x b), or false when a and b are (nearly) parallel or one of them vanishes.
bool unit_cross(qov_vector a, qov_vector b, qov_vector *out)
{
    const qov_vector c = v_cross(a, b);
    const double m = mag_vector(c);
    if (!(m > 1e-9 * mag_vector(a) * mag_vector(b)) || !(m > 0.0)) return false;
    *out = v_lambdav(1.0 / m, c);
    return true;
}

// Four vertices, the k-th taken from its own array.
void local_vertex4(const qov_point *a1, int i1, const qov_point *a2, int i2, const qov_point *a3, int i3,
                   const qov_point *a4, int i4)
{
    qov_glVertex(&a1[i1]);
    qov_glVertex(&a2[i2]);
    qov_glVertex(&a3[i3]);
    qov_glVertex(&a4[i4]);
}

struct slab {
    qov_point T[14], B[14];
    qov_vector U, down, Ne0, Ns0, Ns1, Ne1;
};

// The slab of the unit at positions P (unit order) with thickness t; false when the unit's
// corners are collinear or the thickness is 0 (no normals are defined then).
bool build_slab(const qov_point *P, double t, slab *sl)
{
    qov_vector plane_normal;
    if (!unit_cross(v_ptpt(P[CA0], P[CA1]), v_ptpt(P[CA0], P[N1]), &plane_normal)) return false;
    const qov_plane plane = pl_ptptpt(P[CA0], P[CA1], P[N1]);
    qov_point G[14];
    G[0] = P[CA0];
    G[2] = pt_n_ptpl(P[O0], plane);
    G[11] = pt_n_ptpl(P[H1], plane);
    G[13] = P[CA1];
    G[1] = pt_midpt(G[0], G[2]);
    G[12] = pt_midpt(G[11], G[13]);
    G[6] = pt_midpt(G[0], G[11]);
    G[7] = pt_midpt(G[2], G[13]);
    G[3] = pt_midpt(G[0], G[6]);
    G[5] = pt_midpt(G[2], G[7]);
    G[4] = pt_midpt(G[3], G[5]);
    G[8] = pt_midpt(G[6], G[11]);
    G[10] = pt_midpt(G[7], G[13]);
    G[9] = pt_midpt(G[8], G[10]);
    if (!unit_cross(v_ptpt(G[0], G[13]), v_ptpt(G[0], G[9]), &sl->U)) return false;
    sl->down = v_neg(sl->U);
    const qov_vector up = v_lambdav(0.5 * t, sl->U), below = v_lambdav(-t, sl->U);
    for (int k = 0; k < 14; k++) {
        sl->T[k] = pt_ptv(G[k], up);
        sl->B[k] = pt_ptv(G[k], below);
    }
    const qov_point *T = sl->T, *B = sl->B;
    return unit_cross(v_ptpt(T[0], B[0]), v_ptpt(T[0], T[1]), &sl->Ne0) &&
           unit_cross(v_ptpt(T[11], B[11]), v_ptpt(T[11], T[0]), &sl->Ns0) &&
           unit_cross(v_ptpt(T[2], B[2]), v_ptpt(T[2], T[13]), &sl->Ns1) &&
           unit_cross(v_ptpt(T[13], B[13]), v_ptpt(T[13], T[11]), &sl->Ne1);
}

// One piece: top face, bottom face and two outer walls, each quad after its normal; the corner
// indices in the order top, bottom, wall 1, wall 2.
struct piece {
    int atom;  // unit position whose atom colours and names the piece
    int top[4], bottom[4], wall1[4], wall2[4];
    int normal1, normal2;  // 0 Ne0, 1 Ns0, 2 Ns1, 3 Ne1
};

const piece pieces[6] = {
    {CA0, {0, 1, 4, 3}, {0, 3, 4, 1}, {0, 0, 1, 1}, {3, 3, 0, 0}, 0, 1},
    {O0, {1, 2, 5, 4}, {1, 4, 5, 2}, {1, 1, 2, 2}, {2, 2, 5, 5}, 0, 2},
    {C0, {3, 5, 7, 6}, {3, 6, 7, 5}, {6, 6, 3, 3}, {5, 5, 7, 7}, 1, 2},
    {N1, {6, 7, 10, 8}, {6, 8, 10, 7}, {8, 8, 6, 6}, {7, 7, 10, 10}, 1, 2},
    {H1, {8, 9, 12, 11}, {8, 11, 12, 9}, {11, 11, 8, 8}, {12, 12, 11, 11}, 1, 3},
    {CA1, {9, 10, 13, 12}, {9, 12, 13, 10}, {10, 10, 13, 13}, {13, 13, 12, 12}, 2, 3},
};

// A wall quad runs top, bottom, bottom, top over its two corners.
void wall(const slab &sl, const int *w, const qov_vector &normal)
{
    qov_glNormal(&normal);
    local_vertex4(sl.T, w[0], sl.B, w[1], sl.B, w[2], sl.T, w[3]);
}

void draw_slab(const slab &sl, const int *unit)
{
    const qov_molecule *mol = draw_state.mol;
    const qov_vector *edge[4] = {&sl.Ne0, &sl.Ns0, &sl.Ns1, &sl.Ne1};
    const bool select = draw_state.render_mode == GL_SELECT;
    for (const piece &pc : pieces) {
        const int atom = unit[pc.atom];
        if (select) {
            glPushName(static_cast<GLuint>(pdb_residue_atom(atom)));
            glPushName(static_cast<GLuint>(atom));
        }
        glPushMatrix();
        // The colour goes before glBegin: an atom colour is announced by a pass-through marker in a
        // feedback pass, which GL refuses inside glBegin/glEnd.
        if (mol->peptide_colour >= 0) {
            float rgb[3];
            qov_rgb_n2f(mol->peptide_colour, rgb);
            glColor3fv(rgb);
        } else {
            set_atom_colour(atom, mol->colour_scheme);
        }
        glBegin(GL_QUADS);
        qov_glNormal(&sl.U);
        local_vertex4(sl.T, pc.top[0], sl.T, pc.top[1], sl.T, pc.top[2], sl.T, pc.top[3]);
        qov_glNormal(&sl.down);
        local_vertex4(sl.B, pc.bottom[0], sl.B, pc.bottom[1], sl.B, pc.bottom[2], sl.B, pc.bottom[3]);
        wall(sl, pc.wall1, *edge[pc.normal1]);
        wall(sl, pc.wall2, *edge[pc.normal2]);
        glEnd();
        glPopMatrix();
        if (select) {
            glPopName();
            glPopName();
        }
    }
}

}  // namespace

void draw_peptide_planes(qov_molecule *mol, int first, int last)
{
    glEnable(GL_LIGHTING);
    glPushAttrib(GL_POLYGON_BIT | GL_LINE_BIT);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    const bool select = draw_state.render_mode == GL_SELECT;
    for (int c = 1;; c++) {
        char id[8];
        int n = 0, atoms, bonds;
        pdb_chain(c, id, &n, &atoms, &bonds);
        if (n < 1) break;
        if (select) glPushName(static_cast<GLuint>(c));
        for (int r = 1; r <= n; r++) {
            int unit[UNIT_ATOMS];
            if (!find_unit(c, r, n, first, last, unit)) continue;
            qov_point P[UNIT_ATOMS];
            bool inside = true;
            for (int k = 0; k < UNIT_ATOMS; k++) {
                P[k] = pdb_atom_pt(unit[k]);
                inside = inside && draw_radial_pass(P[k]);
            }
            slab sl;
            if (inside && build_slab(P, mol->peptide_thickness, &sl)) draw_slab(sl, unit);
        }
        if (select) glPopName();
    }
    glPopAttrib();
}
