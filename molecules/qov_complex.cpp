// Reference-complex comparison: pairs reference atoms between two molecules
// (one CA or C1* per amino-acid or nucleotide residue, the backbone and
// side-chain atoms of other residues by name), fits the reference complex onto
// the receptor, keeps the complex and ligand reference points of the last
// ligand pairing and measures docking poses against them. Owns the reference
// points and the work list of pairs, both on the guarded heap, until they are
// replaced or closed.
#include "molecules/qov_complex.h"

#include <cstring>

#include "geometry/qov_fit.h"
#include "molecules/qov_model.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_residues.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"

enum { PAIR_STEP = 1000 };

// The work list: pair i is (work_a[i], work_b[i]).
static qov_point *work_a, *work_b;
static int n_pairs, pair_room;

// The stored reference points: n_ref_pts complex points, and n_ref_models
// blocks of as many ligand points (block m - 1 for ligand model m).
static qov_point *ref_complex, *ref_ligand;
static int n_ref_pts, n_ref_models;

static int point_bytes(int n) { return static_cast<int>(sizeof(qov_point)) * (n > 0 ? n : 1); }

template <typename T>
static void release(T *&p)
{
    if (p) qov_vm_free(p);
    p = nullptr;
}

// ---- The work list -------------------------------------------------------------------------

static bool grow_pts(void)
{
    int room = pair_room + PAIR_STEP;
    qov_point *a = static_cast<qov_point *>(qov_vm_get(point_bytes(room)));
    qov_point *b = static_cast<qov_point *>(qov_vm_get(point_bytes(room)));
    if (!a || !b) {
        release(a);
        release(b);
        return false;
    }
    if (n_pairs > 0) {
        std::memcpy(a, work_a, sizeof(qov_point) * n_pairs);
        std::memcpy(b, work_b, sizeof(qov_point) * n_pairs);
    }
    release(work_a);
    release(work_b);
    work_a = a;
    work_b = b;
    pair_room = room;
    return true;
}

static void add_pts(qov_point a, qov_point b)
{
    if (n_pairs >= pair_room && !grow_pts()) return;
    work_a[n_pairs] = a;
    work_b[n_pairs] = b;
    n_pairs++;
}

static void free_pts(void)
{
    release(work_a);
    release(work_b);
    n_pairs = pair_room = 0;
}

int qov_matched_pairs(const qov_point **a_points, const qov_point **b_points)
{
    *a_points = work_a;
    *b_points = work_b;
    return n_pairs;
}

// ---- Pairing -------------------------------------------------------------------------------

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

// The residues of the current structure in chains with id `chain` whose first
// atom lies in lo..hi and whose id (or, with by_name, name) is `key`: their
// count, and the first of them in *found.
static int find_residues(char chain, const char *key, bool by_name, int lo, int hi, residue_ref *found)
{
    int count = 0;
    for (int c = 1, n; (n = chain_residues(c)) > 0; c++) {
        if (pdb_chain_id(c) != chain) continue;
        for (int r = 1; r <= n; r++) {
            residue_ref x{c, r, {}, {}, -1, -1};
            pdb_residue(c, r, x.name, x.id, &x.first, &x.last);
            if (x.first < lo || x.first > hi || std::strcmp(by_name ? x.name : x.id, key) != 0) continue;
            if (count++ == 0) *found = x;
        }
    }
    return count;
}

// The CA (else C1*) atom of an amino-acid or nucleotide residue of B, paired
// with the atom of that name in A's residue of the same id.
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
    pdb_select(A->pdb_slot);
    residue_ref ra{};
    int partner = find_residues(chain, res.id, false, a_lo, a_hi, &ra) ? pdb_match_atom(name, ra.first, ra.last) : -1;
    if (partner >= 0) add_pts(pdb_atom_pt(partner), b);
    pdb_select(B->pdb_slot);
}

// Any other residue of B: the backbone and side-chain atoms of A's residue of
// the same id (for a ligand, else the only A residue of the same name) paired
// by name with B's.
static void pair_named_atoms(const qov_molecule *A, int a_lo, int a_hi, const qov_molecule *B, char chain,
                             const residue_ref &res)
{
    pdb_select(A->pdb_slot);
    residue_ref ra{};
    bool found = find_residues(chain, res.id, false, a_lo, a_hi, &ra) > 0 ||
                 (B->slot == MOL_LIGAND && find_residues(chain, res.name, true, a_lo, a_hi, &ra) == 1);
    for (int i = ra.first; found && i <= ra.last; i++) {
        pdb_select(A->pdb_slot);
        char cls = pdb_atom_class(i);
        const char *name = pdb_atom_iname(i);
        if ((cls != 'b' && cls != 's') || !pdb_atom_access(i) || name[0] == 'H') continue;
        qov_point a = pdb_atom_pt(i);
        pdb_select(B->pdb_slot);
        int partner = pdb_match_atom(name, res.first, res.last);
        if (partner < 0) continue;
        qov_msg("Fitting ligand atom: %s:%s(%s) to %s:%s(%s) \n", res.id, res.name, pdb_atom_iname(partner), ra.id,
                ra.name, name);
        add_pts(a, pdb_atom_pt(partner));
    }
    pdb_select(B->pdb_slot);
}

void collect_matching_atoms(qov_molecule *A, int a, qov_molecule *B, int b)
{
    n_pairs = 0;
    if (!A || !B || !A->open || !B->open) return;
    int a_lo, a_hi, b_lo, b_hi;
    qov_model_atoms(A, a, &a_lo, &a_hi);
    qov_model_atoms(B, b, &b_lo, &b_hi);
    pdb_select(B->pdb_slot);
    for (int c = 1, n; (n = chain_residues(c)) > 0; c++) {
        char chain = pdb_chain_id(c);
        pdb_select(A->pdb_slot);
        bool shared = pdb_lookup_chain(chain) > 0;
        pdb_select(B->pdb_slot);
        if (!shared) continue;
        for (int r = 1; r <= n; r++) {
            residue_ref res{c, r, {}, {}, -1, -1};
            pdb_residue(c, r, res.name, res.id, &res.first, &res.last);
            if (res.first < b_lo || res.first > b_hi) continue;
            if (qov_is_aa(res.name) || qov_is_dna(res.name))
                pair_reference_atom(A, a_lo, a_hi, B, chain, res);
            else
                pair_named_atoms(A, a_lo, a_hi, B, chain, res);
        }
    }
}

// ---- Fits ----------------------------------------------------------------------------------

void qov_complex_close(void)
{
    release(ref_complex);
    release(ref_ligand);
    n_ref_pts = n_ref_models = 0;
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

    pdb_select(complex->pdb_slot);
    if (n_pairs < 1) {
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
    }
    free_pts();
}

// Room for n points of the complex and of each of `models` ligand models.
static bool make_reference(int n, int models)
{
    ref_complex = static_cast<qov_point *>(qov_vm_get(point_bytes(n)));
    ref_ligand = static_cast<qov_point *>(qov_vm_get(point_bytes(n * models)));
    if (!ref_complex || !ref_ligand) {
        qov_complex_close();
        return false;
    }
    n_ref_pts = n;
    n_ref_models = models;
    return true;
}

float qov_complex_ligand(qov_molecule *complex, qov_molecule *ligand, double d)
{
    if (!complex || !ligand || !complex->open || !ligand->open) return -1.0f;
    qov_complex_close();
    float result = -1.0f;
    model_frames frames(complex, ligand);
    collect_matching_atoms(complex, 1, ligand, 1);
    if (n_pairs < 1) {
        qov_wrn("No Ligand atoms matched Complex => No docking RMS scores.\n");
    } else if (make_reference(n_pairs, qov_n_models(ligand) > 1 ? qov_n_models(ligand) : 1)) {
        const int n = n_ref_pts;
        std::memcpy(ref_complex, work_a, sizeof(qov_point) * n);
        std::memcpy(ref_ligand, work_b, sizeof(qov_point) * n);
        const qov_transform down = tf_v(v_make(0.0, 0.0, -d));
        result = static_cast<float>(rms_tf_pts(n, down, ref_complex, ref_ligand));
        qov_msg("\nLigand model-%d backbone reference RMS = %.2f (%d atoms).\n", 1, result, n);
        for (int m = 2; m <= n_ref_models; m++) {
            collect_matching_atoms(complex, 1, ligand, m);
            qov_point *block = ref_ligand + static_cast<size_t>(m - 1) * n;
            if (n_pairs != n) {
                std::memcpy(block, ref_ligand, sizeof(qov_point) * n);
                qov_wrn("Ligand model-%d has inconsistent no. backbone reference atoms (%d).\n", m, n_pairs);
                continue;
            }
            std::memcpy(block, work_b, sizeof(qov_point) * n);
            result = static_cast<float>(rms_tf_pts(n, down, ref_complex, block));
            qov_msg("Ligand model-%d backbone reference RMS = %.2f (%d atoms).\n", m, result, n);
        }
    }
    free_pts();
    return result;
}

qov_transform tf_fit_ligand_complex(qov_molecule *complex, qov_molecule *ligand, double d)
{
    if (!complex || !ligand || !complex->open || !ligand->open) return tf_identity();
    qov_complex_close();
    qov_transform fit = tf_identity();
    {
        model_frames frames(complex, ligand);
        collect_matching_atoms(complex, 1, ligand, 1);
    }
    if (n_pairs < 1) {
        qov_wrn("No Ligand atoms matched Complex. Couldn't superpose...\n");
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
