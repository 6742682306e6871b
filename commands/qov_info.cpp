// The general information report (host, memory, processors, subtasks, paths
// and the QOV_ settings, then the loaded molecules), the molecule queries of
// the model panel and the renderer, and the dropping of display lists. Keeps
// no state; reads gs and the molecule table.
#include "commands/qov_info.h"

#include <cstdio>

#include "commands/qov_startup.h"
#include "core/qov_state.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_system.h"
#include "runtime/qov_tasks.h"

void print_info_general(void)
{
    qov_msg("\n");
    qov_msg("Hostname:        %s\n", qov_hostname());
    qov_msg("Main memory:     %d %s\n", qov_mb_memory(), "Mb");
    qov_msg("CPUs online:     %d\n", qov_cpus_online());
    qov_msg("CPUs configured: %d\n", qov_cpus_configured());
    qov_msg("Qov subtasks:    %d\n", qov_get_ntask());
    qov_msg("Default path:    %s\n", qov_defpath());
    qov_msg("\n");
    qov_msg("PATH:            %s\n", qov_getenv("PATH"));
    qov_msg("\n");
    qov_msg("Qov program:     %s\n", qov_program_name());
    static const char *const names[] = {"QOV_ROOT",    "QOV_STRIDE",  "QOV_PDB",  "QOV_DATA",  "QOV_MACROS",
                                        "QOV_COLOURS", "QOV_STARTUP", "QOV_PIPE", "QOV_CACHE", "QOV_LOG"};
    for (const char *name : names) {
        char label[24];
        std::snprintf(label, sizeof label, "%s:", name);
        qov_msg("%-17s%s\n", label, qov_null_env(name));
    }
    qov_msg("\n");
    // The OpenGL buffer lines belong to graphical mode, which has no display
    // context in this version.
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

// The harmonic test shape's list is the renderer's; without a display there
// is none to drop.
void remove_all_lists(void) { remove_molecule_lists(-1); }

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
    if (ds.r12_substeps < 1)
        qov_msg("R12 final search sub-stepping is off.\n");
    else
        qov_msg("R12 substeps: Final search will insert +/- %d substeps of %.2lf.\n", ds.r12_substeps,
                ds.r12_step / ds.r12_substeps);
}

void print_info_matching(void)
{
    qov_msg("R12 range: %2d Angstrom (+/- %d from starting orientation).\n", ss.r12_range, ss.r12_range / 2);
    qov_msg("R12 steps: %.2f Angstrom -> total of %d distances.\n", ss.r12_step, ss.r12_steps);
}
