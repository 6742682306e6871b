// Bump check and soft molecular-mechanics refinement of docked orientations. One call builds the
// energy tables (least-squares fits of soft Lennard-Jones and hydrogen-bond curves in a basis of
// three s-type Gaussians, sampled at 0.1 A), reads the receptor and ligand atom sets in their
// docking frames, and then for each orientation makes the interface pair list and counts bumps,
// evaluates or minimises the energy, serially or over forked subtasks that take orientations from a
// shared counter and post their outcomes to the lead in blocks. Everything lives from the start to the end of one call (module state).
#include "docking/qov_refine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/qov_progress.h"
#include "docking/qov_coeffs.h"
#include "expansion/qov_radial.h"
#include "geometry/qov_bfgs.h"
#include "geometry/qov_fit.h"
#include "geometry/qov_math.h"
#include "molecules/qov_hbdat.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_opls.h"
#include "molecules/qov_pdb.h"
#include "runtime/qov_hand_out.h"
#include "runtime/qov_lock.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_system.h"
#include "runtime/qov_tasks.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_pairs.h"

namespace {

const double w_factor = 3.0;                 // soft-core height in well depths, per unit of Factor Q
const double pair_cutoff = 9.0;              // A
const double coulomb_factor = 21.70869982635704;
const double bump_d2 = 2.25;                 // A^2
const double main_chain_repulsion = 8.0, other_repulsion = 4.0;
const double max_angle = 7.5 * M_PI / 180.0, max_shift = 0.75;

// What the energy loop reads per atom besides the public set: the Lennard-Jones row offset
// (-1 when the atom has no Lennard-Jones term) and whether it is main chain.
struct atom_extra {
    int32_t *lj_row;
    uint8_t *main;
    double *reach2;  // ligand: squared distance beyond which the minimiser's motion keeps a pair out of reach
};

struct refine_state {
    bool open;
    qov_refine_tables tables;
    qov_refine_atoms set[2];
    atom_extra extra[2];
    qov_box ligand_box;
    qov_pair *pairs;
    int n_pairs;
    int evaluations;
};

refine_state rs;

// The best point the minimiser has evaluated in the current orientation.
struct best_point {
    bool on;
    double e;
    double x[6];
};
best_point best;

double *kept_moves;

// The outcome of one orientation, in the order of a subtask's post.
struct outcome {
    double post[9];  // ligand alpha, beta, gamma, receptor beta, gamma, R, E, E, bumps
    double move[6];  // the chosen motion (mode 3)
};

struct pose {
    double la, lb, lg, rb, rg, r;
};

}  // namespace

// ---- Basis functions ------------------------------------------------------------------------------

double fn_gto(const double *c, double r, double s)
{
    double g[3];
    hn_all_bar(3, g, r, s);
    return c[0] * g[0] + c[1] * g[1] + c[2] * g[2];
}

double fn_gto2(const double *c, double r2, double s)
{
    double g[3];
    hn_all_bar2(3, g, r2, s);
    return c[0] * g[0] + c[1] * g[1] + c[2] * g[2];
}

// Fits c0 g0 + c1 g1 + c2 g2 (scale s) to five points of weight 1.
static void fit_five(const double *r, const double *y, double s, double *c)
{
    double A[15], w[5] = {1.0, 1.0, 1.0, 1.0, 1.0};
    for (int k = 0; k < 5; k++) hn_all_bar(3, A + 3 * k, r[k], s);
    mat_lsq(5, 3, y, A, w, c);
}

// ---- Tables ---------------------------------------------------------------------------------------

static void distance_index(int16_t *dindex)
{
    for (int u = 0; u < REFINE_SQUARED_BINS; u++) dindex[u] = (int16_t)(int)(10.0 * std::sqrt(0.1 * u + 0.05));
}

static void lj_rows(qov_refine_tables *t, double q)
{
    for (int type = 0; type < REFINE_TYPES; type++) {
        double *row = t->lj + (size_t)type * REFINE_LJ_BINS;
        std::fill(row, row + REFINE_LJ_BINS, 0.0);
        t->lj_present[type] = 0;
        double A, B;
        if (!qov_opls_data(type, &A, &B) || A == 0.0 || B == 0.0) continue;
        double c6 = 2.0 * std::pow(A, 6) * B, c12 = 2.0 * std::pow(A, 12) * B;
        auto E = [&](double r) { return c12 / std::pow(r, 12) - c6 / std::pow(r, 6); };
        double sigma = std::pow(c12 / c6, 1.0 / 6.0), rmin = std::pow(2.0 * c12 / c6, 1.0 / 6.0);
        double emin = -c6 * c6 / (4.0 * c12);
        double r[5] = {0.0, std::max(sigma - 0.5, 0.5), rmin, 2.0 * rmin, 4.0 * rmin};
        double y[5] = {-emin * w_factor * q, 0.0, emin, E(2.0 * rmin), E(4.0 * rmin)};
        double c[3], s = sigma / 2.0;
        fit_five(r, y, s, c);
        for (int u = 0; u < REFINE_LJ_BINS; u++) row[u] = fn_gto(c, 0.1 * u + 0.05, s);
        t->lj_present[type] = 1;
    }
}

// Returns 0 when the rows cannot be allocated.
static int hb_rows(qov_refine_tables *t, double q)
{
    double coef[REFINE_TYPES][3], scale[REFINE_TYPES];
    int rows = 0;
    for (int p = 0; p < 10; p++)
        for (int a = 0; a < 10; a++) {
            t->hb_index[a * 10 + p] = -1;
            double C, D;
            if (!qov_hbond_data(p, a, &C, &D) || C == 0.0 || D == 0.0) continue;
            auto E = [&](double r) { return C / std::pow(r, 12) - D / std::pow(r, 10); };
            double r0 = std::sqrt(C / D), rmin = std::sqrt(12.0 * C / (10.0 * D)), emin = E(rmin);
            double r[5] = {0.0, r0, rmin, 2.0 * rmin, 4.0 * rmin};
            double y[5] = {-emin * w_factor * q, 0.0, emin, E(2.0 * rmin), E(4.0 * rmin)};
            scale[rows] = r0 / 2.0;
            fit_five(r, y, scale[rows], coef[rows]);
            t->hb_index[a * 10 + p] = (int16_t)rows++;
        }
    t->n_hb = rows;
    t->hb = static_cast<double *>(qov_vm_get(std::max(rows, 1) * REFINE_HB_BINS * (int)sizeof(double)));
    if (!t->hb) return 0;
    for (int k = 0; k < rows; k++)
        for (int u = 0; u < REFINE_HB_BINS; u++) t->hb[k * REFINE_HB_BINS + u] = fn_gto(coef[k], 0.1 * u + 0.05, scale[k]);
    return 1;
}

// ---- Atom sets ------------------------------------------------------------------------------------

char get_atom_class(int i)
{
    char c = pdb_atom_class(i);
    if (c == 'b') return 'b';
    const char *name = pdb_atom_name(i);
    if (name && (!strcmp(name, "O") || !strcmp(name, "CB") || !strcmp(name, "O1P") || !strcmp(name, "O2P")))
        return 'b';
    return c;
}

static void free_set(qov_refine_atoms *s, atom_extra *x)
{
    void *blocks[] = {s->key,  s->charge, s->radius, s->pos,    s->opls,   s->donor,    s->acceptor, s->cls,
                      s->run,  s->work,   s->atom_e, s->res_e,  x->lj_row, x->main, x->reach2};
    for (void *b : blocks) qov_vm_free(b);
    *s = qov_refine_atoms{};
    *x = atom_extra{};
}

// An array of n elements from the guarded heap (every user writes before reading); a size beyond
// its reach is refused like a request the system cannot meet.
template <typename T> static bool get_array(T **p, int n)
{
    long long bytes = (long long)std::max(n, 1) * (long long)sizeof(T);
    *p = static_cast<T *>(qov_vm_get(bytes > INT_MAX ? -1 : (int)bytes));
    return *p != nullptr;
}

static bool alloc_set(qov_refine_atoms *s, atom_extra *x, int cap)
{
    return get_array(&s->pos, cap) && get_array(&s->work, cap) && get_array(&s->atom_e, cap) &&
           get_array(&s->res_e, cap) && get_array(&s->key, cap) && get_array(&s->charge, cap) &&
           get_array(&s->radius, cap) && get_array(&s->opls, cap) && get_array(&s->donor, cap) &&
           get_array(&s->acceptor, cap) && get_array(&s->cls, cap) && get_array(&s->run, cap) &&
           get_array(&x->lj_row, cap) && get_array(&x->main, cap) && get_array(&x->reach2, cap);
}

// Reads the atoms of model k in its docking frame; false when the heap refuses.
static bool read_set(qov_molecule *mol, int k, qov_refine_atoms *s, atom_extra *x)
{
    qov_transform saved = qov_enter_expansion_frame(mol, k);
    int first, last;
    qov_model_atoms(mol, k, &first, &last);
    int cap = first >= 0 && last >= first ? last - first + 1 : 0;
    if (!alloc_set(s, x, cap)) {
        qov_leave_expansion_frame(mol, saved);
        return false;
    }
    char id[8], name[8], rid[8];
    int residues, atoms, bonds, n = 0, counted = 0, runs = 0;
    int32_t last_key = -1;
    for (int c = 1; cap > 0; c++) {
        pdb_chain(c, id, &residues, &atoms, &bonds);
        if (residues <= 0) break;
        for (int r = 1; r <= residues; r++) {
            int a0, a1;
            pdb_residue(c, r, name, rid, &a0, &a1);
            if (a0 < first || a1 > last || a0 < 0) continue;
            counted++;
            int32_t key = c * 65536 + r;
            for (int a = a0; a <= a1 && n < cap; a++) {
                if (!pdb_atom_in_use(a)) continue;
                if (key != last_key) {
                    last_key = key;
                    runs++;
                }
                s->key[n] = key;
                s->run[n] = runs - 1;
                s->charge[n] = (float)pdb_atom_charge(a);
                s->radius[n] = (float)pdb_atom_radius(a);
                s->pos[n] = pdb_atom_pt(a);
                s->opls[n] = (int16_t)pdb_atom_opls(a);
                s->donor[n] = (uint8_t)pdb_atom_pr(a);
                s->acceptor[n] = (uint8_t)pdb_atom_lp(a);
                s->cls[n] = get_atom_class(a);
                n++;
            }
        }
    }
    qov_leave_expansion_frame(mol, saved);
    s->n = n;
    s->n_residues = counted;
    s->n_runs = runs;
    for (int a = 0; a < n; a++) {
        int t = s->opls[a];
        bool lj = s->radius[a] != 0.0f && t >= 0 && t < REFINE_TYPES && rs.tables.lj_present[t];
        x->lj_row[a] = lj ? t * REFINE_LJ_BINS : -1;
        x->main[a] = s->cls[a] == 'b';
        // The motion turns by at most 22.5 degrees in all (three Euler angles of 7.5) and shifts by at
        // most 0.75 A along each axis; 0.01 A more covers rounding.
        double reach = pair_cutoff + 2.0 * mag_vector(v_pt(s->pos[a])) * std::sin(1.5 * max_angle) +
                       std::sqrt(3.0) * max_shift + 0.01;
        x->reach2[a] = reach * reach;
    }
    return true;
}

// ---- Opening and closing --------------------------------------------------------------------------

static bool usable_model(const qov_molecule *mol, int k)
{
    return mol && mol->open && mol->models && k >= 0 && k <= mol->n_models;
}

void qov_refine_close(void)
{
    qov_vm_free(rs.pairs);
    qov_vm_free(rs.tables.lj);
    qov_vm_free(rs.tables.hb);
    for (int k = 0; k < 2; k++) free_set(&rs.set[k], &rs.extra[k]);
    rs = refine_state{};
}

int qov_refine_open(qov_molecule *receptor, qov_molecule *ligand, int receptor_model, int ligand_model,
                    double factor_q)
{
    qov_refine_close();
    if (!usable_model(receptor, receptor_model) || !usable_model(ligand, ligand_model)) {
        qov_err("Refinement needs a receptor and a ligand with the models named (%d and %d).\n", receptor_model,
                ligand_model);
        return 0;
    }
    distance_index(rs.tables.dindex);
    bool ok = get_array(&rs.tables.lj, REFINE_TYPES * REFINE_LJ_BINS);
    if (ok) lj_rows(&rs.tables, factor_q);
    ok = ok && hb_rows(&rs.tables, factor_q);
    ok = ok && read_set(receptor, receptor_model, &rs.set[0], &rs.extra[0]);
    ok = ok && read_set(ligand, ligand_model, &rs.set[1], &rs.extra[1]);
    if (!ok) {
        qov_err("Not enough memory for the molecular mechanics tables and atoms.\n");
        qov_job_fail();
        qov_refine_close();
        return 0;
    }
    rs.ligand_box = rs.set[1].n > 0 ? box_pts(rs.set[1].n, rs.set[1].pos) : box_pt(pt_zero());
    rs.open = true;
    return 1;
}

const qov_refine_tables *qov_refine_table_set(void) { return rs.open ? &rs.tables : nullptr; }

const qov_refine_atoms *qov_refine_atom_set(int side)
{
    return rs.open && (side == 0 || side == 1) ? &rs.set[side] : nullptr;
}

int qov_refine_evaluations(void) { return rs.evaluations; }

void qov_refine_keep_moves(double *out) { kept_moves = out; }

int qov_refine_pair_list(const qov_point *receptor, const qov_point *ligand)
{
    qov_vm_free(rs.pairs);
    rs.pairs = nullptr;
    rs.n_pairs = 0;
    int nr = rs.set[0].n, nl = rs.set[1].n;
    if (!rs.open || nr < 1 || nl < 1) return 0;
    qov_box box = box_box(box_pts(nr, receptor), box_pts(nl, ligand));
    rs.n_pairs = qov_interface_pairs(nr, receptor, nl, ligand, box, &rs.pairs, pair_cutoff);
    return rs.n_pairs;
}

// ---- Energy and bumps -----------------------------------------------------------------------------

// Sums the atom energies of one side into its residue runs, forgives the highest positive run and
// returns the total.
static double residue_total(qov_refine_atoms *s)
{
    std::fill(s->res_e, s->res_e + s->n_runs, 0.0);
    for (int a = 0; a < s->n; a++) s->res_e[s->run[a]] += s->atom_e[a];
    if (s->n_runs < 1) return 0.0;
    int m = find_max(s->res_e, s->n_runs);
    if (s->res_e[m] > 0.0) s->res_e[m] = 0.0;
    double e = 0.0;
    for (int k = 0; k < s->n_runs; k++) e += s->res_e[k];
    return e;
}

// The terms of one pair within the cut-off (receptor atom i, ligand atom j, squared distance d2),
// added to the two atom energies.
static inline void pair_terms(int i, int j, double d2)
{
    const int k = rs.tables.dindex[(int)(10.0 * d2)];
    if (k >= REFINE_LJ_BINS) return;
    const qov_refine_atoms &R = rs.set[0], &L = rs.set[1];
    const int32_t lj_i = rs.extra[0].lj_row[i], lj_j = rs.extra[1].lj_row[j];
    double ei = 0.0, ej = 0.0;
    bool coulomb = true;
    if (lj_i >= 0 && lj_j >= 0) {
        const double f = rs.extra[0].main[i] && rs.extra[1].main[j] ? main_chain_repulsion : other_repulsion;
        double v = rs.tables.lj[lj_i + k];
        if (v > 0.0) {
            v *= f;
            coulomb = false;
        }
        ei += v;
        v = rs.tables.lj[lj_j + k];
        if (v > 0.0) {
            v *= f;
            coulomb = false;
        }
        ej += v;
    }
    if (coulomb && R.charge[i] != 0.0f && L.charge[j] != 0.0f) {
        const double v = (double)R.charge[i] * L.charge[j] * coulomb_factor / (d2 < 1.0 ? 1.0 : d2);
        ei += v;
        ej += v;
    }
    if (k < REFINE_HB_BINS) {
        // Receptor donor with ligand acceptor, then ligand donor with receptor acceptor.
        const int donor[2] = {R.donor[i], L.donor[j]}, acceptor[2] = {L.acceptor[j], R.acceptor[i]};
        for (int d = 0; d < 2; d++) {
            if (donor[d] < 1 || donor[d] > 9 || acceptor[d] < 1 || acceptor[d] > 9) continue;
            const int row = rs.tables.hb_index[acceptor[d] * 10 + donor[d]];
            if (row < 0) continue;
            const double v = rs.tables.hb[row * REFINE_HB_BINS + k];
            if (v < 0.0) {
                ei += v;
                ej += v;
            }
        }
    }
    R.atom_e[i] += ei;
    L.atom_e[j] += ej;
}

double mm_energy(const qov_point *receptor, const qov_point *ligand)
{
    rs.evaluations++;
    if (!rs.open) return 0.0;
    qov_refine_atoms &R = rs.set[0], &L = rs.set[1];
    std::fill(R.atom_e, R.atom_e + R.n, 0.0);
    std::fill(L.atom_e, L.atom_e + L.n, 0.0);
    // Most pairs of the cell search lie beyond the cut-off: each block of pairs is first reduced,
    // without branches, to those within it.
    enum { BLOCK = 512 };
    int32_t hit[BLOCK];
    double hit_d2[BLOCK];
    for (int p0 = 0; p0 < rs.n_pairs; p0 += BLOCK) {
        const int end = std::min(p0 + BLOCK, rs.n_pairs);
        int m = 0;
        for (int p = p0; p < end; p++) {
            const qov_point a = receptor[rs.pairs[p].first], b = ligand[rs.pairs[p].second];
            const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
            const double d2 = dx * dx + dy * dy + dz * dz;
            hit[m] = p;
            hit_d2[m] = d2;
            m += 10.0 * d2 < (double)REFINE_SQUARED_BINS;
        }
        for (int h = 0; h < m; h++) pair_terms(rs.pairs[hit[h]].first, rs.pairs[hit[h]].second, hit_d2[h]);
    }
    return residue_total(&R) + residue_total(&L);
}

int bumps_check(const qov_point *receptor, const qov_point *ligand)
{
    if (!rs.open) return 0;
    const uint8_t *main_r = rs.extra[0].main, *main_l = rs.extra[1].main;
    int n = 0;
    for (int p = 0; p < rs.n_pairs; p++) {
        const int i = rs.pairs[p].first, j = rs.pairs[p].second;
        if (main_r[i] && main_l[j] && d2_ptpt(receptor[i], ligand[j]) < bump_d2) n++;
    }
    return n;
}

// ---- The minimiser's objective ----------------------------------------------------------------------

qov_transform mm_ligand_tf(const double *x)
{
    return tf_tftf(tf_euler(x[0], x[1], x[2]), tf_v(v_make(x[3], x[4], x[5])));
}

double mm_ligand_fn(int n, const double *x, int iteration)
{
    (void)iteration;
    qov_transform t = mm_ligand_tf(x);
    qov_refine_atoms &L = rs.set[1];
    for (int j = 0; j < L.n; j++) L.work[j] = pt_tfpt(t, L.pos[j]);
    double e = mm_energy(rs.set[0].work, L.work);
    if (best.on && e < best.e) {
        best.e = e;
        for (int k = 0; k < n && k < 6; k++) best.x[k] = x[k];
    }
    return e;
}

// ---- One orientation ------------------------------------------------------------------------------

static pose pose_at(int i, const float *r12, const float *angles)
{
    const float *a = angles + 5 * i;
    return pose{a[0], a[1], a[2], a[3], a[4], r12[i]};
}

// The ligand in the receptor's own frame.
static qov_transform placement(const pose &p)
{
    return tf_tftf(tf_tftf(tf_euler(p.la, p.lb, p.lg), tf_v(v_make(0.0, 0.0, p.r))),
                   tf_transpose(tf_euler(0.0, p.rb, p.rg)));
}

// Minimises the energy over the small motion; returns it and writes the motion to x.
static double minimise(double *x)
{
    const double x0[6] = {0, 0, 0, 0, 0, 0};
    const double lo[6] = {-max_angle, 0.0, -max_angle, -max_shift, -max_shift, -max_shift};
    const double hi[6] = {max_angle, max_angle, max_angle, max_shift, max_shift, max_shift};
    double step[6];
    for (int k = 0; k < 6; k++) step[k] = (hi[k] - lo[k]) / 10.0;
    best = best_point{true, HUGE_VAL, {0, 0, 0, 0, 0, 0}};
    double e = bfgs_solver(mm_ligand_fn, 6, 2, x0, lo, hi, step, x, 2.0 * M_PI / 180.0);
    best.on = false;
    // The solver's last accepted step can be worse than a point it has already seen.
    if (best.e < e) {
        e = best.e;
        std::copy(best.x, best.x + 6, x);
    }
    return e;
}

// The Euler angles of the rotation of t, with the special cases only at beta exactly 0 or pi.
static void plain_angles(const qov_transform &t, double *alpha, double *beta, double *gamma)
{
    double R[9];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) R[i + 3 * j] = t.m[4 * i + j];
    rot_to_angles(R, alpha, beta, gamma);
}

// The split of polar_ligand_tf (separation, receptor beta and gamma of the translation's direction,
// ligand angles), with the angles taken by plain_angles: euler_tf sets every beta below 1.4e-3 rad
// to 0, which would put a refined ligand up to a few hundredths of an Angstrom away from where the
// minimiser moved it.
static void split_placement(const qov_transform &t, pose *p)
{
    qov_polar_point pp = pp_pt(pt_v(v_tf(t)));
    qov_transform e = tf_euler(0.0, -pp.theta, -pp.phi);
    double alpha_e;
    plain_angles(e, &alpha_e, &p->rb, &p->rg);
    qov_transform l = tf_tftf(tf_tftf(tf_rtf(t), e), tf_rotz(-alpha_e));
    plain_angles(l, &p->la, &p->lb, &p->lg);
    p->r = pp.r;
}

// Drops, keeping the order, the pairs that no motion of the minimiser can bring within the cut-off:
// they would be skipped in every evaluation, so the energies do not change.
static void keep_reachable_pairs(void)
{
    const qov_point *r = rs.set[0].work, *l = rs.set[1].pos;
    const double *reach2 = rs.extra[1].reach2;
    int m = 0;
    for (int p = 0; p < rs.n_pairs; p++) {
        const qov_pair q = rs.pairs[p];
        rs.pairs[m] = q;
        m += d2_ptpt(r[q.first], l[q.second]) < reach2[q.second];
    }
    rs.n_pairs = m;
}

static outcome refine_one(int i, int mode, const float *r12, const float *angles)
{
    outcome out{};
    pose p = pose_at(i, r12, angles);
    qov_refine_atoms &R = rs.set[0], &L = rs.set[1];
    qov_transform rr = tf_euler(0.0, p.rb, p.rg), rl = tf_euler(p.la, p.lb, p.lg);
    qov_transform to_ligand = tf_tftf(tf_tftf(rr, tf_v(v_make(0.0, 0.0, -p.r))), tf_transpose(rl));
    for (int a = 0; a < R.n; a++) R.work[a] = pt_tfpt(to_ligand, R.pos[a]);
    if (R.n > 0 && L.n > 0) {
        qov_box box = box_box(box_pts(R.n, R.work), rs.ligand_box);
        qov_vm_free(rs.pairs);
        rs.n_pairs = qov_interface_pairs(R.n, R.work, L.n, L.pos, box, &rs.pairs, pair_cutoff);
    }
    double e = 0.0;
    if (mode == REFINE_ENERGY) e = mm_energy(R.work, L.pos);
    if (mode == REFINE_MINIMISE) {
        keep_reachable_pairs();
        e = minimise(out.move);
        qov_transform moved = tf_tftf(tf_tftf(tf_tftf(mm_ligand_tf(out.move), rl), tf_v(v_make(0.0, 0.0, p.r))),
                                      tf_transpose(rr));
        split_placement(moved, &p);
        p = pose{(float)p.la, (float)p.lb, (float)p.lg, (float)p.rb, (float)p.rg, (float)p.r};
    }
    qov_transform t = placement(p);
    for (int j = 0; j < L.n; j++) L.work[j] = pt_tfpt(t, L.pos[j]);
    double nb = bumps_check(R.pos, L.work);
    double post[9] = {p.la, p.lb, p.lg, p.rb, p.rg, p.r, e, e, nb};
    std::copy(post, post + 9, out.post);
    qov_vm_free(rs.pairs);
    rs.pairs = nullptr;
    rs.n_pairs = 0;
    return out;
}

// The caller's arrays for orientation i (the lead only).
struct caller_arrays {
    float *etotal;
    const float *eshape;
    float *eforce;
    float *r12;
    float *angles;
    int16_t *bumps;
};

static void store(const caller_arrays &c, int i, int mode, const double *post)
{
    c.bumps[i] = (int16_t)std::min(post[8], 32767.0);
    if (mode >= REFINE_ENERGY) {
        c.eforce[i] = (float)post[7];
        c.etotal[i] = c.eforce[i] + c.eshape[i];
    }
    if (mode == REFINE_MINIMISE) {
        for (int k = 0; k < 5; k++) c.angles[5 * i + k] = (float)post[k];
        c.r12[i] = (float)post[5];
    }
}

// ---- Serial and parallel runs ---------------------------------------------------------------------

static int run_serial(const caller_arrays &c, int mode, int n)
{
    qov_msg("One \".\" = 10 orientations...\n");
    for (int i = 0; i < n; i++) {
        if (i % 10 == 0) qov_tick();
        outcome o = refine_one(i, mode, c.r12, c.angles);
        store(c, i, mode, o.post);
        if (kept_moves && mode == REFINE_MINIMISE) std::copy(o.move, o.move + 6, kept_moves + 6 * i);
        if (qov_progress(2, (double)(i + 1) / n)) return i + 1;
    }
    return n;
}

// A post of the parallel run: up to POST_OUTCOMES outcomes, each its orientation index and the
// nine values of `outcome::post`, in the shared segment; the header's count says how many.
enum { POST_OUTCOMES = 32, POST_WORDS = 10 };

static int run_parallel(const caller_arrays &c, int mode, int n, int ntask, double *segment)
{
    auto *header = static_cast<qov_task_header *>(qov_shared_mem(2));
    qov_msg("One \".\" = 10 orientations...\n");
    qov_msg("Using %d tasks for molecular mechanics...\n", ntask);
    qov_logger_flush();
    // Orientations are taken a few at a time from a shared counter, so the subtasks finish together
    // however long each minimisation takes (without the counter, piece w goes to subtask w mod ntask).
    const int per = std::max(1, std::min(8, n / (16 * ntask)));
    const int pieces = (n + per - 1) / per;
    qov_hand_out *counter = qov_hand_out_make();
    int k = qov_start_tasks(ntask);
    if (k >= 0) {
        double block[POST_OUTCOMES * POST_WORDS];
        int filled = 0;
        auto post = [&](int item, int count) {
            qov_write_acquire(0);
            header->item = item;
            header->count = count;
            if (item >= 0) std::memcpy(segment, block, (size_t)count * POST_WORDS * sizeof(double));
            qov_write_release(0);
        };
        // A job asked to stop takes no new orientation (qov_hand_out_stopped answers the job's stop).
        int w = counter ? qov_hand_out_next(counter) : k;
        while (w < pieces && !qov_hand_out_stopped(counter)) {
            for (int i = w * per; i < n && i < (w + 1) * per && !qov_job_stopping(); i++) {
                outcome o = refine_one(i, mode, c.r12, c.angles);
                block[filled * POST_WORDS] = i;
                std::copy(o.post, o.post + 9, block + filled * POST_WORDS + 1);
                if (++filled == POST_OUTCOMES) post(0, filled), filled = 0;
            }
            w = counter ? qov_hand_out_next(counter) : w + ntask;
        }
        if (filled > 0) post(0, filled);
        post(-1, rs.evaluations);
        qov_end_task(k);
    }
    // The lead ticks for the orientations it has read, one dot before every tenth as the serial run
    // does, so that the dots come in order and reach the log however it is written (a subtask cannot
    // write into a compressed log).
    int ends = 0, results = 0, ticks = 0;
    double block[POST_OUTCOMES * POST_WORDS];
    while (ends < ntask) {
        qov_read_acquire(0);
        const int item = header->item, posted = header->count;
        const int count = item < 0 ? 0 : std::max(0, std::min((int)POST_OUTCOMES, posted));
        std::memcpy(block, segment, (size_t)count * POST_WORDS * sizeof(double));
        qov_read_release(0);
        if (item < 0) {
            ends++;
            rs.evaluations += posted;
            continue;
        }
        for (int e = 0; e < count; e++) {
            const double *entry = block + e * POST_WORDS;
            const int i = (int)entry[0];
            if (i < 0 || i >= n) continue;
            store(c, i, mode, entry + 1);
            results++;
        }
        for (; ticks * 10 < results; ticks++) qov_tick();
        qov_progress(2, n > 0 ? (double)results / n : 1.0);
    }
    qov_hand_out_free(counter);
    return results;
}

// ---- Entry point ----------------------------------------------------------------------------------

int qov_refine(qov_molecule *receptor, qov_molecule *ligand, int receptor_model, int ligand_model, int mode, int n,
               float *etotal, const float *eshape, float *eforce, float *r12, float *angles, int16_t *bumps,
               double *seconds, double factor_q)
{
    double unused;
    if (!seconds) seconds = &unused;
    *seconds = 0.0;
    if (mode < 1) return n;
    if (n < 0) n = 0;
    const int work = mode == REFINE_ENERGY || mode == REFINE_MINIMISE ? mode : REFINE_BUMPS;
    if (n > 0 && (!r12 || !angles || !bumps || (work >= REFINE_ENERGY && (!etotal || !eshape || !eforce)))) {
        qov_err("Refinement was given no arrays for its %d orientations.\n", n);
        qov_job_fail();
        return 0;
    }
    if (mode == REFINE_BUMPS)
        qov_msg("Checking top %d orientations for main-chain bumps ...\n", n);
    else
        qov_msg("Recalculating top %d orientations using soft molecular mechanics ...\n", n);
    int timer = note_time();
    if (!qov_refine_open(receptor, ligand, receptor_model, ligand_model, factor_q)) {
        *seconds = delta_time(timer);
        return 0;
    }
    caller_arrays c{etotal, eshape, eforce, r12, angles, bumps};
    int ntask = qov_get_ntask();
    double *segment = nullptr;
    if (ntask >= 1 && qov_shared_mem(2) && qov_locks_made() && qov_lead_iam())
        segment = static_cast<double *>(qov_sm_get(POST_OUTCOMES * POST_WORDS * (int)sizeof(double)));
    int processed = segment ? run_parallel(c, work, n, ntask, segment) : run_serial(c, work, n);
    qov_msg("\n");
    if (segment) qov_sm_free(segment);
    int evaluations = rs.evaluations;
    qov_refine_close();
    *seconds = delta_time(timer);
    int bumped = 0;
    for (int i = 0; i < processed; i++) bumped += bumps[i] > 0;
    double t = *seconds > 0.0 ? *seconds : 0.0;
    if (qov_job_stopping()) return processed;  // cut short: no totals of a refinement that did not end
    qov_msg("Detected %d orientations with main-chain bumps.\n", bumped);
    qov_msg("Molecular mechanics used %d energy evaluations (%.2lf energies/sec).\n", evaluations,
            t > 0.0 ? evaluations / t : 0.0);
    qov_msg("Molecular mechanics done in %s (%.2lf orientations/sec).\n\n", elapsed_time_string(t),
            t > 0.0 ? processed / t : 0.0);
    return processed;
}
