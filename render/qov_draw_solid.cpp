// Solid-model styles of the molecule drawers: atoms as lit spheres (the unit sphere list, moved
// and scaled) and bonds as lit cylinders, one half in each atom's colour, for van der Waals
// spheres, ball-and-stick and licorice; near-far depth colours as the alternative to atom
// colours. Keeps no state; reads the module's drawing state.
#include <GL/gl.h>

#include <algorithm>

#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "render/qov_draw_mol.h"
#include "render/qov_gl.h"
#include "render/qov_primitives.h"

namespace {

bool selecting(void) { return draw_state.render_mode == GL_SELECT; }

// Schemes 1 (near red, far blue) and 2 (the reverse): d runs from 0 at the structure centroid to
// 0.7 at the farthest enabled atom. A model whose enabled atoms all lie on the centroid has
// max_distance 0 and takes d = 0.
void depth_colour(const qov_point &p)
{
    const int scheme = draw_state.mol->solid_colour_scheme;
    const double scale = draw_state.max_distance * 1.4285714285714286;
    const double d = scale > 0.0 ? d_ptpt(pdb_centroid(), p) / scale : 0.0;
    if (scheme == 1)
        glColor3f(static_cast<float>(0.8 - d), 0.25f, static_cast<float>(d));
    else if (scheme == 2)
        glColor3f(static_cast<float>(d), 0.25f, static_cast<float>(0.8 - d));
}

void push_atom_names(int atom)
{
    glPushName(static_cast<GLuint>(pdb_residue_atom(atom)));
    glPushName(static_cast<GLuint>(atom));
}

void pop_atom_names(void)
{
    glPopName();
    glPopName();
}

// The colour setting of an atom of this class when the molecule shows the class; false otherwise.
bool sphere_colour(const qov_molecule *mol, char cls, int atom, int *colour)
{
    const bool shown = (cls == 'b' && mol->show_backbone) || (cls == 's' && mol->show_sidechain) ||
                       (cls == 'h' && mol->show_hetero) || (cls == 'w' && mol->show_solvent);
    if (!shown) return false;
    if (!pdb_atom_access(atom))
        *colour = mol->disabled_colour;
    else
        *colour = cls == 'w' ? mol->solvent_colour : mol->colour_scheme;
    return true;
}

bool is_ring_atom(int atom, const char *residue_name) { return is_aromatic_atom(residue_name, pdb_atom_iname(atom)); }

// Whether both atoms of a bond of chain c are ring atoms of their own residues.
bool ring_bond(int c, int a1, int a2)
{
    pdb_name name1, name2;
    pdb_resid id;
    int f, l;
    pdb_residue(c, pdb_residue_atom(a1), name1, id, &f, &l);
    pdb_residue(c, pdb_residue_atom(a2), name2, id, &f, &l);
    return is_ring_atom(a1, name1) && is_ring_atom(a2, name2);
}

}  // namespace

void draw_sphere_solid(int atom, int colour_setting, int show_hydrogens)
{
    double radius = 1.0;
    if (pdb_is_h(atom)) {
        if (!show_hydrogens) return;
    } else {
        radius = pdb_atom_radius(atom);
    }
    const qov_point p = pdb_atom_pt(atom);
    if (!draw_radial_pass(p)) return;
    const qov_molecule *mol = draw_state.mol;
    double r = radius;
    switch (draw_state.drawing_style) {
    case 1: r = mol->sphere_size * radius; break;
    case 2: r = mol->sphere_size * radius * 0.26; break;
    case 3: r = mol->cylinder_size; break;
    default: break;
    }
    const float rf = static_cast<float>(r);
    if (mol->solid_colour_scheme == 0)
        set_atom_colour(atom, colour_setting);
    else
        depth_colour(p);
    if (selecting()) push_atom_names(atom);
    glPushMatrix();
    glTranslated(p.x, p.y, p.z);
    glScalef(rf, rf, rf);
    prim_draw_unit_sphere();
    glPopMatrix();
    if (selecting()) pop_atom_names();
}

void draw_atoms_spheres(qov_molecule *mol, int first, int last)
{
    glEnable(GL_LIGHTING);
    for (int c = 1;; c++) {
        char chain[2];
        int residues, atoms, bonds;
        pdb_chain(c, chain, &residues, &atoms, &bonds);
        if (residues <= 0) break;
        if (selecting()) glPushName(static_cast<GLuint>(c));
        for (int r = 1; r <= residues; r++) {
            pdb_name name;
            pdb_resid id;
            int a0, a1;
            pdb_residue(c, r, name, id, &a0, &a1);
            for (int a = std::max(a0, first); a <= a1 && a <= last; a++) {
                if (mol->show_aromatics && is_ring_atom(a, name)) continue;
                int colour;
                if (sphere_colour(mol, pdb_atom_class(a), a, &colour)) draw_sphere_solid(a, colour, mol->show_hydrogen);
            }
        }
        if (selecting()) glPopName();
    }
}

void draw_cylinder(qov_point p1, qov_point p2)
{
    const double length = d_ptpt(p1, p2);
    if (!(length > 0.0)) return;  // a zero-length bond has no direction: nothing to draw
    const qov_polar_point d = pp_pt(qov_point{p2.x - p1.x, p2.y - p1.y, p2.z - p1.z});
    const double size = draw_state.mol->cylinder_size;
    double radius = size * 0.45, drawn = length;
    switch (draw_state.drawing_style) {
    case 3: radius = size; break;
    case 5: radius = size * 0.65; drawn = length + 0.08; break;
    case 6: radius = size * 0.65; break;
    default: break;  // 0, 1, 2, 4, and styles above 6 take the style-0 radius
    }
    glPushMatrix();
    glTranslatef(static_cast<float>(p1.x), static_cast<float>(p1.y), static_cast<float>(p1.z));
    glRotatef(static_cast<float>(d.phi * 57.29577951308232), 0.0f, 0.0f, 1.0f);
    glRotatef(static_cast<float>(d.theta * 57.29577951308232), 0.0f, 1.0f, 0.0f);
    prim_draw_cylinder(radius, drawn);
    glPopMatrix();
}

void draw_bond_cylinder(int a1, int a2, int colour_setting, int show_hydrogens)
{
    if (!show_hydrogens && (pdb_is_h(a1) || pdb_is_h(a2))) return;
    const qov_point p1 = pdb_atom_pt(a1), p2 = pdb_atom_pt(a2);
    if (!draw_radial_pass(p1) || !draw_radial_pass(p2)) return;
    const qov_point m = pt_midpt(p1, p2);
    if (selecting()) {
        push_atom_names(a1);
        draw_cylinder(p1, m);
        pop_atom_names();
        push_atom_names(a2);
        draw_cylinder(m, p2);
        pop_atom_names();
        return;
    }
    if (draw_state.mol->solid_colour_scheme == 0) {
        set_atom_colour(a1, colour_setting);
        draw_cylinder(p1, m);
        set_atom_colour(a2, colour_setting);
        draw_cylinder(m, p2);
    } else {
        depth_colour(p1);
        draw_cylinder(p1, m);
        draw_cylinder(m, p2);
    }
}

void draw_bonds_cylinders(qov_molecule *mol, int first, int last)
{
    glEnable(GL_LIGHTING);
    draw_model_bonds(first, last, [mol](int c, int a1, int a2) {
        if (mol->show_aromatics && ring_bond(c, a1, a2)) return;
        int colours[5];
        const int n = bond_rule_colours(mol, a1, a2, colours);
        for (int k = 0; k < n; k++) draw_bond_cylinder(a1, a2, colours[k], mol->show_hydrogen);
    });
}
