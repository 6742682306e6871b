// The coefficient driver of a docking or matching run: keeps the arrays of both molecules that are
// still valid (same order or higher, made with the same settings), drops the rest, and computes
// what the run's correlation type still lacks, sharing one set among spawned orientations; with the
// frame and vector helpers the calculators share. No state of its own: the arrays, orders and the
// settings they were made with live in the molecule records.
#include "docking/qov_coeffs.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/qov_state.h"
#include "docking/qov_arrays.h"
#include "docking/qov_comp_level.h"
#include "docking/qov_stages.h"
#include "expansion/qov_vector.h"
#include "expansion/qov_ylm.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "runtime/qov_lock.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_simd_dispatch.h"
#include "runtime/qov_tasks.h"
#include "runtime/qov_vm.h"
#include "surfaces/qov_mesh.h"
#include "surfaces/qov_surface.h"
#include "surfaces/qov_surface_share.h"

// ---- Shared by the calculators -------------------------------------------------------------------

qov_transform qov_enter_expansion_frame(const qov_molecule *mol, int k)
{
    pdb_select(mol->pdb_slot);
    qov_transform saved;
    pdb_get_transform(&saved);
    pdb_transform(tf_tftf(tf_tftf(saved, qov_model_to_origin(mol, k)), mol->models[k].pose));
    return saved;
}

void qov_leave_expansion_frame(const qov_molecule *mol, qov_transform saved)
{
    pdb_select(mol->pdb_slot);
    pdb_transform(saved);
}

// The accumulation is the inner loop of the skin integration (one pass over an order-N vector per
// cell); built for the vector units of each level (qov_docking_level picks one), with every
// multiply and add rounded separately so that all levels give the same bits.

// o[m] += r y[m] (and b[m] likewise) for m < len, four at a time.
static QOV_INLINE void row_add(int len, double r, const double *__restrict y, double *__restrict o)
{
    int m = 0;
    for (; m + 4 <= len; m += 4) {
        o[m] += r * y[m];
        o[m + 1] += r * y[m + 1];
        o[m + 2] += r * y[m + 2];
        o[m + 3] += r * y[m + 3];
    }
    for (; m < len; m++) o[m] += r * y[m];
}

// The shells of out (and of b where not null) plus w R Y.
typedef void accumulate_kernel(int N, const double *R, const double *Y, double w, double *a, double *b);
namespace {
struct accumulate {
    enum { family = QOV_KERNEL_SKIN };
    typedef accumulate_kernel fn;
    template <class Lv>
    static QOV_INLINE void run(int N, const double *R, const double *Y, double w, double *a, double *b)
    {
        for (int n = 1; n <= N; n++) {
            const double *Rn = R + n * (n - 1) / 2;
            const size_t shell = (size_t)n * (n - 1) * (2 * n - 1) / 6;
            for (int l = 0; l < n; l++) {
                row_add(2 * l + 1, w * Rn[l], Y + l * l, a + shell + l * l);
                if (b) row_add(2 * l + 1, w * Rn[l], Y + l * l, b + shell + l * l);
            }
        }
    }
};
}  // namespace
static const qov_level_table<accumulate_kernel> accumulate_levels = qov_level_rows<accumulate>();

static void accumulate_at_level(int N, const double *R, const double *Y, double w, double *a, double *b)
{
    accumulate_levels.at(qov_docking_level()).run(N, R, Y, w, a, b);
}

void qov_nlm_accumulate(int N, const double *R, const double *Y, double w, double *out)
{
    accumulate_at_level(N, R, Y, w, out, nullptr);
}

void qov_nlm_accumulate2(int N, const double *R, const double *Y, double w, double *a, double *b)
{
    accumulate_at_level(N, R, Y, w, a, b);
}

void qov_nlm_norms(int N, double (*radial_norm)(int, int), double s, double *out)
{
    std::vector<double> yn(N * N);
    ylm_all_norm(N - 1, yn.data());
    for (int n = 1; n <= N; n++)
        for (int l = 0; l < n; l++) {
            double r = s * radial_norm(n, l);
            for (int m = -l; m <= l; m++) out[anlm_index(n, l, m)] = r * yn[l * (l + 1) + m];
        }
}

// ---- Orders and settings ------------------------------------------------------------------------------

// The settings one molecule's arrays are made with in this run.
struct made_with {
    double skin[5];
    double grid[3];
    double electro;
};

// The partner's GRID probes as one number: 1 + the sum over its slots of (probe number - 989) 16^slot.
static double probe_signature(const qov_molecule *partner)
{
    pdb_select(partner->pdb_slot);
    double sig = 1.0, weight = 1.0;
    for (int p = 1; p <= pdb_num_probes() && p <= 3; p++, weight *= 16.0) {
        const char *name = pdb_probe_name(p);
        sig += weight * (!std::strcmp(name, "DRY") ? 1 : !std::strcmp(name, "N3+") ? 4 : !std::strcmp(name, "O::") ? 7 : 0);
    }
    return sig;
}

static made_with run_settings(const qov_dock_params *p, const qov_molecule *mol, const qov_molecule *partner)
{
    return made_with{{p->grid_size, mol->mesh_docking_probe, mol->mesh_grid, mol->mesh_softness, p->max_radius},
                     {p->potential_grid, p->max_radius, probe_signature(partner)},
                     p->max_radius};
}

static bool same(const double *a, const double *b, int n)
{
    for (int i = 0; i < n; i++)
        if (a[i] != b[i]) return false;
    return true;
}

// Drops what was made at a lower order or with other settings and sets the orders to N. An order
// kept above N stays: the arrays made in this run are made to it, so that every array of the
// molecule holds at least its order.
static void check_orders(qov_molecule *mol, int N, int correlation, const made_with &now)
{
    bool grid_run = correlation == 2 || correlation == 3;
    bool stale = !same(mol->skin_made, now.skin, 5) || (grid_run && !same(mol->grid_made, now.grid, 3));
    if (N > mol->skin_order || N > mol->grid_order || stale) {
        delete_molecule_gto(mol, -1);
        mol->skin_order = mol->grid_order = N;
    }
    if (N > mol->electro_order || (correlation == 1 && mol->electro_made != now.electro)) {
        delete_molecule_eto(mol, -1);
        mol->electro_order = N;
    }
}

// ---- Models with nothing to dock ------------------------------------------------------------------------

// Atoms of model k that a surface or the interior would take.
static int usable_atoms(const qov_molecule *mol, int k)
{
    pdb_select(mol->pdb_slot);
    int first, last, count = 0;
    qov_model_atoms(mol, k, &first, &last);
    for (int i = first; i <= last; i++) {
        if (pdb_atom_in_use(i) && pdb_atom_radius(i) > 0.0) count++;
    }
    return count;
}

// Why a model has nothing to dock: no usable atoms, or atoms that gave no surface (the surface
// module has said why).
enum empty_cause : char { NOT_EMPTY = 0, NO_ATOMS = 1, NO_SURFACE = 2 };

// The models of one molecule that have nothing to dock, found once per run, and the verb of the
// run ("dock" or "match") that the messages use. In a run of several model pairs such a model is
// skipped with a warning and the other pairs are docked; in a run of one pair it leaves nothing to
// dock, an error.
struct empty_models {
    std::vector<char> flag;  // by model number: an empty_cause
    int count = 0;
    const char *verb = "dock";
    bool several = false;
};

static void mark_empty(qov_molecule *mol, int k, empty_models &e, empty_cause cause)
{
    if (e.flag[k]) return;
    e.flag[k] = cause;
    e.count++;
    qov_model_free_coefficients(&mol->models[k], 1, 1, 1);
    char text[256];
    if (cause == NO_ATOMS)
        std::snprintf(text, sizeof text, "Model %s has no atoms to %s", qov_model_name(mol, k), e.verb);
    else
        std::snprintf(text, sizeof text, "Model %s has no surface to %s: none was made from its %d atoms",
                      qov_model_name(mol, k), e.verb, usable_atoms(mol, k));
    if (e.several)
        qov_wrn("%s - it is skipped.\n", text);
    else
        qov_err("%s.\n", text);
}

// With several pairs, a side whose every model was skipped leaves nothing to dock after all.
static void report_side_empty(int first, int last, const empty_models &e, const char *role)
{
    if (!e.several || e.count < 1) return;
    for (int k = first; k >= 1 && k <= last && k < (int)e.flag.size(); k++)
        if (!e.flag[k]) return;
    qov_err("No model of the %s has anything to %s.\n", role, e.verb);
}

static bool surface_empty(const qov_solid_surface *s) { return s->n_vertices < 1 || s->n_triangles < 1; }

// ---- Skins ------------------------------------------------------------------------------------------------

struct skin_scratch {
    std::vector<unsigned char> flags;
    std::vector<double> radii[2], nodes[2];
};

// The docking surface of model k with the molecule's probe; false (and the model marked empty) when
// there is nothing to make it of or it comes out empty.
static bool make_surface(qov_molecule *mol, int k, empty_models &e)
{
    qov_serve_point();  // each step of the skins keeps the interface served between its parts
    if (qov_job_stopping()) return false;  // asked to stop: no further surface is begun
    if (usable_atoms(mol, k) < 1) {
        mark_empty(mol, k, e, NO_ATOMS);
        return false;
    }
    qov_gaussian_surface(mol, k, 0, &mol->docking_surface, mol->mesh_docking_probe, mol->mesh_grid,
                         mol->mesh_softness);
    if (qov_job_stopping()) return false;  // the job was asked to stop: the surface may be cut short
    if (surface_empty(&mol->docking_surface)) {
        mark_empty(mol, k, e, NO_SURFACE);
        return false;
    }
    return true;
}

// ---- The ligand's surface made beside the receptor's -------------------------------------------------
//
// With subtasks, one forked subtask contours the ligand while the lead contours the receptor, and
// hands back through a shared block the lines it wrote (written by the lead after the receptor's, in
// their place), whether the contouring dropped the surfaces and set the softness constants, and the
// surface itself. Whenever that fails (no fork, no block, a subtask that dies or whose surface does
// not fit) the lead contours the ligand itself, as without subtasks.

// The shared block: this head, the lines (kind byte, text, NUL each), then the surface.
struct side_head {
    int32_t state;     // side_working, side_handed or side_refused, written last by the subtask
    int32_t rebuilt;   // the contouring dropped the ligand's surfaces (a rebuild began)
    int32_t softened;  // it set the softness constants
    int32_t text_bytes;
};
enum { side_working = 0, side_handed = 1, side_refused = 2 };
enum { side_text_room = 32768 };

static std::string side_text;  // the subtask's lines, as they come

static void side_keep_line(int kind, const char *text)
{
    side_text.push_back((char)('0' + kind));
    side_text.append(text);
    side_text.push_back('\0');
}

static size_t side_surface_at(void) { return (sizeof(side_head) + side_text_room + 15) & ~size_t(15); }

// Room for the ligand's surface: well above the 8 vertices an atom gives at a 0.6 A grid (more as
// the grid gets finer); a surface that still does not fit is made by the lead.
static size_t side_room(const qov_molecule *lig, int k)
{
    const double g = std::max(lig->mesh_grid, 0.05), per_vertex = 80.0;
    const double vertices = std::max(65536.0, 64.0 * usable_atoms(lig, k) * (0.36 / (g * g)));
    return side_surface_at() + (size_t)std::min(vertices * per_vertex, 1.0e9);
}

// In the subtask: contours the ligand as the lead would have, hands the outcome over and ends.
[[noreturn]] static void side_contour(qov_molecule *lig, int k, void *block, size_t room)
{
    auto *head = static_cast<side_head *>(block);
    qov_logger_divert(side_keep_line);
    // Two marks that only the contouring clears: it sets the softness constants, and it drops
    // the surfaces (which sets the shift to 0) when it rebuilds them.
    qov_surface_softness(std::nan(""));
    lig->docking_surface.z_shift = std::nan("");
    // A container that cannot grow here is no failure of the job: the lead then contours the ligand.
    bool contoured = true;
    try {
        qov_gaussian_surface(lig, k, 0, &lig->docking_surface, lig->mesh_docking_probe, lig->mesh_grid,
                             lig->mesh_softness);
    } catch (const std::bad_alloc &) {
        contoured = false;
    }
    double lambda, factor, level;
    qov_surface_constants(&lambda, &factor, &level);
    head->softened = !std::isnan(lambda);
    head->rebuilt = !std::isnan(lig->docking_surface.z_shift);
    head->text_bytes = (int32_t)side_text.size();
    char *base = static_cast<char *>(block);
    bool ok = contoured && side_text.size() <= side_text_room;
    if (ok) std::memcpy(base + sizeof(side_head), side_text.data(), side_text.size());
    if (ok && head->rebuilt)
        ok = qov_surface_share_put(&lig->docking_surface, base + side_surface_at(), room - side_surface_at());
    __atomic_store_n(&head->state, ok ? side_handed : side_refused, __ATOMIC_RELEASE);
    qov_end_task(0);
}

static void side_replay(const side_head *head)
{
    const char *text = reinterpret_cast<const char *>(head + 1), *end = text + head->text_bytes;
    while (text < end) {
        const int kind = text[0] - '0';
        const char *line = text + 1;
        if (kind == 0) qov_logger_msg(line);
        else if (kind == 1) qov_logger_wrn(line);
        else qov_logger_err(line);
        text = line + std::strlen(line) + 1;
    }
}

// In the lead, once the subtask has handed its outcome over: the ligand's part of make_surface,
// its lines, side effects and surface as the lead's own contouring would have made them; false
// when the surface's memory cannot be had (nothing done then).
static bool side_install(qov_molecule *lig, int k, const side_head *head, bool *made, empty_models &e)
{
    qov_solid_surface surface{};
    const char *base = reinterpret_cast<const char *>(head);
    if (head->rebuilt && !qov_surface_share_take(base + side_surface_at(), &surface)) return false;
    qov_serve_point();
    usable_atoms(lig, k);  // the molecule it selects, as make_surface leaves it
    side_replay(head);
    if (head->rebuilt) {
        delete_molecule_triangles(lig);
        lig->docking_surface = surface;
    }
    if (head->softened) qov_surface_softness(lig->mesh_softness);
    *made = !surface_empty(&lig->docking_surface);
    if (!*made) mark_empty(lig, k, e, NO_SURFACE);
    return true;
}

// Both surfaces, the ligand's in a subtask when the run has two or more; false when it had none
// (nothing done then).
static bool side_by_side(qov_molecule *rec, int kr, empty_models &er, qov_molecule *lig, int kl,
                         empty_models &el, bool *r_ok, bool *l_ok)
{
    // A pending prelude belongs to the next stage's subtasks, not to this one; and in graphical mode
    // the contouring's busy cursor would have a subtask write to the lead's display connection.
    if (!gs.batch || !qov_lead_iam() || !qov_stages_spread() || qov_get_ntask() < 2 || qov_prelude_pending())
        return false;
    if (usable_atoms(rec, kr) < 1 || usable_atoms(lig, kl) < 1) return false;
    const size_t room = side_room(lig, kl);
    void *block = qov_vm_try_get_shared((int)room);  // no shared block is no error: the lead contours alone
    if (!block) return false;
    auto *head = static_cast<side_head *>(block);
    head->state = side_working;
    qov_set_ends_tolerated();
    if (qov_start_tasks(1) == 0) side_contour(lig, kl, block, room);
    const bool forked = qov_task_count() == 1;
    *r_ok = make_surface(rec, kr, er);
    int state = side_refused;
    while (forked) {
        state = __atomic_load_n(&head->state, __ATOMIC_ACQUIRE);
        if (state != side_working) break;
        if (qov_task_ended(0)) {  // ended without a word: look once more, it may have just written
            state = __atomic_load_n(&head->state, __ATOMIC_ACQUIRE);
            if (state == side_working) state = side_refused;
            break;
        }
        qov_serve_point();
        usleep(1000);  // the contouring takes a good part of a second: a finer poll only takes the
                       // processor the subtask needs on a busy machine
    }
    if (state != side_handed || !side_install(lig, kl, head, l_ok, el)) *l_ok = make_surface(lig, kl, el);
    qov_vm_free(block);
    return true;
}

static int cube_side(const qov_dock_params *p, double radius)
{
    return qov_skin_cube_size(std::min(p->max_radius, radius), p->grid_size);
}

static void single_skin(const qov_dock_params *p, qov_molecule *mol, int k, std::vector<double> &radii,
                        std::vector<double> &nodes, skin_scratch &s, empty_models &e)
{
    if (!make_surface(mol, k, e)) return;
    int N = mol->skin_order, L = p->envelope_order, n = cube_side(p, mol->docking_surface.radius);
    std::vector<unsigned char> cube((size_t)n * n * n, 0);
    if (!qov_skin_alloc(mol, k, N, L)) return;
    qov_model *m = &mol->models[k];
    qov_skin_calc(mol, k, N, L, n, 1, 2, cube.data(), s.flags.data(), radii.data(), p->grid_size,
                  mol->mesh_docking_probe);
    qov_serve_point();
    if (qov_job_stopping()) return;
    qov_skin_integrate(N, n, cube.data(), m->sigma, m->tau, p->grid_size);
    cube = std::vector<unsigned char>();
    qov_serve_point();
    qov_envelope_integrate(L, radii.data(), nodes.data(), m->envelope);
}

static void pair_skin(const qov_dock_params *p, qov_molecule *rec, int kr, qov_molecule *lig, int kl,
                      skin_scratch &s, empty_models &er, empty_models &el)
{
    bool r_ok = false, l_ok = false;
    if (!side_by_side(rec, kr, er, lig, kl, el, &r_ok, &l_ok)) {
        r_ok = make_surface(rec, kr, er);
        l_ok = make_surface(lig, kl, el);
    }
    qov_serve_point();
    if (!r_ok || !l_ok) {  // one side has nothing: the other is made alone
        if (r_ok) single_skin(p, rec, kr, s.radii[0], s.nodes[0], s, er);
        if (l_ok) single_skin(p, lig, kl, s.radii[1], s.nodes[1], s, el);
        return;
    }
    int N = std::max(rec->skin_order, lig->skin_order), L = p->envelope_order;
    int n = cube_side(p, std::max(rec->docking_surface.radius, lig->docking_surface.radius));
    std::vector<unsigned char> cube((size_t)n * n * n, 0);
    if (!qov_skin_alloc(rec, kr, N, L) || !qov_skin_alloc(lig, kl, N, L)) return;
    qov_model *mr = &rec->models[kr], *ml = &lig->models[kl];
    qov_skin_calc(rec, kr, N, L, n, 1, 2, cube.data(), s.flags.data(), s.radii[0].data(), p->grid_size,
                  rec->mesh_docking_probe);
    qov_serve_point();
    qov_skin_calc(lig, kl, N, L, n, 4, 8, cube.data(), s.flags.data(), s.radii[1].data(), p->grid_size,
                  lig->mesh_docking_probe);
    qov_serve_point();
    if (qov_job_stopping()) return;
    qov_skin_integrate2(N, n, cube.data(), mr->sigma, mr->tau, ml->sigma, ml->tau, p->grid_size);
    cube = std::vector<unsigned char>();
    qov_serve_point();
    qov_envelope_integrate2(L, s.radii[0].data(), s.nodes[0].data(), s.radii[1].data(), s.nodes[1].data(),
                            mr->envelope, ml->envelope);
}

// ---- The driver -------------------------------------------------------------------------------------------

static void probe_check(const qov_molecule *mol, const char *role, bool matching)
{
    double probe = mol->mesh_docking_probe;
    if (probe < 1.0 || probe > 1.5)
        qov_wrn("The %s probe radius (%.2lf) is outside the recommended range for %s.\n", role, probe,
                matching ? "matching" : "docking");
}

static bool has_model(const qov_molecule *mol, int k) { return k >= 1 && k <= mol->n_models && mol->models; }

// The function grids reach max_radius from a model's centre, and the score does not see the atoms
// beyond them: one warning for the molecule, with the most such atoms of one of its models and the
// farthest of them.
static void grid_reach_check(const qov_dock_params *p, const qov_molecule *mol, int first, int last,
                             const char *role)
{
    int most = 0;
    double farthest = 0.0;
    for (int k = first; k >= 1 && k <= last; k++) {
        if (!has_model(mol, k)) continue;
        const qov_transform saved = qov_enter_expansion_frame(mol, k);
        int a, b, beyond = 0;
        qov_model_atoms(mol, k, &a, &b);
        for (int i = a; i >= 0 && i <= b; i++) {
            if (!pdb_atom_in_use(i) || !(pdb_atom_radius(i) > 0.0)) continue;
            const double r = d_ptpt(pt_zero(), pdb_atom_pt(i));
            if (!(r > p->max_radius)) continue;
            beyond++;
            farthest = std::max(farthest, r);
        }
        qov_leave_expansion_frame(mol, saved);
        most = std::max(most, beyond);
    }
    if (most < 1) return;
    qov_wrn("%d atom%s of the %s %s lie%s beyond the function grids (%.2lf A from its centre), the farthest at "
            "%.2lf A: the score does not see them, and poses there may pass through each other.\n",
            most, most == 1 ? "" : "s", role, mol->code, most == 1 ? "s" : "", p->max_radius, farthest);
}

// Electrostatics or GRID arrays for model k of mol when it lacks them.
static void electro_model(const qov_dock_params *p, qov_molecule *mol, int k, const empty_models &e)
{
    if (!has_model(mol, k) || e.flag[k] || mol->models[k].phi) return;
    if (qov_es_alloc(mol, k, mol->electro_order)) qov_es_calc(mol, k, mol->electro_order, p->max_radius);
}

static void grid_model(const qov_dock_params *p, qov_molecule *mol, int k, const qov_molecule *partner,
                       bool energy_only, const empty_models &e)
{
    if (!has_model(mol, k) || e.flag[k]) return;
    const qov_model &m = mol->models[k];
    if (m.probe_energy[0] && (energy_only || m.probe_density[0])) return;
    int N = mol->grid_order;
    if (!qov_ge_alloc(mol, k, N)) return;
    qov_ge_calc(mol, k, N, p->potential_grid, p->max_radius);
    qov_gtau_calc(mol, k, partner, N);
}

// A job asked to stop may have cut any array of this call short: the run's models lose their
// arrays, so that the next run makes them anew instead of reusing them.
static void drop_cut_arrays(qov_molecule *receptor, int rf, int rl, qov_molecule *ligand, int lf, int ll)
{
    for (int k = rf; k >= 1 && k <= rl; k++)
        if (has_model(receptor, k)) qov_model_free_coefficients(&receptor->models[k], 1, 1, 1);
    for (int k = lf; k >= 1 && k <= ll; k++)
        if (has_model(ligand, k)) qov_model_free_coefficients(&ligand->models[k], 1, 1, 1);
}

int qov_coeffs(const qov_dock_params *params, qov_molecule *receptor, qov_molecule *ligand, bool matching)
{
    if (!params || !receptor || !ligand || !receptor->open || !ligand->open) return 0;
    const qov_dock_params *p = params;
    int N = p->search_order, L = p->envelope_order;
    if (N < 1 || N > 32 || L < 0 || L > 32 || !(p->grid_size > 0.0)) {
        qov_err("Coefficients cannot be made at order %d, envelope order %d and grid %.2lf.\n", N, L, p->grid_size);
        return 0;
    }
    probe_check(receptor, "receptor", matching);
    probe_check(ligand, "ligand", matching);
    int rf, rl, lf, ll;
    qov_docking_model_range(receptor, &rf, &rl);
    qov_docking_model_range(ligand, &lf, &ll);
    grid_reach_check(p, receptor, rf, rl, "receptor");
    grid_reach_check(p, ligand, lf, ll, "ligand");
    made_with r_now = run_settings(p, receptor, ligand), l_now = run_settings(p, ligand, receptor);
    check_orders(receptor, N, p->correlation, r_now);
    check_orders(ligand, N, p->correlation, l_now);

    empty_models er, el;
    er.flag.assign(receptor->n_models + 1, NOT_EMPTY);
    el.flag.assign(ligand->n_models + 1, NOT_EMPTY);
    er.verb = el.verb = matching ? "match" : "dock";
    er.several = el.several = rl > rf || ll > lf;
    for (int k = rf; k >= 1 && k <= rl; k++)
        if (usable_atoms(receptor, k) < 1) mark_empty(receptor, k, er, NO_ATOMS);
    for (int k = lf; k >= 1 && k <= ll; k++)
        if (usable_atoms(ligand, k) < 1) mark_empty(ligand, k, el, NO_ATOMS);

    bool spawned = receptor->model_kind == MODEL_SPAWNED && ligand->model_kind == MODEL_SPAWNED;
    if (p->correlation == 1) {
        for (int k = rf; k >= 1 && k <= rl; k++) electro_model(p, receptor, k, er);
        if (spawned) {
            electro_model(p, ligand, 1, el);
            for (int k = 2; k <= ll; k++) qov_es_copy(ligand, 1, k, ligand->electro_order);
        } else {
            for (int k = lf; k >= 1 && k <= ll; k++) electro_model(p, ligand, k, el);
        }
        receptor->electro_made = r_now.electro;
        ligand->electro_made = l_now.electro;
    } else if (p->correlation == 2 || p->correlation == 3) {
        for (int k = rf; k >= 1 && k <= rl; k++) grid_model(p, receptor, k, ligand, false, er);
        if (spawned) {
            grid_model(p, ligand, 1, receptor, true, el);
            for (int k = 2; k <= ll; k++) qov_ge_copy(ligand, 1, k, ligand->grid_order);
        } else {
            for (int k = lf; k >= 1 && k <= ll; k++) grid_model(p, ligand, k, receptor, false, el);
        }
        std::copy(r_now.grid, r_now.grid + 3, receptor->grid_made);
        std::copy(l_now.grid, l_now.grid + 3, ligand->grid_made);
    }

    qov_msg("Calculating surface skins: Grid = %.2lfA\n", p->grid_size);
    skin_scratch s;
    s.flags.assign(qov_npoles() + 1, 0);
    for (int i = 0; i < 2; i++) {
        s.radii[i].assign(qov_npoles() + 1, 0.0);
        s.nodes[i].assign(qov_nnodes() + 1, 0.0);
    }
    auto lacks = [](qov_molecule *mol, int k, const empty_models &e) {
        return has_model(mol, k) && !e.flag[k] && !mol->models[k].sigma;
    };
    if (spawned) {
        for (int k = rf; k >= 1 && k <= rl; k++)
            if (lacks(receptor, k, er)) single_skin(p, receptor, k, s.radii[0], s.nodes[0], s, er);
        if (lacks(ligand, 1, el)) single_skin(p, ligand, 1, s.radii[1], s.nodes[1], s, el);
        for (int k = 2; k <= ll; k++) qov_skin_copy(ligand, 1, k, ligand->skin_order, L);
    } else if (rf >= 1 && rf == rl && lf >= 1 && lf == ll && (lacks(receptor, rf, er) || lacks(ligand, lf, el)) &&
               !er.flag[rf] && !el.flag[lf]) {
        pair_skin(p, receptor, rf, ligand, lf, s, er, el);
    } else {
        for (int k = rf; k >= 1 && k <= rl; k++)
            if (lacks(receptor, k, er)) single_skin(p, receptor, k, s.radii[0], s.nodes[0], s, er);
        for (int k = lf; k >= 1 && k <= ll; k++)
            if (lacks(ligand, k, el)) single_skin(p, ligand, k, s.radii[1], s.nodes[1], s, el);
    }
    std::copy(r_now.skin, r_now.skin + 5, receptor->skin_made);
    std::copy(l_now.skin, l_now.skin + 5, ligand->skin_made);
    if (qov_job_stopping()) drop_cut_arrays(receptor, rf, rl, ligand, lf, ll);

    if (spawned && el.flag.size() > 1 && el.flag[1])  // the spawned ligand models share model 1's atoms
        for (int k = 2; k <= ll; k++) mark_empty(ligand, k, el, static_cast<empty_cause>(el.flag[1]));
    if (!qov_job_stopping()) {
        report_side_empty(rf, rl, er, "receptor");
        report_side_empty(lf, ll, el, "ligand");
    }
    for (qov_molecule *mol : {receptor, ligand}) {
        qov_vm_free(mol->docking_surface.neighbours);
        mol->docking_surface.neighbours = nullptr;
        qov_vm_free(mol->docking_surface.vertex_colours);
        mol->docking_surface.vertex_colours = nullptr;
    }
    return er.count + el.count;
}
