// Handlers of the clustering and multi-chain sampling commands: the
// clustering settings (re-sorting or re-clustering the last job's solutions),
// the settings of the receptor's sampled normals and their chain filter, and
// turning the normals into model orientations or removing such models. Each
// handler learns its line first; none keeps state of its own.
#include "commands/qov_cmd.h"
#include "commands/qov_edits.h"
#include "commands/qov_handlers.h"
#include "commands/qov_jobs.h"
#include "core/qov_codes.h"
#include "core/qov_hooks.h"
#include "core/qov_state.h"
#include "docking/qov_macro.h"
#include "docking/qov_vid.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "runtime/qov_logger.h"

static qov_molecule *receptor(void) { return &molecule[MOL_RECEPTOR]; }
static qov_molecule *ligand(void) { return &molecule[MOL_LIGAND]; }

// ---- Clustering settings -------------------------------------------------------------------------

// Stores an integer setting when it changed, then re-sorts (recluster 0) or
// clusters again (1) and redraws.
static void apply_int(int32_t *field, int value, int recluster)
{
    if (*field == value) return;
    *field = value;
    apply_clustering(recluster);
    qov_view().post_redraw();
}

static void sort_mode(int, const qov_args *a)
{
    qov_write_cmd("%s %d", "docking_sort_mode", a->i[0]);
    apply_int(&cs.sort_mode, a->i[0], 0);
}

static void cluster_mode(int, const qov_args *a)
{
    qov_write_cmd("%s %d", "docking_cluster_mode", a->i[0]);
    apply_int(&cs.cluster_mode, a->i[0], 0);
}

static void cluster_bumps(int, const qov_args *a)
{
    qov_write_cmd("%s %2d", "docking_cluster_bumps", a->i[0]);
    apply_int(&cs.bumps_limit, a->i[0], 1);
}

static void cluster_threshold(int, const qov_args *a)
{
    const double t = a->d[0];
    qov_write_cmd("%s %.2lf", "docking_cluster_threshold", t);
    if (cs.rms_threshold == t) return;
    cs.rms_threshold = t;
    apply_clustering(1);
    qov_view().post_redraw();
}

static void cluster_window(int, const qov_args *a)
{
    const int window = a->i[0] < 1 ? 1 : a->i[0];
    qov_write_cmd("%s %2d", "docking_cluster_window", window);
    if (cs.window == window) return;
    cs.window = window;
    if (window > 200) qov_wrn("Clustering will be slow with a cluster window of: %d\n", window);
    apply_clustering(1);
    qov_view().post_redraw();
}

// ---- Sampling settings -----------------------------------------------------------------------------

// The normals drawn by the new display flags: only their display list goes.
static void display_flag(int code, const qov_args *a)
{
    const bool normals = code == MACRO_NORMAL_DISPLAY;
    int32_t *field = normals ? &ms.normal_display : &ms.sphere_display;
    *field = a->i[0];
    qov_write_cmd("%s %d", normals ? "macro_normal_display" : "macro_sphere_display", *field);
    delete_molecule_spheres(receptor());
    qov_view().post_redraw();
}

// A setting the normals are computed with: they are dropped and made again
// when next needed.
static void drop_normals(void)
{
    delete_molecule_normals(receptor());
    qov_view().post_redraw();
}

// The coverage spheres' radius, Angstrom: spheres smaller than an atom or wider than any receptor
// thin nothing that a user could mean.
enum { SPHERE_RADIUS_MIN = 1, SPHERE_RADIUS_MAX = 100 };

static void double_setting(int code, const qov_args *a)
{
    const char *word = "macro_docking_separation";
    double *field = &ms.separation;
    if (code == MACRO_DOCKING_SEPARATION && !setting_in_range(code, a->d[0], 0.0, qov_vid_r12_max())) return;
    if (code == MACRO_SPHERE_RADIUS) {
        if (!setting_in_range(code, a->d[0], SPHERE_RADIUS_MIN, SPHERE_RADIUS_MAX)) return;
        word = "macro_sphere_radius";
        field = &ms.sphere_radius;
    } else if (code == MACRO_WEIGHTING) {
        word = "macro_weighting";
        field = &ms.weighting;
    }
    *field = a->d[0];
    qov_write_cmd("%s %f", word, *field);
    drop_normals();
}

static void auto_coverage(int, const qov_args *a)
{
    ms.auto_coverage = a->i[0];
    qov_write_cmd("%s %d", "macro_auto_coverage", ms.auto_coverage);
    drop_normals();
}

static void min_coverage(int, const qov_args *a)
{
    if (a->i[0] == ms.min_coverage) return;
    ms.min_coverage = a->i[0];
    ms.auto_coverage = 0;
    qov_view().post_normal_auto(0);
    qov_write_cmd("%s %d", "macro_min_coverage", ms.min_coverage);
    drop_normals();
}

static void chains(int code, const qov_args *a)
{
    const bool match = code == MACRO_MATCH_CHAINS;
    set_macro_chains(a->s[0]);
    qov_write_cmd("%s %s", match ? "macro_match_chains" : "macro_change_chains", a->s[0]);
    check_macro_chains();
    if (match) drop_normals();
}

// ---- Spawned models ------------------------------------------------------------------------------

// Reduces the receptor and then the ligand to one model when they hold spawned
// orientations or committed clones; 1 when either was reduced. The shown
// solution and the search kind are cleared before the solutions are freed, so
// nothing points into the freed table.
static int reduce_models(void)
{
    const int r = blast_molecule_model(receptor());
    const int l = blast_molecule_model(ligand());
    if (!r && !l) return 0;
    select_solution(-1);
    gs.search_kind = 0;
    delete_docking_solutions(&docking);
    return 1;
}

static void activate_macro_model(int, const qov_args *)
{
    commit_mol_edits(0);
    qov_write_cmd("activate_macro_model");
    if (receptor()->open || ligand()->open) reduce_models();
    activate_macro_normals();
    qov_view().post_redraw();
}

// Learns its line, so that a lesson replays what the panel's button did.
static void delete_models(int, const qov_args *)
{
    qov_write_cmd("delete_models");
    if (!receptor()->open && !ligand()->open) return;
    if (!reduce_models()) {
        qov_msg("Only temporary models (e.g. Macro docking models) models may be deleted.\n");
        return;
    }
    delete_molecule_atoms(receptor());
    delete_molecule_atoms(ligand());
    qov_view().post_redraw();
}

void qov_cluster_handlers(qov_handler *table)
{
    table[DOCKING_SORT_MODE] = sort_mode;
    table[DOCKING_CLUSTER_MODE] = cluster_mode;
    table[DOCKING_CLUSTER_THRESHOLD] = cluster_threshold;
    table[DOCKING_CLUSTER_BUMPS] = cluster_bumps;
    table[DOCKING_CLUSTER_WINDOW] = cluster_window;
    table[MACRO_NORMAL_DISPLAY] = display_flag;
    table[MACRO_SPHERE_DISPLAY] = display_flag;
    table[MACRO_DOCKING_SEPARATION] = double_setting;
    table[MACRO_SPHERE_RADIUS] = double_setting;
    table[MACRO_WEIGHTING] = double_setting;
    table[MACRO_MIN_COVERAGE] = min_coverage;
    table[MACRO_AUTO_COVERAGE] = auto_coverage;
    table[MACRO_MATCH_CHAINS] = chains;
    table[MACRO_CHANGE_CHAINS] = chains;
    table[ACTIVATE_MACRO_MODEL] = activate_macro_model;
    table[DELETE_MODELS] = delete_models;
}
