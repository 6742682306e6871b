// Applying a pick: the atom report and its label, the molecule or model chosen for editing (with
// the clone), the editable origin and the scene centre placed on an atom, and the picks of the
// clipping mode (current plane, enabling, marking). The renderer hands over the names of the hit
// record it chose; this module keeps no state of its own.
#include "commands/qov_pick.h"

#include <algorithm>
#include <cstdio>

#include "commands/qov_edits.h"
#include "commands/qov_open.h"
#include "commands/qov_scene.h"
#include "core/qov_state.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_opls.h"
#include "molecules/qov_pdb.h"
#include "render/qov_clipping.h"
#include "runtime/qov_logger.h"

namespace {

enum { PLANE_NAMES = 1, ATOM_NAMES = 5 };

const char *const slot_titles[MOL_SLOTS] = {"Receptor:", "Ligand:  ", "Complex: ", "Clone:   "};

// The clipping mode, or the mouse moving the planes.
bool plane_picks(void) { return gs.pointer_mode == 2 || gs.space_flag == 2; }

// The receptor's and ligand's contoured surfaces and surface shapes are drawn clipped.
void drop_clipped_lists(void)
{
    for (int k : {MOL_RECEPTOR, MOL_LIGAND}) {
        delete_molecule_mesh(&molecule[k]);
        delete_molecule_surface(&molecule[k]);
    }
}

void make_plane_current(int plane)
{
    drop_clipped_lists();
    activate_clipping_plane(gs.scene_rotation, plane, 1.0 / gs.zoom);
}

struct picked_atom {
    int slot, model, chain, residue, atom;
    qov_molecule *mol;
};

// The atom the names stand for, reported; false (and nothing said) for names of no atom.
bool report_atom(const unsigned int *names, picked_atom *p)
{
    if (!molecule || names[0] >= MOL_SLOTS) return false;
    p->slot = static_cast<int>(names[0]);
    p->model = static_cast<int>(names[1]);
    p->chain = static_cast<int>(names[2]);
    p->residue = static_cast<int>(names[3]);
    p->atom = static_cast<int>(names[4]);
    p->mol = &molecule[p->slot];
    if (!p->mol->open) return false;
    char chain_id = ' ';
    pdb_name residue_name = "", atom_name = "";
    pdb_resid residue_id = "";
    if (lookup_molecule_id(p->mol, p->chain, p->residue, p->atom, &chain_id, residue_name, residue_id, atom_name) < 0)
        return false;
    int chains, residues, atoms, bonds;
    pdb_structure(&chains, &residues, &atoms, &bonds);
    if (p->atom < 0 || p->atom >= atoms) return false;
    char label[64];
    int n = 0;
    if (p->model > 0) n += std::snprintf(label + n, sizeof label - n, "[%d]", qov_model_id(p->mol, p->model));
    // The reader keeps a blank chain id as '_'.
    if (chain_id != ' ' && chain_id != '_' && chain_id != '\0') n += std::snprintf(label + n, sizeof label - n, "%c-", chain_id);
    std::snprintf(label + n, sizeof label - n, "%s:%s-%s", residue_id, residue_name, atom_name);
    double sigma = 0.0, epsilon = 0.0;
    qov_opls_data(pdb_atom_opls(p->atom), &sigma, &epsilon);
    const qov_point x = pdb_atom_pt(p->atom);
    qov_msg("%s", slot_titles[p->slot]);
    qov_msg(" %-18s Q=%.3f LJ=[%.3f,%.3f] X=[%.2f,%.2f,%.2f]\n", label, pdb_atom_charge(p->atom), sigma, epsilon,
            x.x, x.y, x.z);
    return true;
}

void toggle_label(const picked_atom &p)
{
    post_molecule_label(p.mol, p.atom, !molecule_atom_label(p.mol, p.atom));
    delete_molecule_atoms(p.mol);
}

// The picked molecule, or with an edit scope a clone of the picked model (or of the whole
// ensemble), becomes what the mouse moves. A clone starts where its molecule stands.
void choose_for_editing(const picked_atom &p)
{
    if (p.slot == MOL_COMPLEX) return;
    if (p.mol->model_kind == MODEL_SPAWNED) {
        qov_wrn("Editing is not allowed in macro-docking mode.\n");
        return;
    }
    if (gs.edit_model_scope < 1) {
        update_moving_molecule(p.slot);
        return;
    }
    const int model = std::max(p.model, 1);
    qov_molecule *clone = &molecule[MOL_CLONE];
    // The clone is never made from itself: a pick on it makes it the moving thing.
    if (p.slot == MOL_CLONE) {
        update_moving_molecule(MOL_CLONE);
        return;
    }
    if (gs.edit_model_scope == 1 && model < 2) {
        qov_wrn("Please select \"Edit Ensemble\" to edit the first (base) model.\n");
        return;
    }
    if (clone->open) {
        clear_mol_transformations(MOL_CLONE);
    } else {
        gs.mol_translation[MOL_CLONE] = gs.mol_translation[p.slot];
        gs.origin_edit[MOL_CLONE] = gs.origin_edit[p.slot];
        gs.mol_rotation[MOL_CLONE] = gs.mol_rotation[p.slot];
    }
    open_the_clone(p.mol, model, gs.edit_model_scope == 2 ? 0 : model);
    update_moving_molecule(MOL_CLONE);
}

// The atom's place in the frame of model 1 becomes the slot's editable origin.
void move_origin(const picked_atom &p)
{
    if (p.slot != MOL_RECEPTOR && p.slot != MOL_LIGAND) return;
    qov_transform user;
    pdb_get_transform(&user);
    pdb_transform(tf_tftf(user, qov_pdb_to_origin(p.mol, 1)));
    const qov_point x = pdb_atom_pt(p.atom);
    pdb_transform(user);
    qov_transform &edit = gs.origin_edit[p.slot];
    edit.m[3] = x.x;
    edit.m[7] = x.y;
    edit.m[11] = x.z;
    update_moving_origin(p.slot);
    gs.edits_pending = 1;
}

// Batch runs keep the scene where it is.
void centre_on(const picked_atom &p)
{
    if (gs.batch) return;
    const qov_point x = pdb_atom_pt(p.atom);
    const qov_point o = p.mol->origin_offset;
    const qov_point c = pt_tfpt(qov_pdb_to_origin(p.mol, p.mol->current_model), x);
    qov_set_user_centre(pt_make(c.x + o.x, c.y + o.y, c.z + o.z));
    for (int k = 0; k < MOL_SLOTS; k++)
        if (molecule[k].open && molecule[k].radial_cutoff) delete_molecule_atoms(&molecule[k]);
}

void first_button(int count, const unsigned int *names)
{
    if (count == 0) {
        if (plane_picks())
            clear_current_plane();
        else if (gs.pointer_mode == 4)
            update_moving_molecule(-1);
        else if (gs.pointer_mode == 5)
            update_moving_origin(-1);
        return;
    }
    if (count == PLANE_NAMES) {
        if (!plane_picks()) return;
        commit_clipping_edits();
        make_plane_current(static_cast<int>(names[0]));
        return;
    }
    picked_atom p;
    if (count != ATOM_NAMES || !report_atom(names, &p)) return;
    switch (gs.pointer_mode) {
    case 3: toggle_label(p); break;
    case 4: choose_for_editing(p); break;
    case 5: move_origin(p); break;
    case 6: centre_on(p); break;
    default: break;
    }
}

}  // namespace

void process_main_pick(int button, int count, const unsigned int *names)
{
    if (count < 0 || (count > 0 && !names)) return;
    if (button == 1) {
        first_button(count, names);
        return;
    }
    if (!plane_picks()) return;
    if (button == 2) {
        if (count == 0) {
            toggle_current_plane();
        } else if (count == PLANE_NAMES) {
            make_plane_current(static_cast<int>(names[0]));
            toggle_current_plane();
        }
    } else if (button == 3) {
        if (count == 0)
            toggle_unmarked_planes();
        else if (count == PLANE_NAMES)
            toggle_plane_marking(static_cast<int>(names[0]));
    }
}
