// Clusters of real dockings, checked from the files the program saves: ligands as files come from
// the PDB (waters or hetero groups after the residues, a TER record, alternate locations, several
// models, a peptide too short for one point per residue) are docked onto ribonuclease Sa by bin/qov;
// every solution's transform line places the ligand's reference atoms, measured here from the
// files, and each cluster must follow the greedy rule by that measure: its leader is its best
// solution, every member lies within the threshold of the leader and inside the window, and no
// earlier cluster's leader inside the window lies within the threshold of a later cluster's
// solution. The RMS of two poses is taken over the reference atoms both have, divided by their
// number; waters, hetero groups, TER records and discarded alternate locations give no points.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/alternate_layouts.h"
#include "tests/common/bm5_files.h"
#include "tests/docking/saved_docking.h"
#include "tests/docking/small_docking.h"
#include "tests/runtime/child_run.h"

namespace {

const std::string cache = QOV_TEST_DOCK_CACHE;

using xyz = std::array<double, 3>;

// One ATOM or HETATM record.
struct atom_record {
    std::string residue;  // columns 18-27: residue name, chain, number and insertion code
    std::string name;
    xyz p;
};

// The atom records of a PDB text, one list per model (a text without MODEL records is one model).
std::vector<std::vector<atom_record>> models_of(const std::string &text)
{
    std::vector<std::vector<atom_record>> models(1);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("ENDMDL", 0) == 0) {
            if (!models.back().empty()) models.emplace_back();
            continue;
        }
        if (line.size() < 54 || (line.rfind("ATOM", 0) != 0 && line.rfind("HETATM", 0) != 0)) continue;
        std::string name = line.substr(12, 4);
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        models.back().push_back(
            {line.substr(17, 10), name,
             {std::stod(line.substr(30, 8)), std::stod(line.substr(38, 8)), std::stod(line.substr(46, 8))}});
    }
    if (models.back().empty()) models.pop_back();
    return models;
}

// Which atoms of a ligand measure its poses.
enum class reference {
    ca,          // CA (C1* or C1' of a nucleotide): a ligand of five residues or more
    backbone,    // the main chain of a short peptide: N, CA, C, O, OXT and their hydrogens
    every_atom,  // every atom: a ligand with none of those
};

// The reference atoms of one model in file order; of an atom given at several locations only the
// first met counts.
std::vector<xyz> reference_atoms(const std::vector<atom_record> &atoms, reference kind)
{
    static const std::set<std::string> ca{"CA", "C1*", "C1'"};
    static const std::set<std::string> main_chain{"N",  "CA", "C",  "O",  "OXT", "H",
                                                  "H1", "H2", "H3", "HA", "HA2", "HA3"};
    std::set<std::string> seen;
    std::vector<xyz> out;
    for (const atom_record &a : atoms) {
        if (!seen.insert(a.residue + ":" + a.name).second) continue;
        if ((kind == reference::ca && !ca.count(a.name)) || (kind == reference::backbone && !main_chain.count(a.name)))
            continue;
        out.push_back(a.p);
    }
    return out;
}

// A transform line: the ligand as read goes to R x + t, R = Rz(alpha) Ry(beta) Rz(gamma).
struct placement {
    int cluster = 0, solution = 0;
    double r[3][3];
    xyz t;
    xyz apply(const xyz &p) const
    {
        xyz q;
        for (int i = 0; i < 3; i++) q[i] = r[i][0] * p[0] + r[i][1] * p[1] + r[i][2] * p[2] + t[i];
        return q;
    }
    xyz undo(const xyz &q) const
    {
        xyz p;
        for (int i = 0; i < 3; i++)
            p[i] = r[0][i] * (q[0] - t[0]) + r[1][i] * (q[1] - t[1]) + r[2][i] * (q[2] - t[2]);
        return p;
    }
};

std::vector<placement> transform_lines(const std::string &path)
{
    std::vector<placement> out;
    std::istringstream in(read_file_text(path));
    for (std::string line; std::getline(in, line);) {
        placement p;
        double rms, energy, a, b, g;
        if (line.empty() || line[0] == '#' ||
            std::sscanf(line.c_str(), "%d %d %lf %lf %lf %lf %lf %lf %lf %lf", &p.cluster, &p.solution, &rms, &energy,
                        &p.t[0], &p.t[1], &p.t[2], &a, &b, &g) != 10)
            continue;
        const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cg = std::cos(g),
                     sg = std::sin(g);
        const double m[3][3] = {{ca * cb * cg - sa * sg, -ca * cb * sg - sa * cg, ca * sb},
                                {sa * cb * cg + ca * sg, -sa * cb * sg + ca * cg, sa * sb},
                                {-sb * cg, sb * sg, cb}};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) p.r[i][j] = m[i][j];
        out.push_back(p);
    }
    return out;
}

// The ligand's part of a saved pose: the records after its "Docked ligand" remark.
std::string ligand_part(const std::string &pose)
{
    const size_t at = pose.find("REMARK    Docked ligand coordinates");
    return at == std::string::npos ? "" : pose.substr(at);
}

// The solution a saved pose names (-1 when none).
int named_solution(const std::string &pose)
{
    const size_t at = pose.find("REMARK    Solution ");
    return at == std::string::npos ? -1 : std::atoi(pose.c_str() + at + 19);
}

double rms_over_both(const std::vector<xyz> &a, const std::vector<xyz> &b)
{
    const size_t n = std::min(a.size(), b.size());
    double s = 0.0;
    for (size_t k = 0; k < n; k++)
        for (int i = 0; i < 3; i++) s += (a[k][i] - b[k][i]) * (a[k][i] - b[k][i]);
    return n ? std::sqrt(s / n) : HUGE_VAL;
}

// ---- The ligands -----------------------------------------------------------------------------

std::string file_text(const std::string &path) { return path.empty() ? "" : read_file_text(path); }

// The example ligand (barstar, 89 residues ending in TER) without its END record.
std::string barstar()
{
    std::string out;
    std::istringstream in(file_text(bm5_file("1AY7_l_u.pdb")));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("END", 0) != 0) out += line + "\n";
    return out;
}

// The first two NAG groups of 7DDO (14 atoms each), as its HETATM records.
std::vector<std::string> two_nag_groups()
{
    std::vector<std::string> groups(2);
    if (!alternates_file_present()) return {};
    std::istringstream in(gunzipped_text(alternates_7ddo));
    int taken = 0;
    for (std::string line; taken < 28 && std::getline(in, line);)
        if (line.rfind("HETATM", 0) == 0 && line.find(" NAG ") != std::string::npos)
            groups[taken++ / 14] += line + "\n";
    return taken == 28 ? groups : std::vector<std::string>{};
}

// Residues 1 to 3 of barstar, ending in TER.
std::string barstar_tripeptide()
{
    std::string out;
    std::istringstream in(barstar());
    for (std::string line; std::getline(in, line);)
        if (line.rfind("ATOM", 0) == 0 && std::stoi(line.substr(22, 4)) <= 3) out += line + "\n";
    return out + "TER\n";
}

// Barstar with the CA atom of every fourth residue given at two locations of occupancy 0.50, A where
// the file has it and B 0.8 A along x, one after the other as many files list them.
std::string barstar_with_alternates() { return ca_at_two_locations(barstar(), "  0.50"); }

struct docking_case {
    const char *name;
    std::string (*ligand)();  // the ligand file's text; "" when its source is missing
    reference kind;
    size_t points;     // reference atoms per model
    double threshold;  // docking_cluster_threshold
};

const docking_case cases[] = {
    // Ubiquitin as the PDB gives it: 76 residues, TER, then 58 waters.
    {"WatersAfterTheResidues", [] { return file_text("/usr/share/freesasa/test-data/1ubq.pdb"); }, reference::ca,
     76, 2.0},
    {"TwoHeteroGroupsAfterTheResidues",
     [] {
         const std::vector<std::string> nag = two_nag_groups();
         return nag.empty() || barstar().empty() ? std::string() : barstar() + nag[0] + nag[1];
     },
     reference::ca, 89, 12.0},
    {"AShortPeptideByItsMainChain", [] { return barstar().empty() ? std::string() : barstar_tripeptide(); },
     reference::backbone, 17, 2.0},
    {"AHeteroLigandOfTwoModels",
     [] {
         const std::vector<std::string> nag = two_nag_groups();
         return nag.empty() ? std::string()
                            : "MODEL        1\n" + nag[0] + "ENDMDL\nMODEL        2\n" + nag[1] + "ENDMDL\nEND\n";
     },
     reference::every_atom, 14, 2.0},
    {"OneChainEndingInTer", barstar, reference::ca, 89, 10.0},
    {"AlternateLocationsOfCaAtoms", [] { return barstar().empty() ? std::string() : barstar_with_alternates(); },
     reference::ca, 89, 8.0},
};

void PrintTo(const docking_case &c, std::ostream *os) { *os << c.name; }

class DockedClusters : public ::testing::TestWithParam<docking_case> {};

TEST_P(DockedClusters, KeepEveryMemberWithinTheThresholdOfItsLeader)
{
    const docking_case &c = GetParam();
    ASSERT_EQ(access((cache + ".complete").c_str(), F_OK), 0) << "the docking cache fixture has not filled " << cache;
    const std::string receptor = bm5_file("1AY7_r_u.pdb"), ligand_text = c.ligand();
    if (receptor.empty() || ligand_text.empty()) GTEST_SKIP() << "a source file is missing (examples/, 1ubq, 7DDO)";
    temp_dir tmp;
    write_file_text(tmp / "ligand.pdb", ligand_text);
    char threshold[32];
    std::snprintf(threshold, sizeof threshold, "%.1f", c.threshold);
    write_file_text(tmp / "dock.mac", std::string(low_sampling_lines) + "docking_cluster_threshold " +
                                          std::string(threshold) +
                                          "\nactivate_docking\ndocking_cluster_mode 0\nsave_summary dock.sum\n"
                                          "save_transform dock.tr\nsave_range 1 3 ./ sol pdb\nexit\n");
    const program_run run = one_task_docking(tmp.path, receptor, tmp / "ligand.pdb", "dock.mac", "run.out");
    ASSERT_EQ(run_program(run), 0) << read_file_text(run.stdout_path);
    const std::string out = read_file_text(run.stdout_path);
    if (c.kind == reference::every_atom) {
        const std::string line = "The ligand has no CA, C1* or backbone atom: clustering compares its poses by its " +
                                 std::to_string(c.points) + " atoms in use.\n";
        ASSERT_NE(out.find(line), std::string::npos) << out;
    }

    // Every solution: its model and bumps from the summary, its placement from the transform file
    // (every solution, in table order, while the table steps through every solution).
    const std::map<int, summary_row> rows = summary_rows(tmp / "dock.sum");
    const std::vector<placement> placed = transform_lines(tmp / "dock.tr");
    ASSERT_GT(rows.size(), 100u) << out;
    ASSERT_EQ(placed.size(), rows.size());
    std::map<int, placement> by_solution;
    for (const placement &p : placed) {
        ASSERT_TRUE(rows.count(p.solution)) << "solution " << p.solution;
        ASSERT_LE(rows.at(p.solution).bumps, 0) << "solution " << p.solution;  // all clustered in the first pass
        by_solution[p.solution] = p;
    }
    ASSERT_EQ(by_solution.size(), rows.size());

    // The reference atoms of each model as read: from a saved pose taken back through its transform
    // (so that atoms the reader adds, hydrogens, are there), else from the file's text. Each saved
    // pose's reference atoms are where its transform line puts them.
    const std::vector<std::vector<atom_record>> file_models = models_of(ligand_text);
    std::map<int, std::vector<xyz>> base;
    for (int row = 1; row <= 3; row++) {
        char name[32];
        std::snprintf(name, sizeof name, "sol%04d.pdb", row);
        const std::string pose = read_file_text(tmp / name);
        const int s = named_solution(pose);
        ASSERT_TRUE(by_solution.count(s)) << name;
        const std::vector<std::vector<atom_record>> saved = models_of(ligand_part(pose));
        ASSERT_EQ(saved.size(), 1u) << name;
        const std::vector<xyz> docked = reference_atoms(saved[0], c.kind);
        ASSERT_EQ(docked.size(), c.points) << name;
        const int m = rows.at(s).ligand_model;
        if (!base.count(m))
            for (const xyz &q : docked) base[m].push_back(by_solution[s].undo(q));
        for (size_t k = 0; k < docked.size(); k++)
            for (int i = 0; i < 3; i++)
                ASSERT_NEAR(by_solution[s].apply(base[m][k])[i], docked[k][i], 0.002) << name << " atom " << k;
    }
    for (const auto &[s, r] : rows) {
        if (base.count(r.ligand_model)) continue;
        ASSERT_LE(static_cast<size_t>(r.ligand_model), file_models.size()) << "solution " << s;
        base[r.ligand_model] = reference_atoms(file_models[r.ligand_model - 1], c.kind);
        ASSERT_EQ(base[r.ligand_model].size(), c.points) << "model " << r.ligand_model;
    }

    std::map<int, std::vector<xyz>> pose;  // solution -> its reference points
    for (const auto &[s, p] : by_solution)
        for (const xyz &q : base.at(rows.at(s).ligand_model)) pose[s].push_back(p.apply(q));

    // Coordinates come to the transform file to 1e-6, and to the saved poses to 0.001 A.
    const double slack = 0.005;
    const int window = 200;
    std::map<int, int> leader;  // cluster -> its best solution
    for (const auto &[s, p] : by_solution)
        if (!leader.count(p.cluster)) leader[p.cluster] = s;
    int previous = 0, members = 0;
    for (const auto &[k, l] : leader) {
        EXPECT_GT(l, previous) << "cluster " << k << " opens before an earlier cluster";
        previous = l;
    }
    for (const auto &[s, p] : by_solution) {
        const int first = leader.at(p.cluster);
        if (first != s) {
            members++;
            const double d = rms_over_both(pose.at(first), pose.at(s));
            EXPECT_LT(d, c.threshold + slack) << "solution " << s << " and its leader " << first;
            EXPECT_LT(s - first, window) << "solution " << s << " and its leader " << first;
        }
        // An earlier cluster's leader would have taken it.
        for (const auto &[k, l] : leader) {
            if (k >= p.cluster || s - l >= window) continue;
            EXPECT_GE(rms_over_both(pose.at(l), pose.at(s)), c.threshold - slack)
                << "solution " << s << " (cluster " << p.cluster << ") and leader " << l << " (cluster " << k << ")";
        }
    }
    // Clusters join poses, and the poses spread over many of them.
    EXPECT_GT(members, 20);
    EXPECT_GT(leader.size(), 20u);
}

INSTANTIATE_TEST_SUITE_P(Ligands, DockedClusters, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<docking_case> &info) { return info.param.name; });

// A TER record is no residue of the ligand: the same ligand without its TER records docks and
// clusters alike, so the two summaries are the same to the byte (poses, energies and cluster
// numbers). Barstar ends in one; each of the ten models of an NMR ensemble of ubiquitin in one.
TEST(ClustersOfDockings, AreTheSameWithoutTheLigandsTerRecords)
{
    ASSERT_EQ(access((cache + ".complete").c_str(), F_OK), 0) << "the docking cache fixture has not filled " << cache;
    const std::string receptor = bm5_file("1AY7_r_u.pdb");
    const std::vector<std::string> ligands = {bm5_file("1AY7_l_u.pdb"), "/usr/share/freesasa/test-data/1d3z.pdb"};
    for (const std::string &f : {receptor, ligands[0], ligands[1]})
        if (f.empty() || access(f.c_str(), R_OK) != 0) GTEST_SKIP() << "missing: " << f << " (examples/, 1d3z)";
    for (const std::string &ligand : ligands) {
        SCOPED_TRACE(ligand);
        temp_dir tmp;
        std::string without;
        int records = 0;
        std::istringstream in(read_file_text(ligand));
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("TER", 0) == 0)
                records++;
            else
                without += line + "\n";
        }
        ASSERT_GT(records, 0);
        write_file_text(tmp / "with.pdb", read_file_text(ligand));
        write_file_text(tmp / "without.pdb", without);
        std::map<std::string, std::string> summary;
        for (const std::string name : {"with", "without"}) {
            write_file_text(tmp / (name + ".mac"),
                            std::string(low_sampling_lines) + "activate_docking\nsave_summary " + name + ".sum\nexit\n");
            const program_run run =
                one_task_docking(tmp.path, receptor, tmp / (name + ".pdb"), name + ".mac", name + ".out");
            ASSERT_EQ(run_program(run), 0) << read_file_text(run.stdout_path);
            summary[name] = read_file_text(tmp / (name + ".sum"));
        }
        ASSERT_GT(std::count(summary["with"].begin(), summary["with"].end(), '\n'), 400);
        EXPECT_TRUE(summary["with"] == summary["without"]) << "the summaries differ";
    }
}

}  // namespace
