// The opening's fit of the reference complex: a bound receptor, its bound
// ligand and the complex they came from give RMS 0.00 for the complex on the
// receptor and for the ligand reference points, also when the complex file
// lies in another frame and when the receptor's model transform is a turn.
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

}  // namespace
