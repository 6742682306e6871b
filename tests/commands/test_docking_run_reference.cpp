// The reference complex end to end: the real program docks, or opens, the 1AY7 pair with its crystal
// complex loaded, and the RMS column of the saved summary (and the fit lines of the log) are checked
// where the files hold waters, hetero groups, other numbering, other chain names or a hetero residue
// that begins a chain. A figure is either the ligand's own CA RMS from the crystal, taken from the
// saved pose files, or -1 with a warning that says why. The docking runs read the translation
// matrices of the docking cache fixture.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/commands/ca_pairs.h"
#include "tests/commands/qov_core_test.h"
#include "tests/common/alternate_layouts.h"
#include "tests/common/bm5_files.h"

namespace {

const std::string dock_cache = QOV_TEST_DOCK_CACHE;
const std::string protease = "/usr/share/pymol/data/tut/1hpv.pdb";
const std::string fab = "/usr/share/freesasa/test-data/1a0q.pdb";
const std::string two_locations = "/usr/share/pymol/test/dat/3al1.pdb";
const std::string example = QOV_TEST_ROOT "/examples/";

// One search at order 8 over 12 x 12 samples, three distances, 50 solutions kept.
const char *const small_docking =
    "docking_search_mode 0\ndocking_correlation 0\ndocking_radial_filter 0\ndocking_refine 0\nthreefold_hack 0\n"
    "docking_main_scan 0\ndocking_main_search 8\ndocking_receptor_samples 12\ndocking_ligand_samples 12\n"
    "docking_alpha_samples 64\ndocking_r12_range 2\ndocking_r12_step 1\ndocking_r12_substeps 2\n"
    "max_docking_solutions 50\n";

// The lines of a PDB text, each passed through `change` (which returns "" to drop a line).
template <typename F>
std::string each_line(const std::string &text, F change)
{
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        std::string changed = change(line);
        if (!changed.empty()) out += changed + "\n";
    }
    return out;
}

bool atom_record(const std::string &line)
{
    return line.size() >= 54 && (line.compare(0, 6, "ATOM  ") == 0 || line.compare(0, 6, "HETATM") == 0);
}

// A record with its residue number moved by `shift`.
std::string renumber(std::string line, int shift)
{
    if (!atom_record(line) && line.compare(0, 3, "TER") != 0) return line;
    if (line.size() < 26) return line;
    char field[8];
    std::snprintf(field, sizeof field, "%4d", std::atoi(line.substr(22, 4).c_str()) + shift);
    return line.replace(22, 4, field);
}

// A record with its chain named `chain` and, for atoms, moved by dx along x.
std::string rechain(std::string line, char chain, double dx = 0)
{
    if (line.size() >= 22 && (atom_record(line) || line.compare(0, 3, "TER") == 0)) line[21] = chain;
    if (dx != 0 && atom_record(line)) {
        char field[16];
        std::snprintf(field, sizeof field, "%8.3f", std::atof(line.substr(30, 8).c_str()) + dx);
        line.replace(30, 8, field);
    }
    return line;
}

// Residue 1 of chain B, a lysine, written as HETATM records of a selenomethionine (its CD the
// selenium, its NZ dropped), as a selenomethionine structure gives it.
std::string selenomethionine(std::string line)
{
    if (!atom_record(line) || line[21] != 'B' || std::atoi(line.substr(22, 4).c_str()) != 1) return line;
    const std::string name = line.substr(12, 4);
    if (name == " NZ ") return "";
    if (name == " CD ") line.replace(12, 4, "SE  ");
    return line.replace(0, 6, "HETATM").replace(17, 3, "MSE");
}

// The centre of the ATOM records of a PDB text.
ca_pairs::xyz centre_of(const std::string &text)
{
    ca_pairs::xyz c = {0, 0, 0};
    int n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 6, "ATOM  ") != 0 || line.size() < 54) continue;
        for (int k = 0; k < 3; k++) c[k] += std::atof(line.substr(30 + 8 * k, 8).c_str());
        n++;
    }
    for (double &v : c) v /= n > 0 ? n : 1;
    return c;
}

// 40 waters (HOH W 1-40) in antipodal pairs 30 A from `centre`, and two sulfates (SO4 W 41 and 42)
// opposite each other 29 A from it: the atoms' centre stays where it was, so the ligand keeps its
// origin and its poses, while the waters' and sulfates' numbers are the complex's residues'.
std::string waters_and_sulfates(const ca_pairs::xyz &centre)
{
    std::string out;
    char line[100];
    for (int i = 0; i < 20; i++) {
        const double z = 1 - 2 * (i + 0.5) / 20, r = std::sqrt(1 - z * z), phi = 2.399963 * i;
        const double d[3] = {r * std::cos(phi), r * std::sin(phi), z};
        for (int s : {1, -1}) {
            const int n = 2 * i + (s > 0 ? 1 : 2);
            std::snprintf(line, sizeof line, "HETATM%5d  O   HOH W%4d    %8.3f%8.3f%8.3f  1.00 20.00           O\n",
                          2000 + n, n, centre[0] + 30 * s * d[0], centre[1] + 30 * s * d[1], centre[2] + 30 * s * d[2]);
            out += line;
        }
    }
    const struct {
        const char *name;
        double x, y, z;
    } so4[] = {{"S", 0, 0, 0}, {"O1", 1.45, 0, 0}, {"O2", -0.48, 1.37, 0}, {"O3", -0.48, -0.68, 1.19},
               {"O4", -0.48, -0.68, -1.19}};
    for (int s : {1, -1})
        for (int k = 0; k < 5; k++) {
            std::snprintf(line, sizeof line, "HETATM%5d  %-3s SO4 W%4d    %8.3f%8.3f%8.3f  1.00 20.00\n",
                          3000 + 10 * (s > 0 ? 1 : 2) + k, so4[k].name, s > 0 ? 41 : 42, centre[0] + s * (28 + so4[k].x),
                          centre[1] + s * so4[k].y, centre[2] + s * (8 + so4[k].z));
            out += line;
        }
    return out;
}

// A pose of the summary: its place (ligand angles, receptor angles, distance) as written, and its RMS.
using pose_key = std::tuple<std::string, std::string, std::string, std::string, std::string, std::string>;

struct summary_row {
    int solution = 0;
    pose_key pose;
    double rms = 0;
};

std::vector<summary_row> summary_rows(const std::string &path)
{
    std::vector<summary_row> rows;
    std::istringstream in(read_text(path));
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::vector<std::string> w;
        for (std::string x; f >> x;) w.push_back(x);
        if (w.size() != 16 || w[0].find_first_not_of("0123456789") != std::string::npos) continue;
        rows.push_back({std::atoi(w[1].c_str()), pose_key{w[8], w[9], w[10], w[11], w[12], w[13]}, std::atof(w[15].c_str())});
    }
    return rows;
}

// The ligand's CA RMS of a saved pose (receptor chain A, ligand chain B) from the crystal complex,
// the complex's receptor fitted onto the saved receptor first; and the solution the pose names.
double pose_rms(const std::string &saved, const std::string &complex, int *solution)
{
    const std::vector<ca_pairs::atom> pose = ca_pairs::read_atoms(saved), crystal = ca_pairs::read_atoms(complex);
    std::vector<ca_pairs::xyz> r_crystal, r_pose, l_crystal, l_pose;
    ca_pairs::pair_up(ca_pairs::ca_atoms(crystal, 'A'), ca_pairs::ca_atoms(pose, 'A'), &r_crystal, &r_pose);
    ca_pairs::pair_up(ca_pairs::ca_atoms(crystal, 'B'), ca_pairs::ca_atoms(pose, 'B'), &l_crystal, &l_pose);
    *solution = -1;
    std::istringstream in(read_text(saved));
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, 6, "REMARK") == 0 && line.find("Solution ") != std::string::npos && *solution < 0)
            *solution = std::atoi(line.c_str() + line.find("Solution ") + 9);
    if (r_crystal.size() < 3 || l_crystal.empty()) return 1e9;
    return ca_pairs::rms(ca_pairs::moved(ca_pairs::fit(r_crystal, r_pose), l_crystal), l_pose);
}

// The part of a run's output from the macro line `from` on (to the next line `to`, when given).
std::string section(const std::string &out, const std::string &from, const std::string &to = "")
{
    const size_t a = out.find(">> " + from + "\n");
    if (a == std::string::npos) return "";
    const size_t b = to.empty() ? std::string::npos : out.find(">> " + to + "\n", a);
    return out.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

// The atom records of a PDB text read with one of `chains`, hetero records included when `hetero`.
std::string chain_records(const std::string &text, const std::string &chains, bool hetero = true)
{
    return each_line(text, [&](const std::string &l) {
        const bool kept = l.compare(0, 6, "ATOM  ") == 0 || (hetero && l.compare(0, 6, "HETATM") == 0);
        return kept && l.size() > 21 && chains.find(l[21]) != std::string::npos ? l : "";
    });
}

// What a ligand text pairs with a complex that holds it unchanged, read straight from its records:
// the CA atom of each residue of the ATOM records, and each heavy atom of the HETATM records, waters
// aside.
struct reference_count {
    int residues = 0, hetero = 0;
    int all() const { return residues + hetero; }
};

reference_count reference_atoms(const std::string &text)
{
    std::set<std::string> residues;
    reference_count n;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (!atom_record(l)) continue;
        const std::string name = l.substr(12, 4), element = l.size() >= 78 ? l.substr(76, 2) : "";
        if (l.compare(0, 4, "ATOM") == 0) {
            if (name == " CA ") residues.insert(l.substr(21, 6));
        } else if (l.substr(17, 3) != "HOH" && element != " H" && name[name[0] == ' ' ? 1 : 0] != 'H') {
            n.hetero++;
        }
    }
    n.residues = static_cast<int>(residues.size());
    return n;
}

// The residue names of the CA atoms of one chain of a PDB text, by residue number.
std::map<std::string, std::string> ca_residue_names(const std::string &text, char chain)
{
    std::map<std::string, std::string> names;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l.compare(0, 4, "ATOM") == 0 && l[21] == chain && l.substr(12, 4) == " CA ")
            names.insert({l.substr(22, 5), l.substr(17, 3)});
    return names;
}

// How many lines of `log` hold `text`.
int lines_with(const std::string &log, const std::string &text)
{
    int n = 0;
    for (size_t p = 0; (p = log.find(text, p)) != std::string::npos; p += text.size()) n++;
    return n;
}

class ReferenceRms : public temp_dir_test {
protected:
    // The program in the folder with `macro` on standard input (read from a file), so that every
    // line is echoed before what it does; -nopos: every molecule where its file puts it.
    run_result run(const std::string &macro)
    {
        write_text(dir + "/input.mac", macro + "exit\n");
        return run_program({"/bin/sh", "-c", "exec \"$0\" -noexec -nopos -e - < input.mac", QOV_TEST_BIN},
                           {"QOV_ROOT=" QOV_TEST_ROOT, "QOV_CACHE=" + dock_cache}, dir);
    }
    // Case n's files: c<n>.pdb, r<n>.pdb and l<n>.pdb.
    void write_case(const std::string &n, const std::string &complex, const std::string &receptor,
                    const std::string &ligand)
    {
        write_text(dir + "/c" + n + ".pdb", complex);
        write_text(dir + "/r" + n + ".pdb", receptor);
        write_text(dir + "/l" + n + ".pdb", ligand);
    }
    // The bound 1AY7 pair and its crystal complex from the docking benchmark, as r.pdb, l.pdb and
    // c.pdb; false when the benchmark is absent.
    bool bound_pair()
    {
        const std::string r = bm5_file("1AY7_r_b-matched.pdb"), l = bm5_file("1AY7_l_b-matched.pdb"),
                          c = bm5_file("1AY7_target.pdb");
        if (r.empty() || l.empty() || c.empty()) return false;
        write_text(dir + "/r.pdb", read_text(r));
        write_text(dir + "/l.pdb", read_text(l));
        write_text(dir + "/c.pdb", read_text(c));
        return true;
    }
    void require_cache()
    {
        ASSERT_EQ(access((dock_cache + ".complete").c_str(), F_OK), 0)
            << "the docking cache fixture has not filled " << dock_cache;
    }
};

// Waters numbered over the complex's ligand residues, and hetero groups, in the ligand file: the
// same poses get the same RMS as without them, and that RMS is the ligand's own from the crystal.
TEST_F(ReferenceRms, WatersAndHeteroGroupsInTheLigandFileLeaveTheColumnAsItIs)
{
    require_cache();
    if (!bound_pair()) GTEST_SKIP() << "no 1AY7 case under " << bm5_place();
    const std::string ligand = read_text(dir + "/l.pdb");
    write_text(dir + "/wet.pdb", each_line(ligand, [](const std::string &l) { return l.compare(0, 3, "END") ? l : ""; }) +
                                     waters_and_sulfates(centre_of(ligand)) + "END\n");
    const run_result r = run(std::string("open_receptor r.pdb\nopen_complex c.pdb\nopen_ligand l.pdb\n") + small_docking +
                             "activate_docking\nsave_summary dry.sum\nopen_ligand wet.pdb\nactivate_docking\n"
                             "save_summary wet.sum\nsave_range 1 10 . wet pdb\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string dry = section(r.out, "open_ligand l.pdb", "open_ligand wet.pdb"),
                      wet = section(r.out, "open_ligand wet.pdb");
    for (const std::string &log : {dry, wet}) {
        EXPECT_NE(log.find("Ligand model-1 backbone reference RMS = 0.00 (88 atoms)."), std::string::npos) << log;
        EXPECT_EQ(log.find("Fitting ligand atom"), std::string::npos) << log;
    }
    // The sulfates' records name chain W, which the complex does not hold: though read into chain B after
    // its last residue, they are neither paired with nor passed over for the complex's B 41 and B 42.
    EXPECT_EQ(wet.find("passed over"), std::string::npos) << wet;

    std::map<pose_key, double> dry_rms;
    for (const summary_row &row : summary_rows(dir + "/dry.sum")) dry_rms[row.pose] = row.rms;
    const std::vector<summary_row> wet_rows = summary_rows(dir + "/wet.sum");
    ASSERT_EQ(wet_rows.size(), 50u);
    int same = 0, near = 0;
    for (const summary_row &row : wet_rows) {
        auto found = dry_rms.find(row.pose);
        if (found == dry_rms.end()) continue;
        same++;
        near += row.rms < 5.0;
        EXPECT_NEAR(row.rms, found->second, 0.01) << "solution " << row.solution;
    }
    EXPECT_GE(same, 45);
    EXPECT_GE(near, 2);  // the crystal pose is among them

    // Each saved pose's figure is the ligand's own CA RMS from the crystal.
    std::map<int, double> column;
    for (const summary_row &row : wet_rows) column[row.solution] = row.rms;
    for (int k = 1; k <= 10; k++) {
        char name[16];
        std::snprintf(name, sizeof name, "wet%04d.pdb", k);
        int solution;
        const double own = pose_rms(dir + "/" + name, dir + "/c.pdb", &solution);
        ASSERT_TRUE(column.count(solution)) << name;
        EXPECT_NEAR(column[solution], own, 0.01) << name;
    }
}

// The ligand numbered otherwise, a receptor the complex does not hold, and a ligand file that names
// the receptor's chain (of a heterodimer, and of a homodimer, whose ligand chain then pairs with the
// receptor's atoms): no figure but -1 in every row, and a warning that says why.
TEST_F(ReferenceRms, LigandsAndReceptorsThatCannotBeMatchedGiveMinusOneWithAWarning)
{
    require_cache();
    if (!bound_pair()) GTEST_SKIP() << "no 1AY7 case under " << bm5_place();
    const std::string ligand = read_text(dir + "/l.pdb"), receptor = read_text(dir + "/r.pdb");
    write_text(dir + "/l1.pdb", each_line(ligand, [](const std::string &l) { return renumber(l, 1); }));
    write_text(dir + "/l3.pdb", each_line(ligand, [](const std::string &l) { return renumber(l, 3); }));
    write_text(dir + "/lA.pdb", each_line(ligand, [](const std::string &l) { return rechain(l, 'A'); }));
    write_text(dir + "/rE.pdb", each_line(receptor, [](const std::string &l) { return rechain(l, 'E', 30.0); }));
    // The protease dimer: chain A the receptor, chain B named A the ligand, the crystal the complex.
    const std::string dimer = read_text(protease);
    const bool have_dimer = !dimer.empty();
    if (have_dimer) {
        auto chain_only = [](char chain) {
            return [chain](const std::string &l) { return l.compare(0, 4, "ATOM") == 0 && l[21] == chain ? l : ""; };
        };
        write_text(dir + "/hA.pdb", each_line(dimer, chain_only('A')));
        write_text(dir + "/hBA.pdb", each_line(each_line(dimer, chain_only('B')),
                                               [](const std::string &l) { return rechain(l, 'A'); }));
        write_text(dir + "/h.pdb", dimer);
    }
    struct Case {
        const char *name, *complex, *receptor, *ligand;
        bool reference;  // reference points are stored (for matching) while a docking gets none
        std::vector<std::string> warnings;
    } cases[] = {
        {"one", "c.pdb", "r.pdb", "l1.pdb", false,
         {"*Warning* Ligand residues passed over, as the Complex residue of the same chain and number has another "
          "name: 82 (first: B 3 is LYS in the Ligand, ALA in the Complex).\n",
          "*Warning* Ligand and Complex number their residues differently (82 of 86 residues named otherwise) => No "
          "docking RMS scores.\n"}},
        {"three", "c.pdb", "r.pdb", "l3.pdb", false,
         {"*Warning* Ligand and Complex number their residues differently (78 of 84 residues named otherwise) => No "
          "docking RMS scores.\n"}},
        {"chainE", "c.pdb", "rE.pdb", "l.pdb", false,
         {"*Warning* No Receptor atoms matched Complex. Couldn't superpose...\n",
          "*Warning* Complex not fitted to Receptor => No docking RMS scores.\n"}},
        {"chainA", "c.pdb", "r.pdb", "lA.pdb", false,
         {"*Warning* 88 Ligand reference atoms lie on Complex atoms the Receptor was fitted to (chain A of the "
          "Complex) => No docking RMS scores. Does the Ligand file name the Receptor's chain?\n"}},
        {"dimer", "h.pdb", "hA.pdb", "hBA.pdb", true,
         {"*Warning* 99 Ligand reference atoms lie on Complex atoms the Receptor was fitted to (chain A of the "
          "Complex) => No docking RMS scores. Does the Ligand file name the Receptor's chain?\n"}},
    };
    // Each case from a fresh set: the ligand and complex of the case before are closed first.
    std::string macro = small_docking;
    for (const Case &c : cases) {
        if (!have_dimer && c.reference) continue;
        macro += std::string("# case ") + c.name + (&c == cases ? "\n" : "\nclose_ligand\nclose_complex\n") +
                 "open_complex " + c.complex + "\nopen_receptor " + c.receptor + "\nopen_ligand " + c.ligand +
                 "\nactivate_docking\nsave_summary " + c.name + ".sum\n";
    }
    const run_result r = run(macro);
    ASSERT_EQ(r.status, 0) << r.out;
    for (const Case &c : cases) {
        if (!have_dimer && c.reference) continue;
        SCOPED_TRACE(c.name);
        const std::string log =
            section(r.out, std::string("# case ") + c.name, std::string("save_summary ") + c.name + ".sum");
        ASSERT_FALSE(log.empty()) << r.out;
        for (const std::string &w : c.warnings) EXPECT_NE(log.find(w), std::string::npos) << log;
        EXPECT_EQ(log.find("backbone reference RMS") != std::string::npos, c.reference) << log;
        const std::vector<summary_row> rows = summary_rows(dir + "/" + c.name + ".sum");
        ASSERT_EQ(rows.size(), 50u);
        for (const summary_row &row : rows) EXPECT_EQ(row.rms, -1.0) << "solution " << row.solution;
    }
}

// Waters of the complex after the receptor's chain, numbered over its residues, and a
// selenomethionine that begins the complex's ligand chain (HETATM records after the receptor's TER):
// the receptor fits as to the plain complex, and the ligand pairs every residue.
TEST_F(ReferenceRms, ComplexWatersAndAHeteroResidueBeginningTheLigandChainFitAsThePlainComplex)
{
    const std::string r = bm5_file("1AY7_r_u.pdb"), l = bm5_file("1AY7_l_u.pdb"), c = bm5_file("1AY7_target.pdb");
    if (r.empty() || l.empty() || c.empty()) GTEST_SKIP() << "the 1AY7 example files are absent";
    const std::string complex = read_text(c), ligand = read_text(l);
    write_text(dir + "/r.pdb", read_text(r));
    write_text(dir + "/l.pdb", ligand);
    write_text(dir + "/c.pdb", complex);
    // Waters "HOH A 1-40" straight after chain A's TER, before chain B.
    std::string waters;
    for (int k = 1; k <= 40; k++) {
        char line[100];
        std::snprintf(line, sizeof line, "HETATM%5d  O   HOH A%4d    %8.3f%8.3f%8.3f  1.00 20.00           O", 1600 + k,
                      k, -20.0 + 3.1 * (k % 5), 40.0 + 3.1 * (k / 5), 30.0);
        waters += std::string(line) + "\n";
    }
    bool placed = false;
    write_text(dir + "/cw.pdb", each_line(complex, [&](const std::string &line) {
                   if (placed || line.compare(0, 3, "TER") != 0) return line;
                   placed = true;
                   return line + "\n" + waters.substr(0, waters.size() - 1);
               }));
    write_text(dir + "/cm.pdb", each_line(complex, selenomethionine));
    write_text(dir + "/lm.pdb", each_line(ligand, selenomethionine));
    const run_result out = run("open_receptor r.pdb\nopen_ligand l.pdb\nopen_complex c.pdb\nopen_complex cw.pdb\n"
                               "open_ligand lm.pdb\nopen_complex cm.pdb\n");
    ASSERT_EQ(out.status, 0) << out.out;
    const std::string plain = section(out.out, "open_complex c.pdb", "open_complex cw.pdb"),
                      wet = section(out.out, "open_complex cw.pdb", "open_ligand lm.pdb"),
                      mse = section(out.out, "open_complex cm.pdb");
    const std::string fit = "Complex fitted to Receptor model-1 with RMS = 0.51 (96 atoms).\n",
                      reference = "Ligand model-1 backbone reference RMS = 0.61 (88 atoms).\n";
    for (const std::string &log : {plain, wet, mse}) {
        EXPECT_NE(log.find(fit), std::string::npos) << log;
        EXPECT_NE(log.find(reference), std::string::npos) << log;
        EXPECT_EQ(log.find("passed over"), std::string::npos) << log;
        EXPECT_EQ(log.find("Fitting"), std::string::npos) << log;
    }
}

// Hetero groups placed alike in the ligand and the complex: sugars, a hapten, zinc ions and a
// phosphoserine pair atom by atom by name, each pair said in the log, and the reference RMS is 0 over
// the ligand's CA atoms and its groups' heavy atoms; waters never pair. A ligand of one hetero group
// pairs as well, also when numbered otherwise than the only group of its name in the complex's chain.
// The receptor's own groups join its fit, wherever the complex file lists them.
TEST_F(ReferenceRms, HeteroGroupsPairAtomByAtomByName)
{
    const std::string ddo = gunzipped_text(alternates_7ddo), antibody = read_text(fab),
                      sa = read_text(example + "1AY7_complex.pdb");
    // Barstar's serine 12 written as phosphoserine records without the phosphate, in the complex and the ligand.
    const std::string sep = each_line(sa, [](std::string l) {
        if (!atom_record(l) || l[21] != 'B' || l.substr(22, 4) != "  12") return l;
        return l.replace(0, 6, "HETATM").replace(17, 3, "SEP");
    });
    // The hapten alone, numbered 214 as in the complex and 1.
    const std::string hapten =
        each_line(antibody, [](const std::string &l) { return atom_record(l) && l.substr(17, 3) == "HEP" ? l : ""; });
    // A peptide dimer's crystal with a methylpentanediol in two locations, atom by atom (the group
    // keeps both): the group alone is the ligand, each location pairing with its own.
    const std::string al1 = read_text(two_locations),
                      mpd = each_line(al1, [](const std::string &l) { return atom_record(l) && l.substr(17, 3) == "MPD" ? l : ""; });
    struct Case {
        const char *name;
        std::string complex, receptor, ligand;
        const char *first_pair;  // the log's first pair of a ligand atom
        int receptor_hetero;     // the receptor's heavy hetero atoms paired in its fit
    } cases[] = {
        {"spike domain and its sugar, on the receptor with zinc and three sugars", ddo, chain_records(ddo, "A"),
         chain_records(ddo, "C"), "Fitting ligand atom: 601:NAG(C1) to 601:NAG(C1) \n", 43},
        {"antibody heavy chain with its hapten, zinc ions and waters", antibody, chain_records(antibody, "L"),
         chain_records(antibody, "H"), "Fitting ligand atom: 212:ZN(Zn) to 212:ZN(Zn) \n", 1},
        {"the hapten alone", antibody, chain_records(antibody, "LH", false), hapten,
         "Fitting ligand atom: 214:HEP(C1) to 214:HEP(C1) \n", 0},
        {"the hapten alone, numbered otherwise", antibody, chain_records(antibody, "LH", false),
         each_line(hapten, [](const std::string &l) { return renumber(l, -213); }),
         "Fitting ligand atom: 1:HEP(C1) to 214:HEP(C1) \n", 0},
        {"barstar with a phosphoserine", sep, read_text(example + "1AY7_receptor_unbound.pdb"), chain_records(sep, "B"),
         "Fitting ligand atom: 12:SEP(N) to 12:SEP(N) \n", 0},
        {"a group in two locations", al1, chain_records(al1, "AB"), mpd, "Fitting ligand atom: 400:MPD(C1) to 400:MPD(C1) \n", 6},
    };
    std::string macro;
    for (const Case &c : cases) {
        if (c.complex.empty()) continue;
        const std::string n = std::to_string(&c - cases);
        write_case(n, c.complex, c.receptor, c.ligand);
        macro += "close_all\n# case " + n + "\nopen_receptor r" + n + ".pdb\nopen_ligand l" + n + ".pdb\nopen_complex c" + n +
                 ".pdb\n# end " + n + "\n";
    }
    if (macro.empty()) GTEST_SKIP() << "none of " << alternates_7ddo << ", " << fab << ", " << two_locations << " and the examples is present";
    const run_result r = run(macro);
    ASSERT_EQ(r.status, 0) << r.out;
    for (const Case &c : cases) {
        if (c.complex.empty()) continue;
        SCOPED_TRACE(c.name);
        const std::string n = std::to_string(&c - cases), log = section(r.out, "# case " + n, "# end " + n);
        ASSERT_FALSE(log.empty()) << r.out;
        const reference_count ligand = reference_atoms(c.ligand), receptor = reference_atoms(c.receptor);
        ASSERT_GT(ligand.hetero, 0);
        EXPECT_NE(log.find("Ligand model-1 backbone reference RMS = 0.00 (" + std::to_string(ligand.all()) + " atoms).\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(lines_with(log, "Fitting ligand atom: "), ligand.hetero) << log;
        EXPECT_NE(log.find(c.first_pair), std::string::npos) << log;
        EXPECT_EQ(lines_with(log, "Fitting complex atom: "), c.receptor_hetero) << log;
        EXPECT_NE(log.find("Complex fitted to Receptor model-1 with RMS = "), std::string::npos) << log;
        if (c.receptor_hetero) {
            EXPECT_NE(log.find("Complex fitted to Receptor model-1 with RMS = 0.00 (" +
                               std::to_string(receptor.residues + c.receptor_hetero) + " atoms).\n"),
                      std::string::npos)
                << log;
        }
        EXPECT_EQ(log.find("HOH"), std::string::npos) << log;
        EXPECT_EQ(log.find("passed over"), std::string::npos) << log;
        EXPECT_EQ(log.find("No Ligand atoms matched"), std::string::npos) << log;
    }
}

// A ligand file that names the receptor's chain: barstar called chain A beside ribonuclease Sa, and a
// protease chain B called A beside chain A of the dimer. Opening says so by the chain (barstar's
// numbers are the complex's, its letter is wrong), and the ligand fit leaves the ligand where it is
// rather than laying it onto the receptor. A copy of the receptor, as a matching sets up, is neither
// warned about nor kept from being fitted back onto the receptor.
TEST_F(ReferenceRms, LigandNamingTheReceptorsChainIsSaidAndNotFittedOntoTheReceptor)
{
    const std::string sa_complex = read_text(example + "1AY7_complex.pdb"),
                      sa_receptor = read_text(example + "1AY7_receptor_unbound.pdb"),
                      barstar = read_text(example + "1AY7_ligand_unbound.pdb"), dimer = read_text(protease);
    if (sa_complex.empty()) GTEST_SKIP() << "no 1AY7 example files in " << example;
    // The barstar residues whose number the complex's chain A holds on a residue the receptor is
    // fitted to (the same residue in both): all of them lie on the receptor's place.
    const std::map<std::string, std::string> receptor_names = ca_residue_names(sa_receptor, 'A'),
                                             complex_names = ca_residue_names(sa_complex, 'A');
    int on_receptor = 0;
    for (const auto &[id, name] : ca_residue_names(barstar, 'B')) {
        auto x = complex_names.find(id), y = receptor_names.find(id);
        on_receptor += x != complex_names.end() && y != receptor_names.end() && x->second == y->second;
    }
    ASSERT_GT(on_receptor, 80);
    struct Case {
        const char *name;
        std::string complex, receptor, ligand;
        int on_receptor;  // the warning's count, 0: no warning and a fit onto the receptor
        bool reference;   // reference points are kept (for a matching)
    } cases[] = {
        {"barstar as chain A", sa_complex, sa_receptor, each_line(barstar, [](const std::string &l) { return rechain(l, 'A'); }),
         on_receptor, false},
        {"protease chain B as chain A", dimer, chain_records(dimer, "A", false),
         each_line(chain_records(dimer, "B", false), [](const std::string &l) { return rechain(l, 'A'); }), 99, true},
        {"a copy of the receptor", sa_complex, sa_receptor, sa_receptor, 0, true},
    };
    std::string macro;
    for (const Case &c : cases) {
        if (c.complex.empty()) continue;
        const std::string n = std::to_string(&c - cases);
        write_case(n, c.complex, c.receptor, c.ligand);
        // The ligand turned first, so that a fit has something to undo.
        macro += "close_all\n# case " + n + "\nopen_receptor r" + n + ".pdb\nopen_ligand l" + n + ".pdb\nopen_complex c" +
                 n + ".pdb\n# turn " + n + "\nmoving_thing 1\nset_rotation 40 70 110\ncommit_edits\nmoving_thing -1\n" +
                 "save_receptor r" + n + "_saved.pdb\nsave_ligand l" + n + "_turned.pdb\n# fit " + n +
                 "\nfit_ligand\nsave_ligand l" + n + "_fitted.pdb\n# end " + n + "\n";
    }
    const run_result r = run(macro);
    ASSERT_EQ(r.status, 0) << r.out;
    for (const Case &c : cases) {
        if (c.complex.empty()) continue;
        SCOPED_TRACE(c.name);
        const std::string n = std::to_string(&c - cases), opening = section(r.out, "# case " + n, "# turn " + n),
                          fitting = section(r.out, "# fit " + n, "# end " + n);
        ASSERT_FALSE(opening.empty() || fitting.empty()) << r.out;
        const std::string said = std::to_string(c.on_receptor) +
                                 " Ligand reference atoms lie on Complex atoms the Receptor was fitted to (chain A of "
                                 "the Complex)",
                          advice = " Does the Ligand file name the Receptor's chain?\n";
        const std::string turned = dir + "/l" + n + "_turned.pdb", fitted = dir + "/l" + n + "_fitted.pdb",
                          receptor = dir + "/r" + n + "_saved.pdb";
        std::vector<ca_pairs::xyz> a, b, ra, rb;
        ca_pairs::pair_up(ca_pairs::ca_atoms(ca_pairs::read_atoms(turned)), ca_pairs::ca_atoms(ca_pairs::read_atoms(fitted)), &a, &b);
        ca_pairs::pair_up(ca_pairs::ca_atoms(ca_pairs::read_atoms(receptor)), ca_pairs::ca_atoms(ca_pairs::read_atoms(fitted)), &ra, &rb);
        ASSERT_GT(a.size(), 80u);
        ASSERT_GT(ra.size(), 80u);
        const double fit_moved = ca_pairs::rms(a, b), from_receptor = ca_pairs::rms(ra, rb);
        EXPECT_EQ(opening.find("number their residues differently"), std::string::npos) << opening;
        EXPECT_EQ(opening.find("passed over"), std::string::npos) << opening;
        EXPECT_EQ(opening.find("backbone reference RMS") != std::string::npos, c.reference) << opening;
        if (c.on_receptor) {
            EXPECT_NE(opening.find("*Warning* " + said + " => No docking RMS scores." + advice), std::string::npos) << opening;
            EXPECT_NE(fitting.find("*Warning* " + said + ". Couldn't superpose..." + advice), std::string::npos) << fitting;
            EXPECT_LT(fit_moved, 0.001);         // the ligand stays where it was turned
            EXPECT_GT(from_receptor, 5.0);       // and is not on the receptor
        } else {
            EXPECT_EQ(section(r.out, "# case " + n, "# end " + n).find("lie on Complex atoms"), std::string::npos);
            EXPECT_GT(fit_moved, 5.0);           // the copy turned back ...
            EXPECT_LT(from_receptor, 1.0);       // ... onto the receptor, as far as the complex's copy is from it
        }
    }
}

// The records of a PDB text's first model.
std::string first_model(const std::string &text)
{
    const size_t end = text.find("\nENDMDL");
    return end == std::string::npos ? text : text.substr(0, end + 1);
}

// A group the receptor's file holds, copied into the ligand's file: lac repressor's headpiece beside
// its DNA with the sodium ion of the DNA's chain C (1LCD, model 1), moved from the complex; and
// barstar beside ribonuclease Sa with a sulfate written into both files, at the crystal pose. The ion
// and the sulfate are named and left out of the ligand's pairs: the opening's figure is the ligand's
// own CA RMS, the ligand fit lays it onto the complex, and a docking's RMS column is each pose's own
// CA RMS from the crystal, not -1.
TEST_F(ReferenceRms, AGroupBothFilesHoldIsLeftOutOfTheLigandsPairsAndTheFiguresStay)
{
    require_cache();
    const std::string lcd = first_model(gunzipped_text("/usr/share/doc/python-biopython-doc/Tests/PDB/1LCD.pdb.gz")),
                      sa = read_text(example + "1AY7_complex.pdb");
    if (sa.empty()) GTEST_SKIP() << "no 1AY7 example files in " << example;
    auto not_water = [](const std::string &l) { return l.substr(17, 3) != "HOH" ? l : ""; };
    auto moved = [](const std::string &l) {
        if (!atom_record(l)) return l;
        char xyz[32];
        const double x = std::atof(l.substr(30, 8).c_str()), y = std::atof(l.substr(38, 8).c_str()),
                     z = std::atof(l.substr(46, 8).c_str());
        std::snprintf(xyz, sizeof xyz, "%8.3f%8.3f%8.3f", x + 8.0, y + 3.0, z - 4.0);
        return l.substr(0, 30) + xyz + l.substr(54);
    };
    const std::string sodium = each_line(lcd, [](const std::string &l) { return l.compare(0, 6, "HETATM") == 0 && l.substr(17, 3) == " NA" ? l : ""; });
    // The sulfate near ribonuclease Sa's surface, numbered 501 in its chain A.
    const std::string sulfate =
        "HETATM 2001  S   SO4 A 501      20.000  25.000  10.000  1.00 30.00           S\n"
        "HETATM 2002  O1  SO4 A 501      21.450  25.000  10.000  1.00 30.00           O\n"
        "HETATM 2003  O2  SO4 A 501      19.520  26.370  10.000  1.00 30.00           O\n"
        "HETATM 2004  O3  SO4 A 501      19.520  24.320  11.190  1.00 30.00           O\n"
        "HETATM 2005  O4  SO4 A 501      19.520  24.320   8.810  1.00 30.00           O\n";
    const std::string sa_receptor = chain_records(sa, "A"), sa_ligand = chain_records(sa, "B");
    struct Case {
        const char *name;
        std::string complex, receptor, ligand;
        const char *said;
        int own;         // the ligand's own reference atoms
        bool docking;    // docked, and the column checked
    } cases[] = {
        {"lcd", lcd, each_line(chain_records(lcd, "BC"), not_water),
         each_line(chain_records(lcd, "A") + sodium, moved),
         "*Warning* 1 Ligand reference atoms lie on Complex atoms the Receptor was fitted to, in groups the Receptor "
         "file holds too: NA 12 (chain C). They are left out of the Ligand's pairs (51 kept).\n",
         51, false},
        {"sa", sa_receptor + sulfate + "TER\n" + sa_ligand, sa_receptor + sulfate, sa_ligand + sulfate,
         "*Warning* 5 Ligand reference atoms lie on Complex atoms the Receptor was fitted to, in groups the Receptor "
         "file holds too: SO4 501 (chain A). They are left out of the Ligand's pairs (88 kept).\n",
         88, true},
    };
    std::string macro = small_docking;
    for (const Case &c : cases) {
        if (c.complex.empty()) continue;
        write_case(c.name, c.complex, c.receptor, c.ligand);
        const std::string n = c.name;
        macro += "close_all\n# case " + n + "\nopen_receptor r" + n + ".pdb\nopen_ligand l" + n + ".pdb\nopen_complex c" +
                 n + ".pdb\n" + (c.docking ? "activate_docking\nsave_summary " + n + ".sum\nsave_range 1 10 . " + n + " pdb\n" : "") +
                 "# fit " + n + "\nfit_ligand\nsave_ligand l" + n + "_fitted.pdb\n# end " + n + "\n";
    }
    const run_result r = run(macro);
    ASSERT_EQ(r.status, 0) << r.out;
    for (const Case &c : cases) {
        if (c.complex.empty()) continue;
        SCOPED_TRACE(c.name);
        const std::string n = c.name, opening = section(r.out, "# case " + n, "# fit " + n),
                          fitting = section(r.out, "# fit " + n, "# end " + n);
        ASSERT_FALSE(fitting.empty()) << r.out;
        EXPECT_NE(opening.find(c.said), std::string::npos) << opening;
        EXPECT_NE(fitting.find(c.said), std::string::npos) << fitting;
        EXPECT_EQ(r.out.find("No docking RMS scores"), std::string::npos) << opening;
        // The ligand's own CA RMS from the complex, the complex's receptor part being the receptor's file.
        const std::string ligand = dir + "/l" + n + ".pdb", complex = dir + "/c" + n + ".pdb";
        std::vector<ca_pairs::xyz> own, crystal;
        ca_pairs::pair_up(ca_pairs::ca_atoms(ca_pairs::read_atoms(ligand)), ca_pairs::ca_atoms(ca_pairs::read_atoms(complex)), &own,
                          &crystal);
        ASSERT_EQ(static_cast<int>(own.size()), c.own);
        char line[100];
        std::snprintf(line, sizeof line, "Ligand model-1 backbone reference RMS = %.2f (%d atoms).\n", ca_pairs::rms(own, crystal), c.own);
        EXPECT_NE(opening.find(line), std::string::npos) << opening;
        // Fitted: the ligand's own atoms on the complex's.
        std::vector<ca_pairs::xyz> fitted, native;
        ca_pairs::pair_up(ca_pairs::ca_atoms(ca_pairs::read_atoms(dir + "/l" + n + "_fitted.pdb")),
                          ca_pairs::ca_atoms(ca_pairs::read_atoms(complex)), &fitted, &native);
        EXPECT_LT(ca_pairs::rms(fitted, native), 0.01);
        if (!c.docking) continue;
        std::map<int, double> column;
        for (const summary_row &row : summary_rows(dir + "/" + n + ".sum")) column[row.solution] = row.rms;
        ASSERT_EQ(column.size(), 50u);
        for (int k = 1; k <= 10; k++) {
            char name[32];
            std::snprintf(name, sizeof name, "%s%04d.pdb", c.name, k);
            int solution;
            const double pose = pose_rms(dir + "/" + name, complex, &solution);
            ASSERT_TRUE(column.count(solution)) << name;
            EXPECT_NEAR(column[solution], pose, 0.01) << name;
        }
    }
}

// Hetero groups switched off (enable_hetero 0) take no part in the pairing, as in a docking: switched
// before the files are opened, or after, when the complex is paired again, also for the ligand alone
// (its switch, not the complex's). Barstar's serine 12 is a phosphoserine written as hetero records.
TEST_F(ReferenceRms, DisabledHeteroGroupsStayOutOfThePairing)
{
    const std::string sa = read_text(example + "1AY7_complex.pdb");
    if (sa.empty()) GTEST_SKIP() << "no 1AY7 example files in " << example;
    const std::string sep = each_line(sa, [](std::string l) {
        if (!atom_record(l) || l[21] != 'B' || l.substr(22, 4) != "  12") return l;
        return l.replace(0, 6, "HETATM").replace(17, 3, "SEP");
    });
    write_case("", sep, read_text(example + "1AY7_receptor_unbound.pdb"), chain_records(sep, "B"));
    const reference_count ligand = reference_atoms(chain_records(sep, "B"));
    ASSERT_GT(ligand.hetero, 0);
    const std::string opening = "open_receptor r.pdb\nopen_ligand l.pdb\nopen_complex c.pdb\n";
    struct Case {
        const char *name, *macro;
        int atoms;  // the last reference count reported
    } cases[] = {
        {"switched off first", "enable_hetero 0\n", ligand.residues},
        {"switched off after opening", "# open\nenable_hetero 0\n", ligand.residues},
        {"the ligand's switched off after opening", "# open\nsolvent_scope 1\nenable_hetero 0\n", ligand.residues},
        {"switched on again", "# open\nenable_hetero 0\nenable_hetero 1\n", ligand.all()},
    };
    std::string macro;
    for (const Case &c : cases) {
        std::string steps = c.macro;
        const size_t at = steps.find("# open\n");
        steps = at == std::string::npos ? steps + opening : steps.replace(at, 7, opening);
        macro += "close_all\nsolvent_scope -1\nenable_hetero 1\n# case " + std::string(c.name) + "\n" + steps + "# end\n";
    }
    const run_result r = run(macro);
    ASSERT_EQ(r.status, 0) << r.out;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = section(r.out, std::string("# case ") + c.name, "# end");
        ASSERT_FALSE(log.empty()) << r.out;
        const std::string key = "Ligand model-1 backbone reference RMS = 0.00 (";
        const size_t at = log.rfind(key);
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_EQ(std::atoi(log.c_str() + at + key.size()), c.atoms) << log;
    }
}

}  // namespace
