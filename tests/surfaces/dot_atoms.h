// Test helper: the atoms a molecule's dot set is made from (blank or 'A'
// locations, enabled, radius above 0), in the model's docking frame, and the
// place of each structure atom among them.
#ifndef QOV_TESTS_SURFACES_DOT_ATOMS_H
#define QOV_TESTS_SURFACES_DOT_ATOMS_H

#include <vector>

#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"

struct UsedAtoms {
    std::vector<int> index;
    std::vector<qov_point> c;
    std::vector<double> r;
};

inline UsedAtoms used_atoms(const qov_molecule *mol, int k)
{
    UsedAtoms u;
    int first, last;
    qov_model_atoms(mol, k, &first, &last);
    pdb_select(mol->pdb_slot);
    qov_transform kept;
    pdb_get_transform(&kept);
    pdb_transform(tf_tftf(kept, qov_model_to_origin(mol, k)));
    for (int i = first; i <= last; i++) {
        const char alt = pdb_atom_altatm(i);
        if ((alt != ' ' && alt != 'A') || !pdb_atom_access(i) || !(pdb_atom_radius(i) > 0)) continue;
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
