// The docking benchmark files (tests/common/bm5_files.h) and a rigidly moved copy of a PDB text.
#ifndef QOV_TEST_BM5_FILES_H
#define QOV_TEST_BM5_FILES_H

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "qov_core_test.h"
#include "tests/common/bm5_files.h"

// The atoms of a PDB text moved rigidly: turned 0.7 rad about z and shifted.
inline std::string moved_pdb(const std::string &text)
{
    std::istringstream in(text);
    std::string line, out;
    const double c = std::cos(0.7), s = std::sin(0.7);
    while (std::getline(in, line)) {
        if ((line.rfind("ATOM", 0) == 0 || line.rfind("HETATM", 0) == 0) && line.size() >= 54) {
            double x = std::stod(line.substr(30, 8)), y = std::stod(line.substr(38, 8)), z = std::stod(line.substr(46, 8));
            char xyz[32];
            std::snprintf(xyz, sizeof xyz, "%8.3f%8.3f%8.3f", c * x - s * y + 5.0, s * x + c * y - 7.0, z + 3.0);
            line = line.substr(0, 30) + xyz + line.substr(54);
        }
        out += line + "\n";
    }
    return out;
}

#endif
