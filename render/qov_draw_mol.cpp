// Molecule drawing despatch: draw_molecule draws every shown model of a molecule record in one
// style, and draw_solid_model puts one model's transform in force, hands its atom range to the
// style's drawers and adds what every style carries (ring slabs, peptide planes, atom labels,
// hydrogen bonds, GRID energy points). Owns the module's drawing state, set at the start of each
// draw_molecule call and read by every drawer of the module while the call runs.
#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/qov_state.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "render/qov_draw_mol.h"
#include "render/qov_gl.h"

// The mol pointer is borrowed and still points at the last record drawn once draw_molecule
// returns. max_distance is reset there and then filled again for each model by draw_solid_model.
qov_draw_state draw_state = {};

namespace {

// Label text of one atom: model id, chain, residue id, residue name and atom name.
void draw_label(int atom, int model_id, char chain, const char *residue_id, const char *residue_name)
{
    const qov_point x = pdb_atom_pt(atom);
    if (!draw_radial_pass(x)) return;
    const char cls = pdb_atom_class(atom);
    if (cls == 's' && !draw_state.mol->show_sidechain) return;
    // The name must match exactly, so of the atoms outside classes s, b, h and w only those named
    // just "O" lose their label.
    if (cls != 's' && cls != 'b' && cls != 'h' && cls != 'w' && !std::strcmp(pdb_atom_name(atom), "O")) return;
    char text[80];
    int n = std::snprintf(text, sizeof text, "[%d]", model_id);
    // The reader keeps a blank chain id as '_'.
    if (chain != ' ' && chain != '_' && chain) n += std::snprintf(text + n, sizeof text - n, "%c-", chain);
    // Model 1, chain A, residue 45 ALA, atom CA reads "[1]A-45:ALA-CA"; with a blank chain it
    // reads "[1]45:ALA-CA".
    std::snprintf(text + n, sizeof text - n, "%s:%s-%s", residue_id, residue_name, pdb_atom_name(atom));
    // GL fixes the text colour when the raster position is set, so the colour must be chosen
    // before this call. A position outside the view volume drops the whole label.
    glRasterPos3d(x.x + 0.25, x.y + 0.25, x.z);
    qov_gl_string(text);
}

// Calls atom(a, chain id, residue id, residue name) for each atom of the range, chain by chain and
// residue by residue.
void for_each_atom(int first, int last,
                   const std::function<void(int a, char chain, const char *id, const char *name)> &atom)
{
    for (int c = 1;; c++) {
        char chain[2];
        int residues, atoms, bonds;
        pdb_chain(c, chain, &residues, &atoms, &bonds);
        // Chains count from 1 and the walk has no total to go by: the first chain without residues
        // ends it.
        if (residues <= 0) break;
        for (int r = 1; r <= residues; r++) {
            pdb_name name;
            pdb_resid id;
            int a0, a1;
            pdb_residue(c, r, name, id, &a0, &a1);
            // Clips the residue to the wanted range, both ends included: atoms 10 to 17 against a
            // range of 12 to 15 visit 12, 13, 14 and 15.
            for (int a = a0 < first ? first : a0; a <= a1 && a <= last; a++) atom(a, chain[0], id, name);
        }
    }
}

// Needs mol->labels to be non-null, which the caller checks; the array is indexed by atom number.
void draw_labels(const qov_molecule *mol, int model, int first, int last)
{
    qov_rgb_setn(gs.foreground_colour);  // readable on any background the user chose
    const int model_id = qov_model_id(mol, model);
    for_each_atom(first, last, [mol, model_id](int a, char chain, const char *id, const char *name) {
        if (mol->labels[a]) draw_label(a, model_id, chain, id, name);
    });
}

void draw_energy_points(const qov_molecule *mol)
{
    const int n = pdb_energies();
    qov_gl_pointsize(static_cast<float>(mol->bond_width));
    qov_gl_colour3f(0.8f, 0.8f, 0.8f);
    // Energy points count from 0, unlike chains, residues and bonds, which count from 1.
    for (int e = 0; e < n; e++) {
        qov_rgb_setn(pdb_energy_colour(e));
        const qov_point p = pdb_energy_pt(e);
        glBegin(GL_POINTS);
        qov_glVertex(&p);
        glEnd();
    }
}

// The farthest enabled atom of the range from the structure centroid.
double farthest_enabled(int first, int last)
{
    const qov_point centroid = pdb_centroid();
    double best = 0.0;
    for_each_atom(first, last, [&](int a, char, const char *, const char *) {
        if (pdb_atom_access(a)) best = std::max(best, d_ptpt(centroid, pdb_atom_pt(a)));
    });
    // Stays 0 when the range holds no enabled atom.
    return best;
}

}  // namespace

// Writes one colour per rule that holds and returns their number, 0 when no rule shows the bond.
// Rules can overlap: a b-b bond with backbone and side chains both shown satisfies the first and
// third and gives 2.
int bond_rule_colours(const qov_molecule *mol, int a1, int a2, int colours[5])
{
    const char c1 = pdb_atom_class(a1), c2 = pdb_atom_class(a2);
    // One disabled end is enough to grey the bond's colour choice; the number of colours stays the
    // same.
    const bool disabled = !pdb_atom_access(a1) || !pdb_atom_access(a2);
    const bool chain1 = c1 == 's' || c1 == 'b', chain2 = c2 == 's' || c2 == 'b';
    int n = 0;
    auto rule = [&](bool holds, int colour) {
        if (holds) colours[n++] = disabled ? mol->disabled_colour : colour;
    };
    rule(mol->show_backbone && c1 == 'b' && c2 == 'b', mol->colour_scheme);
    rule(mol->show_sidechain && c1 == 's' && c2 == 's', mol->colour_scheme);
    // This is the only rule that admits a bond between classes s and b, so such a bond needs both
    // flags.
    rule(mol->show_backbone && mol->show_sidechain && chain1 && chain2, mol->colour_scheme);
    rule(mol->show_solvent && (c1 == 'w' || c2 == 'w'), mol->solvent_colour);
    rule(mol->show_hetero && (c1 == 'h' || c2 == 'h'), mol->colour_scheme);
    return n;
}

void draw_molecule(qov_molecule *mol, int style)
{
    draw_state.mol = mol;
    draw_state.drawing_style = style < 1 ? 0 : style;
    draw_state.render_mode = qov_gl_get_mode();
    draw_state.radial_filter = mol->radial_cutoff;
    draw_state.radial_filter_pt = mol->radial_centre;
    draw_state.radial_filter_d2 = mol->radial_distance * mol->radial_distance;
    draw_state.max_distance = 0.0;
    const int n = qov_n_models(mol);
    if (!mol->open || n < 1 || !mol->models) return;
    for (int k = 1; k <= n; k++) {
        // A current model of 0 or less means all models, numbered from 1; a single chosen model
        // must still be marked shown.
        if (mol->current_model > 0 && mol->current_model != k) continue;
        if (!mol->models[k].shown) continue;
        // Picking takes precedence over the moving-slot mode. Mode 2 reaches only the skeleton
        // drawer, so it changes nothing in the other styles.
        int mode = 0;
        if (draw_state.render_mode == GL_SELECT)
            mode = -1;
        else if ((gs.pointer_mode == 4 || gs.pointer_mode == 5) && mol->slot == gs.moving_thing)
            mode = 2;
        draw_solid_model(mol, k, mode);
    }
}

// Relies on draw_molecule having filled draw_state, since the style is read from there and not
// passed in.
void draw_solid_model(qov_molecule *mol, int model, int mode)
{
    const bool selecting = mode == -1;
    glPushAttrib(GL_ENABLE_BIT | GL_TRANSFORM_BIT | GL_LIGHTING_BIT | GL_POLYGON_BIT | GL_LINE_BIT);
    // The scene is scaled by the zoom, which also scales normals; without normalising, the
    // lighting would change with zoom.
    glEnable(GL_NORMALIZE);
    glDisable(GL_RESCALE_NORMAL);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    pdb_select(mol->pdb_slot);
    if (selecting) {
        // Slot and model go on the name stack in this order, and draw_model_bonds adds the chain
        // below them, so a hit can be traced back to all three. Both must be popped before
        // returning.
        glPushName(static_cast<GLuint>(mol->slot));
        glPushName(static_cast<GLuint>(model));
        qov_gl_linewidth(2.0f);
    } else {
        qov_gl_linewidth(static_cast<float>(mol->bond_width));
    }
    qov_transform kept;
    pdb_get_transform(&kept);
    pdb_transform(tf_tftf(kept, qov_pdb_to_origin(mol, model)));
    int first, last;
    qov_model_atoms(mol, model, &first, &last);
    qov_gl_colour3f(0.8f, 0.8f, 0.0f);
    draw_state.max_distance = farthest_enabled(first, last);

    switch (draw_state.drawing_style) {
    case 0: draw_skeleton_bonds(mol, first, last, mode); break;
    case 1: draw_atoms_spheres(mol, first, last); break;
    case 2:
    // Both styles take the same calls here; drawers can still tell them apart by
    // draw_state.drawing_style.
    case 3:
        draw_atoms_spheres(mol, first, last);
        draw_bonds_cylinders(mol, first, last);
        break;
    case 4: draw_cartoons(mol, first, last); break;
    default: break;
    }
    if (mol->show_aromatics) draw_aromatic_slabs(mol, first, last);
    if (mol->show_peptides) draw_peptide_planes(mol, first, last);
    // Labels, hydrogen bonds and energy points have no normals to light, so they take the plain
    // current colour. The final glPopAttrib brings lighting back.
    glDisable(GL_LIGHTING);
    // Setting a raster position counts as a hit in selection mode, so labels would become pickable
    // if drawn then.
    if (mol->labels && !selecting) draw_labels(mol, model, first, last);
    // The complex's bonds are left out because complex_hbonds draws them later in the receptor's
    // frame.
    if (!selecting && (mol->slot == MOL_RECEPTOR || mol->slot == MOL_LIGAND) && mol->show_hbonds)
        qov_draw_hbonds(mol->slot);
    if (mol->show_hydrogen && pdb_energies() >= 1) draw_energy_points(mol);

    // Selecting the slot again makes sure the kept transform returns to the structure it came
    // from. Without the restore, the next model's transform would be combined with this one's.
    pdb_select(mol->pdb_slot);
    pdb_transform(kept);
    if (selecting) {
        glPopName();
        glPopName();
    }
    glPopAttrib();
}

void draw_model_bonds(int first, int last, const std::function<void(int chain, int a1, int a2)> &bond)
{
    const bool names = draw_state.render_mode == GL_SELECT;
    for (int c = 1;; c++) {
        char chain[2];
        int residues, atoms, bonds;
        pdb_chain(c, chain, &residues, &atoms, &bonds);
        if (residues <= 0) break;
        // Pushed only after the end test, so leaving the loop keeps the stack balanced. The
        // callback must close any glBegin and pop any name it opens.
        if (names) glPushName(static_cast<GLuint>(c));
        for (int b = 1; b <= bonds; b++) {
            int a1, a2;
            pdb_bond_atoms(c, b, &a1, &a2);
            // With the lower atom first, the two comparisons below prove both ends in range. For
            // range 100 to 200, bond 205-150 becomes 150-205 and is dropped.
            if (a1 > a2) std::swap(a1, a2);
            if (a1 >= first && a2 <= last) bond(c, a1, a2);
        }
        if (names) glPopName();
    }
}
