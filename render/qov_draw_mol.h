// The molecule drawers: one molecule record in one drawing style (wireframe, spheres,
// ball-and-stick, licorice, cartoon) with its ring slabs, peptide planes, labels, hydrogen bonds
// and GRID points. draw_molecule sets the drawing state below, which every drawer of the module
// reads while the call runs; it runs as a rule while a molecule's display list is compiled.
#ifndef QOV_DRAW_MOL_H
#define QOV_DRAW_MOL_H

#include <functional>

#include "geometry/qov_geom.h"

struct qov_molecule;

// Drawing state of the current draw_molecule call.
struct qov_draw_state {
    qov_molecule *mol;
    int drawing_style;     // 0 wire .. 4 cartoon; above 4 only the extras are drawn
    int render_mode;       // GL_RENDER, GL_FEEDBACK or GL_SELECT at the start of the call
    int radial_filter;
    qov_point radial_filter_pt;
    double radial_filter_d2;
    double max_distance;   // farthest enabled atom of the model from the structure centroid
};
extern qov_draw_state draw_state;

// 1 when p passes the molecule's radial cut-off (or none is set).
inline int draw_radial_pass(const qov_point &p)
{
    return !draw_state.radial_filter || d2_ptpt(p, draw_state.radial_filter_pt) <= draw_state.radial_filter_d2;
}

// Despatch.
void draw_molecule(qov_molecule *mol, int style);
void draw_solid_model(qov_molecule *mol, int model, int mode);

// Atom colours and ring atoms.
void set_atom_colour(int atom, int colour_setting);
int is_aromatic_atom(const char *residue_name, const char *atom_name);
int amin_index(const char *residue_name);

// The colour settings a bond is drawn in, one for each of the five bond rules that holds for it
// (the disabled colour when either atom is disabled); returns how many hold (0 to 3).
// Calls bond(chain, a1, a2) for every bond of the current structure whose two atoms (the lower
// index first) lie in first..last; in a selection pass each chain's bonds carry its pick name.
void draw_model_bonds(int first, int last, const std::function<void(int chain, int a1, int a2)> &bond);
int bond_rule_colours(const qov_molecule *mol, int a1, int a2, int colours[5]);

// Wireframe.
void draw_skeleton_bonds(qov_molecule *mol, int first, int last, int mode);
void draw_bond(int a1, int a2, int colour_setting, int show_hydrogens);

// Spheres and cylinders.
void draw_atoms_spheres(qov_molecule *mol, int first, int last);
void draw_sphere_solid(int atom, int colour_setting, int show_hydrogens);
void draw_bonds_cylinders(qov_molecule *mol, int first, int last);
void draw_bond_cylinder(int a1, int a2, int colour_setting, int show_hydrogens);
void draw_cylinder(qov_point p1, qov_point p2);

// Cartoons, peptide planes, aromatic ring slabs.
void draw_cartoons(qov_molecule *mol, int first, int last);
void draw_peptide_planes(qov_molecule *mol, int first, int last);
void draw_aromatic_slabs(qov_molecule *mol, int first, int last);

// Hydrogen bonds of a molecule slot (0 receptor, 1 ligand) or of the complex.
void qov_draw_hbonds(int slot);

#endif
