// Wireframe of the molecule drawers: every shown bond as two unlit line halves meeting at its
// midpoint, each in the colour of the atom at its end, and a small three-axis cross on every
// hetero or solvent atom that no drawn bond reaches. The same lines carry the atom names of the
// picking pass. Keeps nothing between calls; reads the module's drawing state.
#include <GL/gl.h>

#include <algorithm>

#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "render/qov_draw_mol.h"
#include "render/qov_gl.h"
#include "runtime/qov_vm.h"

namespace {

bool selecting(void) { return draw_state.render_mode == GL_SELECT; }

// While a plain frame's bond pass runs, its half lines share one GL_LINES run (colours may change
// inside it); picking and feedback need a run of their own for each half, between the names and
// colour markers that only go outside a run.
bool one_run = false;

void half_line(const qov_point &a, const qov_point &b)
{
    if (!one_run) glBegin(GL_LINES);
    qov_glVertex(&a);
    qov_glVertex(&b);
    if (!one_run) glEnd();
}

void cross(const qov_point &p)
{
    glBegin(GL_LINES);
    glVertex3d(p.x, p.y, p.z + 0.5);
    glVertex3d(p.x, p.y, p.z - 0.5);
    glVertex3d(p.x, p.y + 0.5, p.z);
    glVertex3d(p.x, p.y - 0.5, p.z);
    glVertex3d(p.x + 0.5, p.y, p.z);
    glVertex3d(p.x - 0.5, p.y, p.z);
    glEnd();
}

void bond_pass(qov_molecule *mol, int first, int last, unsigned char *bonded)
{
    draw_model_bonds(first, last, [mol, bonded](int, int a1, int a2) {
        int colours[5];
        const int n = bond_rule_colours(mol, a1, a2, colours);
        for (int k = 0; k < n; k++) draw_bond(a1, a2, colours[k], mol->show_hydrogen);
        if (n && bonded) bonded[a1] = bonded[a2] = 1;
    });
}

// Crosses on the lone atoms of one class, in the colour setting of that class.
void lone_atoms(qov_molecule *mol, int c, int residues, char cls, int colour, int first, int last,
                const unsigned char *bonded)
{
    for (int r = 1; r <= residues; r++) {
        pdb_name name;
        pdb_resid id;
        int a0, a1;
        pdb_residue(c, r, name, id, &a0, &a1);
        if (selecting()) glPushName(static_cast<GLuint>(r));
        for (int a = std::max(a0, first); a <= a1 && a <= last; a++) {
            if (pdb_atom_class(a) != cls || bonded[a]) continue;
            const qov_point p = pdb_atom_pt(a);
            if (!draw_radial_pass(p)) continue;
            set_atom_colour(a, pdb_atom_access(a) ? colour : mol->disabled_colour);
            if (selecting()) glPushName(static_cast<GLuint>(a));
            cross(p);
            if (selecting()) glPopName();
        }
        if (selecting()) glPopName();
    }
}

void lone_atom_pass(qov_molecule *mol, int first, int last, const unsigned char *bonded)
{
    for (int c = 1;; c++) {
        char chain[2];
        int residues, atoms, bonds;
        pdb_chain(c, chain, &residues, &atoms, &bonds);
        if (residues <= 0) break;
        if (selecting()) glPushName(static_cast<GLuint>(c));
        if (mol->show_hetero) {
            qov_gl_linewidth(2.0f);
            lone_atoms(mol, c, residues, 'h', mol->colour_scheme, first, last, bonded);
        }
        if (mol->show_solvent) lone_atoms(mol, c, residues, 'w', mol->solvent_colour, first, last, bonded);
        if (selecting()) glPopName();
    }
}

}  // namespace

void draw_bond(int a1, int a2, int colour_setting, int show_hydrogens)
{
    if (!show_hydrogens && (pdb_is_h(a1) || pdb_is_h(a2))) return;
    const qov_point p1 = pdb_atom_pt(a1), p2 = pdb_atom_pt(a2);
    if (!draw_radial_pass(p1) || !draw_radial_pass(p2)) return;
    const qov_point m = pt_midpt(p1, p2);
    if (selecting()) {
        glPushName(static_cast<GLuint>(pdb_residue_atom(a1)));
        glPushName(static_cast<GLuint>(a1));
        half_line(p1, m);
        glPopName();
        glPopName();
        glPushName(static_cast<GLuint>(pdb_residue_atom(a2)));
        glPushName(static_cast<GLuint>(a2));
        half_line(m, p2);
        glPopName();
        glPopName();
        return;
    }
    set_atom_colour(a1, colour_setting);
    half_line(p1, m);
    set_atom_colour(a2, colour_setting);
    half_line(m, p2);
}

void draw_skeleton_bonds(qov_molecule *mol, int first, int last, int mode)
{
    if (last - first + 1 < 0) return;
    // Without the flags (the heap has reported the failure) the bonds are still drawn; the crosses,
    // which need them, are left out.
    auto *bonded = static_cast<unsigned char *>(qov_vm_get_0(last + 1));
    if (mode > 0) {
        glEnable(GL_LINE_STIPPLE);
        if (mode == 2) glLineStipple(1, 0xF3F3);
    }
    one_run = draw_state.render_mode == GL_RENDER;
    if (one_run) glBegin(GL_LINES);
    bond_pass(mol, first, last, bonded);
    if (one_run) glEnd();
    one_run = false;
    if (bonded) lone_atom_pass(mol, first, last, bonded);
    if (mode > 0) glDisable(GL_LINE_STIPPLE);
    if (bonded) qov_vm_free(bonded);
}
