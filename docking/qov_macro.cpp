// Multi-chain orientation sampling. Keeps only the chain labels of the filter
// (a private copy); the normals belong to the receptor record, and the work
// arrays of one computation live for that call.
#include "docking/qov_macro.h"

#include <cstring>

#include "core/qov_hooks.h"
#include "core/qov_state.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"

static char *chain_labels;

const char *set_macro_chains(const char *labels)
{
    if (chain_labels) qov_vm_free(chain_labels);
    chain_labels = nullptr;
    if (labels) {
        const size_t n = std::strlen(labels) + 1;
        chain_labels = static_cast<char *>(qov_vm_get(static_cast<int>(n)));
        if (chain_labels) std::memcpy(chain_labels, labels, n);
    }
    return chain_labels;
}

const char *macro_chains(void) { return chain_labels; }

int select_victim(int n, const double *sums, const int *active)
{
    int victim = -1;
    for (int k = 0; k < n; k++)
        if (active[k] == 1 && (victim < 0 || sums[k] > sums[victim])) victim = k;
    return victim;
}

double pairwise_overlaps(int n, const int *active, const double *overlap, double *sums)
{
    double w = ms.weighting;
    if (!(w >= 0.0)) w = 0.0;
    if (w > 1.0) w = 1.0;
    double total = 0.0;
    for (int k = 0; k < n; k++) sums[k] = 0.0;
    for (int i = 0; i < n; i++) {
        if (active[i] != 1) continue;
        int c = 0;
        for (int j = i + 1; j < n; j++) {
            if (active[j] != 1) continue;
            const double o = overlap[static_cast<size_t>(i) * n + j];
            if (o > 0.0) c++;
            const double v = w * o + (1.0 - w) * c;
            total += v;
            sums[i] += 0.5 * v;
            sums[j] += 0.5 * v;
        }
    }
    return total;
}

void setup_macro_normals(int flag)
{
    if (flag) return;
    qov_molecule *receptor = &molecule[MOL_RECEPTOR];
    if (!receptor->open || receptor->n_normals > 0) return;
    qov_msg("Multi-chain sampling: not available yet.\n");
}

void activate_macro_normals(void)
{
    qov_molecule *receptor = &molecule[MOL_RECEPTOR], *ligand = &molecule[MOL_LIGAND];
    if (!receptor->open || !ligand->open) {
        qov_wrn("Both a receptor and a ligand must be open for this to work.\n");
        return;
    }
    if (receptor->model_kind == MODEL_FILE || ligand->model_kind == MODEL_CLONES) {
        qov_wrn("New model orientations cannot be created for NMR structures.\n");
        return;
    }
    setup_macro_normals(0);
    for (int k = 0; k < receptor->n_normals; k++)
        qov_model_spawn(receptor, ligand, receptor->normals_inner[k], receptor->normals_outer[k]);
    qov_view().post_normal_display(0);
    delete_molecule_normals(receptor);
    delete_molecule_atoms(receptor);
    delete_molecule_atoms(ligand);
}
