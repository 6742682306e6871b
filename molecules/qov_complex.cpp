// Reference-complex comparison: pairs reference atoms between two molecules
// (residues of the same chain, number and name: one CA or C1* per amino-acid
// or nucleotide residue, the enabled heavy atoms of other residues, hetero
// groups included, by name; waters never), fits the reference complex onto
// the receptor, keeps the complex and ligand reference points of the last
// ligand pairing (groups both files hold left out) and measures docking
// poses against them. Owns the reference points, the work
// list of pairs and the complex atoms of the last receptor fit, all on the
// guarded heap, until they are replaced or closed.
#include "molecules/qov_complex.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "geometry/qov_fit.h"
#include "molecules/qov_model.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_residues.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"

enum { PAIR_STEP = 1000 };

// The work list: pair i is (work_a[i], work_b[i]), the points of atoms
// work_ai[i] of A and work_bi[i] of B.
static qov_point *work_a, *work_b;
static int *work_ai, *work_bi;
static int n_pairs, pair_room;

// The stored reference points: n_ref_pts complex points, and n_ref_models
// blocks of as many ligand points (block m - 1 for ligand model m).
static qov_point *ref_complex, *ref_ligand;
static int n_ref_pts, n_ref_models;

// How many of the stored points of ligand model 1 lie on complex atoms the
// receptor was fitted to, and in which chains of the complex.
static int on_receptor;
static std::string on_receptor_chains;

// The last fit of the complex onto a receptor: whether it held, the two
// molecules, and the pairs of complex and receptor atoms it fitted (by
// complex atom, ascending).
enum class receptor_fit { none, fitted, failed };
static receptor_fit fit_state = receptor_fit::none;
static const qov_molecule *fit_complex, *fit_receptor;
struct fitted_pair {
    int complex_atom, receptor_atom;
};
static fitted_pair *fitted_atoms;
static int n_fitted;

static int point_bytes(int n) { return static_cast<int>(sizeof(qov_point)) * (n > 0 ? n : 1); }
static int index_bytes(int n) { return static_cast<int>(sizeof(int)) * (n > 0 ? n : 1); }

template <typename T>
static void release(T *&p)
{
    if (p) qov_vm_free(p);
    p = nullptr;
}

// ---- The work list -------------------------------------------------------------------------

template <typename T>
static T *grown(T *old, int n, int bytes)
{
    T *p = static_cast<T *>(qov_vm_get(bytes));
    if (p && n > 0) std::memcpy(p, old, sizeof(T) * n);
    return p;
}

static bool grow_pts(void)
{
    int room = pair_room + PAIR_STEP;
    qov_point *a = grown(work_a, n_pairs, point_bytes(room)), *b = grown(work_b, n_pairs, point_bytes(room));
    int *ai = grown(work_ai, n_pairs, index_bytes(room)), *bi = grown(work_bi, n_pairs, index_bytes(room));
    if (!a || !b || !ai || !bi) {
        release(a);
        release(b);
        release(ai);
        release(bi);
        return false;
    }
    release(work_a);
    release(work_b);
    release(work_ai);
    release(work_bi);
    work_a = a;
    work_b = b;
    work_ai = ai;
    work_bi = bi;
    pair_room = room;
    return true;
}

static bool add_pts(qov_point a, qov_point b, int a_atom, int b_atom)
{
    if (n_pairs >= pair_room && !grow_pts()) return false;
    work_a[n_pairs] = a;
    work_b[n_pairs] = b;
    work_ai[n_pairs] = a_atom;
    work_bi[n_pairs] = b_atom;
    n_pairs++;
    return true;
}

static void free_pts(void)
{
    release(work_a);
    release(work_b);
    release(work_ai);
    release(work_bi);
    n_pairs = pair_room = 0;
}

int qov_matched_pairs(const qov_point **a_points, const qov_point **b_points)
{
    *a_points = work_a;
    *b_points = work_b;
    return n_pairs;
}

// ---- Pairing -------------------------------------------------------------------------------

static qov_pairing_report report;

const qov_pairing_report *qov_last_pairing(void) { return &report; }

// Residues of the last pairing passed over for another name whose partner by
// chain and number holds atoms the receptor was fitted to: their reference
// atoms, and the chains they lie in.
static int renamed_on_fitted;
static std::string renamed_on_fitted_chains;

static int chain_residues(int c)
{
    char id[2];
    int residues, atoms, bonds;
    pdb_chain(c, id, &residues, &atoms, &bonds);
    return residues;
}

// One residue of the current structure: chain, position, name, id, atoms.
struct residue_ref {
    int chain, residue;
    char name[sizeof(pdb_name)], id[sizeof(pdb_resid)];
    int first, last;
};

static bool pseudo_residue(const char *name) { return std::strcmp(name, "ter") == 0; }

// The chain ids the residues of the current structure were read with.
static std::string read_chains(void)
{
    std::string chains;
    for (int c = 1, n; (n = chain_residues(c)) > 0; c++)
        for (int r = 1; r <= n; r++)
            if (chains.find(pdb_residue_chain(c, r)) == std::string::npos) chains += pdb_residue_chain(c, r);
    return chains;
}

// Whether a residue of the current structure is water (its atoms typed as solvent).
static bool water_residue(const residue_ref &res)
{
    for (int i = res.first; i <= res.last; i++)
        if (pdb_atom_class(i) == 'w') return true;
    return false;
}

// The residues of the current structure read with chain id `chain` (a hetero
// group listed after the last chain keeps the chain its records name) whose
// first atom lies in lo..hi, TER pseudo-residues aside, with id `id` and name
// `name` (either null: any): their count, and the first of them in *found.
static int find_residues(char chain, const char *id, const char *name, int lo, int hi, residue_ref *found)
{
    int count = 0;
    for (int c = 1, n; (n = chain_residues(c)) > 0; c++) {
        for (int r = 1; r <= n; r++) {
            if (pdb_residue_chain(c, r) != chain) continue;
            residue_ref x{c, r, {}, {}, -1, -1};
            pdb_residue(c, r, x.name, x.id, &x.first, &x.last);
            if (x.first < lo || x.first > hi || pseudo_residue(x.name)) continue;
            if ((id && std::strcmp(x.id, id) != 0) || (name && std::strcmp(x.name, name) != 0)) continue;
            if (count++ == 0) *found = x;
        }
    }
    return count;
}

// Whether an atom of the current structure takes part in the pairing of a
// group by name: a backbone, side-chain or hetero atom (waters, discarded
// locations and TER markers never), enabled, and no hydrogen or deuterium
// (by its element, else by how its name is written: a mercury "HG" is none).
static bool named_pairing_atom(int i)
{
    const char cls = pdb_atom_class(i);
    return (cls == 'b' || cls == 's' || cls == 'h') && pdb_atom_access(i) && !pdb_atom_hydrogen(i);
}

// Whether an atom's name was written from column 14 (" CA "), not from
// column 13 as an element's ("CA  ", calcium): two names, never paired.
static bool name_from_column_14(int i) { return pdb_atom_ename(i)[0] == ' '; }

// Whether atom i of the current structure bears the name `name`, written
// from column 14 or not.
static bool named_alike(int i, const char *name, bool column_14)
{
    return std::strcmp(pdb_atom_iname(i), name) == 0 && name_from_column_14(i) == column_14;
}

// How many atoms of lo..i-1 of the current structure bear atom i's name,
// written alike: a hetero group keeps every location of its atoms, so one
// name may stand several times in a residue, its locations in file order.
static int name_occurrence(int lo, int i)
{
    const char *name = pdb_atom_iname(i);
    const bool column_14 = name_from_column_14(i);
    int k = 0;
    for (int j = lo; j < i; j++) k += named_alike(j, name, column_14);
    return k;
}

// The atom of lo..hi of the current structure that pairs by name with the
// occurrence `k` (from 0) of an atom named `name` written from column 14 or
// not: the same occurrence of the same name, written alike, itself a pairing
// atom; or -1.
static int named_partner(const char *name, bool column_14, int k, int lo, int hi)
{
    for (int i = lo; i <= hi; i++)
        if (named_alike(i, name, column_14) && k-- == 0) return named_pairing_atom(i) ? i : -1;
    return -1;
}

// The reference atoms of a residue of the current structure: its CA (else
// C1*) for an amino acid or nucleotide, its atoms paired by name otherwise.
static int reference_atoms(const residue_ref &res)
{
    if (qov_is_aa(res.name) || qov_is_dna(res.name))
        return pdb_match_atom("CA", res.first, res.last) >= 0 || pdb_match_atom("C1*", res.first, res.last) >= 0;
    int count = 0;
    for (int i = res.first; i <= res.last; i++) count += named_pairing_atom(i);
    return count;
}

// The first pair of the last receptor fit whose complex atom is `atom` or
// after it (the end when none is).
static const fitted_pair *fitted_from(int atom)
{
    return std::lower_bound(fitted_atoms, fitted_atoms + n_fitted, atom,
                            [](const fitted_pair &x, int a) { return x.complex_atom < a; });
}

// Whether a residue of A holds complex atoms the receptor was fitted to
// (A the complex of the last fit, which held onto a receptor still open).
static bool holds_fitted_atoms(const qov_molecule *A, const residue_ref &res)
{
    if (A != fit_complex || fit_state != receptor_fit::fitted || !fit_receptor || !fit_receptor->open) return false;
    const fitted_pair *p = fitted_from(res.first);
    return p != fitted_atoms + n_fitted && p->complex_atom <= res.last;
}

// A's residue for B's residue `res`: the one of the same chain, number and
// name (for the ligand, else the only one of that name in the chain). When
// the chain holds the number under another name only, the residue is counted
// as passed over. Leaves A's structure current.
static bool find_partner(const qov_molecule *A, int lo, int hi, const qov_molecule *B, char chain,
                         const residue_ref &res, residue_ref *partner)
{
    pdb_select(A->pdb_slot);
    if (find_residues(chain, res.id, res.name, lo, hi, partner) > 0) return true;
    if (B->slot == MOL_LIGAND && !qov_is_aa(res.name) && !qov_is_dna(res.name) &&
        find_residues(chain, nullptr, res.name, lo, hi, partner) == 1)
        return true;
    residue_ref other{};
    if (find_residues(chain, res.id, nullptr, lo, hi, &other) < 1) return false;
    if (report.renamed++ == 0) {
        report.chain = chain;
        std::snprintf(report.id, sizeof report.id, "%s", res.id);
        std::snprintf(report.name, sizeof report.name, "%s", res.name);
        std::snprintf(report.partner_name, sizeof report.partner_name, "%s", other.name);
    }
    if (holds_fitted_atoms(A, other)) {
        pdb_select(B->pdb_slot);
        renamed_on_fitted += reference_atoms(res);
        if (renamed_on_fitted_chains.find(chain) == std::string::npos) renamed_on_fitted_chains += chain;
        pdb_select(A->pdb_slot);
    }
    return false;
}

// The CA (else C1*) atom of an amino-acid or nucleotide residue of B, paired
// with the atom of that name in A's residue of the same id and name.
static void pair_reference_atom(const qov_molecule *A, int a_lo, int a_hi, const qov_molecule *B, char chain,
                                const residue_ref &res)
{
    const char *name = "CA";
    int atom = pdb_match_atom(name, res.first, res.last);
    if (atom < 0) {
        name = "C1*";
        atom = pdb_match_atom(name, res.first, res.last);
    }
    if (atom < 0) return;
    qov_point b = pdb_atom_pt(atom);
    residue_ref ra{};
    int partner = find_partner(A, a_lo, a_hi, B, chain, res, &ra) ? pdb_match_atom(name, ra.first, ra.last) : -1;
    if (partner >= 0 && add_pts(pdb_atom_pt(partner), b, partner, atom)) report.residues++;
    pdb_select(B->pdb_slot);
}

// What the pairing log calls the molecule whose atoms are fitted.
static const char *role_word(const qov_molecule *m)
{
    switch (m->slot) {
        case MOL_RECEPTOR: return "receptor";
        case MOL_LIGAND: return "ligand";
        case MOL_COMPLEX: return "complex";
        default: return "model";
    }
}

// Any other residue of B, hetero groups included: the heavy atoms of A's
// partner residue paired by name with B's.
static void pair_named_atoms(const qov_molecule *A, int a_lo, int a_hi, const qov_molecule *B, char chain,
                             const residue_ref &res)
{
    residue_ref ra{};
    bool found = find_partner(A, a_lo, a_hi, B, chain, res, &ra), paired = false;
    for (int i = ra.first; found && i <= ra.last; i++) {
        pdb_select(A->pdb_slot);
        if (!named_pairing_atom(i)) continue;
        const char *name = pdb_atom_iname(i);
        const bool column_14 = name_from_column_14(i);
        const int occurrence = name_occurrence(ra.first, i);
        qov_point a = pdb_atom_pt(i);
        pdb_select(B->pdb_slot);
        int partner = named_partner(name, column_14, occurrence, res.first, res.last);
        if (partner < 0) continue;
        qov_msg("Fitting %s atom: %s:%s(%s) to %s:%s(%s) \n", role_word(B), res.id, res.name,
                pdb_atom_iname(partner), ra.id, ra.name, name);
        if (add_pts(a, pdb_atom_pt(partner), i, partner)) paired = true;
    }
    if (paired) report.residues++;
    pdb_select(B->pdb_slot);
}

void collect_matching_atoms(qov_molecule *A, int a, qov_molecule *B, int b)
{
    n_pairs = 0;
    report = qov_pairing_report{};
    renamed_on_fitted = 0;
    renamed_on_fitted_chains.clear();
    if (!A || !B || !A->open || !B->open) return;
    int a_lo, a_hi, b_lo, b_hi;
    qov_model_atoms(A, a, &a_lo, &a_hi);
    qov_model_atoms(B, b, &b_lo, &b_hi);
    pdb_select(A->pdb_slot);
    const std::string a_chains = read_chains();
    pdb_select(B->pdb_slot);
    for (int c = 1, n; (n = chain_residues(c)) > 0; c++) {
        for (int r = 1; r <= n; r++) {
            const char chain = pdb_residue_chain(c, r);
            if (a_chains.find(chain) == std::string::npos) continue;
            residue_ref res{c, r, {}, {}, -1, -1};
            pdb_residue(c, r, res.name, res.id, &res.first, &res.last);
            if (res.first < b_lo || res.first > b_hi || pseudo_residue(res.name) || water_residue(res)) continue;
            if (qov_is_aa(res.name) || qov_is_dna(res.name))
                pair_reference_atom(A, a_lo, a_hi, B, chain, res);
            else
                pair_named_atoms(A, a_lo, a_hi, B, chain, res);
        }
    }
}

// ---- Fits ----------------------------------------------------------------------------------

// Discards the stored reference points.
static void drop_reference(void)
{
    release(ref_complex);
    release(ref_ligand);
    n_ref_pts = n_ref_models = 0;
    on_receptor = 0;
    on_receptor_chains.clear();
}

void qov_complex_close(void)
{
    drop_reference();
    release(fitted_atoms);
    n_fitted = 0;
    fit_state = receptor_fit::none;
    fit_complex = fit_receptor = nullptr;
}

// Both molecules in the docking frames of their model 1 while they are paired.
struct model_frames {
    const qov_molecule *first, *second;
    qov_transform kept_first, kept_second;
    model_frames(const qov_molecule *a, const qov_molecule *b)
        : first(a), second(b), kept_first(qov_enter_model_frame(a)), kept_second(qov_enter_model_frame(b))
    {
    }
    ~model_frames()
    {
        qov_leave_model_frame(second, kept_second);
        qov_leave_model_frame(first, kept_first);
    }
    model_frames(const model_frames &) = delete;
    model_frames &operator=(const model_frames &) = delete;
};

// Whether the last pairing passed over as many residues for another name as
// it paired: the two files then number their residues differently, and the
// few pairs that remain join residues that only happen to share a name.
static bool numbered_otherwise(void) { return report.renamed > 0 && report.renamed >= report.residues; }

// Says how many residues of `b_name` the last pairing passed over for a name
// that differs in `a_name`, and whether the two files number their residues
// differently.
static bool numbering_differs(const char *b_name, const char *a_name)
{
    if (report.renamed < 1) return false;
    qov_wrn("%s residues passed over, as the %s residue of the same chain and number has another name: %d (first: "
            "%c %s is %s in the %s, %s in the %s).\n",
            b_name, a_name, report.renamed, report.chain, report.id, report.name, b_name, report.partner_name, a_name);
    return numbered_otherwise();
}

void qov_complex_receptor(qov_molecule *complex, qov_molecule *receptor)
{
    if (!complex || !receptor || !complex->open || !receptor->open || !complex->models || complex->n_models < 1)
        return;
    qov_complex_close();

    pdb_select(complex->pdb_slot);
    qov_transform user;
    pdb_get_transform(&user);
    qov_transform entry0 = complex->models[0].transform, entry1 = complex->models[1].transform;
    qov_point centre = complex->centre, offset = complex->origin_offset;
    qov_transform setup = complex->setup_transform;

    // The complex takes the receptor's frame, including the way back to the
    // receptor file's coordinates, so that a saved complex lies there.
    pdb_transform(tf_identity());
    complex->centre = receptor->centre;
    complex->origin_offset = receptor->origin_offset;
    complex->setup_transform = receptor->setup_transform;
    complex->models[0].transform = qov_model_transform(receptor, 1);
    complex->models[1].transform = tf_identity();
    {
        model_frames frames(receptor, complex);
        collect_matching_atoms(receptor, 1, complex, 1);
    }

    fit_complex = complex;
    fit_receptor = receptor;
    fit_state = receptor_fit::failed;
    pdb_select(complex->pdb_slot);
    const bool renumbered = numbering_differs("Complex", "Receptor");
    if (n_pairs < 1 || renumbered) {
        if (renumbered)
            qov_wrn("Receptor and Complex number their residues differently (%d of %d residues named otherwise). "
                    "Couldn't superpose...\n",
                    report.renamed, report.renamed + report.residues);
        else
            qov_wrn("No Receptor atoms matched Complex. Couldn't superpose...\n");
        pdb_transform(user);
        complex->models[0].transform = entry0;
        complex->models[1].transform = entry1;
        complex->centre = centre;
        complex->origin_offset = offset;
        complex->setup_transform = setup;
    } else {
        // F carries the complex's docking-frame points onto the receptor's;
        // as a user transform it acts before the frame move T, so the
        // structure takes T, then F, then T^-1 (T itself then follows).
        qov_transform f = tf_fitpts(n_pairs, work_b, work_a);
        qov_transform t = qov_model_to_origin(complex, 1);
        pdb_transform(tf_tftf(tf_tftf(t, f), tf_inverse(t)));
        qov_msg("Complex fitted to Receptor model-1 with RMS = %.2f (%d atoms).\n",
                rms_tf_pts(n_pairs, f, work_b, work_a), n_pairs);
        // The complex atoms the receptor now lies on, kept so that a ligand
        // is never measured against them.
        fitted_atoms = static_cast<fitted_pair *>(qov_vm_get(static_cast<int>(sizeof(fitted_pair)) * n_pairs));
        if (fitted_atoms) {
            for (int i = 0; i < n_pairs; i++) fitted_atoms[i] = fitted_pair{work_bi[i], work_ai[i]};
            std::sort(fitted_atoms, fitted_atoms + n_pairs,
                      [](const fitted_pair &x, const fitted_pair &y) { return x.complex_atom < y.complex_atom; });
            n_fitted = n_pairs;
        }
        fit_state = receptor_fit::fitted;
    }
    free_pts();
}

// Whether the last receptor fit was of this complex, onto a receptor still open.
static bool fit_holds_for(const qov_molecule *complex)
{
    return fit_state != receptor_fit::none && fit_complex == complex && fit_receptor && fit_receptor->open;
}

// The receptor atom fitted to a complex atom, or -1.
static int fitted_to(int complex_atom)
{
    const fitted_pair *p = fitted_from(complex_atom);
    return p != fitted_atoms + n_fitted && p->complex_atom == complex_atom ? p->receptor_atom : -1;
}

// Where the last ligand pairing falls on complex atoms the receptor was
// fitted to: how many ligand reference atoms (paired there, or passed over
// for another name on a residue that holds them), the complex chains, and
// whether the ligand is a copy of the receptor (each atom paired there where
// the receptor's own file has the atom fitted to it), as a matching sets up.
struct receptor_place {
    int atoms = 0;
    std::string chains;
    bool copy = false;
};

static receptor_place on_receptor_place(const qov_molecule *complex, const qov_molecule *ligand)
{
    receptor_place place;
    if (!fit_holds_for(complex) || fit_state != receptor_fit::fitted) return place;
    place.atoms = renamed_on_fitted;
    place.chains = renamed_on_fitted_chains;
    bool same_file_place = renamed_on_fitted == 0;
    for (int i = 0; i < n_pairs; i++) {
        const int receptor_atom = fitted_to(work_ai[i]);
        if (receptor_atom < 0) continue;
        place.atoms++;
        pdb_select(complex->pdb_slot);
        char chain[2] = {0, 0}, id[sizeof(pdb_resid)], name[sizeof(pdb_name)];
        if (pdb_atom_id(work_ai[i], chain, id, name) && place.chains.find(chain[0]) == std::string::npos)
            place.chains += chain[0];
        pdb_select(ligand->pdb_slot);
        const qov_point own = pdb_atom_basept(work_bi[i]);
        pdb_select(fit_receptor->pdb_slot);
        if (d_ptpt(own, pdb_atom_basept(receptor_atom)) > 0.01) same_file_place = false;
    }
    place.copy = place.atoms > 0 && same_file_place;
    return place;
}

// Says that the ligand's reference atoms lie on the receptor's place, with
// what follows (`outcome`).
static void say_on_receptor(int atoms, const std::string &chains, const char *outcome)
{
    qov_wrn("%d Ligand reference atoms lie on Complex atoms the Receptor was fitted to (chain %s of the Complex)%s "
            "Does the Ligand file name the Receptor's chain?\n",
            atoms, chains.c_str(), outcome);
}

// ---- Groups both files hold ---------------------------------------------------------------

// The residue of an atom of the current structure.
static bool residue_of(int atom, residue_ref *res)
{
    const int c = pdb_chain_atom(atom), r = pdb_residue_atom(atom);
    if (c < 1 || r < 1) return false;
    *res = residue_ref{c, r, {}, {}, -1, -1};
    pdb_residue(c, r, res->name, res->id, &res->first, &res->last);
    return true;
}

// Whether the last ligand pairing meets the complex atoms the receptor was
// fitted to only in groups of the ligand file that the receptor file holds
// too (an ion, a sulfate copied into both): hetero groups, beside reference
// atoms of the ligand's own. A ligand whose residues lie there, or that has
// nothing else, lies on the receptor's place itself.
static bool shared_groups_only(const qov_molecule *complex, const qov_molecule *ligand)
{
    if (!fit_holds_for(complex) || fit_state != receptor_fit::fitted || renamed_on_fitted > 0) return false;
    pdb_select(ligand->pdb_slot);
    int shared = 0;
    for (int i = 0; i < n_pairs; i++) {
        if (fitted_to(work_ai[i]) < 0) continue;
        residue_ref res{};
        if (!residue_of(work_bi[i], &res) || qov_is_aa(res.name) || qov_is_dna(res.name)) return false;
        shared++;
    }
    return shared > 0 && shared < n_pairs;
}

enum { GROUPS_NAMED = 6 };

// Drops the pairs on complex atoms the receptor was fitted to from the work
// list; with `say`, names their groups (the pairs of a group lie together).
static void leave_out_shared(const qov_molecule *ligand, bool say)
{
    pdb_select(ligand->pdb_slot);
    std::string groups;
    int kept = 0, left = 0, named = 0, unnamed = 0, last_group = -1;
    for (int i = 0; i < n_pairs; i++) {
        if (fitted_to(work_ai[i]) < 0) {
            work_a[kept] = work_a[i];
            work_b[kept] = work_b[i];
            work_ai[kept] = work_ai[i];
            work_bi[kept] = work_bi[i];
            kept++;
            continue;
        }
        left++;
        residue_ref res{};
        if (!say || !residue_of(work_bi[i], &res) || res.first == last_group) continue;
        last_group = res.first;
        if (named == GROUPS_NAMED) {
            unnamed++;
            continue;
        }
        char group[48];
        std::snprintf(group, sizeof group, "%s%s %s (chain %c)", named ? ", " : "", res.name, res.id,
                      pdb_residue_chain(res.chain, res.residue));
        groups += group;
        named++;
    }
    n_pairs = kept;
    if (!say) return;
    if (unnamed > 0) groups += " and " + std::to_string(unnamed) + " more";
    qov_wrn("%d Ligand reference atoms lie on Complex atoms the Receptor was fitted to, in groups the Receptor file "
            "holds too: %s. They are left out of the Ligand's pairs (%d kept).\n",
            left, groups.c_str(), kept);
}

// Whether the last pairing of ligand model 1 gives no figures (said, with
// `outcome`): it lies on the receptor's place without being the receptor's
// copy and the ligand numbers its residues otherwise, or it only numbers
// them otherwise. The pairs are then dropped.
static bool refuse_ligand_pairing(const receptor_place &place, const char *outcome)
{
    if (place.atoms > 0 && !place.copy) {
        // The chain letter is at fault, not the numbering: said as such.
        if (!numbered_otherwise()) return false;
        say_on_receptor(place.atoms, place.chains, outcome);
    } else {
        if (!numbering_differs("Ligand", "Complex")) return false;
        qov_wrn("Ligand and Complex number their residues differently (%d of %d residues named otherwise)%s\n",
                report.renamed, report.renamed + report.residues, outcome);
    }
    n_pairs = 0;
    return true;
}

int qov_complex_on_receptor(int say)
{
    if (on_receptor < 1) return 0;
    if (say) say_on_receptor(on_receptor, on_receptor_chains, " => No docking RMS scores.");
    return on_receptor;
}

// Room for n points of the complex and of each of `models` ligand models.
static bool make_reference(int n, int models)
{
    ref_complex = static_cast<qov_point *>(qov_vm_get(point_bytes(n)));
    ref_ligand = static_cast<qov_point *>(qov_vm_get(point_bytes(n * models)));
    if (!ref_complex || !ref_ligand) {
        drop_reference();
        return false;
    }
    n_ref_pts = n;
    n_ref_models = models;
    return true;
}

// ---- The ligand as its file places it ------------------------------------------------------

// How far, in A, a ligand atom may lie from where the set-up placed it while
// the pair counts as left as set up (the coordinates as read are floats).
static constexpr double SET_UP_PLACE = 1e-3;

// The reference RMS of ligand points `lig` (of atoms `atoms`, in the ligand's
// model-1 frame) against the complex points `cx`: where the scene holds the
// ligand, d along z from the receptor. But while the pair lies as its set-up
// placed it after automatic positioning moved the ligand (pulled in from
// afar, or out of an overlap), and nothing has been moved or turned since,
// the figure is that of the ligand where its file puts it: the complex taken
// into the receptor file's frame against the ligand's atoms as read, at any
// distance.
static double reference_rms(const qov_molecule *complex, const qov_molecule *ligand, int n, const qov_point *cx,
                            const qov_point *lig, const int *atoms, double d)
{
    const double scene = rms_tf_pts(n, tf_v(v_make(0.0, 0.0, -d)), cx, lig);
    const qov_vector move = ligand->positioning_move;
    if (n < 1 || mag_vector(move) <= 0.0 || !fit_holds_for(complex) || fit_state != receptor_fit::fitted)
        return scene;
    const qov_transform to_file = qov_origin_to_pdb(complex, 1);
    const qov_vector up = v_make(0.0, 0.0, d);
    pdb_select(ligand->pdb_slot);
    double sum = 0.0;
    for (int i = 0; i < n; i++) {
        const qov_point read = pdb_atom_basept(atoms[i]);
        if (d_ptpt(pt_tfpt(to_file, pt_ptv(lig[i], up)), pt_ptv(read, move)) > SET_UP_PLACE) return scene;
        sum += d2_ptpt(pt_tfpt(to_file, cx[i]), read);
    }
    return std::sqrt(sum / n);
}

float qov_complex_ligand(qov_molecule *complex, qov_molecule *ligand, double d)
{
    if (!complex || !ligand || !complex->open || !ligand->open) return -1.0f;
    drop_reference();
    if (fit_holds_for(complex) && fit_state == receptor_fit::failed) {
        qov_wrn("Complex not fitted to Receptor => No docking RMS scores.\n");
        return -1.0f;
    }
    float result = -1.0f;
    model_frames frames(complex, ligand);
    collect_matching_atoms(complex, 1, ligand, 1);
    const bool shared = shared_groups_only(complex, ligand);
    if (shared) leave_out_shared(ligand, true);
    const receptor_place place = on_receptor_place(complex, ligand);
    on_receptor = place.atoms;
    on_receptor_chains = place.chains;
    const bool refused = refuse_ligand_pairing(place, " => No docking RMS scores.");
    if (n_pairs < 1) {
        if (!refused) qov_wrn("No Ligand atoms matched Complex => No docking RMS scores.\n");
    } else if (make_reference(n_pairs, qov_n_models(ligand) > 1 ? qov_n_models(ligand) : 1)) {
        const int n = n_ref_pts;
        std::memcpy(ref_complex, work_a, sizeof(qov_point) * n);
        std::memcpy(ref_ligand, work_b, sizeof(qov_point) * n);
        result = static_cast<float>(reference_rms(complex, ligand, n, ref_complex, ref_ligand, work_bi, d));
        qov_msg("\nLigand model-%d backbone reference RMS = %.2f (%d atoms).\n", 1, result, n);
        // The points stay for a matching, which puts its copy of the receptor
        // there; a docking gives no RMS against them.
        if (place.atoms > 0 && !place.copy) say_on_receptor(place.atoms, place.chains, " => No docking RMS scores.");
        for (int m = 2; m <= n_ref_models; m++) {
            collect_matching_atoms(complex, 1, ligand, m);
            if (shared) leave_out_shared(ligand, false);
            qov_point *block = ref_ligand + static_cast<size_t>(m - 1) * n;
            if (n_pairs != n) {
                std::memcpy(block, ref_ligand, sizeof(qov_point) * n);
                qov_wrn("Ligand model-%d has inconsistent no. backbone reference atoms (%d).\n", m, n_pairs);
                continue;
            }
            std::memcpy(block, work_b, sizeof(qov_point) * n);
            result = static_cast<float>(reference_rms(complex, ligand, n, ref_complex, block, work_bi, d));
            qov_msg("Ligand model-%d backbone reference RMS = %.2f (%d atoms).\n", m, result, n);
        }
    }
    free_pts();
    return result;
}

qov_transform tf_fit_ligand_complex(qov_molecule *complex, qov_molecule *ligand, double d)
{
    if (!complex || !ligand || !complex->open || !ligand->open) return tf_identity();
    drop_reference();
    qov_transform fit = tf_identity();
    bool refused;
    {
        model_frames frames(complex, ligand);
        collect_matching_atoms(complex, 1, ligand, 1);
        if (shared_groups_only(complex, ligand)) leave_out_shared(ligand, true);
        const receptor_place place = on_receptor_place(complex, ligand);
        refused = refuse_ligand_pairing(place, ". Couldn't superpose...");
        // Never laid onto the receptor's own place, but for its copy.
        if (!refused && place.atoms > 0 && !place.copy) {
            say_on_receptor(place.atoms, place.chains, ". Couldn't superpose...");
            n_pairs = 0;
            refused = true;
        }
    }
    if (n_pairs < 1) {
        if (!refused) qov_wrn("No Ligand atoms matched Complex. Couldn't superpose...\n");
    } else {
        for (int i = 0; i < n_pairs; i++) work_a[i].z -= d;
        fit = tf_fitpts(n_pairs, work_b, work_a);
    }
    free_pts();
    return fit;
}

float qov_complex_rms(qov_transform A, qov_transform B, int k, double r12, double receptor_beta,
                      double receptor_gamma, double ligand_alpha, double ligand_beta, double ligand_gamma)
{
    if (n_ref_pts < 1 || !ref_complex || !ref_ligand) return -1.0f;
    int block = (k >= 1 && k <= n_ref_models) ? k : 1;
    qov_transform x = tf_tftf(A, tf_euler(0.0, receptor_beta, receptor_gamma));
    x = tf_tftf(x, tf_v(v_make(0.0, 0.0, -r12)));
    x = tf_tftf(x, tf_transpose(tf_euler(ligand_alpha, ligand_beta, ligand_gamma)));
    x = tf_tftf(x, tf_inverse(B));
    const qov_point *ligand = ref_ligand + static_cast<size_t>(block - 1) * n_ref_pts;
    return static_cast<float>(rms_tf_pts(n_ref_pts, x, ref_complex, ligand));
}
