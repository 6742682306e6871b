// CAPRI measures of a docked pose: reads the native complex and the model (ATOM lines of
// the first model), matches residues by chain/number/insertion code and atoms by name,
// superposes by a least-squares proper rotation and counts residue contacts between
// heavy atoms. Keeps no state; every call works on the residue lists it is given.
#include "bench/capri.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>

#include "geometry/qov_fit.h"
#include "geometry/qov_math.h"

// ---- Reading -----------------------------------------------------------------------------------

static std::string trimmed(const std::string &s)
{
    size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// A hydrogen (or deuterium) by the element columns, else by the first letter of the name
// after any leading digit ("1HB", "HG12").
static bool hydrogen(const std::string &line, const std::string &name)
{
    std::string element = line.size() >= 78 ? trimmed(line.substr(76, 2)) : std::string();
    if (!element.empty()) return element == "H" || element == "D";
    size_t k = name.find_first_not_of("0123456789");
    return k != std::string::npos && (name[k] == 'H' || name[k] == 'D');
}

using residue_key = std::tuple<char, int, char>;

bool capri_read_pdb(const std::string &path, std::vector<capri_residue> &residues, std::string &error)
{
    residues.clear();
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    std::map<residue_key, size_t> index;
    char buf[512];
    while (std::fgets(buf, sizeof buf, f)) {
        std::string line(buf);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.compare(0, 6, "ENDMDL") == 0) break;
        if (line.size() < 54 || (line.compare(0, 6, "ATOM  ") != 0 && line.compare(0, 6, "HETATM") != 0)) continue;
        const std::string res_name = trimmed(line.substr(17, 3));
        if (res_name == "HOH" || res_name == "WAT") continue;
        char *end = nullptr;
        const std::string number = line.substr(22, 4);
        const long n = std::strtol(number.c_str(), &end, 10);
        if (end == number.c_str()) continue;
        capri_atom a;
        a.name = trimmed(line.substr(12, 4));
        a.x = std::atof(line.substr(30, 8).c_str());
        a.y = std::atof(line.substr(38, 8).c_str());
        a.z = std::atof(line.substr(46, 8).c_str());
        a.heavy = !hydrogen(line, a.name);
        const residue_key key{line[21], static_cast<int>(n), line[26]};
        auto at = index.find(key);
        if (at == index.end()) {
            at = index.emplace(key, residues.size()).first;
            residues.push_back(capri_residue{line[21], static_cast<int>(n), line[26], res_name, {}});
        }
        capri_residue &r = residues[at->second];
        bool seen = false;  // a later alternate location of an atom already read
        for (const capri_atom &b : r.atoms) seen = seen || b.name == a.name;
        if (!seen) r.atoms.push_back(a);
    }
    std::fclose(f);
    if (residues.empty()) {
        error = "no atoms in " + path;
        return false;
    }
    return true;
}

// ---- Classes -----------------------------------------------------------------------------------

const char *capri_class(double f_nat, double l_rms, double i_rms)
{
    if (f_nat >= 0.5 && (l_rms <= 1.0 || i_rms <= 1.0)) return "high";
    if (f_nat >= 0.3 && (l_rms <= 5.0 || i_rms <= 2.0)) return "medium";
    if (f_nat >= 0.1 && (l_rms <= 10.0 || i_rms <= 4.0)) return "acceptable";
    return "incorrect";
}

// ---- Measures ----------------------------------------------------------------------------------

static bool backbone(const std::string &name) { return name == "N" || name == "CA" || name == "C" || name == "O"; }

static const capri_atom *atom_named(const capri_residue &r, const std::string &name)
{
    for (const capri_atom &a : r.atoms)
        if (a.name == name) return &a;
    return nullptr;
}

static qov_point point(const capri_atom &a) { return qov_point{a.x, a.y, a.z}; }

// A residue with the centre and reach of its heavy atoms, to skip far pairs quickly.
struct placed_residue {
    const capri_residue *r;
    qov_point centre;
    double reach;
};

static std::vector<placed_residue> part(const std::vector<capri_residue> &all, const std::string &chains)
{
    std::vector<placed_residue> out;
    for (const capri_residue &r : all) {
        if (chains.find(r.chain) == std::string::npos) continue;
        placed_residue p{&r, {0, 0, 0}, 0};
        int n = 0;
        for (const capri_atom &a : r.atoms)
            if (a.heavy) {
                p.centre.x += a.x;
                p.centre.y += a.y;
                p.centre.z += a.z;
                n++;
            }
        if (n == 0) continue;
        p.centre = qov_point{p.centre.x / n, p.centre.y / n, p.centre.z / n};
        for (const capri_atom &a : r.atoms)
            if (a.heavy) p.reach = std::fmax(p.reach, std::sqrt(d2_ptpt(p.centre, point(a))));
        out.push_back(p);
    }
    return out;
}

// True when some heavy atom of a lies within `cutoff` of a heavy atom of b.
static bool within(const placed_residue &a, const placed_residue &b, double cutoff)
{
    const double reach = a.reach + b.reach + cutoff;
    if (d2_ptpt(a.centre, b.centre) >= reach * reach) return false;
    const double c2 = cutoff * cutoff;
    for (const capri_atom &p : a.r->atoms) {
        if (!p.heavy) continue;
        for (const capri_atom &q : b.r->atoms)
            if (q.heavy && d2_ptpt(point(p), point(q)) < c2) return true;
    }
    return false;
}

// Matched backbone atoms of the native residues, model then native, appended to the lists.
static void matched_backbone(const std::vector<const capri_residue *> &natives,
                             const std::map<residue_key, const capri_residue *> &model, std::vector<qov_point> &m,
                             std::vector<qov_point> &n, int *renamed)
{
    for (const capri_residue *r : natives) {
        auto at = model.find(residue_key{r->chain, r->number, r->icode});
        if (at == model.end()) continue;
        if (renamed && at->second->name != r->name) (*renamed)++;
        for (const capri_atom &a : r->atoms) {
            if (!backbone(a.name)) continue;
            const capri_atom *b = atom_named(*at->second, a.name);
            if (!b) continue;
            m.push_back(point(*b));
            n.push_back(point(a));
        }
    }
}

// The proper rotation and shift that carry the points m onto n with the least squares, by the
// unit quaternion of the largest eigenvalue of the 4 x 4 key matrix (the program's general fit
// may answer a mirror image, which no docked pose is).
static qov_transform proper_fit(const std::vector<qov_point> &m, const std::vector<qov_point> &n)
{
    const int count = static_cast<int>(m.size());
    if (count < 1) return tf_identity();
    const qov_point cm = pt_average(count, m.data()), cn = pt_average(count, n.data());
    double S[3][3] = {};
    for (int i = 0; i < count; i++) {
        const double a[3] = {m[i].x - cm.x, m[i].y - cm.y, m[i].z - cm.z};
        const double b[3] = {n[i].x - cn.x, n[i].y - cn.y, n[i].z - cn.z};
        for (int j = 0; j < 3; j++)
            for (int k = 0; k < 3; k++) S[j][k] += a[j] * b[k];
    }
    const double xx = S[0][0], xy = S[0][1], xz = S[0][2], yx = S[1][0], yy = S[1][1], yz = S[1][2];
    const double zx = S[2][0], zy = S[2][1], zz = S[2][2];
    const double N[16] = {xx + yy + zz, yz - zy,       zx - xz,       xy - yx,
                          yz - zy,      xx - yy - zz,  xy + yx,       zx + xz,
                          zx - xz,      xy + yx,       -xx + yy - zz, yz + zy,
                          xy - yx,      zx + xz,       yz + zy,       -xx - yy + zz};
    double V[16], d[4];
    mat_eigen_ql(4, N, V, d);  // eigenvector k in V[4k .. 4k + 3]
    int top = 0;
    for (int k = 1; k < 4; k++)
        if (d[k] > d[top]) top = k;
    const double w = V[4 * top], x = V[4 * top + 1], y = V[4 * top + 2], z = V[4 * top + 3];
    const double R[9] = {w * w + x * x - y * y - z * z, 2 * (x * y - w * z), 2 * (x * z + w * y),
                         2 * (x * y + w * z), w * w - x * x + y * y - z * z, 2 * (y * z - w * x),
                         2 * (x * z - w * y), 2 * (y * z + w * x), w * w - x * x - y * y + z * z};
    qov_transform t = tf_identity();
    for (int i = 0; i < 3; i++) {
        t.m[4 * i] = R[3 * i];
        t.m[4 * i + 1] = R[3 * i + 1];
        t.m[4 * i + 2] = R[3 * i + 2];
    }
    const qov_point turned = pt_tfpt(t, cm);
    t.m[3] = cn.x - turned.x;
    t.m[7] = cn.y - turned.y;
    t.m[11] = cn.z - turned.z;
    return t;
}

static double fitted_rms(const std::vector<qov_point> &m, const std::vector<qov_point> &n)
{
    return rms_tf_pts(static_cast<int>(m.size()), proper_fit(m, n), m.data(), n.data());
}

bool capri_evaluate(const std::vector<capri_residue> &native, const std::vector<capri_residue> &model,
                    const std::string &receptor_chains, const std::string &ligand_chains, capri_measures &out,
                    std::string &error)
{
    out = capri_measures();
    std::map<residue_key, const capri_residue *> model_at;
    for (const capri_residue &r : model) model_at.emplace(residue_key{r.chain, r.number, r.icode}, &r);
    const std::vector<placed_residue> rec = part(native, receptor_chains), lig = part(native, ligand_chains);
    std::vector<const capri_residue *> rec_res, lig_res;
    for (const placed_residue &p : rec) rec_res.push_back(p.r);
    for (const placed_residue &p : lig) lig_res.push_back(p.r);

    // L-rms: the model's receptor backbone fitted onto the native's carries the ligand.
    std::vector<qov_point> rm, rn, lm, ln;
    matched_backbone(rec_res, model_at, rm, rn, &out.renamed_residues);
    matched_backbone(lig_res, model_at, lm, ln, &out.renamed_residues);
    out.receptor_atoms = static_cast<int>(rm.size());
    out.ligand_atoms = static_cast<int>(lm.size());
    if (out.receptor_atoms < 3 || out.ligand_atoms < 3) {
        error = "receptor or ligand has fewer than 3 backbone atoms matched between native and model";
        return false;
    }
    out.l_rms = rms_tf_pts(out.ligand_atoms, proper_fit(rm, rn), lm.data(), ln.data());

    // Native contacts and interface residues, residue pair by residue pair.
    std::vector<char> rec_in(rec.size(), 0), lig_in(lig.size(), 0);
    std::vector<std::pair<size_t, size_t>> contacts;
    for (size_t i = 0; i < rec.size(); i++)
        for (size_t j = 0; j < lig.size(); j++) {
            if (!within(rec[i], lig[j], capri_interface_cutoff)) continue;
            rec_in[i] = lig_in[j] = 1;
            if (within(rec[i], lig[j], capri_contact_cutoff)) contacts.emplace_back(i, j);
        }
    out.native_contacts = static_cast<int>(contacts.size());
    if (contacts.empty()) {
        error = "the native has no receptor-ligand contacts";
        return false;
    }

    // f_nat: the native contacts whose residues touch in the model as well.
    auto placed_model = [&](const capri_residue *r) {
        auto at = model_at.find(residue_key{r->chain, r->number, r->icode});
        return at == model_at.end() ? nullptr : at->second;
    };
    std::map<const capri_residue *, placed_residue> placed;
    for (const placed_residue &p : part(model, receptor_chains + ligand_chains)) placed.emplace(p.r, p);
    for (const auto &c : contacts) {
        const capri_residue *a = placed_model(rec[c.first].r), *b = placed_model(lig[c.second].r);
        if (!a || !b || !placed.count(a) || !placed.count(b)) continue;
        if (within(placed.at(a), placed.at(b), capri_contact_cutoff)) out.kept_contacts++;
    }
    out.f_nat = static_cast<double>(out.kept_contacts) / out.native_contacts;

    // I-rms: the backbone of the native interface residues, fitted as one set.
    std::vector<const capri_residue *> interface;
    for (size_t i = 0; i < rec.size(); i++)
        if (rec_in[i]) interface.push_back(rec[i].r);
    for (size_t j = 0; j < lig.size(); j++)
        if (lig_in[j]) interface.push_back(lig[j].r);
    std::vector<qov_point> im, in;
    matched_backbone(interface, model_at, im, in, nullptr);
    out.interface_atoms = static_cast<int>(im.size());
    out.i_rms = fitted_rms(im, in);
    out.class_name = capri_class(out.f_nat, out.l_rms, out.i_rms);
    return true;
}
