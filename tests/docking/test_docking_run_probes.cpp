// The GRID probe correlations of a real docking (bin/qov on the example pair, the ligand carrying GRID
// energies the test writes): what each correlation takes of the probes read, and the warnings when
// it leaves energies out or can score nothing but shape.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/common/count_of.h"
#include "tests/docking/saved_docking.h"
#include "tests/docking/small_docking.h"
#include "tests/runtime/child_run.h"

namespace {

const std::string examples = std::string(QOV_TEST_ROOT) + "/examples/";

// A copy of the example ligand with GRID energies of probe `number` (none for 0): a 9 x 9 x 9 grid of
// 3 A about the mean of its atoms, the energies falling with the distance from it (kcal/mol).
std::string ligand_with_energies(int number, const char *probe)
{
    std::ifstream in(examples + "1AY7_ligand_unbound.pdb");
    std::string atoms;
    double sum[3] = {0, 0, 0};
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 4, "ATOM") != 0 && line.compare(0, 3, "TER") != 0) continue;
        atoms += line + "\n";
        if (line.compare(0, 4, "ATOM") != 0) continue;
        for (int k = 0; k < 3; k++) sum[k] += std::atof(line.substr(30 + 8 * k, 8).c_str());
        n++;
    }
    std::string energies;
    for (int i = -4; number && i <= 4; i++)
        for (int j = -4; j <= 4; j++)
            for (int k = -4; k <= 4; k++) {
                char line[100];
                std::snprintf(line, sizeof line, "ENERGY      %-3s        %3d    %8.3f%8.3f%8.3f%7.3f\n", probe, number,
                              sum[0] / n + 3.0 * i, sum[1] / n + 3.0 * j, sum[2] / n + 3.0 * k,
                              -2.0 / (1.0 + 0.1 * (i * i + j * j + k * k)));
                energies += line;
            }
    return atoms + energies + "END\n";
}

}  // namespace

// Correlation 3 pairs a probe's energies with the partner's atoms listed for the complementary probe,
// which only probes 990, 993 and 996 have: energies of another probe number are warned of when read
// and when the docking starts, and with no named probe the docking scores shape alone (Eforce 0 in
// every row, and the same summary as docking_correlation 0), with a warning and without making probe
// coefficients.  Correlation 2 adds any probe's energies (Eforce not 0) and warns only when neither
// molecule has energies.  Named probes dock with the probe term and without a warning.
TEST(DockingRunProbes, EachGridCorrelationSaysWhatItLeavesOut)
{
    const std::string loaded = "*Warning* GRID probe 1 is none of 990 (DRY), 993 (N3+) and 996 (O::): "
                               "docking_correlation 3 cannot pair its energies with atoms.\n";
    const std::string left_out = "*Warning* docking_correlation 3 leaves out the ligand's GRID energies for probe 1: "
                                 "it pairs only probes 990 (DRY), 993 (N3+) and 996 (O::) with atoms.\n";
    const std::string shape_alone3 = "*Warning* Neither molecule has GRID energies for probe 990, 993 or 996: "
                                     "docking_correlation 3 docks by shape alone.\n";
    const std::string shape_alone2 =
        "*Warning* Neither molecule has GRID energies: docking_correlation 2 docks by shape alone.\n";
    struct Case {
        int probe;  // 0: no energies
        const char *name;
        int correlation;
        std::vector<std::string> warnings;
        bool force;  // some row has a probe term
    } cases[] = {
        {1, "C1=", 3, {loaded, left_out, shape_alone3}, false},
        {1, "C1=", 2, {loaded}, true},
        {990, "DRY", 3, {}, true},
        {996, "O::", 2, {}, true},
        {0, "", 3, {shape_alone3}, false},
        {0, "", 2, {shape_alone2}, false},
    };
    // A docking of the ligand with the energies of `probe` (none for 0); its output.
    const auto dock = [](const std::string &dir, int probe, const char *name, int correlation) {
        write_file_text(dir + "/ligand.pdb", ligand_with_energies(probe, name));
        write_file_text(dir + "/d.mac", std::string(small_docking_lines) + "docking_correlation " +
                                            std::to_string(correlation) +
                                            "\nactivate_docking\nsave_summary s.sum\nexit\n");
        const program_run run =
            one_task_docking(dir, examples + "1AY7_receptor_unbound.pdb", "ligand.pdb", "d.mac", "out.txt");
        EXPECT_EQ(run_program(run), 0);
        return read_file_text(dir + "/out.txt");
    };
    // The docking by shape, whose summary a docking by shape alone saves too.
    temp_dir by_shape;
    dock(by_shape.path, 0, "", 0);
    const std::string shape_summary = read_file_text(by_shape / "s.sum");
    ASSERT_FALSE(summary_rows(by_shape / "s.sum").empty()) << read_file_text(by_shape / "out.txt");
    for (const Case &c : cases) {
        SCOPED_TRACE("probe " + std::to_string(c.probe) + ", docking_correlation " + std::to_string(c.correlation));
        temp_dir tmp;
        const std::string out = dock(tmp.path, c.probe, c.name, c.correlation);
        for (const std::string &w : c.warnings) EXPECT_EQ(count_of(out, w), 1) << w << out;
        EXPECT_EQ(count_of(out, "*Warning* "), (int)c.warnings.size()) << out;
        const std::map<int, summary_row> rows = summary_rows(tmp / "s.sum");
        ASSERT_FALSE(rows.empty()) << out;
        bool force = false;
        for (const auto &row : rows) force = force || std::fabs(row.second.eforce) >= 0.005;
        EXPECT_EQ(force, c.force) << out;
        // A docking by shape alone makes no probe coefficients and saves what the docking by shape saves.
        EXPECT_EQ(count_of(out, "Calculating probe-specific densities for molecule "), c.force ? 2 : 0) << out;
        if (!c.force) {
            EXPECT_EQ(read_file_text(tmp / "s.sum"), shape_summary);
        }
    }
}
