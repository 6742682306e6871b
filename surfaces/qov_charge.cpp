// Pole potentials: the Coulomb potential of one model's partial charges at
// the point of each pole at its sampled surface radius, in single precision
// with a 10 A cut-off. The potential array joins the molecule's gnome samples
// and is kept until they are dropped or remade.
#include "surfaces/qov_charge.h"

#include <cmath>
#include <vector>

#include "molecules/qov_model.h"
#include "molecules/qov_pdb.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_system.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_mesh.h"

void qov_pole_potentials(int n, const qov_fpoint *points, int atoms, const qov_fpoint *xyz, const float *charge,
                         float *potential)
{
    for (int i = 0; i < n; i++) {
        const qov_fpoint P = points[i];
        float sum = 0.0f;
        for (int a = 0; a < atoms; a++) {
            const float dx = P.x - xyz[a].x, dy = P.y - xyz[a].y, dz = P.z - xyz[a].z;
            const float d2 = dx * dx + dy * dy + dz * dz;
            if (d2 > 0.0f && d2 < 100.0f) sum += 7.2f * charge[a] / std::sqrt(d2);
        }
        potential[i] = sum;
    }
}

// The atoms of model k (chain by chain, residue by residue) in the model's
// docking frame, with their charges.
static void read_charges(const qov_molecule *mol, int k, std::vector<qov_fpoint> *xyz, std::vector<float> *q)
{
    int first = 0, last = -1;
    pdb_select(mol->pdb_slot);
    qov_model_atoms(mol, k, &first, &last);
    pdb_select(mol->pdb_slot);
    qov_transform kept;
    pdb_get_transform(&kept);
    pdb_transform(tf_tftf(kept, qov_model_to_origin(mol, k)));
    for (int c = 1;; c++) {
        char id[4];
        int residues = 0, atoms, bonds;
        pdb_chain(c, id, &residues, &atoms, &bonds);
        if (residues < 1) break;
        for (int r = 1; r <= residues; r++) {
            char name[8], rid[8];
            int a0 = 0, a1 = -1;
            pdb_residue(c, r, name, rid, &a0, &a1);
            for (int i = a0; i <= a1; i++) {
                if (i < first || i > last) continue;
                xyz->push_back(fpt_pt(pdb_atom_pt(i)));
                q->push_back((float)pdb_atom_charge(i));
            }
        }
    }
    pdb_select(mol->pdb_slot);
    pdb_transform(kept);
}

void qov_charge(qov_molecule *mol, int k, int poles)
{
    if (!mol || !mol->open || mol->gnome.pole_potential) return;
    qov_gnome_samples *g = &mol->gnome;
    if (!g->pole_radius || g->n_poles != poles || poles != qov_npoles()) return;
    const int timer = note_time();
    float *potential = static_cast<float *>(qov_vm_get(poles * (int)sizeof(float)));
    if (!potential) return;
    std::vector<qov_fpoint> xyz;
    std::vector<float> q;
    read_charges(mol, k, &xyz, &q);
    std::vector<qov_fpoint> points(poles);
    for (int i = 0; i < poles; i++) {
        qov_polar_point pp = pp_pt(qov_pole(i));
        pp.r = g->pole_radius[i];
        points[i] = fpt_pt(pt_pp(pp));
    }
    qov_pole_potentials(poles, points.data(), (int)xyz.size(), xyz.data(), q.data(), potential);
    g->pole_potential = potential;
    qov_msg("Pole Potentials:       %.lf seconds.\n", delta_time(timer));
}
