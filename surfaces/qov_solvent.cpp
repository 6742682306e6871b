// Atom enabling: sets the enabled flag of the structure's atoms for whole
// classes (water, hetero groups), for the Arg/Lys side chains and for picked
// atoms, and drops the molecule's derived data when a flag changed. Keeps no state; the flags
// live in the structure table, the culled flag in the molecule record.
#include "surfaces/qov_solvent.h"

#include <cstring>

#include "molecules/qov_pdb.h"
#include "runtime/qov_logger.h"

// What is made from the enabled atoms.
static void drop_derived_data(qov_molecule *mol)
{
    delete_molecule_atoms(mol);
    delete_molecule_mesh(mol);
    delete_molecule_samples(mol);
    delete_molecule_triangles(mol);
    delete_molecule_gto(mol, -1);
    delete_molecule_eto(mol, -1);
}

static int atom_count(const qov_molecule *mol)
{
    pdb_select(mol->pdb_slot);
    int chains, residues, atoms, bonds;
    pdb_structure(&chains, &residues, &atoms, &bonds);
    return atoms;
}

// Sets the flag of every atom whose class is one of `classes`; returns how
// many changed.
static int set_class(const qov_molecule *mol, const char *classes, int flag)
{
    int n = atom_count(mol), changed = 0;
    for (int i = 0; i < n; i++) {
        char c = pdb_atom_class(i);
        if (!c || !std::strchr(classes, c)) continue;
        if (pdb_atom_access(i) != flag) changed++;
        pdb_atom_set_access(i, flag);
    }
    return changed;
}

void qov_enable_solvent(qov_molecule *mol, int flag)
{
    if (!mol->open) return;
    if (set_class(mol, "w", flag ? 1 : 0) > 0) drop_derived_data(mol);
    mol->culled = 0;
}

void qov_enable_hetero(qov_molecule *mol, int flag)
{
    if (!mol->open) return;
    if (set_class(mol, "hH", flag ? 1 : 0) > 0) drop_derived_data(mol);
}

void qov_enable_arglys(qov_molecule *mol, int flag)
{
    if (!mol->open) return;
    static const char *const kept[] = {"CA", "CB", "C", "O", "N", "H"};
    atom_count(mol);
    int residues = 0;
    for (int c = 1;; c++) {
        char id[2];
        int nr, na, nb;
        pdb_chain(c, id, &nr, &na, &nb);
        if (nr < 1) break;
        for (int r = 1; r <= nr; r++) {
            char name[8], rid[8];
            int first, last;
            pdb_residue(c, r, name, rid, &first, &last);
            if (std::strcmp(name, "ARG") && std::strcmp(name, "LYS")) continue;
            residues++;
            for (int i = first; i <= last; i++) {
                const char *iname = pdb_atom_iname(i);
                bool backbone = false;
                for (const char *k : kept) backbone = backbone || (iname && !std::strcmp(iname, k));
                if (!backbone) pdb_atom_set_access(i, flag ? 1 : 0);
            }
        }
    }
    if (residues > 0) {
        if (!flag) qov_msg("Disabled %d Arg and Lys side chains.\n", residues);
        drop_derived_data(mol);
    }
}

void qov_toggle_picks(qov_molecule *mol)
{
    if (!mol->open || !mol->labels) return;
    int n = atom_count(mol), changed = 0;
    for (int i = 0; i < n; i++) {
        if (!mol->labels[i]) continue;
        mol->labels[i] = 0;
        pdb_atom_set_access(i, pdb_atom_access(i) ? 0 : 1);
        changed++;
    }
    if (changed > 0) drop_derived_data(mol);
    mol->culled = 0;
}
