// Molecule colour schemes: fills in the user colours of a molecule's atoms
// from its colour scheme: one colour for all, none (default colours), chain
// colours, the rules of a user colour file ("*.col": a residue range of a
// chain or an atom range per line), or the marking of side chains that
// deviate from the reference complex. Keeps no state of its own: the colours
// belong to the structure table, the scheme to the molecule record.
#include "molecules/qov_colour_scheme.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "geometry/qov_fit.h"
#include "molecules/qov_data_file.h"
#include "molecules/qov_model.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_rgb.h"
#include "runtime/qov_file.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_path.h"
#include "runtime/qov_system.h"

static void colour_atoms(int first, int last, int colour)
{
    for (int i = first; i >= 0 && i <= last; i++) pdb_atom_set_colour(i, colour);
}

// Residue r of chain c of the current structure: its atom range, false when
// there is no such residue.
static bool residue_atoms(int c, int r, int *first, int *last)
{
    char name[sizeof(pdb_name)], id[sizeof(pdb_resid)];
    pdb_residue(c, r, name, id, first, last);
    return *first >= 0;
}

static int chain_residues(int c)
{
    char id[2];
    int residues, atoms, bonds;
    pdb_chain(c, id, &residues, &atoms, &bonds);
    return residues;
}

static void colour_by_chain(void)
{
    for (int c = 1, n; (n = chain_residues(c)) > 0; c++) {
        int colour = pdb_chain_colour(c), first, last;
        for (int r = 1; r <= n; r++)
            if (residue_atoms(c, r, &first, &last)) colour_atoms(first, last, colour);
    }
}

// ---- User colour files -------------------------------------------------------------------

// A word read as a whole number (leading digits, as a C reader takes them);
// 0 when it does not begin with one; saturated at the int range.
static int word_number(const char *word)
{
    errno = 0;
    long n = std::strtol(word, nullptr, 10);
    if (n > INT_MAX || (errno == ERANGE && n > 0)) return INT_MAX;
    if (n < INT_MIN || (errno == ERANGE && n < 0)) return INT_MIN;
    return static_cast<int>(n);
}

// "<chain> <first residue> <last residue> <colour>": the residues are ids of
// the chain, or positions in it when the chain holds no such id (the first at
// least 1, the last at most the chain's residue count).
static void apply_chain_rule(char chain_id, const char *from, const char *to, int colour)
{
    int c = pdb_lookup_chain(chain_id);
    if (c < 0) return;
    int count = chain_residues(c);
    int first = pdb_lookup_residue(c, from);
    if (first < 1) first = word_number(from);
    int last = pdb_lookup_residue(c, to);
    if (last < 1) last = word_number(to);
    // The range is put in order before it is cut to the chain, so that a
    // range wholly past the chain's end colours nothing.
    if (first > last) std::swap(first, last);
    if (first < 1) first = 1;
    if (last > count) last = count;
    for (int r = first, a, b; r <= last; r++)
        if (residue_atoms(c, r, &a, &b)) colour_atoms(a, b, colour);
}

// "atom <first atom> <last atom> <colour>": atoms counted from 1 in structure
// order, both ends held to 1 .. the atom count.
static void apply_atom_rule(const char *from, const char *to, int colour)
{
    int chains, residues, atoms, bonds;
    pdb_structure(&chains, &residues, &atoms, &bonds);
    if (atoms < 1) return;
    auto held = [atoms](int n) { return n < 1 ? 1 : (n > atoms ? atoms : n); };
    int first = held(word_number(from)), last = held(word_number(to));
    if (first > last) std::swap(first, last);
    colour_atoms(first - 1, last - 1, colour);
}

// Where a colour file is found: as named, then in QOV_COLOURS, then in
// QOV_ROOT/examples.
static std::string find_colour_file(const char *name)
{
    std::string root = qov_char_env("QOV_ROOT", "");
    std::string examples = root.empty() ? "" : root + "/examples";
    return qov_findfile(name, 2, qov_char_env("QOV_COLOURS", ""), examples.c_str());
}

// The file is read whole before any rule is applied: one that cannot be read to its end leaves
// the colours as they were, never a part of its rules applied.
void load_molecule_colours(qov_molecule *record)
{
    if (!record || !record->open || !record->colour_file[0]) return;
    std::string path = find_colour_file(record->colour_file);
    qov_file *in = qov_fopen(path.c_str(), "r");
    if (!in) {
        qov_err("Failed to open Colour File: %s\n", path.c_str());
        return;
    }
    struct rule {
        std::string what, from, to;
        int colour;
    };
    std::vector<rule> rules;
    qov_data_line line;
    // Only lines of exactly four words are rules; anything else is passed over.
    while (qov_data_next(in, QOV_DATA_LINE, "#", &line) >= 0) {
        if (line.n_fields != 4) continue;
        char **w = line.field;
        if (std::strlen(w[0]) == 1 || strcasecmp(w[0], "atom") == 0)
            rules.push_back({w[0], w[1], w[2], qov_rgb_s2n(w[3])});
    }
    const char *why = qov_ferror(in);
    if (why) qov_err("Failed to read Colour File: %s\n** [%s]\n", path.c_str(), why);
    qov_fclose(in);
    if (why) return;
    pdb_select(record->pdb_slot);
    for (const rule &r : rules) {
        if (r.what.size() == 1)
            apply_chain_rule(r.what[0], r.from.c_str(), r.to.c_str(), r.colour);
        else
            apply_atom_rule(r.from.c_str(), r.to.c_str(), r.colour);
    }
}

// ---- Deviation from the reference complex ---------------------------------------------------

// The backbone and side-chain atoms of one residue of the molecule, with
// their namesakes in the complex residue where there are any.
struct residue_sides {
    char name[sizeof(pdb_name)], id[sizeof(pdb_resid)];
    std::vector<int> side_atoms;                // molecule atoms of class 's'
    std::vector<qov_point> bb_mol, bb_ref;      // paired backbone positions
    std::vector<qov_point> sc_mol, sc_ref;      // paired side-chain positions
};

// Collects residue r of chain c of the molecule (positions carried by
// transform) and pairs its atoms by name with complex residue k of chain cc.
// False when the residue has no backbone or side-chain atom, or the complex
// chain no residue of the same id.
static bool pair_residue(const qov_molecule *record, int c, int r, const qov_molecule *complex, int cc,
                         qov_transform transform, residue_sides *s, int *k)
{
    pdb_select(record->pdb_slot);
    int first, last;
    pdb_residue(c, r, s->name, s->id, &first, &last);
    if (first < 0 || std::strcmp(s->name, "GLY") == 0) return false;
    struct named {
        int atom;
        char cls;
        qov_point p;
    };
    std::vector<named> atoms;
    for (int i = first; i <= last; i++) {
        char cls = pdb_atom_class(i);
        if (cls == 'b' || cls == 's') atoms.push_back({i, cls, pt_tfpt(transform, pdb_atom_pt(i))});
        if (cls == 's') s->side_atoms.push_back(i);
    }
    if (atoms.empty()) return false;
    std::vector<std::string> names;
    for (const named &a : atoms) names.push_back(pdb_atom_iname(a.atom));

    pdb_select(complex->pdb_slot);
    *k = pdb_lookup_residue(cc, s->id);
    int cf, cl;
    if (*k < 1 || !residue_atoms(cc, *k, &cf, &cl)) return false;
    for (size_t n = 0; n < atoms.size(); n++) {
        int j = pdb_match_atom(names[n].c_str(), cf, cl);
        if (j < 0) continue;
        bool backbone = atoms[n].cls == 'b';
        (backbone ? s->bb_mol : s->sc_mol).push_back(atoms[n].p);
        (backbone ? s->bb_ref : s->sc_ref).push_back(pdb_atom_pt(j));
    }
    return true;
}

static void report_deviation(bool *first_report, double threshold, char chain, const residue_sides &s, double bb,
                             double sc, double fit)
{
    if (!*first_report) {
        qov_msg("Backbone & Sidechain RMS deviations wrt complex (threshold=%4.2lf).\n", threshold);
        qov_msg("              BB    SC    SC(backbone fit)\n");
        *first_report = true;
    }
    qov_msg("%c %5s:%-4s %5.2lf %5.2lf %5.2lf\n", chain, s.id, s.name, bb, sc, fit);
}

void qov_deviations(qov_molecule *complex, qov_molecule *record, qov_transform transform, double threshold)
{
    if (!complex || !record || !complex->open || !record->open) return;
    int white = qov_rgb_s2n("white"), pink = qov_rgb_s2n("pink1");
    qov_transform kept_complex = qov_enter_model_frame(complex);
    qov_transform kept_record = qov_enter_model_frame(record);
    bool reported = false;
    for (int c = 1;; c++) {
        pdb_select(record->pdb_slot);
        int n = chain_residues(c);
        if (n < 1) break;
        char chain = pdb_chain_id(c);
        pdb_select(complex->pdb_slot);
        int cc = pdb_lookup_chain(chain);
        if (cc < 0) continue;
        for (int r = 1; r <= n; r++) {
            residue_sides s;
            int k;
            if (!pair_residue(record, c, r, complex, cc, transform, &s, &k)) continue;
            double bb = rms_pts(static_cast<int>(s.bb_mol.size()), s.bb_mol.data(), s.bb_ref.data());
            double sc = rms_pts(static_cast<int>(s.sc_mol.size()), s.sc_mol.data(), s.sc_ref.data());
            double fit = 0.0;
            if (s.bb_mol.size() > 2) {
                qov_transform f = tf_fitpts(static_cast<int>(s.bb_mol.size()), s.bb_mol.data(), s.bb_ref.data());
                fit = rms_tf_pts(static_cast<int>(s.sc_mol.size()), f, s.sc_mol.data(), s.sc_ref.data());
            }
            if (bb > threshold || sc > threshold || fit > threshold)
                report_deviation(&reported, threshold, chain, s, bb, sc, fit);
            if (fit <= threshold) continue;
            pdb_select(record->pdb_slot);
            for (int i : s.side_atoms) pdb_atom_set_colour(i, white);
            pdb_select(complex->pdb_slot);
            int cf, cl;
            if (!residue_atoms(cc, k, &cf, &cl)) continue;
            for (int i = cf; i <= cl; i++)
                if (pdb_atom_class(i) == 's') pdb_atom_set_colour(i, pink);
        }
    }
    qov_leave_model_frame(record, kept_record);
    qov_leave_model_frame(complex, kept_complex);
}

// ---- Applying a scheme ---------------------------------------------------------------------

void assign_molecule_colours(qov_molecule *record, qov_molecule *complex, qov_transform transform,
                             double threshold)
{
    if (!record || !record->open) return;
    int scheme = record->colour_scheme;
    if (scheme >= 0) {
        set_molecule_colour(record, scheme);
        return;
    }
    switch (scheme) {
    case COLOUR_BY_TYPE:
        set_molecule_colour(record, -1);
        break;
    case COLOUR_BY_CHAIN:
        pdb_select(record->pdb_slot);
        colour_by_chain();
        break;
    case COLOUR_BY_FILE:
        load_molecule_colours(record);
        break;
    case COLOUR_BY_DEVIATION:
        qov_deviations(complex, record, transform, threshold);
        break;
    case COLOUR_BY_MODEL:
        qov_wrn("Colouring by model is not implemented yet.\n");
        break;
    default:
        break;
    }
}
