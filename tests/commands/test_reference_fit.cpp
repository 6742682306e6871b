// The opening's fit of the reference complex: a bound receptor, its bound
// ligand and the complex they came from give RMS 0.00 for the complex on the
// receptor and for the ligand reference points, also when the complex file
// lies in another frame and when the receptor's model transform is a turn;
// a ligand that automatic positioning pulls in is measured where its file
// puts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/qov_codes.h"
#include "commands/qov_dispatch.h"
#include "core/qov_state.h"
#include "geometry/qov_transform.h"
#include "molecules/qov_complex.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_rgb.h"
#include "bm5_files.h"
#include "ca_pairs.h"
#include "qov_core_test.h"

namespace {

std::string bm5_dir() { return bm5_case_dir("1AY7"); }

// The coordinates of the ATOM records of a PDB text by atom name, residue
// and chain (columns 13-27).
std::map<std::string, std::vector<double>> coordinates(const std::string &text)
{
    std::map<std::string, std::vector<double>> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("ATOM", 0) != 0 || line.size() < 54) continue;
        std::vector<double> &p = out[line.substr(12, 15)];
        for (int k = 0; k < 3; k++) p.push_back(std::stod(line.substr(30 + 8 * k, 8)));
    }
    return out;
}

class ReferenceFit : public slots_test {
protected:
    void SetUp() override
    {
        src = bm5_dir();
        if (src.empty()) GTEST_SKIP() << "the docking benchmark is not at " << bm5_place();
        slots_test::SetUp();
    }
    void TearDown() override
    {
        if (src.empty()) return;
        qov_complex_close();
        slots_test::TearDown();
    }
    std::string open_three(const std::string &complex)
    {
        message_capture log;
        qov_update_state(OPEN_RECEPTOR, (src + "/1AY7_r_b-matched.pdb").c_str());
        qov_update_state(OPEN_LIGAND, (src + "/1AY7_l_b-matched.pdb").c_str());
        qov_update_state(OPEN_COMPLEX, complex.c_str());
        return log.text();
    }
    std::string src;
};

TEST_F(ReferenceFit, BoundPairAndTheirComplexFitWithRmsZero)
{
    const std::string files[2] = {src + "/1AY7_target.pdb", dir + "/moved.pdb"};
    write_text(files[1], moved_pdb(read_text(files[0])));
    for (const std::string &complex : files) {
        SCOPED_TRACE(complex);
        std::string said = open_three(complex);
        EXPECT_NE(said.find("Complex fitted to Receptor model-1 with RMS = 0.00"), std::string::npos) << said;
        EXPECT_NE(said.find("Ligand model-1 backbone reference RMS = 0.00"), std::string::npos) << said;
        EXPECT_GE(gs.no_solution_rms, 0.0f);
        EXPECT_LT(gs.no_solution_rms, 0.005f);
        EXPECT_EQ(said.find("not available in this version"), std::string::npos);
        // Saved, the fitted complex lies where the receptor's file has it.
        const std::string saved = dir + "/saved.pdb";
        {
            message_capture quiet;
            qov_update_state(SAVE_COMPLEX, saved.c_str());
        }
        auto a = coordinates(read_text(files[0])), b = coordinates(read_text(saved));
        double worst = 0.0;
        size_t found = 0;
        for (const auto &[key, p] : a) {
            auto it = b.find(key);
            if (it == b.end() || it->second.size() != p.size()) continue;
            found++;
            for (size_t k = 0; k < p.size(); k++) worst = std::max(worst, std::fabs(p[k] - it->second[k]));
        }
        EXPECT_GT(found, a.size() * 9 / 10);
        EXPECT_LT(worst, 0.002);
    }
}

// The receptor's model transform turned (as committed edits turn it): the
// complex's fit must not apply that turn twice.
TEST_F(ReferenceFit, ATurnedModelTransformIsAppliedOnce)
{
    const std::string complex = dir + "/moved.pdb";
    write_text(complex, moved_pdb(read_text(src + "/1AY7_target.pdb")));
    open_three(complex);
    const qov_transform turn = tf_rotz(0.9);
    for (int k = 0; k < 3; k++) qov_transform_model(&molecule[k], 0, turn);
    message_capture log;
    qov_complex_receptor(&molecule[MOL_COMPLEX], &molecule[MOL_RECEPTOR]);
    float rms = qov_complex_ligand(&molecule[MOL_COMPLEX], &molecule[MOL_LIGAND], gs.separation);
    EXPECT_NE(log.text().find("Complex fitted to Receptor model-1 with RMS = 0.00"), std::string::npos) << log.text();
    EXPECT_GE(rms, 0.0f);
    EXPECT_LT(rms, 0.005f) << log.text();
}

// The coordinates of a PDB text's atom records carried by `move`.
std::string carried(const std::string &text, const ca_pairs::rigid &move)
{
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if ((line.rfind("ATOM", 0) == 0 || line.rfind("HETATM", 0) == 0) && line.size() >= 54) {
            const ca_pairs::xyz p = move.apply(
                {std::stod(line.substr(30, 8)), std::stod(line.substr(38, 8)), std::stod(line.substr(46, 8))});
            char xyz[32];
            std::snprintf(xyz, sizeof xyz, "%8.3f%8.3f%8.3f", p[0], p[1], p[2]);
            line = line.substr(0, 30) + xyz + line.substr(54);
        }
        out += line + "\n";
    }
    return out;
}

// The atom records of one chain of a PDB text.
std::string chain_of(const std::string &text, char chain)
{
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);)
        if ((line.rfind("ATOM", 0) == 0 || line.rfind("HETATM", 0) == 0) && line.size() > 21 && line[21] == chain)
            out += line + "\n";
    return out;
}

// The reference RMS the log reports last for ligand model 1, or -1.
double reported_reference(const std::string &log)
{
    const std::string key = "Ligand model-1 backbone reference RMS = ";
    const size_t at = log.rfind(key);
    return at == std::string::npos ? -1.0 : std::atof(log.c_str() + at + key.size());
}

class FarLigand : public slots_test {
protected:
    std::string save(int code, const std::string &name)
    {
        const std::string path = dir + "/" + name;
        message_capture quiet;
        qov_update_state(code, path.c_str());
        return path;
    }
};

// A ligand that its file puts far from the receptor is pulled in by automatic positioning, a near
// one is not. Either way the reference RMS reported on opening, and shown for the starting pose, is
// that of the ligand where its file puts it, as the files give it: the complex's receptor chain
// fitted onto the receptor, its ligand chain carried along and compared with the ligand's CA
// atoms. Once the ligand is turned by hand, the figure is that of the ligand where the scene holds
// it, as the saved files show it.
TEST_F(FarLigand, OpeningFigureIsThatOfTheFilesOwnPlacementAtAnyDistance)
{
    const std::string examples = std::string(QOV_TEST_ROOT) + "/examples/";
    const std::string receptor = examples + "1AY7_receptor_unbound.pdb", unbound = read_text(examples + "1AY7_ligand_unbound.pdb"),
                      complex = examples + "1AY7_complex.pdb", crystal = read_text(complex);
    ASSERT_FALSE(unbound.empty() || crystal.empty()) << "the 1AY7 files are missing from " << examples;
    auto shift = [](double x, double y, double z) {
        ca_pairs::rigid m;
        m.t = {x, y, z};
        return m;
    };
    ca_pairs::rigid turned = shift(70, -50, 40);  // turned by 0.5 rad about z, then moved
    turned.r[0][0] = turned.r[1][1] = std::cos(0.5);
    turned.r[0][1] = -std::sin(0.5);
    turned.r[1][0] = std::sin(0.5);
    const std::string bound = chain_of(crystal, 'B');
    struct Case {
        const char *what;
        std::string ligand, complex;  // "" for the crystal complex
        bool pulled_in;
    } cases[] = {
        {"the bound ligand moved 45 A along x, with a complex of the moved files", carried(bound, shift(45, 0, 0)),
         chain_of(crystal, 'A') + "TER\n" + carried(bound, shift(45, 0, 0)), true},
        {"the unbound ligand moved 60 A along y", carried(unbound, shift(0, 60, 0)), "", true},
        {"the unbound ligand turned and moved 96 A", carried(unbound, turned), "", true},
        {"the unbound ligand moved 10 A along x", carried(unbound, shift(10, 0, 0)), "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string ligand = dir + "/l.pdb", reference = c.complex.empty() ? complex : dir + "/c.pdb";
        write_text(ligand, c.ligand);
        if (!c.complex.empty()) write_text(reference, c.complex);
        const double expected = ca_pairs::ligand_rms(reference, 'A', 'B', receptor, ligand).direct;
        {
            message_capture log;
            qov_update_state(OPEN_RECEPTOR, receptor.c_str());
            qov_update_state(OPEN_LIGAND, ligand.c_str());
            qov_update_state(OPEN_COMPLEX, reference.c_str());
            EXPECT_NE(log.text().find("backbone reference RMS"), std::string::npos) << log.text();
            EXPECT_NEAR(reported_reference(log.text()), expected, 0.006) << log.text();
        }
        EXPECT_NEAR(gs.no_solution_rms, expected, 0.005);
        // Where the scene holds the ligand: moved from its file when pulled in.
        const double from_file = ca_pairs::ca_compare(ligand, save(SAVE_LIGAND, "placed.pdb")).direct;
        if (c.pulled_in)
            EXPECT_GT(from_file, 5.0);
        else
            EXPECT_LT(from_file, 0.002);

        std::string turning;
        {
            message_capture log;
            qov_update_state(MOVING_THING, 1);
            qov_update_state(ROTATE, 0.3, 0.5, 0.2);
            qov_update_state(COMMIT_EDITS);
            qov_update_state(MOVING_THING, -1);
            turning = log.text();
        }
        const double scene = ca_pairs::ligand_rms(reference, 'A', 'B', save(SAVE_RECEPTOR, "r1.pdb"), save(SAVE_LIGAND, "l1.pdb")).direct;
        EXPECT_NEAR(reported_reference(turning), scene, 0.006) << turning;
        EXPECT_NEAR(gs.no_solution_rms, scene, 0.005);
        for (int k = 0; k < MOL_SLOTS; k++) close_molecule(&molecule[k]);
    }
}

}  // namespace
