// Handlers of the molecule, model and output commands: opening, closing,
// saving, piping and dumping molecules, the atom-type file, the symmetry and
// model choices, origin snapping and automatic positioning, and the general
// information report. Each handler learns its line first and then acts on the
// modules that own the state; none keeps state of its own.
#include <cstring>

#include "commands/qov_cmd.h"
#include "commands/qov_edits.h"
#include "commands/qov_handlers.h"
#include "commands/qov_info.h"
#include "commands/qov_jobs.h"
#include "commands/qov_open.h"
#include "commands/qov_scene.h"
#include "core/qov_codes.h"
#include "core/qov_hooks.h"
#include "core/qov_state.h"
#include "molecules/qov_atom_data.h"
#include "molecules/qov_complex.h"
#include "molecules/qov_model.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_pdb_write.h"
#include "molecules/qov_template.h"
#include "render/qov_render.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_path.h"

// Carries out the commands that open, close, save and set up the receptor, ligand, complex and
// clone, which live as fixed records in one table and are reached by slot number. Handlers check
// names and model numbers, change the record or the settings in `gs`, and drop whatever was built
// from the old values so that it is not drawn or reused. Where a molecule's models are spawned,
// its partner's model number is changed with it. Docking solutions depend on both partners, so
// closing either one discards them. A change to the picture ends in a posted redraw, while changes
// to settings alone mostly do not.
static qov_molecule *slot_record(int slot) { return &molecule[slot]; }

// A file name is used exactly as given; one longer than a path may be is
// refused rather than cut into another name.
bool handler_name_fits(const char *name)
{
    // A name of exactly QOV_PATH_MAX characters still passes. The message for a longer one quotes
    // just its first 40 characters.
    if (std::strlen(name) <= QOV_PATH_MAX) return true;
    qov_err("File name longer than %d characters refused: %.40s...\n", QOV_PATH_MAX, name);
    return false;
}

// ---- Opening and closing --------------------------------------------------------------------

static void open_cmd(int code, const qov_args *a)
{
    const char *name = a->s[0];
    // Stays 0 when the name is refused, so a failed open posts no redraw. The command itself is
    // written before the name is checked.
    int opened = 0;
    if (code == OPEN_RECEPTOR) {
        qov_write_cmd("%s %s", "open_receptor", name);
        if (handler_name_fits(name)) opened = open_the_receptor(name);
    } else if (code == OPEN_LIGAND) {
        qov_write_cmd("%s %s", "open_ligand", name);
        if (handler_name_fits(name)) opened = open_the_ligand(name);
    } else {
        qov_write_cmd("%s %s", "open_complex", name);
        if (handler_name_fits(name)) opened = open_the_complex(name);
    }
    if (opened) qov_view().post_redraw();
}

// The mouse goes back to moving the scene when it moved this slot.
static void release_moving(int slot)
{
    if (gs.moving_thing == slot) gs.moving_thing = -1;
}

// Closes one partner and everything that needs both. The solution display and the molecule's lists
// are dealt with while the record is still open, and the record is closed after that.
static void close_partner(int code, const qov_args *)
{
    int slot = code == CLOSE_RECEPTOR ? MOL_RECEPTOR : MOL_LIGAND;
    qov_write_cmd(slot == MOL_RECEPTOR ? "close_receptor" : "close_ligand");
    // With no search kind left, the page keys go back to stepping models and the docking movie
    // refuses to play.
    gs.search_kind = 0;
    if (slot == MOL_RECEPTOR) {
        remove_molecule_lists(slot);
        qov_show_no_solution();
    } else {
        qov_show_no_solution();
        remove_molecule_lists(slot);
    }
    // A solution places the two molecules relative to each other, so the whole set goes even
    // though one partner stays open.
    delete_docking_solutions(&docking);
    close_molecule(slot_record(slot));
    // Otherwise the mouse would still be set to move a slot that is now empty.
    release_moving(slot);
    qov_view().post_redraw();
}

// Leaves the docking solutions and the search kind alone, since those belong to the receptor and
// ligand. The complex module is closed before the record.
static void close_complex(int, const qov_args *)
{
    qov_write_cmd("close_complex");
    qov_complex_close();
    close_molecule(slot_record(MOL_COMPLEX));
    release_moving(MOL_COMPLEX);
    qov_view().post_redraw();
}

static void close_all(int, const qov_args *)
{
    qov_write_cmd("close_all");
    gs.search_kind = 0;
    qov_complex_close();
    qov_show_no_solution();
    remove_molecule_lists(-1);
    delete_docking_solutions(&docking);
    // Goes through all slots, so a clone is closed as well as the three molecules that have close
    // commands.
    for (int k = 0; k < MOL_SLOTS; k++) close_molecule(slot_record(k));
    // The rotation centre, the scene's transforms and its home position all return to neutral, so
    // the next molecule opened does not inherit the old view.
    qov_set_user_centre(pt_zero());
    gs.scene_rotation = tf_identity();
    gs.scene_translation = tf_identity();
    gs.home_rotation = tf_identity();
    gs.home_translation = tf_identity();
    clear_mol_transformations(-1);
    // The scene, -1, stays as it is; any slot number would now point at a closed molecule.
    if (gs.moving_thing >= 0) gs.moving_thing = -1;
    if (gs.display_mode == 0 || gs.display_mode == -1) {  // a test shape goes too: the view is empty
        gs.display_mode = -2;
        remove_test_lists();
    }
    qov_view().post_redraw();
}

// ---- Saving, piping and dumping ---------------------------------------------------------------

// A save with nothing to write is an error of its own (a batch script must be able to tell that
// no file came), refused before any pending edit is committed.
static bool something_to_save(int code)
{
    // Saving both needs just one of the two open: with a ligand alone save_both goes ahead, while
    // save_receptor is refused.
    const bool receptor = slot_record(MOL_RECEPTOR)->open, ligand = slot_record(MOL_LIGAND)->open;
    const char *missing = nullptr;
    if (code == SAVE_RECEPTOR && !receptor)
        missing = "receptor";
    else if (code == SAVE_LIGAND && !ligand)
        missing = "ligand";
    else if (code == SAVE_COMPLEX && !slot_record(MOL_COMPLEX)->open)
        missing = "complex";
    else if (code == SAVE_BOTH && !receptor && !ligand)
        missing = "receptor or ligand";
    if (!missing) return true;
    qov_err("There is no %s to save - no file written.\n", missing);
    return false;
}

// A saved receptor, ligand or complex carries its pending edits, which are
// committed first; save_both writes the molecules as they are.
static void save_cmd(int code, const qov_args *a)
{
    const char *name = a->s[0];
    qov_molecule *r = slot_record(MOL_RECEPTOR), *l = slot_record(MOL_LIGAND);
    if (code == SAVE_RECEPTOR)
        qov_write_cmd("%s %s", "save_receptor", name);
    else if (code == SAVE_LIGAND)
        qov_write_cmd("%s %s", "save_ligand", name);
    else if (code == SAVE_COMPLEX)
        qov_write_cmd("%s %s", "save_complex", name);
    else
        qov_write_cmd("%s %s", "save_both", name);
    // The name is tested first and the second test is skipped when it fails, so a bad command
    // reports one error. Both come before the edits are committed below.
    if (!handler_name_fits(name) || !something_to_save(code)) return;
    switch (code) {
    case SAVE_RECEPTOR:
        // Has to precede the save, or the file would lack the moves still pending.
        commit_mol_edits(0);
        save_molecule(name, &docking, 0, r, l, gs.current_soln_index, gs.symmetry);
        break;
    case SAVE_LIGAND:
        commit_mol_edits(0);
        save_molecule(name, &docking, 1, r, l, gs.current_soln_index, gs.symmetry);
        break;
    case SAVE_COMPLEX:
        commit_mol_edits(0);
        // The complex goes in the place where the receptor is otherwise passed, with the same 0 as
        // third argument.
        save_molecule(name, &docking, 0, slot_record(MOL_COMPLEX), l, gs.current_soln_index, gs.symmetry);
        break;
    default:
        // The threefold setting picks the writer. Neither of the two is given the symmetry choice,
        // which affects the single saves and the pipe.
        if (ds.threefold == 0)
            save_molecules(name, &docking, r, l, gs.current_soln_index);
        else
            save_molecules_hack(name, &docking, r, l, gs.current_soln_index);
        break;
    }
}

static void pipe_both(int, const qov_args *a)
{
    qov_write_cmd("%s %s", "pipe_both", a->s[0]);
    // Combines the scene's rotation with a quarter turn about y (pi/2), so the piped molecules
    // carry the orientation of the view. The scene's translation is left out.
    qov_transform t = tf_tftf(gs.scene_rotation, tf_roty(1.5707963267948966));
    pipe_molecules(&docking, slot_record(MOL_RECEPTOR), slot_record(MOL_LIGAND), a->s[0], gs.current_soln_index,
                   gs.symmetry, t);
}

static void dump_cmd(int code, const qov_args *a)
{
    bool receptor = code == DUMP_RECEPTOR;
    qov_write_cmd("%s %s", receptor ? "dump_receptor" : "dump_ligand", a->s[0]);
    if (handler_name_fits(a->s[0])) dump_molecule(slot_record(receptor ? MOL_RECEPTOR : MOL_LIGAND), a->s[0]);
}

static void dump_template(int, const qov_args *)
{
    qov_write_cmd("dump_template");
    qov_molecule *r = slot_record(MOL_RECEPTOR);
    if (!r->open) {
        qov_err("There is no receptor to take hydrogen templates from - no file written.\n");
        return;
    }
    // qov_dump_template takes no argument, so the receptor's PDB slot must be made the current one
    // first.
    pdb_select(r->pdb_slot);
    qov_dump_template();
}

// The surfaces, samples and coefficients are made again with new types only: a file that gave none
// (reported by the reader) changes nothing.
static void open_data(int, const qov_args *a)
{
    const char *name = a->s[0];
    qov_write_cmd("%s %s", "open_data", name);
    if (!handler_name_fits(name)) return;
    // An empty name passes the length test and so needs a refusal of its own before the reader is
    // called.
    if (!*name) {
        qov_wrn("OPEN_DATA: the 1st argument (a text) is missing - command ignored.\n");
        return;
    }
    const int types = qov_open_atom_data(name);
    // Returns before anything is deleted, so a failed read leaves both molecules complete.
    if (types <= 0) return;
    qov_msg("Read %d atom types from atom data file: %s\n", types, name);
    // Drops what was derived for both partners with the old atom types, from surfaces and meshes
    // to coefficients and samples. The records stay open.
    for (int k = MOL_RECEPTOR; k <= MOL_LIGAND; k++) {
        qov_molecule *m = slot_record(k);
        delete_molecule_projection(m);
        delete_molecule_gto(m, -1);
        delete_molecule_eto(m, -1);
        delete_molecule_ylm(m);
        delete_molecule_surface(m);
        delete_molecule_triangles(m);
        delete_molecule_mesh(m);
        delete_molecule_cartoon(m);
        delete_molecule_samples(m);
        delete_molecule_normals(m);
        delete_molecule_dots(m);
    }
}

// ---- Symmetry and models ------------------------------------------------------------------------

static void save_symmetry(int, const qov_args *a)
{
    // The cast lets one comparison catch both ends: -1 becomes a huge unsigned number and, like 3,
    // falls back to 0. Only 0, 1 and 2 are kept, which also keeps the index into the three texts
    // in range.
    int choice = static_cast<unsigned>(a->i[0]) > 2u ? 0 : a->i[0];
    gs.symmetry = choice;
    static const char *const texts[3] = {
        "Structures will be saved without symmetry transformations.\n",
        "Structures will be saved using crystal symmetry transformations.\n",
        "Structures will be saved using biological symmetry transformations.\n"};
    qov_msg("%s", texts[choice]);
    // Writes the choice after correction, so a given 7 is written as 0.
    qov_write_cmd("%s %d", "save_symmetry", choice);
}

// The element indexes the savers' three symmetry choices, as SAVE_SYMMETRY's does.
static void symmetry_element(int code, const qov_args *a)
{
    // Out of range is refused here, where save_symmetry would fall back to 0. Both commands set
    // the same field, so the later one wins.
    if (!count_in_range(code, a->i[0], 0, 2)) return;
    gs.symmetry = a->i[0];
    qov_write_cmd("%s %d", "symmetry_element", gs.symmetry);
}

static void unify_models(int, const qov_args *a)
{
    qov_write_cmd("%s %d", "unify_models", a->i[0]);
    // Any value but zero is stored as 1, though the line above keeps the number as given: 5 is
    // written as 5 and stored as 1.
    gs.unify_models = a->i[0] ? 1 : 0;
}

// Clears only the mark that the ellipsoid has been solved; nothing is calculated again here. Any
// other number changes no record and asks for a proper choice.
static void reset_normalisation(int, const qov_args *a)
{
    int slot = a->i[0];
    qov_write_cmd("%s %d", "reset_normalisation", slot);
    if (slot == MOL_RECEPTOR) {
        qov_msg("Resetting receptor ellipsoid.\n");
        slot_record(MOL_RECEPTOR)->ellipsoid_solved = 0;
    } else if (slot == MOL_LIGAND) {
        qov_msg("Resetting ligand ellipsoid.\n");
        slot_record(MOL_LIGAND)->ellipsoid_solved = 0;
    } else {
        qov_msg("Select the receptor or ligand to clear normalisation.\n");
    }
    qov_view().post_redraw();
}

// A model number must name a model of the molecule (0: all of them); an empty slot counts as one
// model, but a number beyond that says that the slot is empty.
static bool model_in_range(const qov_molecule *mol, int model, const char *role)
{
    int n = qov_n_models(mol);
    // With 3 models the numbers 0 to 3 pass. An empty slot counts as one, so 0 and 1 pass there
    // and 2 brings the message about nothing being open.
    if (model >= 0 && model <= n) return true;
    if (!mol->open)
        qov_wrn("No model %d: there is no %s open - nothing changed.\n", model, role);
    else
        qov_wrn("No model %d in the %s (models 1 to %d, 0 for all): nothing changed.\n", model, role, n);
    return false;
}

// Shows one model, or all for 0. Both numbers are checked before either record is touched, so a
// spawned pair is changed together or not at all.
static void display_model(int code, const qov_args *a)
{
    int model = a->i[0];
    bool receptor = code == DISPLAY_RECEPTOR_MODEL;
    int slot = receptor ? MOL_RECEPTOR : MOL_LIGAND, other = receptor ? MOL_LIGAND : MOL_RECEPTOR;
    qov_write_cmd("%s %d", receptor ? "display_receptor_model" : "display_ligand_model", model);
    qov_molecule *mol = slot_record(slot), *partner = slot_record(other);
    bool spawned = mol->model_kind == MODEL_SPAWNED;
    if (!model_in_range(mol, model, receptor ? "receptor" : "ligand")) return;
    // The partner may have fewer models: with 5 here and 3 there, model 4 is refused for both.
    if (spawned && !model_in_range(partner, model, receptor ? "ligand" : "receptor")) return;
    mol->shown_model = model;
    // The lists were built for the model shown before, so they go as soon as the number changes,
    // and the partner's do too below.
    remove_molecule_lists(slot);
    if (spawned) {
        partner->shown_model = model;
        remove_molecule_lists(other);
    }
    // Must come after both numbers are set, so that the current solution is applied to the newly
    // shown models.
    select_solution(gs.current_solution);
    qov_view().post_redraw();
}

// Follows the same rule for spawned pairs as the display command, but sets the model used for
// docking. The shown model, the lists and the view stay as they are.
static void dock_model(int code, const qov_args *a)
{
    int model = a->i[0];
    bool receptor = code == DOCK_RECEPTOR_MODEL;
    qov_write_cmd("%s %d", receptor ? "dock_receptor_model" : "dock_ligand_model", model);
    qov_molecule *mol = slot_record(receptor ? MOL_RECEPTOR : MOL_LIGAND);
    qov_molecule *partner = slot_record(receptor ? MOL_LIGAND : MOL_RECEPTOR);
    bool spawned = mol->model_kind == MODEL_SPAWNED;
    if (!model_in_range(mol, model, receptor ? "receptor" : "ligand")) return;
    if (spawned && !model_in_range(partner, model, receptor ? "ligand" : "receptor")) return;
    mol->dock_model = model;
    if (spawned) partner->dock_model = model;
}

static void edit_model_scope(int, const qov_args *a)
{
    gs.edit_model_scope = a->i[0];
    qov_write_cmd("%s %d", "edit_model_scope", gs.edit_model_scope);
}

static void symmetry_type(int, const qov_args *a)
{
    qov_write_cmd("%s %d", "symmetry_type", a->i[0]);
    for (int k = 0; k < MOL_SLOTS; k++) {
        // A negative scope takes in all slots; otherwise only the slot it names gets the new type.
        if (gs.solvent_scope >= 0 && gs.solvent_scope != k) continue;
        qov_molecule *m = slot_record(k);
        m->symmetry_type = a->i[0];
        // Atoms and cartoon were made under the old symmetry type, so they are dropped rather than
        // drawn again as they were.
        delete_molecule_atoms(m);
        delete_molecule_cartoon(m);
        qov_view().post_redraw();
    }
    // Run once after the loop, when all the chosen slots have their new type.
    setup_molecules();
    setup_space();
}

// ---- Separation and edits ---------------------------------------------------------------------------

static void commit_edits(int, const qov_args *)
{
    qov_write_cmd("commit_edits");
    // Ends orientation or origin editing by going back to scene mode. In the other modes the
    // pointer stays as it is and only the separation below is taken over.
    if (gs.pointer_mode == 4 || gs.pointer_mode == 5) {
        switch_pointer_mode(1);
        qov_view().post_redraw();
    }
    gs.shown_separation = gs.separation;
    qov_view().post_redraw();
}

// Clears the moves of all molecules and then selects the current solution again, so that positions
// come from the solution without the edits.
static void default_separation(int, const qov_args *)
{
    qov_write_cmd("default_separation");
    clear_mol_transformations(-1);
    select_solution(gs.current_solution);
    qov_view().post_redraw();
}

// The receptor and ligand are normalised as molecules. Any other number, -1 included, resets only
// the scene's rotation and leaves its translation alone.
static void normalise(int, const qov_args *a)
{
    qov_write_cmd("%s %d", "normalise_molecule", a->i[0]);
    if (a->i[0] == MOL_RECEPTOR || a->i[0] == MOL_LIGAND)
        normalise_molecule(a->i[0]);
    else
        gs.scene_rotation = tf_identity();
    qov_view().post_redraw();
}

// ---- Origins and positioning ----------------------------------------------------------------------

static void snap_origins(int, const qov_args *a)
{
    qov_write_cmd("%s %d", "snap_origins", a->i[0]);
    qov_msg(a->i[0] ? "Molecular origins will snap to atoms.\n" : "Molecular origins dont snap to atoms.\n");
    // Only the setting changes; no origin moves and no redraw is posted.
    gs.snap_origins = a->i[0];
}

// The atom an origin snaps to, kept for the next snap. A name that does not
// fit the field is refused and the old one kept.
static void change_origin(int code, const qov_args *a)
{
    bool receptor = code == RECEPTOR_CHANGE_ORIGIN;
    qov_write_cmd("%s %s", receptor ? "receptor_change_origin" : "ligand_change_origin", a->s[0]);
    char *spec = receptor ? gs.receptor_origin_spec : gs.ligand_origin_spec;
    // The receptor's field stands for both sizes, so the two must stay the same length. A name
    // that fills the field completely is refused, as the terminating zero needs a place.
    if (std::strlen(a->s[0]) >= sizeof gs.receptor_origin_spec) {
        qov_wrn("Origin atom name longer than %d characters refused: %.40s...\n",
                static_cast<int>(sizeof gs.receptor_origin_spec) - 1, a->s[0]);
        return;
    }
    // Stores the name without snapping, unlike receptor_origin and ligand_origin, which snap at
    // once. An empty name is accepted and clears the field.
    std::strcpy(spec, a->s[0]);
}

static void auto_positioning(int, const qov_args *a)
{
    gs.auto_position = a->i[0];
    qov_write_cmd("%s %d", "auto_positioning", gs.auto_position);
    qov_msg(gs.auto_position ? "Auto positioning molecules on.\n" : "Auto positioning molecules off.\n");
    // The molecules are set up again before the space around them, in the same order as after a
    // change of symmetry type.
    setup_molecules();
    setup_space();
    qov_view().post_redraw();
}

// Writes no command line of its own, unlike the other handlers here.
static void print_info(int, const qov_args *) { print_info_general(); }

void qov_molecule_handlers(qov_handler *table)
{
    // The handlers reach the molecule table, which the final set-up fills with
    // its defaults; a command dispatched before that finds empty records.
    qov_allocate_molecules();
    table[OPEN_RECEPTOR] = open_cmd;
    table[OPEN_LIGAND] = open_cmd;
    table[OPEN_COMPLEX] = open_cmd;
    table[CLOSE_RECEPTOR] = close_partner;
    table[CLOSE_LIGAND] = close_partner;
    table[CLOSE_COMPLEX] = close_complex;
    table[CLOSE_ALL] = close_all;
    table[SAVE_RECEPTOR] = save_cmd;
    table[SAVE_LIGAND] = save_cmd;
    table[SAVE_COMPLEX] = save_cmd;
    table[SAVE_BOTH] = save_cmd;
    table[PIPE_BOTH] = pipe_both;
    table[DUMP_RECEPTOR] = dump_cmd;
    table[DUMP_LIGAND] = dump_cmd;
    table[DUMP_TEMPLATE] = dump_template;
    table[OPEN_DATA] = open_data;
    table[SAVE_SYMMETRY] = save_symmetry;
    table[SYMMETRY_ELEMENT] = symmetry_element;
    table[UNIFY_MODELS] = unify_models;
    table[RESET_NORMALISATION] = reset_normalisation;
    table[DISPLAY_RECEPTOR_MODEL] = display_model;
    table[DISPLAY_LIGAND_MODEL] = display_model;
    table[DOCK_RECEPTOR_MODEL] = dock_model;
    table[DOCK_LIGAND_MODEL] = dock_model;
    table[EDIT_MODEL_SCOPE] = edit_model_scope;
    table[SYMMETRY_TYPE] = symmetry_type;
    table[SNAP_ORIGINS] = snap_origins;
    table[AUTO_POSITIONING] = auto_positioning;
    table[RECEPTOR_CHANGE_ORIGIN] = change_origin;
    table[LIGAND_CHANGE_ORIGIN] = change_origin;
    table[PRINT_INFO] = print_info;
    // Both codes run the same handler, so a commit_view is written as commit_edits.
    table[COMMIT_EDITS] = commit_edits;
    table[COMMIT_VIEW] = commit_edits;
    table[DEFAULT_SEPARATION] = default_separation;
    table[NORMALISE_MOLECULE] = normalise;
}
