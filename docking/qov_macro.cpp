// Multi-chain orientation sampling. Keeps only the chain labels of the filter
// (a private copy); the normals belong to the receptor record, and the work
// arrays of one computation live for that call.
#include "docking/qov_macro.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/qov_hooks.h"
#include "core/qov_state.h"
#include "geometry/qov_geom.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_system.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_envelope.h"
#include "surfaces/qov_gnome.h"
#include "surfaces/qov_platonic.h"
#include "surfaces/qov_sphere.h"

// Heap copy owned here: null until labels are set and null again after a failed allocation. Null
// and an empty string both mean no chain filter, which the users of this pointer test for
// themselves.
static char *chain_labels;

// Frees the previous copy before making the new one, so a pointer obtained earlier from here or
// from macro_chains() is dead after this call. Null clears the filter. The result is the stored
// copy, or null if there is none.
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

// Finds the active entry with the largest sum. The strict comparison keeps the lowest index on a
// tie: sums 2, 5, 5, all active, give 1. With nothing active the result is -1, which callers must
// test before indexing.
int select_victim(int n, const double *sums, const int *active)
{
    int victim = -1;
    for (int k = 0; k < n; k++)
        if (active[k] == 1 && (victim < 0 || sums[k] > sums[victim])) victim = k;
    return victim;
}

// Fills sums from scratch and returns the total over active pairs. Each pair's value is split in
// halves between its two samples, so the sums add up to the total. With weighting 0.5 and overlaps
// 0-1 = 0.4, 0-2 = 0.2 and 1-2 = 0, the pair values are 0.7, 1.1 and 0: the total is 1.8 and the
// sums are 0.9, 0.35 and 0.55.
double pairwise_overlaps(int n, const int *active, const double *overlap, double *sums)
{
    double w = ms.weighting;
    // Written as a negated test so that a NaN weighting also becomes 0.
    if (!(w >= 0.0)) w = 0.0;
    if (w > 1.0) w = 1.0;
    double total = 0.0;
    for (int k = 0; k < n; k++) sums[k] = 0.0;
    for (int i = 0; i < n; i++) {
        if (active[i] != 1) continue;
        // Running count of the later active samples that overlap sample i, restarted for each i.
        // The second overlapping partner therefore adds 2 x (1 - w), not 1 x (1 - w).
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

namespace {

constexpr int kSets = 252;                         // the points around each sample
constexpr double kSphereFraction = 0.23873241463784303;  // 3 / (4 pi)
constexpr double kOverlapLeft = 5.0;               // the least total overlap auto coverage keeps

// The work arrays of one computation.
struct macro_work {
    qov_point anchor[MACRO_SAMPLES], outer[MACRO_SAMPLES], inner[MACRO_SAMPLES];
    // 1 while the sample is kept, 0 once the chain filter or the thinning has dropped it.
    int active[MACRO_SAMPLES];
    double sums[MACRO_SAMPLES];
    // A separate allocation, to be freed before the struct that points to it. It is symmetric with
    // a zero diagonal.
    double *overlap;  // MACRO_SAMPLES x MACRO_SAMPLES
};

qov_point surface_point(const float *vertices, const float *radii, int k)
{
    // The vertex table holds two angles per point, and the radius comes from the array evaluated
    // for the same point set.
    return pt_pp(pp_make(radii[k], vertices[2 * k], vertices[2 * k + 1]));
}

// Anchors just under the envelope along the normal of the plane of the three
// surrounding points of set 252, and the segment ends either side. Returns 0
// when the envelope is missing.
int place_samples(qov_molecule *receptor, macro_work *w)
{
    const int L = ys.order;
    ylm_sample_surface(receptor, L, ys.mesh_poles, ys.mesh_nodes);
    const qov_harmonic_shape &h = receptor->harmonic;
    // ylm_platonic is asked for order L below, so coefficients kept at a lower order are refused.
    if (!h.radius_alm || h.radius_alm_order < L) return 0;
    float r252[kSets], r500[MACRO_SAMPLES];
    if (!ylm_platonic(L, h.radius_alm, kSets, MACRO_SAMPLES, r252, r500)) return 0;
    const float *v252 = platonic_vertices(kSets), *v500 = platonic_vertices(MACRO_SAMPLES);
    const int *around = platonic_node_poles(MACRO_SAMPLES);
    if (!around) return 0;
    const double under = receptor->gnome.gnome_probe * receptor->gnome.gnome_skin;
    const double half = 0.5 * ms.separation;
    for (int k = 0; k < MACRO_SAMPLES; k++) {
        const qov_point p = surface_point(v500, r500, k);
        const qov_point q1 = surface_point(v252, r252, around[3 * k]);
        const qov_point q2 = surface_point(v252, r252, around[3 * k + 1]);
        const qov_point q3 = surface_point(v252, r252, around[3 * k + 2]);
        // The order of the three poles fixes the sign of the normal. Exchanging q2 and q3 would
        // put the anchor on the other side of the surface and swap the outer and inner ends.
        const qov_vector n = v_unit(cross_product(v_ptpt(q1, q2), v_ptpt(q1, q3)));
        // With a depth of 1 and a separation of 4, the anchor lies at -1 along the normal from the
        // surface point, the outer end at +1 and the inner end at -3.
        w->anchor[k] = pt_v(v_sub(v_pt(p), v_lambdav(under, n)));
        w->outer[k] = pt_v(v_add(v_pt(w->anchor[k]), v_lambdav(half, n)));
        w->inner[k] = pt_v(v_sub(v_pt(w->anchor[k]), v_lambdav(half, n)));
        w->active[k] = 1;
    }
    return 1;
}

// Names the chain labels that no atom of the receptor carries: the samples near
// them cannot be kept, so a label mistyped would otherwise drop every sample in
// silence.  Blanks and commas between labels are not labels.
void warn_missing_chains(const char *labels, const bool present[256])
{
    std::string missing;
    for (const char *c = labels; *c; c++) {
        // Plain char may be signed, so the label is converted before it indexes the 256 entries.
        const unsigned char u = static_cast<unsigned char>(*c);
        if (*c == ' ' || *c == ',' || *c == '\t' || present[u]) continue;
        // A label repeated in the list is reported once.
        if (missing.find(*c) != std::string::npos) continue;
        missing += *c;
    }
    if (missing.empty()) return;
    std::string list;
    for (size_t k = 0; k < missing.size(); k++) list += (k ? ", " : "") + std::string(1, missing[k]);
    if (missing.size() == 1)
        qov_wrn("Chain %s named for multi-chain sampling is not in the receptor.\n", list.c_str());
    else
        qov_wrn("Chains %s named for multi-chain sampling are not in the receptor.\n", list.c_str());
}

// Marks the chain labels that the atoms of receptor model 1 carry.
void chains_present(const qov_molecule *receptor, bool present[256])
{
    // Only sets entries, so the caller passes a zeroed array. It reads the currently selected PDB
    // slot and counts every atom in the range, including those the nearest-atom search passes
    // over. A negative first index means no atoms.
    int first, last;
    qov_model_atoms(receptor, 1, &first, &last);
    for (int i = first; i >= 0 && i <= last; i++)
        present[static_cast<unsigned char>(pdb_chain_id(pdb_chain_atom(i)))] = true;
}

// Drops the samples whose nearest usable atom of receptor model 1 lies in a
// chain that the labels do not name.
void filter_chains(const qov_molecule *receptor, macro_work *w, const char *labels)
{
    // Atom positions are read between entering and leaving the model frame, and the kept transform
    // must be put back on the way out.
    const qov_transform kept = qov_enter_model_frame(receptor);
    int first, last;
    qov_model_atoms(receptor, 1, &first, &last);
    std::vector<qov_point> at;
    std::vector<int> index;
    bool present[256] = {};
    chains_present(receptor, present);
    for (int i = first; i >= 0 && i <= last; i++) {
        if (!pdb_atom_in_use(i) || !(pdb_atom_radius(i) > 0.0)) continue;
        // The two vectors grow together: entry a of one is the position of the atom whose number
        // is entry a of the other.
        at.push_back(pdb_atom_pt(i));
        index.push_back(i);
    }
    for (int k = 0; k < MACRO_SAMPLES; k++) {
        // Without a usable atom there is no nearest chain, so every sample stays, and at[0] below
        // is never read from an empty vector.
        if (!w->active[k] || at.empty()) continue;
        size_t best = 0;
        double best_d2 = d2_ptpt(at[0], w->anchor[k]);
        for (size_t a = 1; a < at.size(); a++) {
            const double d2 = d2_ptpt(at[a], w->anchor[k]);
            if (d2 < best_d2) {
                best_d2 = d2;
                best = a;
            }
        }
        const char chain = pdb_chain_id(pdb_chain_atom(index[best]));
        // With labels "A,B", a sample nearest to an atom of chain C is dropped.
        if (chain != 0 && !std::strchr(labels, chain)) w->active[k] = 0;
    }
    qov_leave_model_frame(receptor, kept);
    warn_missing_chains(labels, present);
}

// The fraction of one coverage sphere that each pair of active samples share.
void pair_overlaps(macro_work *w)
{
    const double R = ms.sphere_radius;
    // Two coincident spheres come out as 1: at radius 2 the shared volume 33.51 times 0.02984 is
    // 1. A radius of 0 or less gives scale 0, and so no overlap for any pair, instead of a
    // division by zero.
    const double scale = R > 0.0 ? kSphereFraction / (R * R * R) : 0.0;
    for (int i = 0; i < MACRO_SAMPLES; i++) {
        w->overlap[static_cast<size_t>(i) * MACRO_SAMPLES + i] = 0.0;
        for (int j = i + 1; j < MACRO_SAMPLES; j++) {
            double o = 0.0;
            if (w->active[i] && w->active[j] && scale > 0.0)
                o = sphere_overlap_volume(R, R, d_ptpt(w->anchor[i], w->anchor[j])) * scale;
            w->overlap[static_cast<size_t>(i) * MACRO_SAMPLES + j] = o;
            w->overlap[static_cast<size_t>(j) * MACRO_SAMPLES + i] = o;
        }
    }
}

int count_active(const macro_work *w)
{
    int n = 0;
    for (int k = 0; k < MACRO_SAMPLES; k++) n += w->active[k] == 1;
    return n;
}

// Drops the most overlapping samples: while the total stays at 5.0 or more
// (auto coverage), or down to the minimum coverage.
void thin(macro_work *w)
{
    // The sums must match the active flags before the first victim is chosen.
    double total = pairwise_overlaps(MACRO_SAMPLES, w->active, w->overlap, w->sums);
    if (ms.auto_coverage) {
        for (int step = 0; step < MACRO_SAMPLES; step++) {
            const int victim = select_victim(MACRO_SAMPLES, w->sums, w->active);
            if (victim < 0) break;
            w->active[victim] = 0;
            total = pairwise_overlaps(MACRO_SAMPLES, w->active, w->overlap, w->sums);
            // The drop that takes the total below the limit is undone. Totals of 7.1, 5.4 and 4.2
            // lose one sample and get the second back; a total already below 5.0 loses none.
            if (total < kOverlapLeft) {
                w->active[victim] = 1;
                break;
            }
        }
    } else if (ms.min_coverage < MACRO_SAMPLES) {
        const int keep = ms.min_coverage < 0 ? 0 : ms.min_coverage;
        while (count_active(w) > keep) {
            const int victim = select_victim(MACRO_SAMPLES, w->sums, w->active);
            if (victim < 0) break;
            w->active[victim] = 0;
            // The sums still hold the dropped sample's shares, so they are made again before the
            // next choice.
            pairwise_overlaps(MACRO_SAMPLES, w->active, w->overlap, w->sums);
        }
    }
}

// The active samples become the receptor's normals, in sample order.
void store_normals(qov_molecule *receptor, const macro_work *w)
{
    delete_molecule_normals(receptor);
    const int n = count_active(w);
    // The shared setting takes the number really kept, which may be below the one asked for when
    // the chain filter left fewer.
    ms.min_coverage = n;
    if (ms.auto_coverage) qov_view().post_normal_coverage(n);
    if (n < 1) return;
    const int bytes = n * static_cast<int>(sizeof(qov_point));
    receptor->normals_outer = static_cast<qov_point *>(qov_vm_get(bytes));
    receptor->normals_inner = static_cast<qov_point *>(qov_vm_get(bytes));
    // Both arrays or neither: if one allocation fails, the other is released too.
    if (!receptor->normals_outer || !receptor->normals_inner) {
        delete_molecule_normals(receptor);
        return;
    }
    int m = 0;
    for (int k = 0; k < MACRO_SAMPLES; k++) {
        if (w->active[k] != 1) continue;
        receptor->normals_outer[m] = w->outer[k];
        receptor->normals_inner[m] = w->inner[k];
        m++;
    }
    receptor->n_normals = n;
}

}  // namespace

// Only warns, and changes no sample or label. It stays silent while the receptor is closed or no
// labels are set.
void check_macro_chains(void)
{
    const qov_molecule *receptor = &molecule[MOL_RECEPTOR];
    if (!receptor->open || !chain_labels || !chain_labels[0]) return;
    pdb_select(receptor->pdb_slot);
    bool present[256] = {};
    chains_present(receptor, present);
    warn_missing_chains(chain_labels, present);
}

void setup_macro_normals(int flag)
{
    // A nonzero flag makes the call do nothing.
    if (flag) return;
    qov_molecule *receptor = &molecule[MOL_RECEPTOR];
    // Existing normals are kept as they are, so changed settings take effect only after the old
    // normals have been deleted.
    if (!receptor->open || !qov_gnome(receptor) || receptor->n_normals > 0) return;
    qov_view().gui_busy_cursor(1);
    macro_work *w = static_cast<macro_work *>(qov_vm_get(static_cast<int>(sizeof(macro_work))));
    if (w) w->overlap = static_cast<double *>(qov_vm_get(MACRO_SAMPLES * MACRO_SAMPLES * (int)sizeof(double)));
    if (!w || !w->overlap || !place_samples(receptor, w)) {
        if (w && w->overlap) qov_vm_free(w->overlap);
        if (w) qov_vm_free(w);
        qov_view().gui_busy_cursor(0);
        return;
    }
    const int timer = note_time();
    // The filter comes before the overlaps because pairs with a dropped sample get overlap 0, and
    // thinning needs the finished matrix.
    if (chain_labels && chain_labels[0]) filter_chains(receptor, w, chain_labels);
    pair_overlaps(w);
    thin(w);
    store_normals(receptor, w);
    qov_vm_free(w->overlap);
    qov_vm_free(w);
    qov_msg("Calculated %d surface normals (docking orientations) in %.2lf seconds.\n", receptor->n_normals,
            delta_time(timer));
    qov_view().gui_busy_cursor(0);
}

void activate_macro_normals(void)
{
    qov_molecule *receptor = &molecule[MOL_RECEPTOR], *ligand = &molecule[MOL_LIGAND];
    if (!receptor->open || !ligand->open) {
        qov_wrn("Both a receptor and a ligand must be open for this to work.\n");
        return;
    }
    // Every model spawned would be refused alike: one warning, and no normals computed for nothing.
    for (const qov_molecule *m : {receptor, ligand}) {
        if (m->model_kind == MODEL_FILE || m->model_kind == MODEL_CLONES) {
            qov_wrn("New model orientations cannot be created for NMR structures.\n");
            return;
        }
    }
    setup_macro_normals(0);
    for (int k = 0; k < receptor->n_normals; k++)
        qov_model_spawn(receptor, ligand, receptor->normals_inner[k], receptor->normals_outer[k]);
    qov_view().post_normal_display(0);
    // With the normals gone, the next activation computes a fresh set; setup_macro_normals()
    // returns early while any remain.
    delete_molecule_normals(receptor);
    delete_molecule_atoms(receptor);
    delete_molecule_atoms(ligand);
}
