// Judging a docked pose against the complex it should reproduce, by the measures of the
// CAPRI docking assessment: the ligand RMSD after superposing the receptors (L-rms), the
// interface RMSD (I-rms) and the fraction of native contacts kept (f_nat), and the class
// they give. Residues of the native and the model are matched by chain, number and
// insertion code, atoms by name, so a model built from separately solved partners is judged
// on the atoms both have.
#ifndef QOV_BENCH_CAPRI_H
#define QOV_BENCH_CAPRI_H

#include <string>
#include <vector>

struct capri_atom {
    std::string name;  // trimmed atom name ("CA", "OD1")
    double x, y, z;
    bool heavy;        // not a hydrogen
};

struct capri_residue {
    char chain;
    int number;
    char icode;
    std::string name;
    std::vector<capri_atom> atoms;
};

// The residues of the first model of a PDB file (ATOM and HETATM records except waters),
// in file order; the first of alternate locations. Returns false with `error` set when the
// file cannot be read or holds no atoms.
bool capri_read_pdb(const std::string &path, std::vector<capri_residue> &residues, std::string &error);

// The contact distance between heavy atoms of receptor and ligand residues, and the
// distance that places a residue in the interface.
constexpr double capri_contact_cutoff = 5.0;
constexpr double capri_interface_cutoff = 10.0;

struct capri_measures {
    double l_rms = 0, i_rms = 0, f_nat = 0;
    int native_contacts = 0;    // receptor-ligand residue pairs in contact in the native
    int kept_contacts = 0;      // of those, the pairs in contact in the model
    int receptor_atoms = 0;     // matched receptor backbone atoms (the superposition for L-rms)
    int ligand_atoms = 0;       // matched ligand backbone atoms (L-rms)
    int interface_atoms = 0;    // matched backbone atoms of native interface residues (I-rms)
    int renamed_residues = 0;   // matched residues whose names differ between native and model
    const char *class_name = "incorrect";
};

// "high", "medium", "acceptable" or "incorrect".
const char *capri_class(double f_nat, double l_rms, double i_rms);

// Measures `model` against `native`. A residue belongs to the receptor when its chain is one
// of `receptor_chains`, to the ligand when it is one of `ligand_chains` (a blank chain is ' ').
// Returns false with `error` set when a part has no matched backbone atoms or the native has
// no contacts.
bool capri_evaluate(const std::vector<capri_residue> &native, const std::vector<capri_residue> &model,
                    const std::string &receptor_chains, const std::string &ligand_chains, capri_measures &out,
                    std::string &error);

#endif
