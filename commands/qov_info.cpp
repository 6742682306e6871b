// The general information report (host, memory, processors, subtasks, paths
// and the QOV_ settings, then the loaded molecules), the molecule queries of
// the model panel and the renderer, and the dropping of display lists. Keeps
// no state; reads gs and the molecule table.
#include "commands/qov_info.h"

#include "render/qov_render.h"

#include <cmath>
#include <cstdio>

#include "commands/qov_startup.h"
#include "core/qov_hooks.h"
#include "core/qov_state.h"
#include "docking/qov_search.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "render/qov_axes.h"
#include "render/qov_primitives.h"
#include "render/qov_render.h"
#include "render/qov_room.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_simd.h"
#include "runtime/qov_system.h"
#include "runtime/qov_tasks.h"

void print_info_general(void)
{
    qov_msg("\n");
    qov_msg("Hostname:        %s\n", qov_hostname());
    qov_msg("Main memory:     %d %s\n", qov_mb_memory(), "Mb");
    qov_msg("CPUs online:     %d\n", qov_cpus_online());
    qov_msg("CPUs configured: %d\n", qov_cpus_configured());
    qov_msg("Vector level:    %s\n", qov_simd_name(qov_simd_level_in_use()));
    qov_msg("Qov subtasks:    %d\n", qov_get_ntask());
    qov_msg("Default path:    %s\n", qov_defpath());
    qov_msg("\n");
    qov_msg("PATH:            %s\n", qov_getenv("PATH"));
    qov_msg("\n");
    qov_msg("Qov program:     %s\n", qov_program_name());
    static const char *const names[] = {"QOV_ROOT",    "QOV_STRIDE",   "QOV_PDB",     "QOV_DATA",
                                        "QOV_MACROS",  "QOV_COLOURS",  "QOV_STARTUP", "QOV_PIPES",
                                        "QOV_CACHE",   "QOV_LOG",      "QOV_CPUS",    "QOV_SIMD",     "QOV_MESSAGES",
                                        "QOV_STEREO",  "QOV_MESSAGE_TIMEOUT"};
    for (const char *name : names) {
        char label[32];
        const int width = std::snprintf(label, sizeof label, "%s:", name) + 1;  // a longer name keeps one blank
        qov_msg("%-*s%s\n", width > 17 ? width : 17, label, qov_null_env(name));
    }
    qov_msg("\n");
    // The OpenGL buffer lines come from the view window's context in graphical mode.
    if (!gs.batch) qov_view().gui_gl_report();
    static const char *const labels[MOL_SLOTS] = {"Receptor:", "Ligand:  ", "Complex: ", "Clone:   "};
    for (int k = 0; molecule && k < MOL_SLOTS; k++)
        if (molecule[k].open) qov_msg("%s        Code: %s, File: %s\n", labels[k], molecule[k].code, molecule[k].file_name);
    qov_msg("\n");
}

void remove_molecule_lists(int slot)
{
    if (!molecule) return;
    for (int j = 0; j < MOL_SLOTS; j++) {
        if (slot >= 0 && slot != j) continue;
        qov_molecule *m = &molecule[j];
        delete_molecule_surface(m);
        delete_molecule_mesh(m);
        delete_molecule_cartoon(m);
        delete_molecule_atoms(m);
        delete_molecule_spheres(m);
        delete_molecule_dots(m);
    }
}

void remove_all_lists(void)
{
    remove_molecule_lists(-1);
    remove_test_lists();
}

int n_molecules(void)
{
    int n = 0;
    for (int k = 0; molecule && k < MOL_SLOTS; k++) n += molecule[k].open ? 1 : 0;
    return n;
}

int both_molecules(void) { return molecule && molecule[0].open && molecule[1].open ? 1 : 0; }

int get_num_models(int slot)
{
    if (!molecule || slot < 0 || slot >= MOL_SLOTS) return 1;
    return qov_n_models(&molecule[slot]);
}

const char *get_model_name(int slot, int model)
{
    if (!molecule || slot < 0 || slot >= MOL_SLOTS) return "N/A";
    return qov_model_name(&molecule[slot], model);
}

void print_info_docking(void)
{
    qov_msg("\n");
    qov_msg("R12 range: %2d Angstrom (+/- %d from starting orientation).\n", ds.r12_range, ds.r12_range / 2);
    qov_msg("R12 steps: %.2f Angstrom -> total of %d distances.\n", ds.r12_step, ds.r12_steps);
    // The sub-steps refine the survivors of the scan: without a scan none are searched.
    if (ds.r12_substeps < 1)
        qov_msg("R12 final search sub-stepping is off.\n");
    else if (ds.scan_order < 1)
        qov_report_substeps_off();
    else {
        qov_msg("R12 substeps: Final search will insert +/- %d substeps of %.2lf.\n", ds.r12_substeps,
                ds.r12_step / ds.r12_substeps);
        // Where they lie about any step a window may hold: from 0 A up to the highest top.
        qov_r12_window w;
        if (ds.r12_step >= QOV_R12_STEP_MIN && ds.r12_step <= QOV_R12_STEP_MAX &&
            qov_r12_window_of(0.0, ds.r12_step, 2 * QOV_WINDOW_MAX + 1, ds.r12_substeps, true, &w))
            qov_report_substeps(ds.r12_step, ds.r12_substeps, w.lo, w.hi);
    }
}

void print_info_matching(void)
{
    qov_msg("R12 range: %2d Angstrom (+/- %d from starting orientation).\n", ss.r12_range, ss.r12_range / 2);
    qov_msg("R12 steps: %.2f Angstrom -> total of %d distances.\n", ss.r12_step, ss.r12_steps);
}

// ---- Colour ramps -------------------------------------------------------------------------------

const char *ramp_units(int k)
{
    static const char *const units[5] = {"Potential (mV)", "Charge Density (e/A^3)", "Probe 1 Energy (kJ/mol)",
                                         "Probe 2 Energy (kJ/mol)", "Probe 3 Energy (kJ/mol)"};
    return k >= 0 && k < 5 ? units[k] : "";
}

// The mesh colouring that each ramp colours: potential, charge density and
// the three probe energies.
static const int ramp_mesh_colour[5] = {2, 3, 5, 6, 7};

static bool in_mesh_scope(int slot) { return gs.mesh_scope < 0 || gs.mesh_scope == slot; }

void post_current_ramp(void)
{
    const int k = gs.current_ramp;
    if (k < 0 || k > 4) return;
    qov_view().post_ramp_values(ramp_units(k), gs.ramps[k]);
    for (int j = MOL_RECEPTOR; molecule && j <= MOL_LIGAND; j++) {
        if (!in_mesh_scope(j) || molecule[j].mesh_colour != ramp_mesh_colour[k]) continue;
        delete_molecule_mesh(&molecule[j]);
        delete_molecule_vcolours(&molecule[j]);
        qov_view().post_redraw();
    }
}

// The value range of ramp k's function on a display surface: valid when the
// values were computed and their limits are numbers.
static bool surface_range(const qov_solid_surface *s, int k, double *lo, double *hi)
{
    const float *values[5] = {s->potential, s->charge_density, s->probe1_energy, s->probe2_energy, s->probe3_energy};
    const float mins[5] = {s->potential_min, s->charge_min, s->probe1_min, s->probe2_min, s->probe3_min};
    const float maxs[5] = {s->potential_max, s->charge_max, s->probe1_max, s->probe2_max, s->probe3_max};
    if (!values[k] || s->n_vertices <= 0 || !std::isfinite(mins[k]) || !std::isfinite(maxs[k]) || mins[k] > maxs[k])
        return false;
    *lo = mins[k];
    *hi = maxs[k];
    return true;
}

void update_current_ramp(void)
{
    const int k = gs.current_ramp;
    if (k < 0 || k > 4 || !molecule) return;
    double lo = 1e30, hi = -1e30;
    for (int j = MOL_RECEPTOR; j <= MOL_LIGAND; j++) {
        double a, b;
        if (!in_mesh_scope(j) || !surface_range(&molecule[j].display_surface, k, &a, &b)) continue;
        if (a < lo) lo = a;
        if (b > hi) hi = b;
    }
    if (!(lo < hi)) return;
    qov_ramp_range(&gs.ramps[k], lo, hi, 0.15);
    post_current_ramp();
}

void get_current_ramp(qov_ramp *ramp)
{
    const int k = gs.current_ramp >= 0 && gs.current_ramp <= 4 ? gs.current_ramp : 0;
    *ramp = gs.ramps[k];
}

// ---- Display lists and slot queries -------------------------------------------------------------

// The arrows and the room are the renderer's lists; without a display context
// there are none to drop.
void qov_delete_display_lists(void)
{
    remove_all_lists();
    if (qov_render_has_context()) qov_delete_primitives();
    qov_delete_background();
    qov_delete_axes();
    gs.labels_dirty = 1;
}

static int structure_slot(int slot) { return molecule && molecule[slot].open ? molecule[slot].pdb_slot : -1; }

int get_receptor_id(void) { return structure_slot(MOL_RECEPTOR); }
int get_ligand_id(void) { return structure_slot(MOL_LIGAND); }
