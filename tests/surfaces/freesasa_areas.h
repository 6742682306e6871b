// Test helper: FreeSASA's Lee-Richards area of each atom of a set of spheres
// (probe 1.4 A unless given, radii passed as occupancies), as an oracle for
// accessibility.
#ifndef QOV_TESTS_SURFACES_FREESASA_AREAS_H
#define QOV_TESTS_SURFACES_FREESASA_AREAS_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "geometry/qov_geom.h"
#include "tests/runtime/child_run.h"

inline bool have_freesasa()
{
    for (const char *dir : {"/usr/bin/", "/usr/local/bin/"})
        if (access((std::string(dir) + "freesasa").c_str(), X_OK) == 0) return true;
    return false;
}

// The area of each sphere in A^2; empty when the run fails.
inline std::vector<double> freesasa_areas(const std::vector<qov_fpoint> &xyz, const std::vector<float> &radius,
                                          double probe = 1.4)
{
    temp_dir dir;
    FILE *f = fopen((dir / "in.pdb").c_str(), "w");
    if (!f) return {};
    for (size_t k = 0; k < xyz.size(); k++)
        fprintf(f, "ATOM  %5d  C   ATM A%4d    %8.3f%8.3f%8.3f%6.3f  0.00           C\n", (int)(k % 100000),
                (int)(k % 10000), xyz[k].x, xyz[k].y, xyz[k].z, radius[k]);
    fprintf(f, "END\n");
    fclose(f);
    // FreeSASA refuses a probe of exactly 0; 1e-4 A gives the same areas to
    // the digits it prints.
    const double given = probe > 0.0 ? probe : 1e-4;
    program_run run;
    run.args = {"freesasa", "--radius-from-occupancy", "--hydrogen", "--lee-richards", "--resolution=100",
                "--probe-radius=" + std::to_string(given), "--format=pdb", "--output=" + dir / "out.pdb", dir / "in.pdb"};
    run.stdout_path = dir / "log.txt";
    if (run_program(run) != 0) return {};
    std::vector<double> area;
    std::ifstream in(dir / "out.pdb");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 6, "ATOM  ") == 0 && line.size() >= 66) area.push_back(std::atof(line.substr(60, 6).c_str()));
    if (area.size() != xyz.size()) return {};
    return area;
}

#endif
