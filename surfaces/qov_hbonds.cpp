// Hydrogen bonds between a polar hydrogen H (bonded to one N, O or S donor D)
// and an acceptor A: |H - A| <= 3.5 A, the angle D-H...A at least 105
// degrees, and for carbonyl O and ring N acceptors with two bonded atoms the
// line H-A within 30 degrees of the acceptor's plane. Candidate pairs come
// from the cell-list searches with a 3.5 A cell. The module keeps the three
// cached slots of the table `Hbonds`; a slot's arrays belong to it.
#include "surfaces/qov_hbonds.h"

#include <cmath>
#include <cstring>

#include "molecules/qov_model.h"
#include "molecules/qov_pdb.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_pairs.h"

static const double hbond_cutoff = 3.5;
static const double max_deviation = 75.0 * M_PI / 180.0;  // from a straight D-H...A
static const double max_plane_angle = 30.0 * M_PI / 180.0;
// Coordinates are stored in single precision: a geometry built exactly on a
// limit reads back within this many radians of it.
static const double angle_slack = 1e-6;

static qov_hbond_set Hbonds[3] = {{-1, nullptr, nullptr, 0, -1}, {-1, nullptr, nullptr, 0, -1},
                                  {-1, nullptr, nullptr, 0, -1}};

// ---- Slots ------------------------------------------------------------------------------------

void qov_delete_hbonds(int slot)
{
    for (int s = 0; s < 3; s++) {
        if (slot >= 0 && s != slot) continue;
        qov_hbond_set &h = Hbonds[s];
        qov_vm_free(h.donor_ends);
        qov_vm_free(h.acceptor_ends);
        h.donor_ends = h.acceptor_ends = nullptr;
        h.count = -1;
        h.second_key = -1;
    }
}

int qov_num_hbonds(int slot) { return slot >= 0 && slot < 3 ? Hbonds[slot].count : -1; }

int qov_get_hbonds(int slot, const qov_point **donor_ends, const qov_point **acceptor_ends)
{
    *donor_ends = *acceptor_ends = nullptr;
    if (slot < 0 || slot > 2 || Hbonds[slot].count < 1) return 0;
    *donor_ends = Hbonds[slot].donor_ends;
    *acceptor_ends = Hbonds[slot].acceptor_ends;
    return Hbonds[slot].count;
}

// A change of a receptor's or ligand's atoms or placement empties its own
// slot and the complex slot, so that no slot outlives the atoms it was made
// from.
static void atoms_changed(const qov_molecule *mol)
{
    if (!molecule || mol < molecule || mol >= molecule + MOL_SLOTS) return;
    const int slot = static_cast<int>(mol - molecule);
    if (slot != MOL_RECEPTOR && slot != MOL_LIGAND) return;
    qov_delete_hbonds(slot);
    qov_delete_hbonds(2);
}

// ---- Sites ------------------------------------------------------------------------------------

// A donor (negative polar-hydrogen code) or acceptor (lone-pair code) atom of
// one structure, with the model that holds it.
struct hb_site {
    int atom;
    int code;
    int model;
};

struct site_list {
    int n;
    hb_site *site;
    qov_point *position;
};

static void free_sites(site_list *s)
{
    qov_vm_free(s->site);
    qov_vm_free(s->position);
    *s = site_list{0, nullptr, nullptr};
}

static int clamp_model(const qov_molecule *mol, int model) { return model >= 0 && model <= mol->n_models ? model : 0; }

// The sites of one model (0: all) read through the structure's current user
// transform, in atom order. False when memory failed.
static bool read_sites(const qov_molecule *mol, int model, site_list *s)
{
    *s = site_list{0, nullptr, nullptr};
    int first, last;
    qov_model_atoms(mol, model, &first, &last);
    if (first < 0 || last < first) return true;
    const int n = last - first + 1;
    s->site = static_cast<hb_site *>(qov_vm_get(2 * n * (int)sizeof(hb_site)));
    s->position = static_cast<qov_point *>(qov_vm_get(2 * n * (int)sizeof(qov_point)));
    if (!s->site || !s->position) {
        free_sites(s);
        return false;
    }
    for (int i = first; i <= last; i++) {
        if (!pdb_atom_in_use(i)) continue;
        const int pr = pdb_atom_pr(i), lp = pdb_atom_lp(i);
        if (!pr && !lp) continue;
        const qov_point p = pdb_atom_pt(i);
        const int m = pdb_atom_model(i);
        if (pr) {
            s->site[s->n] = hb_site{i, -pr, m};
            s->position[s->n++] = p;
        }
        if (lp) {
            s->site[s->n] = hb_site{i, lp, m};
            s->position[s->n++] = p;
        }
    }
    return true;
}

// ---- The bond tests ---------------------------------------------------------------------------

// One end of a candidate: the structure slot its atom lives in, the atom, its
// position in the common frame and its site code.
struct hb_end {
    int pdb_slot;
    int atom;
    qov_point p;
    int code;
};

static double angle_between(qov_vector a, qov_vector b)
{
    const double m = mag_vector(a) * mag_vector(b);
    if (!(m > 0.0)) return 0.0;
    double c = dot_product(a, b) / m;
    c = c > 1.0 ? 1.0 : (c < -1.0 ? -1.0 : c);
    return std::acos(c);
}

// Whether donor hydrogen h and acceptor a form a bond, in the order of the
// tests: one bonded atom D that is not A, D an N, O or S, the distance, the
// angle at H, and the acceptor's plane. D's position goes to *d. The user
// transforms of both structures must place them in the common frame.
static bool is_hbond(const hb_end &h, const hb_end &a, qov_point *d)
{
    pdb_select(h.pdb_slot);
    const int *bonded = nullptr;
    if (pdb_atom_atoms(h.atom, &bonded) != 1) return false;
    const int donor = bonded[0];
    if (h.pdb_slot == a.pdb_slot && donor == a.atom) return false;
    const char *name = pdb_atom_iname(donor);
    if (!name || (name[0] != 'N' && name[0] != 'O' && name[0] != 'S')) return false;
    if (d2_ptpt(h.p, a.p) > hbond_cutoff * hbond_cutoff) return false;
    *d = pdb_atom_pt(donor);
    if (angle_between(v_ptpt(*d, h.p), v_ptpt(h.p, a.p)) > max_deviation + angle_slack) return false;
    if (a.code != 4 && a.code != 5) return true;
    pdb_select(a.pdb_slot);
    if (pdb_atom_atoms(a.atom, &bonded) < 2) return true;
    const qov_vector normal = v_cross(v_ptpt(a.p, pdb_atom_pt(bonded[0])), v_ptpt(a.p, pdb_atom_pt(bonded[1])));
    const double to_normal = angle_between(normal, v_ptpt(h.p, a.p));
    return std::fabs(M_PI / 2 - to_normal) <= max_plane_angle + angle_slack;
}

// Bonds found so far, grown in blocks and trimmed to the count at the end.
struct bond_list {
    int count, capacity;
    qov_point *donor, *acceptor;
    bool failed;
};

// qov_vm_mod gives back the old block when it cannot make the new one.
static bool grow_points(qov_point **block, int want)
{
    qov_point *old = *block;
    void *p = qov_vm_mod(old, want * (int)sizeof(qov_point));
    if (!p || p == old) return false;
    *block = static_cast<qov_point *>(p);
    return true;
}

static void add_bond(bond_list *b, qov_point donor, qov_point acceptor)
{
    if (b->failed) return;
    if (b->count == b->capacity) {
        const int want = b->capacity + 1024;
        if (!grow_points(&b->donor, want) || !grow_points(&b->acceptor, want)) {
            b->failed = true;
            return;
        }
        b->capacity = want;
    }
    b->donor[b->count] = donor;
    b->acceptor[b->count++] = acceptor;
}

// Hands the bonds over, sized exactly; none (null) when empty or failed.
static int finish_bonds(bond_list *b, qov_point **donor_ends, qov_point **acceptor_ends)
{
    *donor_ends = *acceptor_ends = nullptr;
    if (b->failed || b->count == 0) {
        qov_vm_free(b->donor);
        qov_vm_free(b->acceptor);
        return 0;
    }
    const int bytes = b->count * (int)sizeof(qov_point);
    *donor_ends = static_cast<qov_point *>(qov_vm_mod(b->donor, bytes));
    *acceptor_ends = static_cast<qov_point *>(qov_vm_mod(b->acceptor, bytes));
    return b->count;
}

// Tests one candidate pair of sites (either may be the donor); `hydrogens`
// of each end's molecule decides whether its donor end is H or D.
static void test_pair(const hb_end &x, int x_hydrogens, const hb_end &y, int y_hydrogens, bond_list *bonds)
{
    if ((x.code < 0) == (y.code < 0)) return;  // two donors or two acceptors
    const hb_end &h = x.code < 0 ? x : y, &a = x.code < 0 ? y : x;
    const int hydrogens = x.code < 0 ? x_hydrogens : y_hydrogens;
    qov_point d;
    if (is_hbond(h, a, &d)) add_bond(bonds, hydrogens ? h.p : d, a.p);
}

// ---- Within one molecule ----------------------------------------------------------------------

int qov_molecule_hbonds(const qov_molecule *mol, int hydrogens, qov_point **donor_ends, qov_point **acceptor_ends)
{
    *donor_ends = *acceptor_ends = nullptr;
    if (!mol->open) return 0;
    const int model = clamp_model(mol, mol->shown_model);
    pdb_select(mol->pdb_slot);
    qov_transform kept;
    pdb_get_transform(&kept);
    pdb_transform(tf_tftf(kept, qov_model_to_origin(mol, model)));
    site_list s;
    bond_list bonds{0, 0, nullptr, nullptr, false};
    if (read_sites(mol, model, &s) && s.n >= 2) {
        qov_pair *pairs = nullptr;
        const int n = qov_atom_pairs(s.n, s.position, box_pts(s.n, s.position), &pairs, hbond_cutoff);
        for (int k = 0; k < n; k++) {
            const hb_site &p = s.site[pairs[k].first], &q = s.site[pairs[k].second];
            if (p.model != q.model) continue;
            test_pair(hb_end{mol->pdb_slot, p.atom, s.position[pairs[k].first], p.code}, hydrogens,
                      hb_end{mol->pdb_slot, q.atom, s.position[pairs[k].second], q.code}, hydrogens, &bonds);
        }
        qov_vm_free(pairs);
    }
    free_sites(&s);
    pdb_select(mol->pdb_slot);
    pdb_transform(kept);
    return finish_bonds(&bonds, donor_ends, acceptor_ends);
}

// ---- Across a docked pose ---------------------------------------------------------------------

static qov_transform model_pose(const qov_molecule *mol, int model)
{
    if (!mol->models || model < 0 || model > mol->n_models) return tf_identity();
    return mol->models[model].pose;
}

// Where the ligand sits in the receptor's docking frame, after its own
// docking frame.
static qov_transform ligand_placement(const qov_molecule *receptor, int rm, const qov_molecule *ligand, int lm,
                                      const qov_soln *s)
{
    double d = mag_vector(v_ptpt(receptor->origin_offset, ligand->origin_offset));
    if (s && receptor->model_kind == MODEL_SPAWNED && ligand->model_kind == MODEL_SPAWNED) d = s->r12;
    const qov_transform up = tf_translate(v_make(0.0, 0.0, d));
    if (!s) return up;
    qov_transform t = tf_tftf(model_pose(ligand, lm), tf_euler(s->ligand_alpha, s->ligand_beta, s->ligand_gamma));
    t = tf_tftf(t, up);
    t = tf_tftf(t, tf_transpose(tf_euler(0.0, s->receptor_beta, s->receptor_gamma)));
    return tf_tftf(t, tf_inverse(model_pose(receptor, rm)));
}

int qov_complex_hbonds(const qov_docking *results, const qov_molecule *receptor, int receptor_hydrogens,
                       const qov_molecule *ligand, int ligand_hydrogens, int solution, qov_point **donor_ends,
                       qov_point **acceptor_ends)
{
    *donor_ends = *acceptor_ends = nullptr;
    if (!receptor->open || !ligand->open) return 0;
    const qov_soln *s = results && solution >= 0 && solution < results->n_solutions && results->soln
                            ? &results->soln[solution]
                            : nullptr;
    const int rm = clamp_model(receptor, s ? s->receptor_model : receptor->shown_model);
    const int lm = clamp_model(ligand, s ? s->ligand_model : ligand->shown_model);

    pdb_select(receptor->pdb_slot);
    qov_transform kept_r;
    pdb_get_transform(&kept_r);
    pdb_transform(tf_tftf(kept_r, qov_model_to_origin(receptor, rm)));
    pdb_select(ligand->pdb_slot);
    qov_transform kept_l;
    pdb_get_transform(&kept_l);
    pdb_transform(tf_tftf(tf_tftf(kept_l, qov_model_to_origin(ligand, lm)),
                          ligand_placement(receptor, rm, ligand, lm, s)));

    site_list rs, ls;
    bond_list bonds{0, 0, nullptr, nullptr, false};
    pdb_select(receptor->pdb_slot);
    bool ok = read_sites(receptor, rm, &rs);
    pdb_select(ligand->pdb_slot);
    ok = read_sites(ligand, lm, &ls) && ok;
    if (ok && rs.n > 0 && ls.n > 0) {
        qov_box box = box_box(box_pts(rs.n, rs.position), box_pts(ls.n, ls.position));
        qov_pair *pairs = nullptr;
        const int n = qov_interface_pairs(rs.n, rs.position, ls.n, ls.position, box, &pairs, hbond_cutoff);
        for (int k = 0; k < n; k++) {
            const hb_site &r = rs.site[pairs[k].first], &l = ls.site[pairs[k].second];
            test_pair(hb_end{receptor->pdb_slot, r.atom, rs.position[pairs[k].first], r.code}, receptor_hydrogens,
                      hb_end{ligand->pdb_slot, l.atom, ls.position[pairs[k].second], l.code}, ligand_hydrogens,
                      &bonds);
        }
        qov_vm_free(pairs);
    }
    free_sites(&rs);
    free_sites(&ls);
    pdb_select(ligand->pdb_slot);
    pdb_transform(kept_l);
    pdb_select(receptor->pdb_slot);
    pdb_transform(kept_r);
    return finish_bonds(&bonds, donor_ends, acceptor_ends);
}

// ---- The three slots --------------------------------------------------------------------------

static void store(int slot, int count, qov_point *donor_ends, qov_point *acceptor_ends)
{
    Hbonds[slot].count = count;
    Hbonds[slot].donor_ends = donor_ends;
    Hbonds[slot].acceptor_ends = acceptor_ends;
}

void qov_create_hbonds(const qov_docking *results, const qov_molecule *receptor, const qov_molecule *ligand,
                       const qov_molecule *complex, int solution)
{
    static bool attached = false;
    if (!attached) {
        // Until the first refresh every slot is empty, so nothing can go stale before this.
        qov_register_molecule_hooks(qov_molecule_hooks{atoms_changed, nullptr});
        attached = true;
    }
    const qov_molecule *own[2] = {receptor, ligand};
    for (int slot = 0; slot < 2; slot++) {
        const qov_molecule *mol = own[slot];
        if (!mol->show_hbonds) continue;
        const int first = mol->show_hydrogen;
        const int second = mol->model_kind == MODEL_FILE ? mol->shown_model : 0;
        if (first != Hbonds[slot].first_key || second != Hbonds[slot].second_key) qov_delete_hbonds(slot);
        Hbonds[slot].first_key = first;
        Hbonds[slot].second_key = second;
        if (mol->open && Hbonds[slot].count == -1) {
            qov_point *d, *a;
            int n = qov_molecule_hbonds(mol, mol->show_hydrogen, &d, &a);
            store(slot, n, d, a);
        }
    }
    if (!complex->show_hbonds) return;
    const int first = ligand->show_hydrogen + 2 * receptor->show_hydrogen;
    if (first != Hbonds[2].first_key || solution != Hbonds[2].second_key) qov_delete_hbonds(2);
    Hbonds[2].first_key = first;
    if (receptor->open && ligand->open && Hbonds[2].count == -1) {
        Hbonds[2].second_key = solution;
        qov_point *d, *a;
        int n = qov_complex_hbonds(results, receptor, receptor->show_hydrogen, ligand, ligand->show_hydrogen,
                                   solution, &d, &a);
        store(2, n, d, a);
    }
}
