// Model tables of the molecule records: names and atom ranges of the models,
// the transforms that carry a structure's coordinates into the docking frame
// and back, the set-up of one molecule or of a receptor-ligand pair along the
// z axis, the clone's make and commit, and spawned orientations. The table
// and the coefficient arrays of its entries belong to the molecule record.
#include "molecules/qov_model.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "geometry/qov_math.h"
#include "molecules/qov_pdb.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"

// ---- Coefficients and the table ---------------------------------------------------

template <typename T>
static void drop(T *&p)
{
    if (p) qov_vm_free(p);
    p = nullptr;
}

void qov_model_free_coefficients(qov_model *e, int skin, int electro, int grid)
{
    if (skin) {
        drop(e->sigma);
        drop(e->tau);
        drop(e->envelope);
    }
    if (electro) {
        drop(e->phi);
        drop(e->rho);
    }
    if (grid) {
        for (int k = 0; k < 3; k++) {
            drop(e->probe_energy[k]);
            drop(e->probe_density[k]);
        }
    }
}

static void blank_entry(qov_model *e)
{
    std::memset(e, 0, sizeof *e);
    e->transform = tf_identity();
    e->pose = tf_identity();
    e->centroid = pt_zero();
}

qov_model *qov_model_table(int n)
{
    qov_model *table = static_cast<qov_model *>(qov_vm_get_0(static_cast<int>(sizeof(qov_model)) * (n + 1)));
    if (table)
        for (int k = 0; k <= n; k++) blank_entry(&table[k]);
    return table;
}

void allocate_molecule_model(qov_molecule *mol)
{
    if (!mol->open) return;
    if (mol->models) deallocate_molecule_model(mol);
    int n = mol->n_models < 1 ? 1 : mol->n_models;
    mol->n_models = n;
    mol->models = qov_model_table(n);
}

// Adds one zeroed entry at the end; returns it (null when memory ran out).
static qov_model *append_entry(qov_molecule *mol)
{
    int n = mol->n_models + 1;
    void *p = qov_vm_mod(mol->models, static_cast<int>(sizeof(qov_model)) * (n + 1));
    if (!p) return nullptr;
    mol->models = static_cast<qov_model *>(p);
    mol->n_models = n;
    blank_entry(&mol->models[n]);
    return &mol->models[n];
}

void reset_molecule_model(qov_molecule *mol, int k)
{
    if (!mol->models) return;
    for (int e = 0; e <= mol->n_models; e++) {
        if (k >= 0 && e != k) continue;
        qov_model *m = &mol->models[e];
        m->transform = tf_identity();
        m->pose = tf_identity();
        m->centroid = pt_zero();
        qov_model_free_coefficients(m, 1, 1, 1);
    }
}

void deallocate_molecule_model(qov_molecule *mol)
{
    delete_molecule_gto(mol, -1);
    delete_molecule_eto(mol, -1);
    if (mol->models) qov_vm_free(mol->models);
    mol->models = nullptr;
    mol->n_models = 0;
}

// A molecule read as one model that gains models (spawned or committed clones) numbers them 1 to
// n: its own model, numbered 0 when the file has no MODEL records, becomes model 1, and the
// reader's stand-in tag "0" of such a file goes with that number.  Back to one model, the model
// takes the number and tag of the file again.
static void number_as_series(qov_molecule *mol)
{
    if (mol->model_kind != MODEL_SINGLE || !mol->models || mol->n_models < 1) return;
    qov_model *first = &mol->models[1];
    if (first->id == 0 && !std::strcmp(first->tag, "0")) first->tag[0] = 0;
    first->id = 1;
}

static void number_as_read(qov_molecule *mol)
{
    int kept = pdb_current();
    pdb_select(mol->pdb_slot);
    mol->models[1].id = pdb_model_id(1);
    std::snprintf(mol->models[1].tag, sizeof mol->models[1].tag, "%s", pdb_model_tag(1));
    pdb_select(kept);
}

int blast_molecule_model(qov_molecule *mol)
{
    if (!mol->open || (mol->model_kind != MODEL_SPAWNED && mol->model_kind != MODEL_CLONES) || mol->n_models < 2)
        return 0;
    delete_molecule_gto(mol, -1);
    delete_molecule_eto(mol, -1);
    mol->model_kind = MODEL_SINGLE;
    mol->n_models = 1;
    void *p = qov_vm_mod(mol->models, static_cast<int>(sizeof(qov_model)) * 2);
    if (p) mol->models = static_cast<qov_model *>(p);
    number_as_read(mol);
    return 1;
}

// ---- Queries -------------------------------------------------------------------------

static bool has_entry(const qov_molecule *mol, int k) { return mol->open && mol->models && k >= 0 && k <= mol->n_models; }

int qov_n_models(const qov_molecule *mol) { return mol->open ? mol->n_models : 1; }

int qov_docking_model_range(const qov_molecule *mol, int *first, int *last)
{
    int n = qov_n_models(mol);
    if (mol->dock_model < 1 && n > 0) {
        *first = 1;
        *last = n;
    } else if (mol->dock_model >= 1 && mol->dock_model <= n) {
        *first = *last = mol->dock_model;
    } else {
        *first = *last = 0;
    }
    return n;
}

const char *qov_model_name(const qov_molecule *mol, int k)
{
    static char name[sizeof mol->code + 16];
    if (!mol->open) return "N/A";
    switch (mol->model_kind) {
    case MODEL_SINGLE:
        std::snprintf(name, sizeof name, "%s", mol->code);
        break;
    case MODEL_FILE:
    case MODEL_SPAWNED:
    case MODEL_CLONES:
        if (k > 0)
            std::snprintf(name, sizeof name, "%s-[%d]", mol->code, qov_model_id(mol, k));
        else
            std::snprintf(name, sizeof name, "%s-ALL", mol->code);
        break;
    default:
        return "N/A";
    }
    return name;
}

// A model number past the table reads entry 0, like a negative one.
const char *qov_model_tag(const qov_molecule *mol, int k)
{
    if (!mol->open || !mol->models) return "";
    if (k < 0 || k > mol->n_models) k = 0;
    return mol->models[k].tag;
}

int qov_model_id(const qov_molecule *mol, int k)
{
    if (!mol->open || !mol->models) return 0;
    if (k < 0 || k > mol->n_models) k = 0;
    return mol->models[k].id;
}

void qov_model_atoms(const qov_molecule *mol, int k, int *first, int *last)
{
    if (!has_entry(mol, k)) {
        *first = *last = -1;
        return;
    }
    *first = mol->models[k].first_atom;
    *last = mol->models[k].last_atom;
}

qov_transform qov_model_transform(const qov_molecule *mol, int k)
{
    if (!mol->models || mol->n_models < 1) return tf_identity();
    if (k < 1 || k > mol->n_models) k = 1;
    return tf_tftf(mol->models[k].transform, mol->models[0].transform);
}

qov_transform qov_pdb_to_origin(const qov_molecule *mol, int k)
{
    return tf_tftf(tf_origin(mol->centre), qov_model_transform(mol, k));
}

qov_transform qov_model_to_origin(const qov_molecule *mol, int k)
{
    return qov_pdb_to_origin(mol, mol->model_kind == MODEL_SPAWNED ? 1 : k);
}

qov_transform qov_origin_to_pdb(const qov_molecule *mol, int k)
{
    return tf_tftf(tf_inverse(qov_pdb_to_origin(mol, k)), mol->setup_transform);
}

qov_point qov_model_centroid(const qov_molecule *mol, int k)
{
    if (!has_entry(mol, k)) return pt_zero();
    return pt_tfpt(qov_model_transform(mol, k), mol->models[k].centroid);
}

qov_transform qov_enter_model_frame(const qov_molecule *mol)
{
    pdb_select(mol->pdb_slot);
    qov_transform kept;
    pdb_get_transform(&kept);
    pdb_transform(tf_tftf(kept, qov_model_to_origin(mol, 1)));
    return kept;
}

void qov_leave_model_frame(const qov_molecule *mol, qov_transform kept)
{
    pdb_select(mol->pdb_slot);
    pdb_transform(kept);
}

// ---- Changes ---------------------------------------------------------------------------

// Everything made from the molecule's placement, except the model table.
static void drop_placed_data(qov_molecule *mol)
{
    delete_molecule_projection(mol);
    delete_molecule_ylm(mol);
    delete_molecule_mesh(mol);
    delete_molecule_samples(mol);
    delete_molecule_triangles(mol);
    delete_molecule_normals(mol);
    delete_molecule_surface(mol);
    delete_molecule_atoms(mol);
    delete_molecule_cartoon(mol);
    delete_molecule_dots(mol);
    qov_molecule_atoms_changed(mol);
}

void qov_transform_model(qov_molecule *mol, int k, qov_transform t)
{
    if (!mol->open || !mol->models) return;
    int target = (mol->model_kind == MODEL_SINGLE || k < 1 || k > mol->n_models) ? 0 : k;
    qov_model *e = &mol->models[target];
    qov_transform about = tf_tftf(tf_tftf(tf_origin(mol->centre), t), tf_1_point(mol->centre));
    e->transform = tf_tftf(e->transform, about);
    delete_molecule_ylm(mol);
    delete_molecule_gto(mol, k);
    delete_molecule_eto(mol, k);
    drop_placed_data(mol);
}

void qov_set_mol_box(qov_molecule *mol)
{
    if (!mol->open) return;
    pdb_select(mol->pdb_slot);
    pdb_symmetry_type(mol->symmetry_type);
    mol->box = pdb_box();
    bool has_matrices = mol->symmetry_type != SYMMETRY_NONE && pdb_nsymmetry() >= 1;
    mol->box_centre = has_matrices ? pt_box(mol->box) : pdb_centroid();
    pdb_symmetry_type(SYMMETRY_NONE);
}

void qov_model_setup_one(qov_molecule *mol)
{
    if (!mol->open) return;
    pdb_select(mol->pdb_slot);
    pdb_transform(tf_identity());
    mol->centre = pdb_centroid();
    mol->origin_offset = pt_zero();
    mol->setup_transform = tf_identity();
    mol->positioning_move = v_zero();
    qov_set_mol_box(mol);
    reset_molecule_model(mol, -1);
    drop_placed_data(mol);
}

// How far the selected structure reaches from its middle along its thinnest direction: the
// shortest semi-axis of the uniform ellipsoid with the atoms' second moments about their mean
// (sqrt(5 lambda) for the least eigenvalue lambda of their covariance), TER markers aside. Two
// molecules lying against each other face to face meet about the sum of theirs; the length of an
// elongated chain does not count.
static double thin_reach(void)
{
    int chains, residues, atoms, bonds;
    pdb_structure(&chains, &residues, &atoms, &bonds);
    double sum[3] = {0.0, 0.0, 0.0}, m[9] = {0.0};  // m column-major 3 x 3
    int n = 0;
    for (int i = 0; i < atoms; i++) {
        if (pdb_atom_hetatm(i) == 'T') continue;
        const qov_point p = pdb_atom_pt(i);
        const double v[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; a++) {
            sum[a] += v[a];
            for (int b = 0; b < 3; b++) m[a + 3 * b] += v[a] * v[b];
        }
        n++;
    }
    if (n < 1) return 0.0;
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) m[a + 3 * b] = m[a + 3 * b] / n - sum[a] / n * (sum[b] / n);
    double vectors[9], lambda[3] = {0.0, 0.0, 0.0};
    mat_eigen_ql(3, m, vectors, lambda);
    double least = lambda[0];
    for (double l : lambda) least = l < least ? l : least;
    return std::sqrt(5.0 * (least > 0.0 ? least : 0.0));
}

// The least start for an overlapping pair: two heavy atoms in contact. Flat or straight molecules
// have no thin reach, and without it a pair of them would start on top of each other.
static constexpr double CONTACT_FLOOR = 4.0;

// Two heavy atoms of different molecules closer than this clash. Of two chains of one complex, bound
// or unbound, a few per cent of the smaller one's heavy atoms come so near the other's; of a copy
// laid over a molecule, or moved a few Angstrom, nearly all of them do.
static constexpr double CLASH_DISTANCE = 3.0;

// The selected structure's atoms, TER markers aside: the heavy ones, or every one when it has none.
static std::vector<qov_point> overlap_atoms(void)
{
    int chains, residues, atoms, bonds;
    pdb_structure(&chains, &residues, &atoms, &bonds);
    std::vector<qov_point> heavy, all;
    for (int i = 0; i < atoms; i++) {
        if (pdb_atom_hetatm(i) == 'T') continue;
        const qov_point p = pdb_atom_pt(i);
        all.push_back(p);
        if (!pdb_is_h(i)) heavy.push_back(p);
    }
    return heavy.empty() ? all : heavy;
}

// Whether the two structures truly overlap: most of the smaller one's atoms lie within the clash
// distance of an atom of the other. The larger one's atoms are sorted into cubic cells of that
// side, so that each atom of the smaller is compared with those of the 27 cells about it.
static bool overlapping(int slot_a, int slot_b)
{
    pdb_select(slot_a);
    std::vector<qov_point> a = overlap_atoms();
    pdb_select(slot_b);
    std::vector<qov_point> b = overlap_atoms();
    if (a.empty() || b.empty()) return false;
    if (a.size() > b.size()) std::swap(a, b);
    const double d = CLASH_DISTANCE;
    auto cell = [d](double v) { return static_cast<long long>(std::floor(v / d)); };
    auto key = [](long long x, long long y, long long z) {
        return ((x & 0x1fffff) << 42) | ((y & 0x1fffff) << 21) | (z & 0x1fffff);
    };
    std::vector<std::pair<long long, int>> cells;
    cells.reserve(b.size());
    for (size_t i = 0; i < b.size(); i++)
        if (std::isfinite(b[i].x) && std::isfinite(b[i].y) && std::isfinite(b[i].z))
            cells.push_back({key(cell(b[i].x), cell(b[i].y), cell(b[i].z)), static_cast<int>(i)});
    std::sort(cells.begin(), cells.end());
    size_t near = 0;
    for (const qov_point &p : a) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
        const long long cx = cell(p.x), cy = cell(p.y), cz = cell(p.z);
        bool found = false;
        for (long long dx = -1; dx <= 1 && !found; dx++)
            for (long long dy = -1; dy <= 1 && !found; dy++)
                for (long long dz = -1; dz <= 1 && !found; dz++) {
                    auto at = std::lower_bound(cells.begin(), cells.end(),
                                               std::make_pair(key(cx + dx, cy + dy, cz + dz), -1));
                    for (; at != cells.end() && at->first == key(cx + dx, cy + dy, cz + dz) && !found; ++at)
                        found = d2_ptpt(p, b[at->second]) < d * d;
                }
        if (found) near++;
    }
    return 2 * near > a.size();
}

int qov_model_setup_two(qov_molecule *receptor, qov_molecule *ligand, int auto_position)
{
    if (!receptor->open || !ligand->open) return 0;
    double dr = d_box(receptor->box), dl = d_box(ligand->box);
    pdb_select(receptor->pdb_slot);
    qov_point cr = pdb_centroid();
    const double tr = auto_position ? thin_reach() : 0.0;
    pdb_select(ligand->pdb_slot);
    qov_point cl = pdb_centroid();
    const double tl = auto_position ? thin_reach() : 0.0;
    qov_polar_point v = pp_pt(pt_v(v_ptpt(cr, cl)));
    double s = v.r;
    qov_transform r = tf_euler(0.0, -v.theta, -v.phi);

    // A ligand far away is pulled in. A pair that truly overlaps (the same file given twice, or a
    // copy barely moved; never two chains of one complex, bound or unbound, which keep their
    // separation) is moved out along the line between the centres, along z when they coincide, to
    // where the two would meet face to face, the sum of their thin reaches, at least two atoms'
    // contact apart; the docking of such a pair searches from 0 A up, since curved molecules nest
    // closer than face to face.
    const double read_s = s;
    const bool far = (dr + dl) * 0.5 < s;
    const bool overlap = auto_position && !far && overlapping(receptor->pdb_slot, ligand->pdb_slot);
    if (auto_position && far) s = (dr + dl) * 0.4;
    else if (overlap) s = std::max(s, std::max(tr + tl, CONTACT_FLOOR));

    pdb_select(receptor->pdb_slot);
    pdb_transform(tf_tftf(tf_origin(cr), r));
    qov_set_mol_box(receptor);
    receptor->centre = pt_zero();
    pdb_select(ligand->pdb_slot);
    pdb_transform(tf_tftf(tf_origin(cl), r));
    qov_set_mol_box(ligand);
    ligand->centre = pt_zero();

    receptor->origin_offset = pt_make(0.0, 0.0, -0.5 * s);
    ligand->origin_offset = pt_make(0.0, 0.0, 0.5 * s);
    qov_transform back = tf_tftf(tf_transpose(r), tf_1_point(cr));
    receptor->setup_transform = back;
    ligand->setup_transform = back;
    // The ligand's move along the line between the centres, taken back into the files' frame.
    ligand->positioning_move = s != read_s ? v_tfv(tf_transpose(r), v_make(0.0, 0.0, s - read_s)) : v_zero();
    qov_molecule_atoms_changed(receptor);
    qov_molecule_atoms_changed(ligand);
    return overlap ? 1 : 0;
}

// ---- The clone -------------------------------------------------------------------------

void qov_model_make_clone(qov_molecule *parent, int k, int m, qov_molecule *clone, int slot)
{
    if (clone->open && clone->parent && clone->parent->open && clone->parent->models) {
        qov_molecule *old = clone->parent;
        if (clone->parent_model >= 1 && clone->parent_model <= old->n_models) old->models[clone->parent_model].shown = 1;
    }
    close_molecule(clone);
    if (k < 1) k = 1;
    if (!parent->open || !parent->models) return;
    if (k > parent->n_models) k = parent->n_models;

    clone->parent_model = m;
    clone->slot = slot;
    clone->parent = parent;
    clone->open = 1;
    // The molecule, dots and poly groups: display .. surface_follows_solution.
    size_t begin = offsetof(qov_molecule, display);
    size_t end = offsetof(qov_molecule, model_display);
    std::memcpy(reinterpret_cast<unsigned char *>(clone) + begin, reinterpret_cast<const unsigned char *>(parent) + begin,
                end - begin);
    clone->display = 1;
    clone->centre = parent->centre;
    clone->pdb_slot = parent->pdb_slot;
    std::memcpy(clone->code, parent->code, sizeof clone->code);
    std::memcpy(clone->file_name, parent->file_name, sizeof clone->file_name);
    clone->n_models = 1;
    allocate_molecule_model(clone);
    if (!clone->models) {
        close_molecule(clone);
        return;
    }
    for (int e = 0; e <= 1; e++) {
        clone->models[e].id = e;
        clone->models[e].shown = 1;
        clone->models[e].first_atom = parent->models[k].first_atom;
        clone->models[e].last_atom = parent->models[k].last_atom;
    }
    qov_transform mt = tf_tftf(tf_tftf(parent->models[k].transform, parent->models[0].transform),
                               tf_translate(v_pt(parent->origin_offset)));
    clone->origin_offset = pt_v(v_tf(mt));
    clone->models[0].transform = tf_rtf(mt);
}

static qov_transform placed_pose(const qov_molecule *mol)
{
    return tf_tftf(tf_tftf(mol->models[1].transform, mol->models[0].transform), tf_translate(v_pt(mol->origin_offset)));
}

void qov_model_commit_clone(qov_molecule *clone)
{
    if (!clone->open || !clone->parent || !clone->models) return;
    qov_molecule *parent = clone->parent;
    if (!parent->open || !parent->models) return;
    if (parent->model_kind == MODEL_SINGLE) {
        number_as_series(parent);
        parent->model_kind = MODEL_CLONES;
    }
    qov_model *target;
    if (clone->parent_model >= 1 && clone->parent_model <= parent->n_models) {
        target = &parent->models[clone->parent_model];
    } else {
        target = append_entry(parent);
        if (!target) return;
        target->id = parent->n_models;
        target->first_atom = clone->models[1].first_atom;
        target->last_atom = clone->models[1].last_atom;
    }
    target->shown = 1;
    qov_transform clone_pose = placed_pose(clone);
    qov_transform parent_pose = placed_pose(parent);
    target->transform = tf_tftf(clone_pose, tf_inverse(parent_pose));
    target->pose = tf_identity();
    target->centroid = pt_zero();
    qov_molecule_atoms_changed(parent);
    close_molecule(clone);
}

// ---- Spawned orientations ------------------------------------------------------------------

void qov_model_spawn(qov_molecule *receptor, qov_molecule *ligand, qov_point p, qov_point q)
{
    if (!receptor->open || !ligand->open || !receptor->models || !ligand->models) return;
    for (const qov_molecule *m : {receptor, ligand}) {
        if (m->model_kind == MODEL_FILE || m->model_kind == MODEL_CLONES) {
            qov_wrn("New model orientations cannot be created for NMR structures.\n");
            return;
        }
    }
    number_as_series(receptor);
    number_as_series(ligand);
    receptor->model_kind = ligand->model_kind = MODEL_SPAWNED;
    qov_model *lig = append_entry(ligand);
    if (!lig) return;
    lig->id = ligand->n_models;
    lig->shown = 1;
    lig->first_atom = ligand->models[0].first_atom;
    lig->last_atom = ligand->models[0].last_atom;
    qov_model *rec = append_entry(receptor);
    if (!rec) return;
    rec->id = receptor->n_models;
    rec->shown = 0;
    rec->first_atom = receptor->models[0].first_atom;
    rec->last_atom = receptor->models[0].last_atom;

    qov_transform l = tf_rtf(qov_model_transform(ligand, 1));
    qov_polar_point d = pp_pt(pt_v(v_ptpt(p, q)));
    qov_transform e = tf_euler(d.phi, d.theta, 0.0);
    qov_vector shift = v_sub(v_add(v_pt(q), v_pt(receptor->origin_offset)), v_pt(ligand->origin_offset));
    lig->transform = tf_tftf(tf_tftf(tf_tftf(l, e), tf_translate(shift)), tf_inverse(ligand->models[0].transform));
    lig->pose = tf_identity();
    lig->centroid = pt_zero();

    rec->transform = receptor->models[1].transform;
    rec->pose = tf_tftf(tf_origin(p), tf_euler(0.0, -d.theta, -d.phi));
    rec->centroid = pt_tfpt(tf_inverse(tf_tftf(rec->transform, receptor->models[0].transform)), p);
}
