// The docker's search space and working buffer.  Module state: the orientation space of the run
// (sample sets, flags and radii handed over by the run driver, the counts and the distance window
// set at the start of each run) and the one working buffer of candidates with its admission
// threshold t_crit.  The buffer holds twice the size asked for and halves itself in one sort when
// full, keeping the entries strictly below the value at the middle position.
#include "docking/qov_search.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "docking/qov_docker.h"
#include "expansion/qov_cache.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_sort.h"
#include "runtime/qov_tasks.h"
#include "runtime/qov_vm.h"

static qov_dock_space space;

qov_dock_space *qov_docker_space(void) { return &space; }

// ---- Counts --------------------------------------------------------------------------------

// Per-side factor by sample count; counts 981 to 1279 take the factor of the class below them.
static int side_factor(int c)
{
  if (c < 493) return 141;
  if (c < 643) return 158;
  if (c < 721) return 173;
  if (c <= 1279) return 187;
  return 200;
}

int qov_search_mode_of(int mode) { return mode == 1 || mode == 2 ? mode : 0; }

// Samples whose theta is not above the range.
static int samples_in_range(const float *samples, int n, double range)
{
  if (!samples) return n;
  int in = 0;
  for (int i = 0; i < n; i++)
    if (samples[2 * i] <= range) in++;
  return in;
}

int qov_docker_range(int nr, int nl, double r_range, double l_range)
{
  if (nr < 1 || nl < 1) return 10000;
  const long long nr_in = samples_in_range(space.r_samples, nr, r_range);
  const long long nl_in = samples_in_range(space.l_samples, nl, l_range);
  const long long r = side_factor(nr) * nr_in / nr;
  const long long l = side_factor(nl) * nl_in / nl;
  const long long n = (r * l + 999) / 1000 * 1000;
  return n < 10000 ? 10000 : (int)n;
}

void qov_docker_limits(int max_search, int max_solutions)
{
  qov_search_counts &c = space.counts;
  c.max_search = max_search;
  c.min_search = max_search >= 5000 ? max_search / 5 : 1000;
  c.max_solutions = max_solutions;
  c.max_refine = max_solutions;
  const long long scan = 400LL * c.min_search;
  c.max_scan = scan > 1000000 ? 1000000 : (int)scan;
  if (c.max_scan < c.max_refine) c.max_scan = c.max_refine;
  c.min_scan = scan < 10000 ? 10000 : (int)(scan > 2000000000LL ? 2000000000LL : scan);
  if (c.min_scan < c.max_refine) c.min_scan = c.max_refine;
}

void qov_docker_count(double r_range, double l_range, double twist_range, int nr, int nl, int twists,
                      int distances, double *count, int *Na)
{
  const int Nr = samples_in_range(space.r_samples, nr, r_range);
  const int Nl = samples_in_range(space.l_samples, nl, l_range);
  const int na = num_alpha_samples(twists, twist_range);
  qov_msg("\nNr, Nl, Na, Nd = %d %d %d %d\n", Nr, Nl, na, distances);
  *count = (double)distances * Nr * Nl;
  *Na = na;
}

int qov_docker_work_size(int scan_stage, int distances, double orientations)
{
  const qov_search_counts &c = space.counts;
  double product = space.search_mode == 1 ? (double)distances * space.nl
                                          : (double)distances * space.nr * space.nl;
  double lo = scan_stage ? c.min_scan : c.min_search;
  double hi = scan_stage ? c.max_scan : c.max_search;
  if (product < lo) product = lo;
  if (product > hi) product = hi;
  const int size = (int)product;
  if (scan_stage)
    qov_msg("\nTotal no. orientations to scan = %.0lf; working buffer size = %d.\n", orientations, size);
  else
    qov_msg("\nTotal no. orientations to search = %.0lf; working buffer size = %d.\n", orientations, size);
  return size;
}

// ---- Distance window -----------------------------------------------------------------------

int qov_r12_window_of(double R12, double step, int count, int sub_steps, bool from_zero, qov_r12_window *w)
{
  // With the step in its bounds and r12_zero in 0..top, the indices below stay under 1280.
  const double top = qov_vid_r12_max();
  double r12_zero = step * std::trunc((0.5 * step + R12) / step);
  if (!(r12_zero > 0.0)) r12_zero = 0.0;
  if (r12_zero > top) r12_zero = top;
  if (count < 0) count = 0;
  count = 2 * (count / 2) + 1;
  const double h = count / 2, at = r12_zero / step;
  qov_r12_window v = {};
  v.step = step;
  v.r12_zero = r12_zero;
  v.count = count;
  v.lo = at - h > 0.0 && !from_zero ? (int)std::trunc(at - h) : 0;
  v.asked_hi = (int)std::trunc(at + h < at + QOV_WINDOW_MAX ? at + h : at + QOV_WINDOW_MAX);
  v.n_mini = sub_steps >= 1 ? sub_steps : 0;
  v.r12_mini = v.n_mini >= 1 ? step / v.n_mini : 0.0;
  // The sub-steps reach n_mini x r12_mini beyond the top step; the top comes down until they fit.
  v.reach = v.n_mini >= 1 ? v.n_mini * v.r12_mini : 0.0;
  v.top_hi = (int)std::trunc((top - v.reach) / step + 1e-9);
  v.hi = v.asked_hi < v.top_hi ? v.asked_hi : v.top_hi;
  // The start orientation (scored first, and the stand-in of an empty search) lies at the window's top
  // when the start is above it: never at a separation that is not searched.
  v.start = r12_zero > v.hi * step ? v.hi * step : r12_zero;
  *w = v;
  return v.hi >= v.lo;
}

int qov_window_docks_nothing(const qov_r12_window &w, int problem)
{
  // A docking at 0 A alone would put one centre on the other: a pose that no search can score.
  if (w.hi != 0 || problem == 1) return 0;
  qov_err("The distance window holds only 0 A (steps of %.2lf A%s, up to %.2lf A): there is no separation to "
          "dock at - nothing searched.\n",
          w.step, w.n_mini >= 1 ? " with their sub-steps" : "", qov_vid_r12_max());
  return 1;
}

int qov_docker_distances(double R12, double step, int count, int sub_steps, int problem, bool from_zero)
{
  if (!(step > 0.0)) {
    qov_err("The distance step must be positive (%.2lf).\n", step);
    return -1;
  }
  if (!(step >= QOV_R12_STEP_MIN && step <= QOV_R12_STEP_MAX) || !std::isfinite(R12)) {
    qov_err("A distance step of %g A at %g A cannot be searched.\n", step, R12);
    return -1;
  }
  if (sub_steps > QOV_SUBSTEPS_MAX) {
    qov_err("Distance sub-steps %d are outside 0..%d.\n", sub_steps, QOV_SUBSTEPS_MAX);
    return -1;
  }
  const double top = qov_vid_r12_max();
  qov_r12_window w;
  if (!qov_r12_window_of(R12, step, count, sub_steps, from_zero, &w)) {
    qov_err("The distance window at %.2lf with steps of %.2lf does not fit below %.2lf A.\n", w.r12_zero, step,
            top);
    return -1;
  }
  if (qov_window_docks_nothing(w, problem)) return -1;
  space.window = w;
  space.step = step;
  space.r12_zero = w.r12_zero;
  space.id_zero = qov_vid_pack(0, 0, w.start);
  qov_dock.r12_zero = w.start;
  space.lo = w.lo;
  space.hi = w.hi;
  space.n_mini = w.n_mini;
  space.r12_mini = w.r12_mini;
  if (problem == 3)
    qov_msg("\nUsing multi-docking distance R12 = %.2lf A, rounded to %.2lf A\n", R12, w.r12_zero);
  else
    qov_msg("\nUsing intermolecular distance R12 = %.2lf A, rounded to %.2lf A\n", R12, w.r12_zero);
  if (R12 > top + 0.5 * step)
    qov_wrn("The start separation of %.2lf A is beyond the largest separation that can be searched (%.2lf A): the "
            "window is placed below it.\n",
            R12, top);
  qov_msg("Setting distance range = %.2lf-%.2lf A, with steps of %.2lf A\n", w.lo * step, w.hi * step, step);
  if (w.hi < w.asked_hi)
    qov_wrn("The distance window is cut at %.2lf A (%s%.2lf A): %d distances are searched of the %d asked for.\n",
            w.hi * step, w.n_mini >= 1 ? "its sub-steps stay within " : "no separation passes ", top, w.hi - w.lo + 1,
            w.count);
  // The sub-steps about the kept poses reach one step beyond either end (below 0 they fold back).
  if (w.n_mini >= 1) {
    const double below = w.lo * step - w.reach;
    qov_msg("Sub-steps of %.2lf A extend the separations searched to %.2lf-%.2lf A\n", w.r12_mini,
            below > 0.0 ? below : 0.0, w.hi * step + w.reach);
    qov_report_substeps(step, w.n_mini, w.lo, w.hi);
  }
  return w.hi - w.lo + 1;
}

qov_substep_spread qov_substep_spread_of(double step, int n_mini, int lo, int hi)
{
  qov_substep_spread s;
  if (!(step > 0.0) || n_mini < 2) return s;
  s.n = n_mini - 1 < QOV_SUBSTEPS_MAX ? n_mini - 1 : QOV_SUBSTEPS_MAX;
  const double mini = step / n_mini;
  const auto held = [](double r) { return qov_vid_r12(qov_vid_pack(0, 0, r)); };
  const auto hundredths = [](double r) { return std::round(r * 100.0) / 100.0; };
  for (int k = 0; k < s.n; k++) s.low[k] = 1e30;
  for (int d = lo > 0 ? lo : 0; d <= hi; d++) {
    // The steps' own ids hold them: sub-steps go from the separation recorded for the step.
    const double R = held(d * step);
    for (int k = 1; k <= s.n; k++)
      for (int side : {1, -1}) {
        const double r = R + side * k * mini;
        if (r < 0.0) continue;  // below 0 A it folds onto a sub-step above 0 A
        const double at = held(r), off = hundredths(side * (at - R));
        s.low[k - 1] = std::min(s.low[k - 1], off);
        s.high[k - 1] = std::max(s.high[k - 1], off);
        s.rounded = s.rounded || std::fabs(off - k * mini) > 1e-6;
        s.at_96 = s.at_96 || std::fabs(hundredths(at - std::floor(at + 1e-9)) - 0.96) < 1e-6;
      }
  }
  return s;
}

void qov_report_substeps_off(void)
{
  qov_msg("R12 final search sub-stepping is off: it follows the scan, which docking_main_scan 0 turns off.\n");
}

void qov_report_substeps(double step, int n_mini, int lo, int hi)
{
  const qov_substep_spread s = qov_substep_spread_of(step, n_mini, lo, hi);
  if (!s.rounded) return;
  std::string where;
  for (int k = 0; k < s.n; k++) {
    char range[40];
    if (s.high[k] - s.low[k] < 0.005)
      std::snprintf(range, sizeof range, "%.2lf", s.low[k]);
    else
      std::snprintf(range, sizeof range, "%.2lf-%.2lf", s.low[k], s.high[k]);
    where += (k == 0 ? "" : k + 1 < s.n ? ", " : " and ") + std::string(range);
  }
  qov_msg("Sub-step separations are rounded to the nearest one a pose can record: they lie %s A from their "
          "step.\n",
          where.c_str());
  if (s.at_96 && qov_cache_type() == 1)
    qov_msg("With the disc cache on, poses recorded at a whole A + 0.96 A are scored at + 0.90 A, the cache's fraction "
            "below it.\n");
}

// Of the best poses (ten at most), those that lie at an edge: how many, and the nearest and farthest.
struct edge_poses {
  int top = 0, at_edge = 0;
  double nearest = 1e30, farthest = 0.0;
};

template <typename AtEdge>
static edge_poses poses_at_edge(const qov_soln *soln, int n, AtEdge at_edge)
{
  edge_poses e;
  e.top = n < 10 ? n : 10;
  for (int k = 0; k < e.top; k++) {
    const double r = soln[k].r12;
    if (!at_edge(r)) continue;
    e.at_edge++;
    if (r < e.nearest) e.nearest = r;
    if (r > e.farthest) e.farthest = r;
  }
  return e;
}

int qov_report_low_edge(const qov_soln *soln, int n, double low, double step, double reach, int problem)
{
  // Nothing lies below a window that already reaches 0 A.
  const double bottom = low - reach;
  if (!soln || n < 1 || !(bottom > 0.005)) return 0;
  const edge_poses e = poses_at_edge(soln, n, [&](double r) { return r < low + step - 0.005; });
  if (2 * e.at_edge < e.top) return 0;
  qov_wrn("%d of the best %d poses lie at the lower edge of the distance window (%.2lf-%.2lf A; nothing below "
          "%.2lf A was searched).\n",
          e.at_edge, e.top, e.nearest, e.farthest, bottom);
  // A multi-docking starts from its own separation setting, the others from the pair as placed.
  qov_msg("The molecules may meet closer: widen the window (%s) or %s.\n",
          problem == 1 ? "matching_r12_range" : "docking_r12_range",
          problem == 3 ? "lower the start (macro_docking_separation)"
                       : "move the ligand closer and keep the move with commit_edits");
  return 1;
}

int qov_report_high_edge(const qov_soln *soln, int n, const qov_r12_window &w, int problem)
{
  // Nothing lies above a window whose top could not go higher.
  if (!soln || n < 1 || w.hi >= w.top_hi) return 0;
  const double high = w.hi * w.step, ceiling = high + w.reach;
  const edge_poses e = poses_at_edge(soln, n, [&](double r) { return r > high - w.step + 0.005; });
  if (2 * e.at_edge < e.top) return 0;
  qov_wrn("%d of the best %d poses lie at the upper edge of the distance window (%.2lf-%.2lf A; nothing above "
          "%.2lf A was searched).\n",
          e.at_edge, e.top, e.nearest, e.farthest, ceiling);
  // A matching always starts from 0 A: its window's range is all there is to change.
  if (problem == 1)
    qov_msg("The molecules may lie farther apart: widen the window (matching_r12_range).\n");
  else
    qov_msg("The molecules may lie farther apart: widen the window (docking_r12_range) or %s.\n",
            problem == 3 ? "raise the start (macro_docking_separation)"
                         : "move the ligand farther away and keep the move with commit_edits");
  return 1;
}

// No pose in contact: every score of the best pose and below is at least zero (the log's two
// decimals show none below it). Names what the job `problem` may change to find one.
static int report_no_contact(const qov_soln *soln, int n, const qov_r12_window &w, int problem, int scan_order,
                             int search_order)
{
  if (!soln || n < 1 || soln[0].e_total < -0.005f) return 0;
  const bool matching = problem == 1;
  const double best = soln[0].e_total > 0.0f ? soln[0].e_total : 0.0;  // never "-0.00"
  qov_wrn("No pose scores below zero (the best %.2lf): the search found no pose in contact.\n", best);
  std::string help;
  const auto add = [&help](const std::string &what) { help += (help.empty() ? "" : ", ") + what; };
  const char *scan_word = matching ? "matching_main_scan" : "docking_main_scan";
  const char *search_word = matching ? "matching_main_search" : "docking_main_search";
  char text[160] = "";
  if (search_order < 32 && scan_order > 0)
    std::snprintf(text, sizeof text, "higher orders than %s %d and %s %d", scan_word, scan_order, search_word,
                  search_order);
  else if (search_order < 32)
    std::snprintf(text, sizeof text, "a higher order than %s %d", search_word, search_order);
  else if (scan_order > 0 && scan_order < 32)
    std::snprintf(text, sizeof text, "a higher scan order than %s %d", scan_word, scan_order);
  if (text[0]) add(text);
  // A window from 0 A up to its highest top holds every separation a search can reach.
  if (w.lo > 0 || w.hi < w.top_hi)
    add(matching ? "a wider window (matching_r12_range)" : "a wider window (docking_r12_range)");
  if (problem == 3) add("a start nearer contact (macro_docking_separation)");
  else if (!matching) add("a start nearer contact (move the ligand and keep the move with commit_edits)");
  if (!help.empty()) {
    const size_t last = help.rfind(", ");
    if (last != std::string::npos) help.replace(last, 2, " or ");
    qov_msg("Settings that may find one: %s.\n", help.c_str());
  }
  return 1;
}

// A window of one separation lies at both its edges: one warning, when the search could have gone
// lower or higher, says that nothing nearer or farther was searched and how to search a range.
static int report_one_separation(const qov_soln *soln, int n, const qov_r12_window &w, int problem)
{
  const double at = w.lo * w.step, bottom = at - w.reach;
  if (!soln || n < 1 || w.lo != w.hi || (!(bottom > 0.005) && w.hi >= w.top_hi)) return 0;
  char reach[80] = "";
  if (w.reach > 0.0)
    std::snprintf(reach, sizeof reach, "; its sub-steps reach %.2lf-%.2lf A", bottom > 0.0 ? bottom : 0.0,
                  at + w.reach);
  qov_wrn("The distance window holds one separation (%.2lf A%s): nothing nearer or farther was searched.\n", at,
          reach);
  // The range setting is whole Angstrom and its half, cut to whole Angstrom, must hold one step:
  // twice the step rounded up is the least that searches one step either side of the start.
  qov_msg("To search a range of separations, set %s to %d or more.\n",
          problem == 1 ? "matching_r12_range" : "docking_r12_range", 2 * (int)std::ceil(w.step - 1e-9));
  return 1;
}

int qov_report_window(const qov_soln *soln, int n, const qov_r12_window &w, int problem, int scan_order,
                      int search_order)
{
  // Poses out of contact lie anywhere in the window: their edges say nothing.
  if (report_no_contact(soln, n, w, problem, scan_order, search_order)) return 1;
  if (w.lo == w.hi) return report_one_separation(soln, n, w, problem);
  return qov_report_low_edge(soln, n, w.lo * w.step, w.step, w.reach, problem) +
         qov_report_high_edge(soln, n, w, problem);
}

// ---- Radial filter -------------------------------------------------------------------------

// Whether ligand sample j (envelope radius lr, 0 without radii) passes the radial filter for a
// receptor sample of radius ri at separation R.
static inline bool radial_pass(int mode, double ri, double lr, double R)
{
  const double s = ri + lr;
  if (mode == 2) return (s - 10.0 <= R) & (R <= s + 5.0);
  return mode != 1 || R <= s + 5.0;
}

int radial_range(double R, int i, int nl, unsigned char *pass)
{
  const double ri = space.r_radius ? space.r_radius[i] : 0.0;
  const double *lr = space.l_radius;
  const int *lf = space.l_flags;
  const int mode = space.filter_mode;
  unsigned char any = 0;
  for (int j = 0; j < nl; j++) {
    const bool ok = (!lf || lf[j] >= 0) && radial_pass(mode, ri, lr ? lr[j] : 0.0, R);
    pass[j] = ok;
    any |= ok;
  }
  return any;
}

int radial_any(double R, int i, int nl)
{
  const double ri = space.r_radius ? space.r_radius[i] : 0.0;
  const double *lr = space.l_radius;
  const int *lf = space.l_flags;
  for (int j = 0; j < nl; j++)
    if ((!lf || lf[j] >= 0) && radial_pass(space.filter_mode, ri, lr ? lr[j] : 0.0, R)) return 1;
  return 0;
}

// ---- The working buffer --------------------------------------------------------------------

static struct {
  int capacity = 0;
  int count = 0;
  float *etotal = nullptr, *eshape = nullptr, *eforce = nullptr;
  qov_vid *id = nullptr;
  int16_t *twist = nullptr;
  double t_crit = 100.0;
  int mapped = 0;  // entries whose pages have been mapped ahead of the writes (map_ahead)
} buf;

double soln_t_crit(void) { return buf.t_crit; }
void set_soln_t_crit(double t) { buf.t_crit = t; }
int soln_count(void) { return buf.count; }
int soln_capacity(void) { return buf.capacity; }

static void release(void *&p)
{
  if (p) qov_vm_free(p);
  p = nullptr;
}

// The whole pages inside a buffer array are not passed to the subtasks forked while it lives
// (they see zeros there and never read it): the lead's writes then never copy a page still shared
// with a subtask, which would also flush the TLBs of every core.  The pages are marked back as
// ordinary ones before the array leaves the buffer, since the heap may reuse them for anything.
static void fork_pages(void *p, long long bytes, bool wipe)
{
  const long long page = sysconf(_SC_PAGESIZE);
  if (!p || page <= 0) return;
  const uintptr_t from = ((uintptr_t)p + (uintptr_t)page - 1) & ~(uintptr_t)(page - 1);
  const uintptr_t to = ((uintptr_t)p + (uintptr_t)bytes) & ~(uintptr_t)(page - 1);
  // only advice: where it fails the pages are shared as before
  if (to > from) madvise((void *)from, to - from, wipe ? MADV_WIPEONFORK : MADV_KEEPONFORK);
}

static void buffer_pages(bool wipe)
{
  const long long c = buf.capacity;
  fork_pages(buf.etotal, c * 4LL, wipe);
  fork_pages(buf.eshape, c * 4LL, wipe);
  fork_pages(buf.eforce, c * 4LL, wipe);
  fork_pages(buf.id, c * (long long)sizeof(qov_vid), wipe);
  fork_pages(buf.twist, c * 2LL, wipe);
}

// The arrays' pages are mapped a stretch of entries at a time, one call per array, before the
// writes reach them: a first write to each fresh page would otherwise trap (and a trap costs far more
// than the page's share of the call, dearly so on a virtual machine).  Mapping the whole buffer at
// once would put that work before the stage; a stretch at a time does it while the stage runs.
enum { MAP_AHEAD = 1 << 16 };

static void map_range(void *base, int size, int from, int to)
{
#ifdef MADV_POPULATE_WRITE
  const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
  if (!base || page == 0 || page - 1 > UINTPTR_MAX / 2) return;
  const uintptr_t a = ((uintptr_t)base + (uintptr_t)from * size) & ~(page - 1);
  const uintptr_t b = (uintptr_t)base + (uintptr_t)to * size;
  if (b > a) madvise((void *)a, b - a, MADV_POPULATE_WRITE);  // only advice: where it fails the faults come
#else
  (void)base, (void)size, (void)from, (void)to;
#endif
}

static void map_ahead(void)
{
  const int from = buf.mapped, to = buf.capacity - from < MAP_AHEAD ? buf.capacity : from + MAP_AHEAD;
  map_range(buf.etotal, 4, from, to);
  map_range(buf.eshape, 4, from, to);
  map_range(buf.eforce, 4, from, to);
  map_range(buf.id, (int)sizeof(qov_vid), from, to);
  map_range(buf.twist, 2, from, to);
  buf.mapped = to;
}

void free_soln(void)
{
  buffer_pages(false);
  void *p[5] = {buf.etotal, buf.eshape, buf.eforce, buf.id, buf.twist};
  for (void *&q : p) release(q);
  buf.etotal = buf.eshape = buf.eforce = nullptr;
  buf.id = nullptr;
  buf.twist = nullptr;
  buf.capacity = buf.count = buf.mapped = 0;
}

int alloc_soln(int size)
{
  free_soln();
  if (size < 1) size = 1;
  // Five arrays of 2 x size entries (18 bytes a candidate), each within one guarded block.
  const long long cap = 2LL * size;
  if (cap * (long long)sizeof(qov_vid) > 0x7fffffffLL) {
    qov_err("A working buffer for %d orientations is too large.\n", size);
    qov_job_fail();
    return 0;
  }
  const int c = (int)cap;
  buf.etotal = static_cast<float *>(qov_vm_get(c * (int)sizeof(float)));
  buf.eshape = static_cast<float *>(qov_vm_get(c * (int)sizeof(float)));
  buf.eforce = static_cast<float *>(qov_vm_get(c * (int)sizeof(float)));
  buf.id = static_cast<qov_vid *>(qov_vm_get(c * (int)sizeof(qov_vid)));
  buf.twist = static_cast<int16_t *>(qov_vm_get(c * (int)sizeof(int16_t)));
  if (!buf.etotal || !buf.eshape || !buf.eforce || !buf.id || !buf.twist) {
    free_soln();
    qov_err("Not enough memory for a working buffer of %d orientations.\n", size);
    return 0;
  }
  buf.capacity = c;
  buf.count = buf.mapped = 0;
  buffer_pages(true);
  const long long bytes = 18LL * cap;
  qov_msg("Working buffer for %d orientations: (%dMb)\n", size, (int)((bytes + 1048575) / 1048576));
  return 1;
}

void cull_soln(void)
{
  const int half = buf.capacity / 2;
  if (buf.count <= half) return;
  const float t = qov_sortf_nth(buf.etotal, buf.count, half);
  buf.t_crit = t;
  int kept = 0;
  for (int k = 0; k < buf.count; k++) {
    if (!(buf.etotal[k] < t)) continue;
    buf.etotal[kept] = buf.etotal[k];
    buf.eshape[kept] = buf.eshape[k];
    buf.eforce[kept] = buf.eforce[k];
    buf.id[kept] = buf.id[k];
    buf.twist[kept] = buf.twist[k];
    kept++;
  }
  buf.count = kept;
}

void push_search(qov_vid id, int twist, float etotal, float eshape, float eforce)
{
  if (buf.capacity < 1) return;
  if (buf.count >= buf.capacity) cull_soln();
  if (buf.count >= buf.mapped) map_ahead();
  const int k = buf.count++;
  buf.etotal[k] = etotal;
  buf.eshape[k] = eshape;
  buf.eforce[k] = eforce;
  buf.id[k] = id;
  buf.twist[k] = (int16_t)twist;
}

void push_scan(qov_vid id, int twist, float E) { push_search(id, twist, E, E, 0.0f); }

void free_candidates(qov_candidates *c)
{
  if (!c) return;
  if (c->id) qov_vm_free(c->id);
  if (c->twist) qov_vm_free(c->twist);
  if (c->etotal) qov_vm_free(c->etotal);
  if (c->eshape) qov_vm_free(c->eshape);
  if (c->eforce) qov_vm_free(c->eforce);
  *c = qov_candidates();
}

// The twists widen to ints in the room of their own array: after the cull at most half the buffer's
// entries remain, so the ints fit in the bytes of the 16-bit array, and going down from the last
// entry each int lands on entries already read.  No fresh pages (each costs a trap) for a list of a
// million.  Bytes are moved through memcpy, so the compiler sees that the two views overlap.
static int *widen_twists(int16_t *twist, int n)
{
  unsigned char *bytes = reinterpret_cast<unsigned char *>(twist);
  for (int k = n - 1; k >= 0; k--) {
    int16_t narrow;
    std::memcpy(&narrow, bytes + 2 * (size_t)k, sizeof narrow);
    const int wide = narrow;
    std::memcpy(bytes + 4 * (size_t)k, &wide, sizeof wide);
  }
  return reinterpret_cast<int *>(twist);
}

// The buffer's arrays go to the candidates as they are (holding more entries than the count, which
// the candidates never read), the twists widened in place.
int fetch_soln(qov_candidates *out)
{
  cull_soln();
  const int n = buf.count > 0 ? buf.count : 1;
  const bool in_place = buf.count >= 1 && 2LL * buf.count <= buf.capacity;
  out->twist = in_place ? nullptr : static_cast<int *>(qov_vm_get(n * (int)sizeof(int)));
  if (buf.count < 1) {  // nothing admitted: the start orientation stands in
    out->id = static_cast<qov_vid *>(qov_vm_get((int)sizeof(qov_vid)));
    out->etotal = static_cast<float *>(qov_vm_get((int)sizeof(float)));
    out->eshape = static_cast<float *>(qov_vm_get((int)sizeof(float)));
    out->eforce = static_cast<float *>(qov_vm_get((int)sizeof(float)));
    if (!out->id || !out->twist || !out->etotal || !out->eshape || !out->eforce) {
      free_candidates(out);
      free_soln();
      return 0;
    }
    out->id[0] = space.id_zero;
    out->twist[0] = 0;
    out->etotal[0] = out->eshape[0] = out->eforce[0] = 0.0f;
  } else {
    if (!in_place && !out->twist) {
      free_soln();
      return 0;
    }
    buffer_pages(false);
    if (in_place) {
      out->twist = widen_twists(buf.twist, n);
      buf.twist = nullptr;
    } else {
      for (int k = 0; k < n; k++) out->twist[k] = buf.twist[k];
    }
    out->id = buf.id;
    out->etotal = buf.etotal;
    out->eshape = buf.eshape;
    out->eforce = buf.eforce;
    buf.id = nullptr;
    buf.etotal = buf.eshape = buf.eforce = nullptr;
  }
  out->count = n;
  free_soln();
  return n;
}

// ---- Survivors, sub-sampling and reports ---------------------------------------------------

int qov_docker_keep(int n, int matching)
{
  const qov_search_counts &c = space.counts;
  int keep = matching ? n / 20 : n / 4;
  if (keep < c.min_search) keep = c.min_search;
  if (keep > c.max_search) keep = c.max_search;
  if (keep > n) keep = n;
  return keep;
}

// The lines of both forms: the sorted position p of the first start orientation (-1: none) with
// its twist and energy, and the lowest and highest energies.
static void print_stats(int n, int p, int twist, float e, float e_min, float e_max)
{
  if (p >= 0) qov_msg("Best start orientation [alpha=%d] (Energy=%.2f) is at %d/%d.\n", twist, (double)e, p + 1, n);
  else qov_msg("Starting guess not found in top %d solutions.\n", n);
  if (n >= 1) qov_msg("Energy range: Emin = %.2lf, Emax = %.2lf\n", (double)e_min, (double)e_max);
}

void qov_docker_stats(int n, const qov_vid *ids, const int *twists, const float *etotal, const int *order)
{
  int p = -1;
  for (int k = 0; k < n; k++)
    if (ids[order[k]] == space.id_zero) {
      p = k;
      break;
    }
  if (n < 1) return print_stats(n, p, 0, 0.0f, 0.0f, 0.0f);
  print_stats(n, p, p >= 0 ? twists[order[p]] : 0, p >= 0 ? etotal[order[p]] : 0.0f, etotal[order[0]],
              etotal[order[n - 1]]);
}

void qov_docker_stats_unsorted(int n, const qov_vid *ids, const int *twists, const float *etotal)
{
  // the start orientations in input order, sorted among themselves: the first is the first in the full order
  std::vector<int> zeros;
  std::vector<float> energies;
  for (int k = 0; k < n; k++)
    if (ids[k] == space.id_zero) {
      zeros.push_back(k);
      energies.push_back(etotal[k]);
    }
  int first = -1;
  if (!zeros.empty()) {
    std::vector<int> order(zeros.size());
    qov_sortf(energies.data(), (int)energies.size(), order.data());
    first = zeros[(size_t)order[0]];
  }
  const int p = first >= 0 ? qov_sortf_place(etotal, n, first) : -1;
  float lowest = 0.0f, highest = 0.0f;
  qov_sortf_range(etotal, n, &lowest, &highest);
  print_stats(n, p, first >= 0 ? twists[first] : 0, first >= 0 ? etotal[first] : 0.0f, lowest, highest);
}

int qov_docker_resample(int keep, const qov_vid *ids, const int *order, qov_vid **out)
{
  *out = nullptr;
  if (keep < 1) return 0;
  const int per = space.n_mini >= 1 ? 2 * space.n_mini + 1 : 1;
  const long long total = (long long)keep * per;
  if (total > 0x7fffffff / (long long)sizeof(int)) {
    qov_err("Too many orientations to sub-sample (%d x %d).\n", keep, per);
    qov_job_fail();
    return 0;
  }
  int *list = static_cast<int *>(qov_vm_get((int)total * (int)sizeof(int)));
  int *sorted = static_cast<int *>(qov_vm_get((int)total * (int)sizeof(int)));
  if (!list || !sorted) {
    if (list) qov_vm_free(list);
    if (sorted) qov_vm_free(sorted);
    return 0;
  }
  int n = 0;
  for (int k = 0; k < keep; k++) {
    const qov_vid id = ids[order[k]];
    if (space.n_mini < 1) {
      list[n++] = (int)id;
      continue;
    }
    const int l = qov_vid_lid(id), r = qov_vid_rid(id);
    const double R = qov_vid_r12(id);
    for (int s = -space.n_mini; s <= space.n_mini; s++) list[n++] = (int)qov_vid_pack(l, r, R + s * space.r12_mini);
  }
  qov_sortl(list, n, sorted);
  qov_vid *result = static_cast<qov_vid *>(qov_vm_get(n * (int)sizeof(qov_vid)));
  int m = 0;
  if (result)
    for (int k = 0; k < n; k++) {
      const qov_vid id = (qov_vid)list[sorted[k]];
      if (m == 0 || result[m - 1] != id) result[m++] = id;
    }
  qov_vm_free(list);
  qov_vm_free(sorted);
  if (space.n_mini < 1) qov_msg("\nRetaining top %d solutions.\n", keep);
  else qov_msg("\nTop %d orientations -> %d after distance sub-sampling.\n", keep, m);
  *out = result;
  return m;
}

void print_score_header(void)
{
  qov_msg("\nDocking correlation summary by RMS deviation and steric clashes\n");
  qov_msg("---------------------------------------------------------------\n");
  qov_msg("  Soln   Etotal    Eshape    Eforce            RMS        Bumps\n");
  qov_msg("  ----  --------- --------- ---------   ----------------  -----\n");
}

void print_score_rms(int soln, int bumps, double etotal, double eshape, double eforce, double rms)
{
  if (rms < 0.0 || rms > 10.0) return;
  char text[16];
  if (bumps < 0) snprintf(text, sizeof text, "  ?");
  else snprintf(text, sizeof text, "%3d", bumps);
  const bool wide = std::fabs(etotal) > 100000.0;
  if (rms <= 4.0) {
    if (wide) qov_msg("%6d  %9.2e %9.2e %9.2e  %5.2f              %s\n", soln, etotal, eshape, eforce, rms, text);
    else qov_msg("%6d  %9.2f %9.2f %9.2f  %5.2f              %s\n", soln, etotal, eshape, eforce, rms, text);
  } else if (rms <= 6.0) {
    if (wide) qov_msg("%6d  %9.2e %9.2e %9.2e        %5.2f        %s\n", soln, etotal, eshape, eforce, rms, text);
    else qov_msg("%6d  %9.2f %9.2f %9.2f        %5.2f        %s\n", soln, etotal, eshape, eforce, rms, text);
  } else {
    if (wide) qov_msg("%6d  %9.2e %9.2e %9.2e              %5.2f  %s\n", soln, etotal, eshape, eforce, rms, text);
    else qov_msg("%6d  %9.2f %9.2f %9.2f              %5.2f  %s\n", soln, etotal, eshape, eforce, rms, text);
  }
}
