// Test helper: the atoms a molecule's dot set is made from, chosen by the
// documented rule from the molecule's own PDB file rather than by the code
// under test: enabled atoms with a radius above 0 whose record's alternate
// location (column 17) is blank or 'A'. A structure atom is found in the file
// by its coordinates; an atom the program added (a hydrogen) follows the
// atoms bonded to it. Positions are in the model's docking frame, with the
// place of each structure atom among the used atoms.
#ifndef QOV_TESTS_SURFACES_DOT_ATOMS_H
#define QOV_TESTS_SURFACES_DOT_ATOMS_H

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"

struct UsedAtoms {
    std::vector<int> index;
    std::vector<qov_point> c;
    std::vector<double> r;
};

struct file_record {
    double x, y, z;
    char alt;
};

// The ATOM and HETATM records of every model of a PDB file.
inline std::vector<file_record> file_records(const std::string &path)
{
    std::vector<file_record> records;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if ((line.compare(0, 6, "ATOM  ") != 0 && line.compare(0, 6, "HETATM") != 0) || line.size() < 54) continue;
        records.push_back(file_record{std::atof(line.substr(30, 8).c_str()), std::atof(line.substr(38, 8).c_str()),
                                      std::atof(line.substr(46, 8).c_str()), line[16]});
    }
    return records;
}

using place_map = std::map<std::tuple<long, long, long>, char>;

// The alternate location the file gives structure atom i; 0 when no record
// lies at its place.
inline char file_location(const place_map &by_place, int i)
{
    const qov_point p = pdb_atom_basept(i);
    const auto key = std::make_tuple(std::lround(p.x * 1000), std::lround(p.y * 1000), std::lround(p.z * 1000));
    const auto found = by_place.find(key);
    return found == by_place.end() ? 0 : found->second;
}

// Whether the file puts structure atom i in a blank or 'A' location; an atom
// the program added is when one of the atoms bonded to it is.
inline bool in_first_location(const place_map &by_place, int i)
{
    const char alt = file_location(by_place, i);
    if (alt != 0) return alt == ' ' || alt == 'A';
    const int *bonded = nullptr;
    const int n = pdb_atom_atoms(i, &bonded);
    for (int k = 0; k < n; k++) {
        const char b = file_location(by_place, bonded[k]);
        if (b == ' ' || b == 'A') return true;
    }
    return false;
}

inline UsedAtoms used_atoms(const qov_molecule *mol, int k)
{
    const std::vector<file_record> records = file_records(mol->file_name);
    place_map by_place;
    for (const file_record &f : records)
        by_place.emplace(std::make_tuple(std::lround(f.x * 1000), std::lround(f.y * 1000), std::lround(f.z * 1000)),
                         f.alt);
    UsedAtoms u;
    int first, last;
    qov_model_atoms(mol, k, &first, &last);
    pdb_select(mol->pdb_slot);
    qov_transform kept;
    pdb_get_transform(&kept);
    pdb_transform(tf_tftf(kept, qov_model_to_origin(mol, k)));
    for (int i = first; i <= last; i++) {
        if (!pdb_atom_access(i) || !(pdb_atom_radius(i) > 0) || !in_first_location(by_place, i)) continue;
        u.index.push_back(i);
        u.c.push_back(pdb_atom_pt(i));
        u.r.push_back(pdb_atom_radius(i));
    }
    pdb_transform(kept);
    return u;
}

// For each structure atom, its place among the used atoms (-1: not used).
inline std::vector<int> positions_of(const qov_molecule *mol, const UsedAtoms &u)
{
    int chains, residues, atoms, bonds;
    pdb_select(mol->pdb_slot);
    pdb_structure(&chains, &residues, &atoms, &bonds);
    std::vector<int> where(atoms, -1);
    for (size_t i = 0; i < u.index.size(); i++) where[u.index[i]] = (int)i;
    return where;
}

#endif
