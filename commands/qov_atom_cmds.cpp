// Handlers of the commands that switch atoms on and off for surface and
// docking work in the slots the solvent scope selects (water, hetero groups,
// Arg/Lys side chains, picked atoms, culling of exposed water), of the
// hydrogen-bond display, and the refresh of the hydrogen bonds shown. Each
// handler learns its line first; none keeps state of its own.
#include "commands/qov_cmd.h"
#include "commands/qov_edits.h"
#include "commands/qov_handlers.h"
#include "commands/qov_info.h"
#include "commands/qov_jobs.h"
#include "core/qov_codes.h"
#include "core/qov_hooks.h"
#include "core/qov_state.h"
#include "molecules/qov_molecule.h"
#include "surfaces/qov_hbonds.h"
#include "surfaces/qov_solvent.h"

void refresh_hbonds(void)
{
    if (!molecule) return;
    qov_delete_hbonds(2);
    qov_create_hbonds(&docking, &molecule[MOL_RECEPTOR], &molecule[MOL_LIGAND], &molecule[MOL_COMPLEX],
                      gs.current_soln_index);
}

// Switching atoms drops the hydrogen bonds made from them: the ones shown are
// found again, with the count in the solution text.
static void show_current_bonds(void)
{
    refresh_hbonds();
    format_solution();
}

static void solvent_scope(int, const qov_args *a)
{
    qov_write_cmd("%s %d", "solvent_scope", a->i[0]);
    gs.solvent_scope = a->i[0];
    warn_scope_beyond_slots(SOLVENT_SCOPE, a->i[0]);
}

// The switches that store a flag in every selected slot, switch the atoms
// and drop the slot's display lists.
static void switch_atoms(int code, const qov_args *a)
{
    const int flag = a->i[0];
    const bool pair = code == ENABLE_ARGLYS;
    qov_write_cmd("%s %d", code == ENABLE_SOLVENT ? "enable_solvent" : pair ? "enable_arglys" : "enable_hetero", flag);
    if (!molecule) return;
    scope_selects(code, "solvent", gs.solvent_scope, pair ? REACH_PAIR : REACH_ALL);
    for (int k = 0; k < MOL_SLOTS; k++) {
        if (!in_scope(gs.solvent_scope, k, pair ? REACH_PAIR : REACH_ALL)) continue;
        qov_molecule *mol = &molecule[k];
        if (code == ENABLE_SOLVENT) {
            mol->enable_solvent = flag;
            qov_enable_solvent(mol, flag);
        } else if (code == ENABLE_HETERO) {
            mol->enable_hetero = flag;
            qov_enable_hetero(mol, flag);
        } else {
            mol->enable_arglys = flag;
            qov_enable_arglys(mol, flag);
        }
        remove_molecule_lists(k);
        if (pair) qov_view().post_redraw();
    }
    if (!pair) qov_view().post_redraw();
    // Enabled hetero atoms pair with the reference complex, the others not.
    if (code == ENABLE_HETERO) refit_reference();
    show_current_bonds();
}

static void cull_solvent(int code, const qov_args *)
{
    qov_write_cmd("%s", "cull_solvent");
    scope_selects(code, "solvent", gs.solvent_scope, REACH_ALL);
    qov_view().gui_busy_cursor(1);
    for (int k = 0; molecule && k < MOL_SLOTS; k++) {
        if (!in_scope(gs.solvent_scope, k, REACH_ALL)) continue;
        qov_cull_solvent(&molecule[k]);
        remove_molecule_lists(k);
    }
    qov_view().gui_busy_cursor(0);
    qov_view().post_redraw();
    if (molecule) show_current_bonds();
}

static void toggle_picks(int code, const qov_args *)
{
    qov_write_cmd("%s", "toggle_picks");
    if (!molecule) return;
    scope_selects(code, "solvent", gs.solvent_scope, REACH_ALL);
    for (int k = 0; k < MOL_SLOTS; k++) {
        if (!in_scope(gs.solvent_scope, k, REACH_ALL)) continue;
        qov_toggle_picks(&molecule[k]);
        remove_molecule_lists(k);
        qov_view().post_redraw();
    }
    refit_reference();
    show_current_bonds();
}

static void display_hbonds(int code, const qov_args *a)
{
    const int flag = a->i[0];
    qov_write_cmd("%s %d", "display_hbonds", flag);
    if (!molecule) return;
    scope_selects(code, "molecule", gs.molecule_scope, REACH_ALL);
    for (int k = 0; k < MOL_SLOTS; k++) {
        if (!in_scope(gs.molecule_scope, k, REACH_ALL)) continue;
        molecule[k].show_hbonds = flag;
        delete_molecule_atoms(&molecule[k]);
        qov_view().post_redraw();
    }
    show_current_bonds();
}

void qov_atom_handlers(qov_handler *table)
{
    qov_allocate_molecules();
    table[SOLVENT_SCOPE] = solvent_scope;
    table[ENABLE_SOLVENT] = switch_atoms;
    table[ENABLE_HETERO] = switch_atoms;
    table[ENABLE_ARGLYS] = switch_atoms;
    table[CULL_SOLVENT] = cull_solvent;
    table[TOGGLE_PICKS] = toggle_picks;
    table[DISPLAY_HBONDS] = display_hbonds;
}
