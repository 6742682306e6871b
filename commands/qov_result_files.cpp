// Writers of the result files. They read `docking`, gs, cs and ds and the
// molecule records and keep no state of their own.
#include "commands/qov_result_files.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands/qov_jobs.h"
#include "core/qov_state.h"
#include "geometry/qov_geom.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_pdb_write.h"
#include "runtime/qov_file.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_path.h"
#include "runtime/qov_save.h"
#include "runtime/qov_socket.h"
#include "runtime/qov_system.h"

// ---- Whole-file writing ----------------------------------------------------------------------

// A file written whole or not at all (runtime/qov_save): a failed save is
// reported with the system's text and leaves any older file as it was.
class result_file {
public:
    result_file(const char *name, const char *failure) : name_(name), failure_(failure)
    {
        errno = 0;
        file_ = *name ? qov_save_open(name) : nullptr;
        if (!file_) report(errno ? errno : ENOENT);
    }
    ~result_file()
    {
        if (file_) finish();
    }
    result_file(const result_file &) = delete;
    result_file &operator=(const result_file &) = delete;

    qov_file *file() const { return file_; }
    bool ok() const { return file_ != nullptr; }

    void put(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (!file_) return;
        char text[2048];
        va_list args;
        va_start(args, format);
        int len = std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        if (len <= 0) return;
        if (len > static_cast<int>(sizeof text) - 1) len = static_cast<int>(sizeof text) - 1;
        errno = 0;
        if (qov_fwrite(file_, text, len) <= 0 && !error_) error_ = errno ? errno : EIO;
    }

    // Closes the file under its name; returns 1 when it is complete there.
    int finish()
    {
        if (!file_) return 0;
        qov_file *f = file_;
        file_ = nullptr;
        if (error_) {
            qov_save_discard(f);
        } else {
            errno = 0;
            if (qov_save_close(f) != 0) error_ = errno ? errno : EIO;
        }
        if (!error_) return 1;
        report(error_);
        return 0;
    }

private:
    void report(int err) { qov_err(failure_, name_.c_str(), qov_save_strerror(err)); }

    std::string name_;
    const char *failure_;
    qov_file *file_ = nullptr;
    int error_ = 0;
};

static qov_molecule *slot(int k) { return &molecule[k]; }

// What the results held come from: a matching, else a docking (also when none was run).
static const char *results_word() { return gs.search_kind == 1 ? "matching" : "docking"; }

// ---- Summary ---------------------------------------------------------------------------------

// A row of the summary table, value by value: a value that fills its column (an R12 of 100 A or
// more, a large energy) gets a blank before it, so that every row splits into its fields; values
// that fit keep the columns as they are.
namespace {
struct summary_row {
    std::string text;
    template <typename... T> void add(const char *format, T... v)
    {
        char cell[96];
        std::snprintf(cell, sizeof cell, format, v...);
        if (!text.empty() && cell[0] != ' ') text += ' ';
        text += cell;
    }
};
}  // namespace

void save_solutions(const char *file_name)
{
    const int n = docking.n_solutions;
    if (n <= 0 || !docking.soln || !docking.order) {
        qov_err("There are no %s solutions to save - no file written.\n", results_word());
        return;
    }
    result_file out(file_name, "Failed to write solutions file: %s.\n** [%s]\n");
    if (!out.ok()) return;
    static const char *const rule =
        "---- ---- ------- ------- ------- ------- ------- ------  ---------------------------------------------  "
        "--- -----\n";
    out.put("%s", rule);
    out.put("Clst Soln  Models  Etotal  Eshape  Eforce  Vshape Vclash          Lig(A,B,G)           Rec(B,G)     R12 "
            "  Bmp  RMS\n");
    out.put("%s", rule);
    for (int p = 0; p < n; p++) {
        const int s = docking.order[p];
        if (s < 0 || s >= n) continue;
        const qov_soln &x = docking.soln[s];
        const double et = x.e_total, es = x.e_shape;
        summary_row row;
        row.add("%4d %4d", docking.cluster[s] + 1, s + 1);
        row.add(" %3.3d:%3.3d", qov_solution_model_id(MOL_RECEPTOR, x.receptor_model),
                qov_solution_model_id(MOL_LIGAND, x.ligand_model));
        for (double v : {et, es, et - es, static_cast<double>(x.v_shape)}) row.add("%8.1lf", v);
        row.add("%7.1lf", static_cast<double>(x.v_clash));
        row.add("  %7.3lf", rad2deg(x.ligand_alpha));
        for (double v : {rad2deg(x.ligand_beta), rad2deg(x.ligand_gamma), rad2deg(x.receptor_beta),
                         rad2deg(x.receptor_gamma)})
            row.add(" %7.3lf", v);
        row.add("%6.2f", static_cast<double>(x.r12));
        row.add(" %3d", x.bumps);
        row.add("%7.2f", static_cast<double>(x.rms));
        out.put("%s\n", row.text.c_str());
    }
    out.finish();
}

// ---- Docking file ----------------------------------------------------------------------------

static std::string source_file(int k)
{
    if (!molecule || !slot(k)->open) return "None";
    pdb_select(slot(k)->pdb_slot);
    const char *name = pdb_filename();
    return name ? name : "None";
}

void save_matrix(const char *file_name, int form)
{
    const int n = docking.n_solutions;
    if (gs.search_kind == 0 || n <= 0 || !docking.soln || !molecule) {
        qov_err("There are no %s results to save.\n", results_word());
        return;
    }
    result_file out(file_name, "Failed to write docking matrix file: %s.\n** [%s]\n");
    if (!out.ok()) return;
    out.put("# Docking file generated by %s on %s.\n\n", qov_version(), qov_datetime());
    out.put("# ReceptorSourceFile: %s\n", source_file(MOL_RECEPTOR).c_str());
    out.put("# LigandSourceFile:   %s\n", source_file(MOL_LIGAND).c_str());
    out.put("# ComplexSourceFile:  %s\n", source_file(MOL_COMPLEX).c_str());
    if (!form) {
        out.put("#\n");
        out.put("# Apply Euler rotation (alpha,beta,gamma) to ligand, then translate by (x y z)\n");
        out.put("#\n");
        out.put("# Format: Cluster Solution RMS Etotal x y z alpha beta gamma\n");
        out.put("#\n");
    }
    static const char *const rule = "# -----------------------------------------------------------\n";
    out.put("%s", rule);
    out.put("#\n");
    qov_molecule *r = slot(MOL_RECEPTOR), *l = slot(MOL_LIGAND);
    for (int p = 0; p < n; p++) {
        const int s = qov_solution_at(p);
        if (s < 0) continue;
        const qov_soln &x = docking.soln[s];
        const double et = x.e_total, es = x.e_shape;
        const int c = docking.cluster[s] + 1;
        if (form) {
            out.put("Orientation: %d\nSolution: %d\nReceptorModel: %d\nLigandModel: %d\nBumps: %d\n"
                    "ReferenceRMS: %.2lf\nVshape: %.1lf\nVclash: %.1lf\nFuture: %.1lf\nEtotal: %.2lf\n"
                    "Eshape: %.2lf\nEforce: %.2lf\n",
                    c, s + 1, qov_solution_model_id(MOL_RECEPTOR, x.receptor_model), qov_solution_model_id(MOL_LIGAND, x.ligand_model), x.bumps,
                    static_cast<double>(x.rms), static_cast<double>(x.v_shape), static_cast<double>(x.v_clash), 0.0,
                    et, es, et - es);
            out.put("ReceptorMatrix:\n");
            write_molecule(out.file(), &docking, 0, 1, r, l, s, 0, PDB_WRITE_MATRIX, tf_identity());
            out.put("LigandMatrix:\n");
            write_molecule(out.file(), &docking, 1, 1, r, l, s, 0, PDB_WRITE_MATRIX, tf_identity());
            out.put("%s", rule);
        } else {
            out.put("%d %d %.2lf %.2lf ", c, s + 1, static_cast<double>(x.rms), et);
            write_molecule(out.file(), &docking, 1, 1, r, l, s, 0, PDB_WRITE_ANGLES, tf_identity());
        }
    }
    out.finish();
}

// ---- Orientation series ------------------------------------------------------------------------

// Composes a series name into `out` (QOV_PATH_MAX + 1 characters): directory,
// prefix, the number (at least four digits, or none when number < 0), "." and
// the extension. Refuses a name that does not fit.
static bool series_name(char *out, const char *dir, const char *prefix, int number, const char *ext)
{
    char digits[16] = "";
    if (number >= 0) std::snprintf(digits, sizeof digits, "%4.4d", number);
    const size_t len = std::strlen(dir);
    const char *sep = len > 0 && dir[len - 1] != '/' ? "/" : "";
    int n = std::snprintf(out, QOV_PATH_MAX + 1, "%s%s%s%s%s%s", dir, sep, prefix, digits, ".", ext);
    if (n >= 0 && n <= QOV_PATH_MAX) return true;
    qov_err("Orientation file name longer than %d characters refused: %s%s%s%s.%s\n", QOV_PATH_MAX, dir, sep, prefix,
            digits, ext);
    return false;
}

// The positions of a series: the numbers asked for, first..last counted from 1, the part of them
// that can name a solution (from..to: from 1 and up to the solutions held) and how many of those
// resolve to one.  Numbers below 1 and past the results are skipped, and the series says so when it
// ends.  Without results, or when no number resolves, the series is refused with an error (a batch
// script can tell that no file came) and false returned.
struct series_span {
    int first = 0, last = 0, from = 0, to = -1, held = 0;
    long long asked = 0;
};

// What the numbers of a series count: "2 clusters" in cluster view, else "3 solutions".
static std::string held_text()
{
    const bool clusters = qov_cluster_view() && docking.n_solutions > 0;
    const int count = docking.n_solutions <= 0 ? 0 : clusters ? docking.n_clusters : docking.n_solutions;
    return std::to_string(count) + (clusters ? " cluster" : " solution") + (count == 1 ? "" : "s");
}

static bool series_positions(int first, int last, series_span *span)
{
    if (gs.search_kind <= 0 || docking.n_solutions <= 0) {
        qov_err("There are no %s solutions to save.\n", results_word());
        return false;
    }
    if (first > last) {
        qov_err("The orientation range %d to %d is empty (orientations count from 1) - no file written.\n", first,
                last);
        return false;
    }
    span->first = first;
    span->last = last;
    span->asked = (long long)last - first + 1;
    span->from = first < 1 ? 1 : first;
    span->to = last < docking.n_solutions ? last : docking.n_solutions;
    for (int i = span->from; i <= span->to; i++) span->held += qov_solution_at(i - 1) >= 0;
    if (span->held > 0) return true;
    qov_err("There is no orientation %d to %d to save%s: the results hold %s - no file written.\n", first, last,
            last < 1 ? " (orientations count from 1)" : "", held_text().c_str());
    return false;
}

// Says how many files a series wrote when that is fewer than it was asked for, and why: the numbers
// below 1 that were skipped, the results that hold fewer, or the file that could not be written.
static void series_written(const series_span &span, int written, const char *failed)
{
    if (written >= span.asked) return;
    std::string why;
    if (span.first < 1)
        why = (span.first == 0 ? std::string("orientation 0 is") : "orientations " + std::to_string(span.first) +
                                                                     " to 0 are") +
              " skipped (orientations count from 1)";
    const std::string then = why.empty() ? "" : "; ";
    if (failed)
        why += then + "the series stopped at " + failed + ", which could not be written";
    else if (span.held < (long long)span.last - span.from + 1 || why.empty())
        why += then + "the results hold " + held_text();
    qov_msg("Saved %d of the %lld orientations asked for (%d to %d): %s.\n", written, span.asked, span.first,
            span.last, why.c_str());
}

// One file per position.  A file that cannot be written ends the series (its error names the
// reason), since the next ones would most likely fail the same way.
void save_range_multi(int first, int last, const char *dir, const char *prefix, const char *ext)
{
    series_span span;
    if (!molecule || !series_positions(first, last, &span)) return;
    char name[QOV_PATH_MAX + 1];
    int written = 0;
    for (int i = span.from; i <= span.to; i++) {
        const int s = qov_solution_at(i - 1);
        if (s < 0) continue;
        if (!series_name(name, dir, prefix, i, ext)) return;
        qov_msg("Saving orientation %d (solution %d) to %s\n", i, s + 1, name);
        const int status = ds.threefold ? save_molecules_hack(name, &docking, slot(MOL_RECEPTOR), slot(MOL_LIGAND), s)
                                        : save_molecules(name, &docking, slot(MOL_RECEPTOR), slot(MOL_LIGAND), s);
        if (status < 0) {
            series_written(span, written, name);
            return;
        }
        written += status > 0;
    }
    series_written(span, written, nullptr);
}

void save_range_single(int first, int last, const char *dir, const char *prefix, const char *ext)
{
    series_span span;
    if (!molecule || !series_positions(first, last, &span)) return;
    char name[QOV_PATH_MAX + 1];
    if (!series_name(name, dir, prefix, -1, ext)) return;
    qov_file *file = save_model_open(name);
    if (!file) return;
    int k = 1;
    for (int i = span.from; i <= span.to; i++) {
        const int s = qov_solution_at(i - 1);
        if (s < 0) continue;
        qov_msg("Saving orientation %d (solution %d) to %s model %d\n", i, s + 1, name, k);
        save_model_write(file, &docking, slot(MOL_RECEPTOR), slot(MOL_LIGAND), s, k);
        k++;
    }
    if (save_model_close(file) > 0) series_written(span, k - 1, nullptr);
}
