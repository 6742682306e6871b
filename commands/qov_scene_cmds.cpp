// Handlers of the scene commands: the receptor-ligand separation, what the
// view centres on, which molecule a separation change moves, and the return
// to the home view. Each handler learns its line first and then acts; the
// centres belong to the scene module, the separations to gs.
#include <cmath>

#include "commands/qov_cmd.h"
#include "commands/qov_edits.h"
#include "commands/qov_handlers.h"
#include "commands/qov_jobs.h"
#include "commands/qov_scene.h"
#include "core/qov_codes.h"
#include "core/qov_hooks.h"
#include "core/qov_state.h"
#include "docking/qov_vid.h"
#include "molecules/qov_molecule.h"
#include "runtime/qov_logger.h"

// The hydrogen bonds shown and the solution text are rebuilt by their own
// modules when they exist; no job produces solutions in this version.
static void molecule_separation(int, const qov_args *a)
{
    double d = a->d[0];
    if (!std::isfinite(d)) {
        qov_wrn("MOLECULE_SEPARATION: %g is not a usable separation - command ignored.\n", d);
        return;
    }
    // A docking or matching starts from the separation kept: a distance, which none can search
    // beyond the largest.
    if (d < 0.0) {
        qov_wrn("MOLECULE_SEPARATION: %g is negative: a separation is a distance of 0 A or more - command ignored.\n",
                d);
        return;
    }
    if (d > qov_vid_r12_max()) {
        qov_wrn("MOLECULE_SEPARATION: %g is beyond the largest separation a search can reach (%g A) - command "
                "ignored.\n",
                d, qov_vid_r12_max());
        return;
    }
    qov_write_cmd("%s %.4lf", "molecule_separation", d);
    if ((gs.pointer_mode == 4 || gs.pointer_mode == 5) && gs.current_soln_index < 0) {
        gs.shown_separation = d;
        gs.edits_pending = 1;
    }
    gs.separation = d;
    qov_set_scene_distance(d);
    qov_view().post_distance_value(gs.separation);
    refresh_hbonds();
    format_solution();
    qov_view().post_redraw();
}

// The radial cut-off of a molecule's atoms is measured from the scene
// centre, so their lists go when it moves.
static void centre_molecule(int, const qov_args *a)
{
    int c = a->i[0];
    if (c < SCENE_USER || c > SCENE_LIGAND) {
        qov_wrn("CENTRE_MOLECULE: no scene centre %d (-2 user centre, -1 scene, 0 receptor, 1 ligand) - command "
                "ignored.\n",
                c);
        return;
    }
    qov_write_cmd("%s %d", "centre_molecule", c);
    qov_set_scene_centre(c);
    qov_view().post_centre_thing(c);
    if (qov_get_centre_thing() == SCENE_USER && gs.pointer_mode != 6) qov_view().gui_origin_mode();
    for (int k = 0; molecule && k < MOL_SLOTS; k++)
        if (molecule[k].radial_cutoff) delete_molecule_atoms(&molecule[k]);
    qov_view().post_redraw();
}

static void docking_motion(int, const qov_args *a)
{
    qov_write_cmd("%s %d", "docking_motion", a->i[0]);
    qov_set_scene_motion(a->i[0]);
    qov_view().post_redraw();
}

static void select_home_view(int, const qov_args *)
{
    qov_write_cmd("select_home_view");
    clear_mol_transformations(-1);
    gs.scene_rotation = gs.home_rotation;
    gs.scene_translation = gs.home_translation;
    qov_setup_scene();
    update_molecule_rotation();
    gs.button_held = 0;
    qov_view().post_redraw();
}

void qov_scene_handlers(qov_handler *table)
{
    table[MOLECULE_SEPARATION] = molecule_separation;
    table[CENTRE_MOLECULE] = centre_molecule;
    table[DOCKING_MOTION] = docking_motion;
    table[SELECT_HOME_VIEW] = select_home_view;
}
