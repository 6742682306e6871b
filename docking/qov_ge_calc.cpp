// GRID probe coefficients of a model: the energy field of each of its probes sampled at the ENERGY
// points (probe_energy), and the density of its own atoms that the GRID data table pairs with the
// complement of each of the partner's probes (probe_density); with the diagnostic that lists those
// pairings, and the warnings of probe energies a docking's correlation cannot use. No state of its
// own; the arrays belong to the model-table entry.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "docking/qov_coeffs.h"
#include "expansion/qov_radial.h"
#include "expansion/qov_vector.h"
#include "expansion/qov_ylm.h"
#include "molecules/qov_grid_data.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_system.h"

static bool has_model(const qov_molecule *mol, int k)
{
    return mol && mol->open && mol->models && k >= 1 && k <= mol->n_models;
}

// Multiplies the three slot arrays by the GTO and harmonic norms.
static void normalise_slots(int N, double *const slot[3])
{
    std::vector<double> norm(anlm_dim(N));
    qov_nlm_norms(N, hnl_norm, 1.0, norm.data());
    for (int p = 0; p < 3; p++)
        if (slot[p])
            for (size_t i = 0; i < norm.size(); i++) slot[p][i] *= norm[i];
}

void qov_ge_calc(qov_molecule *mol, int k, int N, double g, double rmax)
{
    if (!has_model(mol, k) || N < 1) return;
    char name[64];
    std::snprintf(name, sizeof name, "%s", qov_model_name(mol, k));
    if (mol->n_energies < 1) {
        qov_msg("No grid energies found for molecule %s.\n", name);
        return;
    }
    qov_model *entry = &mol->models[k];
    qov_msg("Calculating grid energies for molecule %s.\n", name);
    int timer = note_time();
    qov_transform saved = qov_enter_expansion_frame(mol, k);
    std::vector<double> R(N * (N + 1) / 2), Y(N * N);
    double volume = g * g * g;
    int used = 0;
    for (int e = 0; e < mol->n_energies; e++) {
        qov_polar_point p = pp_pt(pdb_energy_pt(e));
        if (p.r > 2.0 * rmax || p.r < 1.0) continue;
        used++;
        int c = pdb_energy_code(e);
        if (c < 0 || c > 2 || !entry->probe_energy[c]) continue;
        hnl_all_bar(N, R.data(), p.r);
        ylm_all_bar(N - 1, Y.data(), p.theta, p.phi);
        qov_nlm_accumulate(N, R.data(), Y.data(), volume * pdb_energy_value(e), entry->probe_energy[c]);
    }
    normalise_slots(N, entry->probe_energy);
    qov_msg("Grid energies to N = %d (%d/%d samples) done in %.2lf seconds.\n\n", N, used, mol->n_energies,
            delta_time(timer));
    qov_leave_expansion_frame(mol, saved);
}

// The partner's probe names, slots 0..np-1.
static int partner_probes(const qov_molecule *partner, char names[3][8])
{
    if (!partner || !partner->open) return 0;
    pdb_select(partner->pdb_slot);
    int np = pdb_num_probes();
    if (np > 3) np = 3;
    for (int p = 0; p < np; p++) std::snprintf(names[p], sizeof names[p], "%s", pdb_probe_name(p + 1));
    return np;
}

// Visits the atoms of model k, chain by chain and residue by residue, that lie in the model's atom
// range and have a blank or 'A' alternate location; `visit` gets the atom, its residue name and id.
template <class Visit> static void walk_model_atoms(const qov_molecule *mol, int k, Visit visit)
{
    int first, last;
    qov_model_atoms(mol, k, &first, &last);
    char chain_id[4];
    int residues, atoms, bonds;
    for (int c = 1;; c++) {
        pdb_chain(c, chain_id, &residues, &atoms, &bonds);
        if (residues < 1) break;
        for (int r = 1; r <= residues; r++) {
            char rname[8], rid[8];
            int a0, a1;
            pdb_residue(c, r, rname, rid, &a0, &a1);
            for (int i = a0; i <= a1; i++) {
                if (i < first || i > last) continue;
                if (pdb_atom_class(i) == 'x') continue;  // a further alternate location
                visit(i, rname, rid);
            }
        }
    }
}

void qov_gtau_calc(qov_molecule *mol, int k, const qov_molecule *partner, int N)
{
    if (!has_model(mol, k) || N < 1) return;
    qov_model *entry = &mol->models[k];
    char name[64];
    std::snprintf(name, sizeof name, "%s", qov_model_name(mol, k));
    qov_msg("Calculating probe-specific densities for molecule %s.\n", name);
    int timer = note_time();
    char probes[3][8];
    int np = partner_probes(partner, probes);
    const char *opposite[3];
    for (int p = 0; p < np; p++) opposite[p] = probe_name_to_opposite(probes[p]);
    qov_transform saved = qov_enter_expansion_frame(mol, k);
    std::vector<double> R(N * (N + 1) / 2), Y(N * N);
    int counted = 0;
    walk_model_atoms(mol, k, [&](int i, const char *rname, const char *) {
        bool flagged[3] = {false, false, false};
        bool any = false;
        for (int p = 0; p < np; p++) {
            flagged[p] = qov_grid_data(rname, pdb_atom_name(i), opposite[p]) != 0;
            any = any || flagged[p];
        }
        if (!any) return;
        counted++;
        qov_polar_point pp = pp_pt(pdb_atom_pt(i));
        hnl_all_bar(N, R.data(), pp.r);
        ylm_all_bar(N - 1, Y.data(), pp.theta, pp.phi);
        for (int p = 0; p < np; p++)
            if (flagged[p] && entry->probe_density[p])
                qov_nlm_accumulate(N, R.data(), Y.data(), 1.0, entry->probe_density[p]);
    });
    qov_leave_expansion_frame(mol, saved);
    normalise_slots(N, entry->probe_density);
    qov_msg("Grid-specific densities to N = %d (%d samples) done in %.2lf seconds.\n\n", N, counted,
            delta_time(timer));
}

void qov_test_grid_data(const qov_molecule *mol, const qov_molecule *partner)
{
    if (!has_model(mol, 1)) return;
    char probes[3][8];
    int np = partner_probes(partner, probes);
    qov_transform saved = qov_enter_expansion_frame(mol, 1);
    walk_model_atoms(mol, 1, [&](int i, const char *rname, const char *rid) {
        for (int p = 0; p < np; p++) {
            const char *opposite = probe_name_to_opposite(probes[p]);
            if (qov_grid_data(rname, pdb_atom_name(i), opposite))
                qov_msg("%s %s %s %s (energy probe = %s)\n", rid, rname, pdb_atom_name(i), opposite, probes[p]);
        }
    });
    qov_leave_expansion_frame(mol, saved);
}

// Correlation 2 adds the energies of every probe; correlation 3 pairs a probe's energies with the
// partner's atoms that the GRID table lists for the complementary probe, which only the named probes
// 990, 993 and 996 have. Without energies either can score only shape.
int qov_grid_probes_check(const qov_molecule *receptor, const qov_molecule *ligand, int correlation)
{
    if (correlation != 2 && correlation != 3) return 1;
    const qov_molecule *mols[2] = {receptor, ligand};
    const char *const sides[2] = {"receptor", "ligand"};
    bool energies = false, paired = false;
    for (int m = 0; m < 2; m++) {
        if (!mols[m] || !mols[m]->open || mols[m]->n_energies < 1) continue;
        energies = true;
        pdb_select(mols[m]->pdb_slot);
        std::string unnamed;
        int n_unnamed = 0;
        for (int p = 1; p <= pdb_num_probes(); p++) {
            if (*pdb_probe_name(p)) {
                paired = true;
                continue;
            }
            unnamed += (n_unnamed++ ? " and " : "") + std::to_string(pdb_probe_number(p));
        }
        if (correlation == 3 && n_unnamed > 0)
            qov_wrn("docking_correlation 3 leaves out the %s's GRID energies for probe%s %s: it pairs only probes 990 "
                    "(DRY), 993 (N3+) and 996 (O::) with atoms.\n",
                    sides[m], n_unnamed > 1 ? "s" : "", unnamed.c_str());
    }
    if (correlation == 3 && !paired) {
        qov_wrn("Neither molecule has GRID energies for probe 990, 993 or 996: docking_correlation 3 docks by shape "
                "alone.\n");
        return 0;
    }
    if (correlation == 2 && !energies) {
        qov_wrn("Neither molecule has GRID energies: docking_correlation 2 docks by shape alone.\n");
        return 0;
    }
    return 1;
}
