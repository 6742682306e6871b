// Atom enabling: sets the enabled flag of the structure's atoms for whole
// classes (water, hetero groups), for the Arg/Lys side chains and for picked
// atoms, and drops the molecule's derived data when a flag changed; per-atom
// accessibility from sample points on the expanded atom spheres; and culling
// of exposed water. The flags live in the structure table, the culled flag in
// the molecule record; the accessibility working data lives for one call.
#include "surfaces/qov_solvent.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "molecules/qov_model.h"
#include "molecules/qov_pdb.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_string.h"
#include "runtime/qov_system.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_pairs.h"
#include "surfaces/qov_platonic.h"

// What is made from the enabled atoms.
static void drop_derived_data(qov_molecule *mol)
{
    delete_molecule_atoms(mol);
    delete_molecule_mesh(mol);
    delete_molecule_samples(mol);
    delete_molecule_triangles(mol);
    delete_molecule_gto(mol, -1);
    delete_molecule_eto(mol, -1);
    qov_molecule_atoms_changed(mol);
}

static int atom_count(const qov_molecule *mol)
{
    pdb_select(mol->pdb_slot);
    int chains, residues, atoms, bonds;
    pdb_structure(&chains, &residues, &atoms, &bonds);
    return atoms;
}

// Sets the flag of every atom whose class is one of `classes`; returns how
// many changed.
static int set_class(const qov_molecule *mol, const char *classes, int flag)
{
    int n = atom_count(mol), changed = 0;
    for (int i = 0; i < n; i++) {
        char c = pdb_atom_class(i);
        if (!c || !std::strchr(classes, c)) continue;
        if (pdb_atom_access(i) != flag) changed++;
        pdb_atom_set_access(i, flag);
    }
    return changed;
}

void qov_enable_solvent(qov_molecule *mol, int flag)
{
    if (!mol->open) return;
    if (set_class(mol, "w", flag ? 1 : 0) > 0) drop_derived_data(mol);
    mol->culled = 0;
}

void qov_enable_hetero(qov_molecule *mol, int flag)
{
    if (!mol->open) return;
    if (set_class(mol, "hH", flag ? 1 : 0) > 0) drop_derived_data(mol);
}

void qov_enable_arglys(qov_molecule *mol, int flag)
{
    if (!mol->open) return;
    static const char *const kept[] = {"CA", "CB", "C", "O", "N", "H"};
    atom_count(mol);
    int residues = 0;
    for (int c = 1;; c++) {
        char id[2];
        int nr, na, nb;
        pdb_chain(c, id, &nr, &na, &nb);
        if (nr < 1) break;
        for (int r = 1; r <= nr; r++) {
            char name[8], rid[8];
            int first, last;
            pdb_residue(c, r, name, rid, &first, &last);
            if (std::strcmp(name, "ARG") && std::strcmp(name, "LYS")) continue;
            residues++;
            for (int i = first; i <= last; i++) {
                const char *iname = pdb_atom_iname(i);
                bool backbone = false;
                for (const char *k : kept) backbone = backbone || (iname && !std::strcmp(iname, k));
                if (!backbone) pdb_atom_set_access(i, flag ? 1 : 0);
            }
        }
    }
    if (residues > 0) {
        if (!flag) qov_msg("Disabled %d Arg and Lys side chains.\n", residues);
        drop_derived_data(mol);
    }
}

void qov_toggle_picks(qov_molecule *mol)
{
    if (!mol->open || !mol->labels) return;
    int n = atom_count(mol), changed = 0;
    for (int i = 0; i < n; i++) {
        if (!mol->labels[i]) continue;
        mol->labels[i] = 0;
        pdb_atom_set_access(i, pdb_atom_access(i) ? 0 : 1);
        changed++;
    }
    if (changed > 0) drop_derived_data(mol);
    mol->culled = 0;
}

// ---- Accessibility ----------------------------------------------------------------------------

// Working data of one accessibility computation: the sample directions and,
// per atom, the list of its samples still open (the first open[atom] entries
// of its row of m), so that buried samples cost nothing more.
static struct {
    int m;
    const float *directions;  // m unit vectors
    uint16_t *open_list;      // n x m sample numbers
    int16_t *open;            // per atom
} acc;

// Buries each open sample p of `atom` with u . p beyond the limit: above it
// (Above) or below it.
template <bool Above>
static void bury_beyond(int atom, float ux, float uy, float uz, float limit)
{
    uint16_t *list = acc.open_list + (size_t)atom * acc.m;
    const float *p = acc.directions;
    int n = acc.open[atom];
    for (int k = 0; k < n;) {
        const float *q = p + 3 * list[k];
        const float dot = ux * q[0] + uy * q[1] + uz * q[2];
        if (Above ? dot > limit : dot < limit)
            list[k] = list[--n];
        else
            k++;
    }
    acc.open[atom] = (int16_t)n;
}

static void bury_all(int atom) { acc.open[atom] = 0; }

void occlude_samples(int i, int j, qov_fpoint d, float ri, float rj)
{
    const float len2 = d.x * d.x + d.y * d.y + d.z * d.z;
    if (len2 == 0.0f) {
        // Coincident atoms: the plane between them is undefined. The smaller
        // sphere lies inside the larger and is buried; of two equal ones, the
        // later (j, the larger index in every pair list).
        bury_all(ri < rj ? i : j);
        return;
    }
    const float len = std::sqrt(len2);
    const float ux = d.x / len, uy = d.y / len, uz = d.z / len;
    const float h = (len2 + ri * ri - rj * rj) / (2.0f * len);
    if (acc.open[i] > 0) bury_beyond<true>(i, ux, uy, uz, h / ri);
    if (acc.open[j] > 0) bury_beyond<false>(j, ux, uy, uz, (h - len) / rj);
}

int qov_accessibility(int n, int m, qov_box box, const qov_fpoint *positions, const float *radii,
                      unsigned char *flags, double probe)
{
    if (!(probe >= 0.0 && probe <= 10.0)) {
        char value[STR_EXACT_MAX];
        qov_err("Probe radius %s A is outside 0..10 A - accessibility not computed.\n",
                str_exact_decimal(probe, value));
        return -1;
    }
    if (n < 1) return 0;
    float *directions = unit_sphere_points(m);
    if (!directions) return -1;
    float *expanded = static_cast<float *>(qov_vm_get(n * (int)sizeof(float)));
    const bool fits = (long long)n * m * (long long)sizeof(uint16_t) <= INT_MAX;
    uint16_t *open_list = fits ? static_cast<uint16_t *>(qov_vm_get(n * m * (int)sizeof(uint16_t))) : nullptr;
    int16_t *open = static_cast<int16_t *>(qov_vm_get(n * (int)sizeof(int16_t)));
    if (!expanded || !open_list || !open) {
        if (!fits) qov_err("Accessibility of %d atoms with %d samples is too large.\n", n, m);
        qov_vm_free(directions);
        qov_vm_free(expanded);
        qov_vm_free(open_list);
        qov_vm_free(open);
        return -1;
    }
    const float p = (float)probe;
    for (int i = 0; i < n; i++) expanded[i] = radii[i] + p;

    qov_pair *pairs = nullptr;
    float *dist2 = nullptr;
    int npairs = qov_accessible_pairs(n, positions, expanded, box, flags, &pairs, &dist2);

    acc = {m, directions, open_list, open};
    for (int i = 0; i < n; i++) {
        open[i] = (int16_t)(flags[i] ? m : 0);
        for (int k = 0; k < open[i]; k++) open_list[(size_t)i * m + k] = (uint16_t)k;
    }
    for (int k = 0; k < npairs; k++) {
        const int i = pairs[k].first, j = pairs[k].second;
        if (open[i] == 0 && open[j] == 0) continue;
        const qov_fpoint d{positions[j].x - positions[i].x, positions[j].y - positions[i].y,
                           positions[j].z - positions[i].z};
        occlude_samples(i, j, d, expanded[i], expanded[j]);
    }
    int accessible = 0;
    for (int i = 0; i < n; i++) {
        flags[i] = open[i] > 0 ? 1 : 0;
        accessible += flags[i];
    }
    acc = {0, nullptr, nullptr, nullptr};
    qov_vm_free(pairs);
    qov_vm_free(dist2);
    qov_vm_free(directions);
    qov_vm_free(expanded);
    qov_vm_free(open_list);
    qov_vm_free(open);
    return accessible;
}

// ---- Solvent culling --------------------------------------------------------------------------

// The atoms of a molecule read for culling, in the docking frame of model 1.
struct cull_atoms {
    int n;
    qov_fpoint *xyz;
    float *radius;
    unsigned char *flag;
    unsigned char *water;
};

static void free_cull_atoms(cull_atoms *a)
{
    qov_vm_free(a->xyz);
    qov_vm_free(a->radius);
    qov_vm_free(a->flag);
    qov_vm_free(a->water);
}

// Returns the count of enabled water atoms, or -1 when memory failed.
static int read_cull_atoms(cull_atoms *a, qov_box *box)
{
    const int n = a->n;
    a->xyz = static_cast<qov_fpoint *>(qov_vm_get(n * (int)sizeof(qov_fpoint)));
    a->radius = static_cast<float *>(qov_vm_get(n * (int)sizeof(float)));
    a->flag = static_cast<unsigned char *>(qov_vm_get(n));
    a->water = static_cast<unsigned char *>(qov_vm_get(n));
    if (!a->xyz || !a->radius || !a->flag || !a->water) return -1;
    *box = box_pt(pt_zero());
    int water = 0;
    for (int i = 0; i < n; i++) {
        qov_point p = pdb_atom_pt(i);
        a->xyz[i] = qov_fpoint{(float)p.x, (float)p.y, (float)p.z};
        a->radius[i] = (float)pdb_atom_radius(i);
        a->flag[i] = pdb_atom_access(i) ? 1 : 0;
        a->water[i] = pdb_atom_class(i) == 'w';
        *box = box_boxpt(*box, pt_make(a->xyz[i].x, a->xyz[i].y, a->xyz[i].z));
        if (a->water[i] && a->flag[i]) water++;
    }
    return water;
}

// Cycles of accessibility and disabling; returns the culled water
// molecules (atoms named "O") and the cycle count, or -1 on failure.
static int cull_cycles(cull_atoms *a, qov_box box, int *cycles)
{
    int culled = 0;
    *cycles = 1;
    if (qov_accessibility(a->n, 92, box, a->xyz, a->radius, a->flag, 1.4f) < 0) return -1;
    for (;;) {
        int disabled = 0;
        for (int i = 0; i < a->n; i++) {
            if (!a->flag[i] || !a->water[i]) continue;
            a->flag[i] = 0;
            pdb_atom_set_access(i, 0);
            disabled++;
            if (!std::strcmp(pdb_atom_name(i), "O")) culled++;
        }
        if (disabled == 0) break;
        for (int i = 0; i < a->n; i++) a->flag[i] = pdb_atom_access(i) ? 1 : 0;
        (*cycles)++;
        if (qov_accessibility(a->n, 92, box, a->xyz, a->radius, a->flag, 1.4f) < 0) return -1;
    }
    return culled;
}

void qov_cull_solvent(qov_molecule *mol)
{
    if (!mol->open) return;
    if (mol->culled) {
        qov_msg("Already culled.\n");
        return;
    }
    qov_transform kept = qov_enter_model_frame(mol);
    cull_atoms a{};
    a.n = atom_count(mol);
    qov_box box;
    int water = read_cull_atoms(&a, &box);
    bool done = water >= 0;
    if (water == 0) {
        qov_msg("No solvent to cull.\n");
    } else if (water > 0) {
        int timer = note_time(), cycles = 0;
        int culled = cull_cycles(&a, box, &cycles);
        double seconds = delta_time(timer);
        if (culled >= 0)
            qov_msg("Culled %d water molecules (out of %d) in %d cycles: %6.3lf seconds.\n", culled, water, cycles,
                    seconds);
        // Water disabled before a failure stays disabled: what it made goes too.
        if (culled != 0) drop_derived_data(mol);
        done = culled >= 0;
    }
    qov_leave_model_frame(mol, kept);
    free_cull_atoms(&a);
    // A computation that failed (reported) may be tried again.
    if (done) mol->culled = 1;
}
