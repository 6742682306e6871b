// Gnome samples: each dot (between its contact point and its probe centre by
// the skin fraction) is projected from the origin to its nearest mesh pole,
// where the outermost dot wins; deep narrow pits are cleared and empty poles
// filled from their neighbours. The arrays belong to the molecule record and
// are sized by the mesh current when they were made (its pole count is kept).
#include "surfaces/qov_gnome.h"

#include <cmath>
#include <vector>

#include "molecules/qov_model.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_system.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_dot_surface.h"
#include "surfaces/qov_mesh.h"

// Step 3: whether the held samples stay.
static bool samples_are_current(const qov_molecule *mol)
{
    const qov_gnome_samples *g = &mol->gnome;
    const qov_dot_set *d = &mol->dots;
    // Exact comparison is intended: qov_gnome_sample stores these values as copies of the ones it
    // sampled with. The pole count stands for the mesh.
    const bool same = g->gnome_probe == d->probe && g->gnome_density == d->density && g->gnome_skin == mol->dot_skin &&
                      g->pole_radius && g->n_poles == qov_npoles();
    // Spawned and cloned molecules are sampled under model 0, so a change of current model does
    // not make their samples stale. Kinds not listed are resampled on every call.
    switch (mol->model_kind) {
    case MODEL_SINGLE:
    case MODEL_FILE:
        return same && g->gnome_model == mol->current_model;
    case MODEL_SPAWNED:
    case MODEL_CLONES:
        return same;
    default:
        return false;
    }
}

// The potentials go too, since they are indexed by the same poles. Zeroing the count stops later
// loops from reading the freed arrays.
static void drop_pole_arrays(qov_gnome_samples *g)
{
    for (void *p : {(void *)g->pole_radius, (void *)g->pole_potential, (void *)g->pole_atom})
        if (p) qov_vm_free(p);
    g->pole_radius = g->pole_potential = nullptr;
    g->pole_atom = nullptr;
    g->n_poles = 0;
}

// Step 7: returns the largest dot radius.
static double project_dots(qov_gnome_samples *g, const qov_dot_set *dots, double skin, std::vector<char> &mark)
{
    double largest = 0.0;
    for (int i = 0; i < dots->n_dots; i++) {
        const qov_fpoint A = dots->points[i], B = dots->probe_centres[i];
        // Skin 0 gives the contact point and 1 the probe centre; at 0.25, coordinates 2.0 and 3.4
        // give 2.35.
        const qov_point X = pt_make(A.x + skin * (B.x - A.x), A.y + skin * (B.y - A.y), A.z + skin * (B.z - A.z));
        const qov_polar_point pp = pp_pt(X);
        if (!std::isfinite(pp.r)) continue;
        // Taken before the pole lookup, so the reported maximum includes dots that no pole
        // accepts.
        if (pp.r > largest) largest = pp.r;
        const int p = qov_nearest_pole(pp.theta, pp.phi);
        if (p < 0 || p >= g->n_poles) continue;
        // Radii start at zero, so a dot exactly at the origin marks nothing, and on a tie the
        // earlier dot keeps the pole.
        if (pp.r > g->pole_radius[p]) {
            g->pole_radius[p] = (float)pp.r;
            g->pole_atom[p] = dots->dot_atom[i];
            mark[p] = 1;
        }
    }
    return largest;
}

// Step 8: a marked pole with (nearly) all neighbours marked and higher by
// more than three probe radii is a pit.
static void clear_pits(qov_gnome_samples *g, std::vector<char> &mark)
{
    const float limit = (float)(3.0 * g->gnome_probe);
    for (int p = 0; p < g->n_poles; p++) {
        if (!mark[p]) continue;
        int nb[6];
        const int k = qov_pole_poles(p, nb);
        // Starting at 1 lets one neighbour fail the test: with six neighbours, five higher ones
        // are enough.
        int count = 1;
        float dmin = 1e10f;
        for (int q = 0; q < k; q++) {
            const int o = nb[q];
            if (o < 0 || !mark[o] || !(g->pole_radius[o] > g->pole_radius[p])) continue;
            count++;
            const float excess = g->pole_radius[o] - g->pole_radius[p];
            if (excess < dmin) dmin = excess;
        }
        // dmin is the smallest excess, so every higher neighbour must clear the limit, 4.2 for a
        // probe of 1.4. A cleared pole loses its mark at once and no longer counts as a neighbour
        // for the poles after it.
        if (count >= k && dmin > limit) {
            g->pole_radius[p] = 0.0f;
            mark[p] = 0;
        }
    }
}

// Step 9: returns the poles still unmarked after at most ten passes.
static int fill_gaps(qov_gnome_samples *g, std::vector<char> &mark)
{
    int missing = 0;
    // Filling is done in place, so a pole filled earlier in a pass already feeds its later
    // neighbours, and the result depends on pole order. The count restarts each pass, so the last
    // pass decides what is returned.
    for (int pass = 0; pass < 10; pass++) {
        missing = 0;
        for (int p = 0; p < g->n_poles; p++) {
            if (mark[p]) continue;
            int nb[6];
            const int k = qov_pole_poles(p, nb);
            double sum = 0.0;
            int used = 0;
            for (int q = 0; q < k; q++) {
                if (nb[q] < 0 || !mark[nb[q]]) continue;
                sum += g->pole_radius[nb[q]];
                used++;
            }
            if (used > 0) {
                // Neighbours at 10 and 12 give 11. Only the radius is set: pole_atom stays 0, or
                // keeps the atom of a cleared pit.
                g->pole_radius[p] = (float)(sum / used);
                mark[p] = 1;
            } else {
                missing++;
            }
        }
        if (missing == 0) break;
    }
    return missing;
}

// Steps 10-11: node statistics and the report.
static void report(qov_gnome_samples *g, double largest, int timer)
{
    const int M = qov_nnodes();
    double low = 0.0, high = 0.0, area = 0.0, radius = 0.0, arc = 0.0;
    for (int t = 0; t < M; t++) {
        int a, b, c;
        qov_node_poles(t, &a, &b, &c);
        // Each corner is placed along its pole's direction at the sampled radius, so the areas
        // below are those of flat triangles on the molecular surface.
        const qov_point pa = pt_v(v_magv(g->pole_radius[a], v_pt(qov_pole(a))));
        const qov_point pb = pt_v(v_magv(g->pole_radius[b], v_pt(qov_pole(b))));
        const qov_point pc = pt_v(v_magv(g->pole_radius[c], v_pt(qov_pole(c))));
        const float mean = (g->pole_radius[a] + g->pole_radius[b] + g->pole_radius[c]) * 0.33333334f;
        const double s = triangle_area(pa, pb, pc);
        if (t == 0 || s < low) low = s;
        if (t == 0 || s > high) high = s;
        area += s;
        radius += mean;
        // Only the edge from a to b is measured in each triangle, which is why the report calls it
        // typical.
        arc += a_vv(v_pt(qov_pole(a)), v_pt(qov_pole(b)));
    }
    // This is more than a printout: the area is kept with the samples, so the call cannot be
    // dropped along with the messages.
    g->gnome_area = area;
    const double m = M > 0 ? M : 1;
    qov_msg("\n");
    qov_msg("Gnomonic Projection:   %.2lf seconds.\n", delta_time(timer));
    qov_msg("Min,Max,Ave Triangles: %.2lf, %.2lf, %.2lf\n", low, high, area / m);
    qov_msg("Typical edge arc:      %.2lf degrees\n", arc / m * 57.29577951308232);
    // Chord of the tangent at the mean radius: 20 Angstrom and an arc of 0.1 radian give 2.00.
    qov_msg("Typical edge length:   %.2lf Angstrom\n", 2.0 * (radius / m) * std::tan(arc / m / 2.0));
    qov_msg("Average radius:        %.2lf Angstrom\n", radius / m);
    qov_msg("Maximum radius:        %.2lf Angstrom\n", largest);
    qov_msg("Surface area:          %.2lf Angstrom^2\n", g->gnome_area);
    qov_msg("\n");
}

int qov_gnome_sample(qov_gnome_samples *g, const qov_dot_set *dots, double skin, int model)
{
    // Checked before anything is freed, so an empty dot set leaves the earlier samples in place;
    // the later failures do not.
    if (dots->n_dots < 1) {
        qov_wrn("No dot surface - can't sample surface.\n");
        return 0;
    }
    drop_pole_arrays(g);
    const int P = qov_npoles();
    if (P < 1) {
        qov_wrn("No sphere mesh - can't sample surface.\n");
        return 0;
    }
    g->pole_radius = static_cast<float *>(qov_vm_get_0(P * (int)sizeof(float)));
    g->pole_atom = static_cast<int32_t *>(qov_vm_get_0(P * (int)sizeof(int32_t)));
    if (!g->pole_radius || !g->pole_atom) {
        drop_pole_arrays(g);
        g->gnome_density = g->gnome_model = -1;
        return 0;
    }
    // Set only once both arrays exist, because the steps below use it as their loop bound.
    g->n_poles = P;
    g->gnome_model = model;
    g->gnome_density = dots->density;
    g->gnome_probe = dots->probe;
    g->gnome_skin = skin;
    const int timer = note_time();
    std::vector<char> mark(P, 0);
    // The order matters: pits lose their mark before gaps are filled, so they are refilled from
    // their neighbours. All three steps share the marks, which tell a real sample from an empty
    // pole.
    const double largest = project_dots(g, dots, skin, mark);
    clear_pits(g, mark);
    const int missing = fill_gaps(g, mark);
    if (missing > 0) qov_msg("There remain %d missing samples (set to zero).\n", missing);
    report(g, largest, timer);
    return 1;
}

int qov_gnome(qov_molecule *mol)
{
    if (!mol || !mol->open) return 1;
    // The dots come first because the check that follows compares the samples with the dot set's
    // probe and density.
    qov_dot_surface(mol, mol->current_model);
    if (samples_are_current(mol)) return 1;
    // Harmonics of the old samples have to go before resampling: ylm_sample_surface keeps orders
    // it finds, and would otherwise mix coefficients of two surfaces.
    delete_molecule_ylm(mol);
    const int model = mol->model_kind == MODEL_SPAWNED || mol->model_kind == MODEL_CLONES ? 0 : mol->current_model;
    return qov_gnome_sample(&mol->gnome, &mol->dots, mol->dot_skin, model);
}
