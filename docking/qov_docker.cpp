// Docking correlation, the kernel half of the docker: score factors and their setters, the run's
// work arrays and score vectors, the twist tables of a stage, the twist window, the synthesis of
// twist rows from their Fourier series and the energy of the start orientation. All state lives in
// the record `qov_dock` (besides a start energy worked out ahead); the factors last for the program
// run, everything else is made and released by the run and stage drivers.
#include "docking/qov_docker.h"

#include <cmath>
#include <cstring>

#include "docking/qov_comp.h"
#include "expansion/qov_fft.h"
#include "expansion/qov_tm.h"
#include "expansion/qov_trig.h"
#include "expansion/qov_vector.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_tasks.h"
#include "runtime/qov_vm.h"

namespace {

// The start energy worked out ahead (qov_start_energy_ahead), with what it was made for.
struct kept_start {
    bool valid = false;
    int nh = 0, nc = 0, N = 0;
    double r12 = 0.0, eshape = 0.0, eforce = 0.0;
} kept;

constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr double kEeUnit = 6.0302926809374995;
constexpr int kTwistOrders = 32;  // twist tables cover m up to 31, every order of the system

}  // namespace

qov_dock_state qov_dock;

// ---- Score factors -----------------------------------------------------------------------------------

void qov_docker_scales(void)
{
    qov_dock.es_scale = -0.001 * qov_dock.factor_g;
    qov_dock.ee_scale = kEeUnit * qov_dock.factor_t;
}

namespace {

void set_factor(double &field, char letter, double value)
{
    field = value;
    qov_msg("Setting Factor %c = %.2lf\n", letter, value);
}

}  // namespace

void anlm_cross_q(double value) { set_factor(qov_dock.factor_q, 'Q', value); }
void anlm_cross_p(double value) { set_factor(qov_dock.factor_p, 'P', value); }
void anlm_cross_e(double value) { set_factor(qov_dock.factor_e, 'E', value); }
void anlm_cross_f(double value) { set_factor(qov_dock.factor_f, 'F', value); }

void anlm_cross_g(double value)
{
    set_factor(qov_dock.factor_g, 'G', value);
    qov_docker_scales();
}

void anlm_cross_t(double value)
{
    set_factor(qov_dock.factor_t, 'T', value);
    qov_docker_scales();
}

// ---- Run arrays ------------------------------------------------------------------------------------

namespace {

template <typename T>
void drop(T *&p)
{
    if (p) qov_vm_free(p);
    p = nullptr;
}

// Every run array of the record, with its length in doubles for the given sizes.
struct ArraySlot {
    double **slot;
    long count;
};

int run_slots(ArraySlot *out, int N, int twists, int nh, int nc)
{
    const long nv = anlm_dim(N);
    const long shape = nv * nh, elec = nv * nc, temp = nv * (nh > nc ? nh : nc);
    const ArraySlot slots[] = {
        {&qov_dock.t_twist, twists},  {&qov_dock.s_twist, twists},  {&qov_dock.e_twist, twists},
        {&qov_dock.w_twist, twists},  {&qov_dock.shape_a, N * nh},  {&qov_dock.shape_b, N * nh},
        {&qov_dock.elec_a, N * nc},   {&qov_dock.elec_b, N * nc},   {&qov_dock.work1, 2 * N - 1},
        {&qov_dock.work2, 2 * N - 1}, {&qov_dock.m1_sig, shape},    {&qov_dock.m1_tau, shape},
        {&qov_dock.bnlm_sig, shape},  {&qov_dock.bnlm_tau, shape},  {&qov_dock.m1_phi, elec},
        {&qov_dock.m1_rho, elec},     {&qov_dock.m2_phi, elec},     {&qov_dock.m2_rho, elec},
        {&qov_dock.rec_sig, shape},   {&qov_dock.rec_tau, shape},   {&qov_dock.rec_phi, elec},
        {&qov_dock.rec_rho, elec},    {&qov_dock.temp1, temp},      {&qov_dock.temp2, temp},
    };
    int k = 0;
    for (const ArraySlot &s : slots) out[k++] = s;
    return k;
}

}  // namespace

void qov_docker_free_work(void)
{
    ArraySlot slots[32];
    int count = run_slots(slots, 1, 1, 1, 1);
    for (int i = 0; i < count; i++) drop(*slots[i].slot);
    drop(qov_dock.twist_flags);
    qov_dock.work_order = qov_dock.work_twists = 0;
    qov_dock.shape_channels = qov_dock.elec_channels = 0;
    qov_dock.vector_order = 0;
}

int qov_docker_alloc_work(int N, int twists, int shape_channels, int elec_channels)
{
    kept.valid = false;
    qov_docker_free_work();
    if (N < 1 || N > 32) {
        qov_err("Docking order %d is outside 1..32.\n", N);
        return 0;
    }
    if (twists < 1) {
        qov_err("The twist sample count must be positive (%d).\n", twists);
        return 0;
    }
    if (twists < 64) twists = 64;
    if (shape_channels < 1) shape_channels = 1;
    if (elec_channels < 1) elec_channels = 1;
    ArraySlot slots[32];
    int count = run_slots(slots, N, twists, shape_channels, elec_channels);
    for (int i = 0; i < count; i++) {
        long bytes = slots[i].count * static_cast<long>(sizeof(double));
        *slots[i].slot = bytes < (1L << 31) ? static_cast<double *>(qov_vm_get_0(static_cast<int>(bytes))) : nullptr;
        if (!*slots[i].slot) {
            qov_docker_free_work();
            qov_err("Not enough memory for the docking work arrays.\n");
            return 0;
        }
    }
    qov_dock.twist_flags = static_cast<unsigned char *>(qov_vm_get_0(twists));
    if (!qov_dock.twist_flags) {
        qov_docker_free_work();
        qov_err("Not enough memory for the docking work arrays.\n");
        return 0;
    }
    qov_dock.work_order = N;
    qov_dock.work_twists = twists;
    qov_dock.shape_channels = shape_channels;
    qov_dock.elec_channels = elec_channels;
    return 1;
}

// ---- Score vectors ---------------------------------------------------------------------------------

namespace {

// out = s x a (+ t x b when b is given), over nv entries.
void combine(long nv, double *out, double s, const double *a, double t = 0.0, const double *b = nullptr)
{
    for (long i = 0; i < nv; i++) out[i] = s * a[i] + (b ? t * b[i] : 0.0);
}

bool has(const double *p, const char *side, const char *what)
{
    if (!p) qov_err("The %s model has no %s coefficients.\n", side, what);
    return p != nullptr;
}

bool has_grid(const qov_model *m, const char *side)
{
    for (int c = 0; c < 3; c++)
        if (!has(m->probe_energy[c], side, "probe energy") || !has(m->probe_density[c], side, "probe density"))
            return false;
    return true;
}

// Channel 0 of matching through the docker: unit vectors, c = -Q/Q (-1 also when Q is 0).
bool matching_channel(long nv, int N, const qov_model *rec, const qov_model *lig)
{
    const double ms = anlm_mag(N, rec->sigma), mt = anlm_mag(N, rec->tau);
    const double ls = anlm_mag(N, lig->sigma), lt = anlm_mag(N, lig->tau);
    if (!(ms > 0.0 && mt > 0.0 && ls > 0.0 && lt > 0.0)) {
        qov_err("Cannot match: a skin or interior coefficient vector has no length.\n");
        return false;
    }
    const double q = qov_dock.factor_q;
    const double c = q != 0.0 ? -q / q : -1.0;
    combine(nv, qov_dock.m1_sig, -500.0 / ms, rec->sigma);
    combine(nv, qov_dock.m1_tau, -500.0 / mt, rec->tau);
    combine(nv, qov_dock.bnlm_sig, 1.0 / lt, lig->tau, c / ls, lig->sigma);
    combine(nv, qov_dock.bnlm_tau, 1.0 / ls, lig->sigma, c / lt, lig->tau);
    return true;
}

}  // namespace

int qov_docker_score_vectors(int problem, int shape_channels, int elec_channels, int N, const qov_model *rec,
                             const qov_model *lig)
{
    const qov_dock_state &d = qov_dock;
    kept.valid = false;
    if (N < 1 || N > d.work_order || shape_channels > d.shape_channels || elec_channels > d.elec_channels ||
        (shape_channels != 1 && shape_channels != 2 && shape_channels != 4) || elec_channels < 0 ||
        elec_channels > 1 || (shape_channels > 1 && elec_channels > 0)) {
        qov_err("Score vectors of order %d with %d shape and %d electrostatic channels do not fit the work arrays.\n",
                N, shape_channels, elec_channels);
        qov_job_fail();
        return 0;
    }
    if (!rec || !lig || !has(rec->sigma, "receptor", "skin") || !has(rec->tau, "receptor", "interior") ||
        !has(lig->sigma, "ligand", "skin") || !has(lig->tau, "ligand", "interior"))
        return 0;
    if (shape_channels > 1 && (!has_grid(rec, "receptor") || !has_grid(lig, "ligand"))) return 0;
    if (elec_channels > 0 && (!has(rec->phi, "receptor", "potential") || !has(rec->rho, "receptor", "charge") ||
                              !has(lig->phi, "ligand", "potential") || !has(lig->rho, "ligand", "charge")))
        return 0;

    const long nv = anlm_dim(N);
    if (problem == 1) {
        if (!matching_channel(nv, N, rec, lig)) return 0;
    } else {
        combine(nv, d.m1_sig, d.es_scale, rec->sigma);
        combine(nv, d.m1_tau, d.es_scale, rec->tau);
        combine(nv, d.bnlm_sig, 1.0, lig->sigma, -d.factor_q, lig->tau);
        combine(nv, d.bnlm_tau, 1.0, lig->tau, -d.factor_p, lig->sigma);
    }
    if (shape_channels == 2) {
        // Old probe correlation: the summed probe energies against the interiors.
        double *rs = d.m1_sig + nv, *ls = d.bnlm_sig + nv;
        combine(nv, rs, d.factor_e, rec->probe_energy[0], d.factor_e, rec->probe_energy[1]);
        combine(nv, ls, d.factor_e, lig->probe_energy[0], d.factor_e, lig->probe_energy[1]);
        for (long i = 0; i < nv; i++) {
            rs[i] += d.factor_e * rec->probe_energy[2][i];
            ls[i] += d.factor_e * lig->probe_energy[2][i];
        }
        combine(nv, d.m1_tau + nv, 1.0, rec->tau);
        combine(nv, d.bnlm_tau + nv, 1.0, lig->tau);
    } else if (shape_channels == 4) {
        // New probe correlation: each probe's energy against its probe-specific density.
        for (int c = 1; c <= 3; c++) {
            combine(nv, d.m1_sig + c * nv, 0.5 * d.factor_f, rec->probe_energy[c - 1]);
            combine(nv, d.m1_tau + c * nv, 1.0, rec->probe_density[c - 1]);
            combine(nv, d.bnlm_sig + c * nv, 0.5 * d.factor_f, lig->probe_energy[c - 1]);
            combine(nv, d.bnlm_tau + c * nv, 1.0, lig->probe_density[c - 1]);
        }
    }
    if (elec_channels == 1) {
        combine(nv, d.m1_phi, d.ee_scale, rec->phi);
        combine(nv, d.m1_rho, d.ee_scale, rec->rho);
        combine(nv, d.m2_phi, 1.0, lig->phi);
        combine(nv, d.m2_rho, 1.0, lig->rho);
    }
    qov_dock.vector_order = N;
    return 1;
}

// ---- Twist tables and window ------------------------------------------------------------------------

void free_alpha_cache(void)
{
    drop(qov_dock.twist_cos);
    drop(qov_dock.twist_sin);
    qov_dock.twist_count = 0;
    qov_dock.twist_mmax = 0;
    qov_dock.twist_step = 0.0;
}

int alloc_alpha_cache(int n)
{
    free_alpha_cache();
    if (n < 1) {
        qov_err("The twist sample count must be positive (%d).\n", n);
        return 0;
    }
    const int mmax = kTwistOrders - 1, width = 2 * mmax + 1;
    const long bytes = static_cast<long>(n) * width * static_cast<long>(sizeof(double));
    if (bytes >= (1L << 31)) {
        qov_err("Too many twist samples (%d).\n", n);
        return 0;
    }
    qov_dock.twist_cos = static_cast<double *>(qov_vm_get(static_cast<int>(bytes)));
    qov_dock.twist_sin = static_cast<double *>(qov_vm_get(static_cast<int>(bytes)));
    if (!qov_dock.twist_cos || !qov_dock.twist_sin) {
        free_alpha_cache();
        qov_err("Not enough memory for the twist tables.\n");
        return 0;
    }
    const double step = kTwoPi / n;
    for (int k = 0; k < n; k++) {
        double *c = qov_dock.twist_cos + static_cast<long>(k) * width + mmax;
        double *s = qov_dock.twist_sin + static_cast<long>(k) * width + mmax;
        for (int m = 0; m <= mmax; m++) {
            c[m] = c[-m] = cos_m_phi(m, k * step);
            s[m] = sin_m_phi(m, k * step);
            s[-m] = -s[m];
        }
    }
    qov_dock.twist_count = n;
    qov_dock.twist_mmax = mmax;
    qov_dock.twist_step = step;
    for (int k = 5; k <= 8; k++)
        if (n == (1 << k)) qov_fft_alloc(k);
    return 1;
}

int num_alpha_samples(int n, double range)
{
    if (n < 1) return 0;
    if (range <= 0.01) return 1;
    if (range >= kTwoPi) return n;
    const int k = static_cast<int>(range / (2.0 * (kTwoPi / n)));
    const int Na = 2 * k + 1;
    return Na < n ? Na : n;
}

// ---- Synthesis ---------------------------------------------------------------------------------------

namespace {

// Calls f(k) for each twist index of the window: 0..n-1, or 0..h and n-h..n-1.
template <typename F>
void for_window(int n, int Na, F f)
{
    if (Na >= n) {
        for (int k = 0; k < n; k++) f(k);
        return;
    }
    const int h = Na > 1 ? Na / 2 : 0;
    for (int k = 0; k <= h; k++) f(k);
    for (int k = n - h; k < n; k++) f(k);
}

}  // namespace

void qov_twist_scan(int N, int n, int Na, const double *a, const double *b, double *out)
{
    const qov_dock_state &d = qov_dock;
    if (N < 1 || n < 1 || n != d.twist_count || N > d.twist_mmax + 1) {
        qov_err("Twist synthesis of order %d at %d twists has no tables.\n", N, n);
        qov_job_fail();
        return;
    }
    if (Na >= n && N > 15 && qov_fft_points() == n) {
        qov_fft_fs(N, a, b, out);
        return;
    }
    const int width = 2 * d.twist_mmax + 1;
    for_window(n, Na, [&](int k) {
        const long row = static_cast<long>(k) * width + d.twist_mmax;
        out[k] = local_prod(N, a, d.twist_cos + row) + local_prod(N, b, d.twist_sin + row);
    });
}

void qov_twist_search(int nh, int nc, int N, int n, int Na)
{
    qov_dock_state &d = qov_dock;
    qov_twist_scan(N, n, Na, d.shape_a, d.shape_b, d.s_twist);
    if (nh >= 2) {
        for (int k = 0; k < n; k++) d.e_twist[k] = 0.0;
        for (int c = 1; c < nh; c++) {
            qov_twist_scan(N, n, Na, d.shape_a + c * N, d.shape_b + c * N, d.w_twist);
            for_window(n, Na, [&](int k) { d.e_twist[k] += d.w_twist[k]; });
        }
    }
    if (nc == 1) {
        qov_twist_scan(N, n, Na, d.elec_a, d.elec_b, d.e_twist);
    } else if (nc > 1) {
        for (int k = 0; k < n; k++) d.e_twist[k] = 0.0;
        for (int c = 0; c < nc; c++) {
            qov_twist_scan(N, n, Na, d.elec_a + c * N, d.elec_b + c * N, d.w_twist);
            for_window(n, Na, [&](int k) { d.e_twist[k] += d.w_twist[k]; });
        }
    }
    if (nh >= 2 || nc >= 1)
        for_window(n, Na, [&](int k) { d.t_twist[k] = d.s_twist[k] + d.e_twist[k]; });
    else
        for_window(n, Na, [&](int k) { d.t_twist[k] = d.s_twist[k]; });
}

// ---- Start energy ------------------------------------------------------------------------------------

namespace {

// Moves `channels` receptor channels (stride of the score vectors) by the matrix into the receptor
// work vectors (stride of order N), and returns the sum of the cross products with the ligand.
double moved_cross(int channels, int N, int type, const qov_translation_matrix *tm, const double *r1,
                   const double *r2, const double *l1, const double *l2, double *w1, double *w2)
{
    const long stride = anlm_dim(qov_dock.vector_order), nv = anlm_dim(N);
    double sum = 0.0;
    for (int c = 0; c < channels; c++) {
        double *o1 = w1 + c * nv, *o2 = w2 + c * nv;
        if (type == 1) {
            trn_gto(1, N, tm, r1 + c * stride, o1);
            trn_gto(1, N, tm, r2 + c * stride, o2);
        } else {
            trn_eto(1, N, tm, r1 + c * stride, o1);
            trn_eto(1, N, tm, r2 + c * stride, o2);
        }
        sum += anlm_sum(N, o1, l2 + c * stride) + anlm_sum(N, o2, l1 + c * stride);
    }
    return sum;
}

}  // namespace

void qov_start_energy_ahead(int nh, int nc, int N)
{
    kept.valid = false;
    double es = 0.0, ef = 0.0;
    qov_start_energy(nh, nc, N, &es, &ef);
    kept = {true, nh, nc, N, qov_dock.r12_zero, es, ef};
}

int qov_start_energy_kept(int nh, int nc, int N, double *eshape, double *eforce)
{
    const bool same = kept.valid && kept.nh == nh && kept.nc == nc && kept.N == N && kept.r12 == qov_dock.r12_zero;
    kept.valid = false;
    if (!same) return 0;
    *eshape = kept.eshape;
    *eforce = kept.eforce;
    return 1;
}

void qov_start_energy(int nh, int nc, int N, double *eshape, double *eforce)
{
    qov_dock_state &d = qov_dock;
    *eshape = *eforce = 0.0;
    if (N < 1 || N > d.vector_order || nh > d.shape_channels || nc > d.elec_channels) {
        qov_err("The start energy of order %d has no score vectors.\n", N);
        qov_job_fail();
        return;
    }
    const float minus_r = static_cast<float>(-d.r12_zero);
    qov_translation_matrix tm;
    tm_init(&tm);
    tm_get_gto(N, &tm, minus_r);
    *eshape = moved_cross(1, N, 1, &tm, d.m1_sig, d.m1_tau, d.bnlm_sig, d.bnlm_tau, d.rec_sig, d.rec_tau);
    if (nh > 1) {
        const long stride = anlm_dim(d.vector_order);
        double shifted = moved_cross(nh - 1, N, 1, &tm, d.m1_sig + stride, d.m1_tau + stride, d.bnlm_sig + stride,
                                     d.bnlm_tau + stride, d.rec_sig + anlm_dim(N), d.rec_tau + anlm_dim(N));
        *eforce = shifted;
    }
    tm_free(&tm);
    if (nc >= 1) {
        tm_get_eto(N, &tm, minus_r);
        *eforce = moved_cross(1, N, 0, &tm, d.m1_phi, d.m1_rho, d.m2_phi, d.m2_rho, d.rec_phi, d.rec_rho);
        tm_free(&tm);
    }
}
