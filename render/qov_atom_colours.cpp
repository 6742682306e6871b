// Atom colours and ring atoms of the molecule drawers: how a molecule's colour setting becomes
// the GL colour of one atom, which atoms of the aromatic amino acids and nucleotides belong to
// rings (the slabs stand in for them), and the slab-table row of a ring residue.
#include <cstring>

#include "molecules/qov_pdb.h"
#include "render/qov_draw_mol.h"
#include "render/qov_gl.h"

namespace {

// Current DNA names (DA .. DT) take the rows of the older names.
const char *older_name(const char *name)
{
    static const char *const pairs[][2] = {{"DA", "A"}, {"DC", "C"}, {"DG", "G"}, {"DT", "T"}};
    for (const auto &p : pairs)
        if (!strcmp(name, p[0])) return p[1];
    return name;
}

struct ring_list {
    const char *residues[4];
    const char *atoms[15];
};

const ring_list ring_lists[] = {
    {{"PHE", "TYR"}, {"CG", "CD1", "CD2", "CE1", "CE2", "CZ"}},
    {{"TRP"}, {"CG", "CD1", "CD2", "NE1", "CE2", "CE3", "CZ2", "CZ3", "CH2"}},
    {{"HIS"}, {"CG", "ND1", "CD2", "CE1", "NE2"}},
    {{"A", "+A", "G", "+G"},
     {"C4*", "O4*", "C3*", "C2*", "C1*", "N9", "C8", "N7", "C5", "C6", "N1", "C2", "N3", "C4"}},
    {{"C", "+C", "T", "+T"}, {"C4*", "O4*", "C3*", "C2*", "C1*", "N1", "C2", "N3", "C4", "C5", "C6"}},
};

template <size_t N>
bool listed(const char *const (&names)[N], const char *name)
{
    for (const char *n : names)
        if (n && !strcmp(n, name)) return true;
    return false;
}

}  // namespace

void set_atom_colour(int atom, int colour_setting)
{
    if (colour_setting >= 0)
        qov_rgb_setn(colour_setting);
    else if (colour_setting != -4)
        qov_rgb_setn(pdb_atom_colour(atom));
}

int is_aromatic_atom(const char *residue_name, const char *atom_name)
{
    const char *residue = older_name(residue_name);
    for (const ring_list &r : ring_lists)
        if (listed(r.residues, residue)) return listed(r.atoms, atom_name) ? 1 : 0;
    return 0;
}

int amin_index(const char *residue_name)
{
    static const char *const rows[][2] = {{"PHE", nullptr}, {"TYR", nullptr}, {"PRO", nullptr},
                                          {"HIS", nullptr}, {"TRP", nullptr}, {"A", "+A"},
                                          {"G", "+G"},      {"C", "+C"},      {"T", "+T"}};
    const char *residue = older_name(residue_name);
    for (int k = 0; k < 9; k++)
        if (listed(rows[k], residue)) return k;
    return -1;
}
