// An independent measure of two PDB files for the tests: the CA atoms of
// the first model, paired by chain and residue id (number and insertion
// code); their count, the direct RMS, the least-squares fit of one set onto
// the other (Horn's quaternion method, with its own eigen solver) with its
// RMS, rotation angle and the transform itself, to carry other atoms.
#ifndef QOV_TEST_CA_PAIRS_H
#define QOV_TEST_CA_PAIRS_H

#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ca_pairs {

using xyz = std::array<double, 3>;
using key = std::pair<char, std::string>;  // chain, residue id

// Every ATOM/HETATM line's position of the first model, in file order, with
// its chain, residue id and atom name.
struct atom {
    char chain;
    std::string resid, name;
    xyz p;
};

inline std::vector<atom> read_atoms(const std::string &path)
{
    std::vector<atom> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("ENDMDL", 0) == 0) break;
        if (line.size() < 54 || (line.rfind("ATOM", 0) != 0 && line.rfind("HETATM", 0) != 0)) continue;
        atom a;
        a.chain = line[21];
        std::string id = line.substr(22, 5);
        id.erase(0, id.find_first_not_of(' '));
        id.erase(id.find_last_not_of(' ') + 1);
        a.resid = id;
        std::string name = line.substr(12, 4);
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        a.name = name;
        a.p = {std::stod(line.substr(30, 8)), std::stod(line.substr(38, 8)), std::stod(line.substr(46, 8))};
        out.push_back(a);
    }
    return out;
}

// The CA atoms of one chain (0: all chains), the first of each residue.
inline std::map<key, xyz> ca_atoms(const std::vector<atom> &atoms, char chain = 0)
{
    std::map<key, xyz> out;
    for (const atom &a : atoms)
        if (a.name == "CA" && (!chain || a.chain == chain)) out.insert({{a.chain, a.resid}, a.p});
    return out;
}

// Paired positions: first[i] from a, second[i] from b, for the keys in both.
// With match_chain false, only the residue id pairs (chains may differ).
inline void pair_up(const std::map<key, xyz> &a, const std::map<key, xyz> &b, std::vector<xyz> *first,
                    std::vector<xyz> *second, bool match_chain = true)
{
    for (const auto &[k, p] : a) {
        for (const auto &[kb, q] : b) {
            if (kb.second != k.second || (match_chain && kb.first != k.first)) continue;
            first->push_back(p);
            second->push_back(q);
            break;
        }
    }
}

inline double rms(const std::vector<xyz> &a, const std::vector<xyz> &b)
{
    double s = 0.0;
    for (size_t i = 0; i < a.size(); i++)
        for (int k = 0; k < 3; k++) s += (a[i][k] - b[i][k]) * (a[i][k] - b[i][k]);
    return a.empty() ? 0.0 : std::sqrt(s / a.size());
}

// x -> r x + t.
struct rigid {
    double r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    xyz t = {0, 0, 0};
    xyz apply(const xyz &p) const
    {
        xyz q;
        for (int i = 0; i < 3; i++) q[i] = r[i][0] * p[0] + r[i][1] * p[1] + r[i][2] * p[2] + t[i];
        return q;
    }
    double angle() const
    {
        double c = (r[0][0] + r[1][1] + r[2][2] - 1.0) / 2.0;
        return std::acos(c > 1.0 ? 1.0 : c < -1.0 ? -1.0 : c);
    }
};

// The largest eigenvalue's vector of a symmetric 4 x 4 matrix (cyclic Jacobi).
inline std::array<double, 4> top_eigenvector(double m[4][4])
{
    double v[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (int sweep = 0; sweep < 100; sweep++) {
        double off = 0.0;
        for (int p = 0; p < 4; p++)
            for (int q = p + 1; q < 4; q++) off += m[p][q] * m[p][q];
        if (off < 1e-30) break;
        for (int p = 0; p < 4; p++)
            for (int q = p + 1; q < 4; q++) {
                if (std::fabs(m[p][q]) < 1e-300) continue;
                double theta = (m[q][q] - m[p][p]) / (2.0 * m[p][q]);
                double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                for (int k = 0; k < 4; k++) {
                    double mkp = m[k][p], mkq = m[k][q];
                    m[k][p] = c * mkp - s * mkq;
                    m[k][q] = s * mkp + c * mkq;
                }
                for (int k = 0; k < 4; k++) {
                    double mpk = m[p][k], mqk = m[q][k];
                    m[p][k] = c * mpk - s * mqk;
                    m[q][k] = s * mpk + c * mqk;
                }
                for (int k = 0; k < 4; k++) {
                    double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
    }
    int best = 0;
    for (int k = 1; k < 4; k++)
        if (m[k][k] > m[best][best]) best = k;
    return {v[0][best], v[1][best], v[2][best], v[3][best]};
}

// The rigid move that carries `moving` onto `fixed` in the least-squares sense.
inline rigid fit(const std::vector<xyz> &moving, const std::vector<xyz> &fixed)
{
    rigid f;
    size_t n = moving.size();
    if (n == 0) return f;
    xyz cm = {0, 0, 0}, cf = {0, 0, 0};
    for (size_t i = 0; i < n; i++)
        for (int k = 0; k < 3; k++) {
            cm[k] += moving[i][k] / n;
            cf[k] += fixed[i][k] / n;
        }
    double s[3][3] = {};
    for (size_t i = 0; i < n; i++)
        for (int a = 0; a < 3; a++)
            for (int b = 0; b < 3; b++) s[a][b] += (moving[i][a] - cm[a]) * (fixed[i][b] - cf[b]);
    double m[4][4] = {
        {s[0][0] + s[1][1] + s[2][2], s[1][2] - s[2][1], s[2][0] - s[0][2], s[0][1] - s[1][0]},
        {s[1][2] - s[2][1], s[0][0] - s[1][1] - s[2][2], s[0][1] + s[1][0], s[2][0] + s[0][2]},
        {s[2][0] - s[0][2], s[0][1] + s[1][0], -s[0][0] + s[1][1] - s[2][2], s[1][2] + s[2][1]},
        {s[0][1] - s[1][0], s[2][0] + s[0][2], s[1][2] + s[2][1], -s[0][0] - s[1][1] + s[2][2]}};
    std::array<double, 4> q = top_eigenvector(m);
    double w = q[0], x = q[1], y = q[2], z = q[3];
    double r[3][3] = {{w * w + x * x - y * y - z * z, 2 * (x * y - w * z), 2 * (x * z + w * y)},
                      {2 * (x * y + w * z), w * w - x * x + y * y - z * z, 2 * (y * z - w * x)},
                      {2 * (x * z - w * y), 2 * (y * z + w * x), w * w - x * x - y * y + z * z}};
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) f.r[a][b] = r[a][b];
    for (int a = 0; a < 3; a++) f.t[a] = cf[a] - (r[a][0] * cm[0] + r[a][1] * cm[1] + r[a][2] * cm[2]);
    return f;
}

inline std::vector<xyz> moved(const rigid &f, const std::vector<xyz> &p)
{
    std::vector<xyz> out;
    for (const xyz &x : p) out.push_back(f.apply(x));
    return out;
}

// What the tool reports for two paired sets.
struct report {
    int count = 0;
    double direct = 0.0, fitted = 0.0, angle = 0.0;
    rigid move;  // carries the second set onto the first
};

inline report compare(const std::vector<xyz> &first, const std::vector<xyz> &second)
{
    report r;
    r.count = static_cast<int>(first.size());
    r.direct = rms(first, second);
    r.move = fit(second, first);
    r.fitted = rms(first, moved(r.move, second));
    r.angle = r.move.angle();
    return r;
}

// The CA atoms of two files paired by chain and residue id.
inline report ca_compare(const std::string &a, const std::string &b)
{
    std::vector<xyz> p, q;
    pair_up(ca_atoms(read_atoms(a)), ca_atoms(read_atoms(b)), &p, &q);
    return compare(p, q);
}

// Every atom of file b, paired with the same atom of file a by chain,
// residue id and name (chains matched).
inline void pair_all_atoms(const std::vector<atom> &a, const std::vector<atom> &b, std::vector<xyz> *first,
                           std::vector<xyz> *second)
{
    std::map<std::tuple<char, std::string, std::string>, xyz> index;
    for (const atom &x : a) index.insert({{x.chain, x.resid, x.name}, x.p});
    for (const atom &y : b) {
        auto it = index.find({y.chain, y.resid, y.name});
        if (it == index.end()) continue;
        first->push_back(it->second);
        second->push_back(y.p);
    }
}

// The ligand RMS against a reference complex: the complex's receptor chain
// fitted onto the receptor (CA pairs by residue id), its ligand chain carried
// by that fit and compared with the ligand's CA atoms by residue id.
inline report ligand_rms(const std::string &complex_file, char receptor_chain, char ligand_chain,
                         const std::string &receptor_file, const std::string &ligand_file)
{
    std::vector<atom> cx = read_atoms(complex_file);
    std::vector<xyz> rec, crec;
    pair_up(ca_atoms(read_atoms(receptor_file)), ca_atoms(cx, receptor_chain), &rec, &crec, false);
    rigid f = fit(crec, rec);
    std::vector<xyz> lig, clig;
    pair_up(ca_atoms(read_atoms(ligand_file)), ca_atoms(cx, ligand_chain), &lig, &clig, false);
    report r;
    r.count = static_cast<int>(lig.size());
    r.direct = rms(lig, moved(f, clig));
    r.move = f;
    return r;
}

}  // namespace ca_pairs

#endif
