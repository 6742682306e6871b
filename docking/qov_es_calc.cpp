// Electrostatic coefficients of a model: the point charges projected onto the exponential-type
// radial basis times the real harmonics (rho), and the potential (phi) from Poisson's equation
// solved in the same basis one angular block at a time; with the direct Coulomb sums that check
// them. No state of its own; the arrays belong to the model-table entry.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "docking/qov_coeffs.h"
#include "expansion/qov_radial.h"
#include "expansion/qov_vector.h"
#include "expansion/qov_ylm.h"
#include "geometry/qov_math.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_system.h"
#include "runtime/qov_vm.h"

static const double kVolts = 14.399765301595345;       // e / (4 pi eps0 A), in volts
static const double kEnergy = 173.66959861085633;      // the pair energy factor of the exact sum
static const double kFourPi = 12.566370614359172;

static bool has_model(const qov_molecule *mol, int k)
{
    return mol && mol->open && mol->models && k >= 1 && k <= mol->n_models;
}

// The charge density coefficients: the atoms that count, projected and normalised.
static int charge_density(const qov_molecule *mol, int k, int N, double rmax, double *rho)
{
    std::vector<double> R(N * (N + 1) / 2), Y(N * N);
    int first, last, count = 0;
    qov_model_atoms(mol, k, &first, &last);
    for (int i = first; i <= last; i++) {
        double q = pdb_atom_charge(i);
        if (q == 0.0 || !pdb_atom_in_use(i)) continue;
        qov_polar_point p = pp_pt(pdb_atom_pt(i));
        if (p.r > 2.0 * rmax) continue;
        if (p.r < 1.0) {
            qov_wrn("Small R=%10.3e for atom %d %s\n", p.r, i, pdb_atom_name(i));
            continue;
        }
        count++;
        tnl_all_bar(N, R.data(), p.r);
        ylm_all_bar(N - 1, Y.data(), p.theta, p.phi);
        qov_nlm_accumulate(N, R.data(), Y.data(), q, rho);
    }
    std::vector<double> norm(anlm_dim(N));
    qov_nlm_norms(N, tnl_norm, 1.0, norm.data());
    for (size_t i = 0; i < norm.size(); i++) rho[i] *= norm[i];
    return count;
}

// Poisson's equation per (l, m): T_l p = -4 pi c, with T_l the Laplacian between the radial
// functions of degree l.
static void potential(int N, const double *rho, double *phi)
{
    std::vector<double> T(N * N), Ti(N * N), b(N), x(N);
    for (int l = 0; l < N; l++) {
        int d = N - l;
        for (int j = 0; j < d; j++)
            for (int i = 0; i < d; i++) T[i + d * j] = tnjl(l + 1 + i, l + 1 + j, l);
        if (mat_inverse(d, T.data(), Ti.data()) != 0) continue;  // reported; that block stays zero
        for (int m = -l; m <= l; m++) {
            for (int i = 0; i < d; i++) b[i] = -kFourPi * rho[anlm_index(l + 1 + i, l, m)];
            mat_x_col(d, Ti.data(), b.data(), x.data());
            for (int i = 0; i < d; i++) phi[anlm_index(l + 1 + i, l, m)] = x[i];
        }
    }
}

void qov_es_calc(qov_molecule *mol, int k, int N, double rmax)
{
    if (!has_model(mol, k) || N < 1) return;
    qov_model *e = &mol->models[k];
    if (!e->phi || !e->rho) return;
    char name[64];
    std::snprintf(name, sizeof name, "%s", qov_model_name(mol, k));
    qov_msg("Calculating electrostatics for molecule %s.\n", name);
    int timer = note_time();
    qov_transform saved = qov_enter_expansion_frame(mol, k);
    int count = charge_density(mol, k, N, rmax, e->rho);
    qov_msg("Charge density for molecule %s to N = %d:  %d atoms done in %.2lf seconds.\n", name, N, count,
            delta_time(timer));
    timer = note_time();
    potential(N, e->rho, e->phi);
    qov_msg("Potential for molecule %s to N = %d done in %.2lf seconds.\n", name, N, delta_time(timer));
    int dim = anlm_dim(N);
    for (int i = 0; i < dim; i++) e->phi[i] *= kVolts;
    qov_leave_expansion_frame(mol, saved);
}

int qov_get_mol_pts(const qov_molecule *mol, qov_point **out)
{
    *out = nullptr;
    if (!mol || !mol->open) return 0;
    pdb_select(mol->pdb_slot);
    int chains, residues, atoms, bonds;
    pdb_structure(&chains, &residues, &atoms, &bonds);
    if (atoms < 1) return 0;
    qov_transform saved;
    pdb_get_transform(&saved);
    pdb_transform(tf_tftf(saved, qov_model_to_origin(mol, 0)));
    auto *pts = static_cast<qov_point *>(qov_vm_get(atoms * (int)sizeof(qov_point)));
    if (pts)
        for (int i = 0; i < atoms; i++) pts[i] = pdb_atom_pt(i);
    pdb_transform(saved);
    *out = pts;
    return pts ? atoms : 0;
}

void qov_es_exact_potential(const qov_molecule *mol)
{
    qov_msg("Exact potentials along +z axis (Volts, Kr=1)...\n\n");
    int timer = note_time();
    qov_point *pts;
    int n = qov_get_mol_pts(mol, &pts);
    std::vector<double> q(n);
    for (int i = 0; i < n; i++) q[i] = pdb_atom_charge(i);
    for (int s = 0; s <= 80; s++) {
        double z = 0.5 * s, sum = 0.0;
        for (int i = 0; i < n; i++) {
            double dx = pts[i].x, dy = pts[i].y, dz = z - pts[i].z;
            sum += q[i] / std::sqrt(dx * dx + dy * dy + dz * dz);
        }
        qov_msg("%6.2lf, %.4lf.\n", z, kVolts * sum);
    }
    qov_vm_free(pts);
    qov_msg("Calculated exact potentials over %d atoms in %.2lf s.\n", n, delta_time(timer));
}

void qov_es_exact_energy(const qov_molecule *a, const qov_molecule *b, double d)
{
    qov_point *pa, *pb;
    int na = qov_get_mol_pts(a, &pa);
    std::vector<double> qa(na);
    if (na) pdb_select(a->pdb_slot);
    for (int i = 0; i < na; i++) qa[i] = pdb_atom_charge(i);
    int nb = qov_get_mol_pts(b, &pb);
    std::vector<double> qb(nb);
    for (int j = 0; j < nb; j++) qb[j] = pdb_atom_charge(j);
    for (int deg = -180; deg < 180; deg++) {
        qov_transform t = tf_tftf(tf_euler(deg * M_PI / 180.0, 0.0, 0.0), tf_v(v_make(0.0, 0.0, d)));
        double sum = 0.0;
        for (int i = 0; i < na; i++) {
            if (qa[i] == 0.0) continue;
            qov_point p = pt_tfpt(t, pa[i]);
            for (int j = 0; j < nb; j++) {
                if (qb[j] == 0.0) continue;
                double dx = p.x - pb[j].x, dy = p.y - pb[j].y, dz = p.z - pb[j].z;
                double r = std::sqrt(dx * dx + dy * dy + dz * dz);
                if (r >= 3.0 && r <= 40.0) sum += qa[i] * qb[j] / r;
            }
        }
        qov_msg("%d  %.2lf\n", deg, kEnergy * sum);
    }
    qov_vm_free(pa);
    qov_vm_free(pb);
}
