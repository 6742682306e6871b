// PDB writer: puts a molecule's atoms where the scene or a docking solution
// places them and writes them as ATOM/HETATM/TER lines with REMARK, MODEL and
// CONECT records; the savers open the output (plain, gzip, bzip2 or a pipe),
// write the header and call the writer per molecule. Keeps no state between
// saves apart from the write-error flag of the save in progress.
#include "molecules/qov_pdb_write.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "molecules/qov_model.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_solutions.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_save.h"
#include "runtime/qov_socket.h"
#include "runtime/qov_system.h"
#include "runtime/qov_vm.h"

enum { SERIAL_5_MAX = 99999 };

// Set by any failed write of the save in progress; the saver reports it.
static int write_failed;
static int write_errno;

static void put(qov_file *f, const char *format, ...) __attribute__((format(printf, 2, 3)));

static void put(qov_file *f, const char *format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    int len = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (len <= 0) return;
    if (len > static_cast<int>(sizeof text) - 1) len = static_cast<int>(sizeof text) - 1;
    errno = 0;
    if (qov_fwrite(f, text, len) <= 0 && !write_failed) {
        write_failed = 1;
        write_errno = errno ? errno : EIO;
    }
}

// ---- Placement --------------------------------------------------------------------

static qov_transform entry_pose(const qov_molecule *mol, int k)
{
    if (!mol->models || k < 0 || k > mol->n_models) return tf_identity();
    return mol->models[k].pose;
}

static qov_transform euler_of(double a, double b, double g) { return tf_euler(a, b, g); }

// The pose that puts the written molecule in place, and the model to write.
static qov_transform pose_and_model(int which, const qov_molecule *receptor, const qov_molecule *ligand,
                                    const qov_soln *s, int *model)
{
    if (s) {
        qov_transform lig_rot = euler_of(s->ligand_alpha, s->ligand_beta, s->ligand_gamma);
        qov_transform rec_back = tf_transpose(euler_of(s->receptor_alpha, s->receptor_beta, s->receptor_gamma));
        qov_transform move = tf_tftf(tf_tftf(lig_rot, tf_translate(v_make(0.0, 0.0, s->r12))), rec_back);
        if (which == 1) {
            *model = s->ligand_model;
            qov_transform correction = tf_identity();
            if (ligand->model_kind == MODEL_SPAWNED)
                correction = tf_tftf(tf_inverse(qov_model_transform(ligand, s->ligand_model)),
                                     qov_model_transform(ligand, 1));
            return tf_tftf(tf_tftf(correction, move), tf_inverse(entry_pose(receptor, s->receptor_model)));
        }
        *model = s->receptor_model;
        return which == 3 ? tf_inverse(move) : tf_identity();
    }
    if (which == 1) {
        *model = ligand->current_model;
        if (!receptor->open) return tf_identity();
        qov_vector shift = v_sub(v_pt(ligand->origin_offset), v_pt(receptor->origin_offset));
        return tf_tftf(tf_tftf(entry_pose(ligand, ligand->current_model), tf_translate(shift)),
                       tf_inverse(entry_pose(receptor, receptor->current_model)));
    }
    *model = receptor->current_model;
    if (receptor->model_kind == MODEL_SPAWNED && *model < 2) *model = 1;
    return tf_identity();
}

// U, then the model's move to the docking frame, the harmonic rotation, the
// pose and the base.
static qov_transform placement(const qov_molecule *mol, int k, const qov_transform &user, const qov_transform &pose,
                               const qov_transform &base)
{
    qov_transform t = tf_tftf(user, qov_pdb_to_origin(mol, k));
    t = tf_tftf(t, tf_euler(mol->harmonic_angles[0], mol->harmonic_angles[1], mol->harmonic_angles[2]));
    return tf_tftf(tf_tftf(t, pose), base);
}

static bool writes_model_records(const qov_molecule *mol, const qov_soln *s, int model)
{
    if (s) return false;
    switch (mol->model_kind) {
    case MODEL_FILE:  // the whole ensemble; one chosen model is written alone
        return model == 0;
    case MODEL_SPAWNED:
        return model == 0 && mol->n_models >= 2;
    case MODEL_CLONES:
        return true;
    default:
        return false;
    }
}

// ---- Atom lines -----------------------------------------------------------------------

// Residue number and insertion code in columns 23-27: a trailing letter is
// the insertion code; a five-character number without one fills all five.
static void residue_field(const char *id, char out[6])
{
    char number[8];
    std::snprintf(number, sizeof number, "%.5s", id);
    size_t n = std::strlen(number);
    char icode = ' ';
    if (n > 0 && std::isalpha(static_cast<unsigned char>(number[n - 1]))) {
        icode = number[n - 1];
        number[--n] = 0;
    }
    if (n > 4 && icode == ' ')
        std::snprintf(out, 6, "%5.5s", number);
    else
        std::snprintf(out, 6, "%4.4s%c", number, icode);
}

struct serial_map {
    int first_serial;
    int base;  // structure index of the first atom written, -1 before any
    int last;
    int serial(int i)
    {
        if (base < 0) base = i;
        last = first_serial + (i - base);
        return last;
    }
};

static void write_atom(qov_file *f, int i, int serial, const char *resname, char chain, const char *resfield)
{
    qov_point p = pdb_atom_pt(i);
    const char *ename = pdb_atom_ename(i);
    char alt = pdb_atom_altatm(i);
    if (!alt) alt = ' ';
    double occ = pdb_atom_occupancy(i), temp = pdb_atom_temperature(i);
    // Past five digits the serial takes columns 5-11 and the record is
    // always ATOM; the reader takes a blank column 5 before six digits.
    if (serial > SERIAL_5_MAX)
        put(f, "ATOM%7d %-4s%1c%-4s%c%s   %8.3f%8.3f%8.3f%6.2f%6.2f\n", serial, ename, alt, resname, chain, resfield,
            p.x, p.y, p.z, occ, temp);
    else
        put(f, "%-6s%5d %-4s%1c%-4s%c%s   %8.3f%8.3f%8.3f%6.2f%6.2f\n", pdb_atom_hetatm(i) == 'A' ? "ATOM  " : "HETATM",
            serial, ename, alt, resname, chain, resfield, p.x, p.y, p.z, occ, temp);
}

// The atoms of chain c, first and last; false for an empty chain.
static bool chain_atoms(int c, int nr, int *first, int *last)
{
    char name[8], rid[8];
    int f, l;
    pdb_residue(c, 1, name, rid, first, &l);
    pdb_residue(c, nr, name, rid, &f, last);
    return *first >= 0 && *last >= *first;
}

// The first chain (from 1) whose atoms reach first_atom: chains follow each other in atom order,
// so each model's chains are found without walking those of every other model.
static int first_chain_reaching(int first_atom)
{
    int chains, residues, atoms, bonds;
    pdb_structure(&chains, &residues, &atoms, &bonds);
    int lo = 1, hi = chains;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        char id[2];
        int nr, na, nb, first, last;
        pdb_chain(mid, id, &nr, &na, &nb);
        if (nr >= 1 && chain_atoms(mid, nr, &first, &last) && last >= first_atom)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// Every residue carries the chain id it was read with, which a hetero group that joined the
// newest chain does not share with that chain.
static void write_chains(qov_file *f, int first_atom, int last_atom, serial_map *map)
{
    for (int c = first_chain_reaching(first_atom);; c++) {
        char id[2];
        int nr, na, nb;
        pdb_chain(c, id, &nr, &na, &nb);
        if (nr < 1) break;
        int chain_first, chain_last;
        if (chain_atoms(c, nr, &chain_first, &chain_last) && chain_first > last_atom) break;
        char previous[8] = "TER", previous_field[6] = "";
        char previous_chain = id[0] == '_' || !id[0] ? ' ' : id[0];
        for (int r = 1; r <= nr; r++) {
            char name[8], rid[8], resfield[6];
            int first, last;
            pdb_residue(c, r, name, rid, &first, &last);
            if (first > last_atom) break;
            if (first < first_atom || last > last_atom || first < 0) continue;
            char read_chain = pdb_residue_chain(c, r);
            char chain = read_chain == '_' || !read_chain ? ' ' : read_chain;
            residue_field(rid, resfield);
            // TER names the residue before it, with that residue's chain, number and insertion code
            // (a bare TER of the file gives none of its own).
            if (!std::strcmp(name, "ter")) {
                put(f, "TER   %5d %-4s%1c%-4s%c%s   \n", map->serial(first), "", ' ', previous, previous_chain,
                    previous_field[0] ? previous_field : resfield);
                continue;
            }
            std::snprintf(previous, sizeof previous, "%s", name);
            std::memcpy(previous_field, resfield, sizeof previous_field);
            previous_chain = chain;
            for (int i = first; i <= last; i++) write_atom(f, i, map->serial(i), name, chain, resfield);
        }
    }
}

// Hands each bond of every chain whose flag `wanted` accepts and whose atoms
// lie in first_atom..last_atom to `take`, lower atom index first.
template <class Wanted, class Take>
static void for_each_bond(int first_atom, int last_atom, Wanted wanted, Take take)
{
    for (int c = 1;; c++) {
        char id[2];
        int nr, na, nb;
        pdb_chain(c, id, &nr, &na, &nb);
        if (nr < 1) break;
        for (int b = 1; b <= nb; b++) {
            if (!wanted(pdb_bond_flag(c, b))) continue;
            int a1, a2;
            pdb_bond_atoms(c, b, &a1, &a2);
            if (a1 > a2) std::swap(a1, a2);
            if (a1 < first_atom || a2 > last_atom) continue;
            take(a1, a2);
        }
    }
}

// CONECT records of the bonds among the atoms written, then the distance
// rules. Serials past five digits do not fit the record and are skipped.
static void write_bonds(qov_file *f, int first_atom, int last_atom, const serial_map &map)
{
    if (map.base < 0) return;
    bool any = false, skipped = false;
    for_each_bond(first_atom, last_atom, [](int flag) { return flag > 0; }, [&](int a1, int a2) {
        int s1 = map.first_serial + (a1 - map.base), s2 = map.first_serial + (a2 - map.base);
        if (s2 > SERIAL_5_MAX) {
            skipped = true;
            return;
        }
        put(f, "CONECT%5d%5d\n", s1, s2);
        any = true;
    });
    if (skipped) qov_wrn("CONECT records of atoms numbered above 99999 were not written.\n");
    if (!any) return;
    put(f, "REMARK\n");
    put(f, "REMARK Atom connect rules for Qov's $QOV_ROOT/data/atom_bonds.dat file...\n");
    put(f, "REMARK\n");
    for_each_bond(first_atom, last_atom, [](int flag) { return flag == 1; }, [&](int a1, int a2) {
        char ch[4], rid[8], rname[8];
        if (!pdb_atom_id(a1, ch, rid, rname)) return;
        put(f, "REMARK %-4s %-4s %-4s %-4s  1  b\n", rid, rname, pdb_atom_name(a1), pdb_atom_name(a2));
    });
}

// ---- Modes 2 and 3: the placement alone ---------------------------------------------------

static double tidy(double v)
{
    if (std::fabs(v) < 1e-6) return 0.0;
    if (std::fabs(v - 1.0) < 1e-6) return 1.0;
    return v;
}

static void write_placement(qov_file *f, int mode, const qov_transform &m)
{
    if (mode == PDB_WRITE_MATRIX) {
        for (int r = 0; r < 3; r++) {
            for (int c = 0; c < 4; c++) put(f, "%14.6e ", tidy(m.m[4 * r + c]));
            put(f, "\n");
        }
        put(f, "%14.6e %14.6e %14.6e %14.6e \n", 0.0, 0.0, 0.0, 1.0);
        return;
    }
    double a, b, g;
    euler_tf(m, &a, &b, &g);
    put(f, " %.6lf %.6lf %.6lf %.6lf %.6lf %.6lf\n", m.m[3], m.m[7], m.m[11], a, b, g);
}

// ---- The writer ------------------------------------------------------------------------------

int write_molecule(qov_file *file, const qov_docking *results, int which, int first_serial, qov_molecule *receptor,
                   qov_molecule *ligand, int solution, int symmetry, int mode, qov_transform base_transform)
{
    qov_molecule *mol = which == 1 ? ligand : receptor;
    if (!file || !mol || !mol->open || !receptor || !ligand) return 0;
    const qov_soln *s = nullptr;
    if (results && results->soln && solution >= 0 && solution < results->n_solutions) s = &results->soln[solution];
    if (symmetry < 0 || symmetry > 2) symmetry = 0;

    qov_transform base = tf_identity();
    if (mode == PDB_WRITE_PIPE)
        base = base_transform;
    else if (receptor->open)
        base = qov_origin_to_pdb(receptor, 0);
    else if (ligand->open)
        base = qov_origin_to_pdb(ligand, 0);

    int model = 0;
    qov_transform pose = pose_and_model(which, receptor, ligand, s, &model);
    if (model < 0 || model > mol->n_models) model = 0;

    pdb_select(mol->pdb_slot);
    qov_transform user;
    pdb_get_transform(&user);

    if (mode == PDB_WRITE_MATRIX || mode == PDB_WRITE_ANGLES) {
        write_placement(file, mode, placement(mol, model, user, pose, base));
        return 0;
    }

    int first_matrix = 0, last_matrix = 0;
    if (s) {
        pdb_symmetry_type(SYMMETRY_NONE);
    } else {
        pdb_symmetry_type(symmetry);
        first_matrix = 1;
        last_matrix = pdb_nsymmetry();
    }
    put(file, "REMARK    Source: %s\n", pdb_filename());
    if (s) {
        static const char *const kinds[4] = {"Docked receptor", "Docked ligand", "", "Threefold receptor"};
        put(file, "REMARK    %s coordinates...\n", kinds[which == 1 ? 1 : which == 3 ? 3 : 0]);
        put(file, "REMARK    Solution %d, from model \"%s\", ID: %8.8x%2.2x\n", solution + 1, qov_model_name(mol, model),
            static_cast<unsigned>(s->vid), static_cast<unsigned>(s->twist) & 0xffu);
        put(file, "REMARK    Energy %14.6e, RMS %6.2f\n", static_cast<double>(s->e_total), static_cast<double>(s->rms));
        put(file, "REMARK    Overlap Volume %.1f, Clash Volume %.1f\n", static_cast<double>(s->v_shape),
            static_cast<double>(s->v_clash));
    }
    static const char *const symmetry_names[3] = {"Default", "Crystal", "Biological"};
    put(file, "REMARK    Symmetry Type: %s\n", symmetry_names[symmetry]);

    bool model_records = writes_model_records(mol, s, model);
    int written_first = model > 0 ? mol->models[model].first_atom : mol->models[0].first_atom;
    int written_last = model > 0 ? mol->models[model].last_atom : mol->models[0].last_atom;
    serial_map map{first_serial, -1, 0};
    for (int m = first_matrix; m <= last_matrix; m++) {
        pdb_symmetry_num(m);
        put(file, "REMARK    Symmetry Matrix: %d\n", m);
        for (int k = 1; k <= qov_n_models(mol); k++) {
            if (model > 0 && model != k) continue;
            if (model_records) put(file, "MODEL%9d %s\n", mol->models[k].id, mol->models[k].tag);
            pdb_transform(placement(mol, k, user, pose, base));
            write_chains(file, mol->models[k].first_atom, mol->models[k].last_atom, &map);
            if (model_records) put(file, "ENDMDL\n");
            pdb_transform(user);
        }
    }
    pdb_symmetry_num(0);
    pdb_symmetry_type(SYMMETRY_NONE);
    write_bonds(file, written_first, written_last, map);
    return map.base < 0 ? 0 : map.last;
}

// ---- Savers ----------------------------------------------------------------------------------

static void header(qov_file *f) { put(f, "REMARK    File generated by %s on %s.\n", qov_version(), qov_datetime()); }

static qov_file *create(const char *file_name)
{
    write_failed = 0;
    write_errno = 0;
    qov_file *f = qov_save_open(file_name);
    if (!f) {
        qov_err("Failed to write PDB file: %s.\n** [%s]\n", file_name ? file_name : "",
                qov_save_strerror(errno ? errno : ENOENT));
        return nullptr;
    }
    header(f);
    return f;
}

// Closes the output, which takes its name only when every write succeeded; a failed write or
// close is reported once and leaves any older file of that name as it was.
static int finish(qov_file *f, const char *file_name)
{
    errno = 0;
    int status;
    if (write_failed) {
        qov_save_discard(f);
        status = -1;
    } else {
        status = qov_save_close(f);
    }
    if (status != 0 && !write_failed) {
        write_failed = 1;
        write_errno = errno ? errno : EIO;
    }
    if (!write_failed) return 1;
    qov_err("Failed to write PDB file: %s.\n** [%s]\n", file_name, std::strerror(write_errno));
    return -1;
}

int save_molecule(const char *file_name, const qov_docking *results, int which, qov_molecule *receptor,
                  qov_molecule *ligand, int solution, int symmetry)
{
    qov_molecule *mol = which == 0 ? receptor : ligand;
    if (!mol || !mol->open) return 0;
    qov_file *f = create(file_name);
    if (!f) return -1;
    write_molecule(f, results, which == 0 ? 0 : 1, 1, receptor, ligand, solution, symmetry, PDB_WRITE_FILE,
                   tf_identity());
    return finish(f, file_name);
}

static int save_pair(const char *file_name, const qov_docking *results, qov_molecule *receptor, qov_molecule *ligand,
                     int solution, bool threefold)
{
    if (!receptor->open && !ligand->open) return 0;
    qov_file *f = create(file_name);
    if (!f) return -1;
    int last_r = write_molecule(f, results, 0, 1, receptor, ligand, solution, 0, PDB_WRITE_FILE, tf_identity());
    int last_l =
        write_molecule(f, results, 1, last_r + 1, receptor, ligand, solution, 0, PDB_WRITE_FILE, tf_identity());
    if (threefold)
        write_molecule(f, results, 3, last_r + last_l + 1, receptor, ligand, solution, 0, PDB_WRITE_FILE,
                       tf_identity());
    return finish(f, file_name);
}

int save_molecules(const char *file_name, const qov_docking *results, qov_molecule *receptor, qov_molecule *ligand,
                   int solution)
{
    return save_pair(file_name, results, receptor, ligand, solution, false);
}

int save_molecules_hack(const char *file_name, const qov_docking *results, qov_molecule *receptor,
                        qov_molecule *ligand, int solution)
{
    return save_pair(file_name, results, receptor, ligand, solution, true);
}

static char series_name[257];

qov_file *save_model_open(const char *file_name)
{
    std::snprintf(series_name, sizeof series_name, "%s", file_name ? file_name : "");
    return create(file_name);
}

void save_model_write(qov_file *file, const qov_docking *results, qov_molecule *receptor, qov_molecule *ligand,
                      int solution, int model_number)
{
    if (!file || (!receptor->open && !ligand->open)) return;
    put(file, "MODEL %8d\n", model_number);
    int last_r = 0;
    if (receptor->open)
        last_r = write_molecule(file, results, 0, 1, receptor, ligand, solution, 0, PDB_WRITE_FILE, tf_identity());
    if (ligand->open)
        write_molecule(file, results, 1, last_r + 1, receptor, ligand, solution, 0, PDB_WRITE_FILE, tf_identity());
    put(file, "ENDMDL\n");
}

int save_model_close(qov_file *file)
{
    if (!file) return -1;
    return finish(file, series_name);
}

void pipe_molecules(const qov_docking *results, qov_molecule *receptor, qov_molecule *ligand, const char *program,
                    int solution, int symmetry, qov_transform transform)
{
    if (!receptor->open && !ligand->open) return;
    if (!program || !*program) return;
    write_failed = 0;
    write_errno = 0;
    errno = 0;
    qov_file *f = qov_popen_write(program, nullptr, nullptr);
    if (!f) {  // the program's own report went to standard error only: the lead says it too
        qov_err("Failed to pipe PDB text to %s.\n** [%s]\n", program, std::strerror(errno ? errno : ENOENT));
        return;
    }
    header(f);
    int last_r = write_molecule(f, results, 0, 1, receptor, ligand, solution, symmetry, PDB_WRITE_PIPE, transform);
    write_molecule(f, results, 1, last_r + 1, receptor, ligand, solution, symmetry, PDB_WRITE_PIPE, transform);
    errno = 0;
    int status = qov_fclose(f);
    if (write_failed || status != 0)
        qov_err("Failed to pipe PDB text to %s.\n** [%s]\n", program,
                std::strerror(write_failed ? write_errno : errno ? errno : EPIPE));
}

// ---- Coefficient dump ------------------------------------------------------------------------

// Values of one order-n array: n (n + 1) (2 n + 1) / 6.
static long order_values(int n) { return static_cast<long>(n) * (n + 1) * (2 * n + 1) / 6; }

// The values a coefficient array holds (0 for none).
static long held_values(const double *a)
{
    return a ? qov_vm_size(const_cast<double *>(a)) / static_cast<long>(sizeof(double)) : 0;
}

// The highest order up to `top` whose values both arrays hold (0 when none).
static int held_order(const double *a, const double *b, int top)
{
    const long held = std::min(held_values(a), held_values(b));
    int n = top;
    while (n > 0 && order_values(n) > held) n--;
    return n;
}

// The entry whose coefficients a dump writes: entry 0 when it holds them, else the shown model
// (the one the shown docking or matching solution used; the first when all are shown), else the
// model chosen for docking; null when none of these holds them.
static const qov_model *dumped_entry(const qov_molecule *mol)
{
    if (!mol->open || !mol->models || mol->skin_order <= 0) return nullptr;
    const int n = mol->n_models;
    const int shown = mol->current_model >= 1 ? mol->current_model : 1;
    for (int k : {0, shown, mol->dock_model}) {
        if (k < 0 || k > n) continue;
        const qov_model *e = &mol->models[k];
        if (held_order(e->sigma, e->tau, mol->skin_order) > 0) return e;
    }
    return nullptr;
}

void dump_molecule(qov_molecule *mol, const char *file_name)
{
    const qov_model *e = dumped_entry(mol);
    if (!e) {
        qov_wrn("No density coefficients to dump.\n");
        return;
    }
    // The entry's arrays may have been made at a lower order than the molecule's highest (a
    // later run at a lower order keeps the arrays it finds): the order written is the entry's.
    const int n = held_order(e->sigma, e->tau, mol->skin_order);
    qov_msg("Dumping density coefficients to %s.\n", file_name);
    write_failed = 0;
    write_errno = 0;
    qov_file *f = qov_save_open(file_name);
    if (!f) {
        qov_err("Failed to write dump file: %s.\n** [%s]\n", file_name ? file_name : "",
                qov_save_strerror(errno ? errno : ENOENT));
        return;
    }
    const long count = order_values(n);
    put(f, "%d\n", n);
    for (const double *a : {e->sigma, e->tau})
        for (long k = 0; k < count; k++) put(f, "%14.10lf\n", a[k]);
    // The electrostatic arrays follow when they hold at least the shape order's values.
    if (held_order(e->phi, e->rho, n) == n)
        for (const double *a : {e->phi, e->rho})
            for (long k = 0; k < count; k++) put(f, "%14.10lf\n", a[k]);
    if (write_failed) {
        qov_save_discard(f);
        qov_err("Failed to write dump file: %s.\n** [%s]\n", file_name, std::strerror(write_errno));
    } else if (qov_save_close(f) != 0) {
        qov_err("Failed to write dump file: %s.\n** [%s]\n", file_name, std::strerror(errno ? errno : EIO));
    }
}
