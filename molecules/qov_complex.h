// Reference-complex comparison: the pairing of reference atoms between two
// molecules, the fit of the reference complex onto the receptor, the complex
// and ligand reference points kept for scoring, and the RMS of a docking pose
// against them.
#ifndef QOV_MOLECULES_COMPLEX_H
#define QOV_MOLECULES_COMPLEX_H

#include "geometry/qov_transform.h"
#include "molecules/qov_molecule.h"

// Pairs atoms of B's model b with atoms of A's model a, by chain id, residue
// id and residue name: the CA (else C1*) atom of each amino-acid or
// nucleotide residue, and the heavy atoms (backbone, side-chain or hetero)
// of any other residue by name, written alike (" CA " is not "CA  ") and
// enabled in both, cofactors, sugars and modified residues included (a
// ligand group whose id the complex lacks pairs with the only group of its
// name in that chain). Hydrogens and deuterium are known by their element,
// else by how their names are written (pdb_atom_hydrogen). Waters never pair, and a
// residue whose partner by chain and number has another name is passed over
// and counted. Positions are read under the structures' current
// transforms. The pairs replace the work list, which qov_matched_pairs reads.
void collect_matching_atoms(qov_molecule *A, int a, qov_molecule *B, int b);

// The work list of the last pairing: the count, and the A and B points.
int qov_matched_pairs(const qov_point **a_points, const qov_point **b_points);

// What the last pairing did by residue: how many residues of B were paired,
// and how many were passed over because A's residue of the same chain and
// number has another name, with the first of these.
struct qov_pairing_report {
    int residues, renamed;
    char chain;
    char id[8], name[8], partner_name[8];
};
const qov_pairing_report *qov_last_pairing(void);

// Fits the complex onto receptor model 1: the complex takes the receptor's
// centre, origin offset, model-1 transform and set-up transform (so that it is
// saved in the receptor file's frame), and a user transform that puts
// its paired atoms, in the docking frame, onto the receptor's (the fit is
// reported with its RMS). Without pairs, or when most residues are passed over
// for another name (the files number them differently), a warning, and the
// complex is left as it was; the ligand then gets no reference points while
// that receptor stays open.
void qov_complex_receptor(qov_molecule *complex, qov_molecule *receptor);

// Stores the reference points for docking RMS: complex model 1 against every
// ligand model, each in its model-1 frame. Reports the reference RMS of each
// model with the complex moved by -d along z and returns the last one; -1
// when nothing paired, a molecule is not open, the complex could not be
// fitted to the open receptor, or most ligand residues were passed over for
// another name. While the pair lies as its set-up left it after automatic
// positioning moved the ligand (ligand->positioning_move), the figure is that
// of the ligand where its file puts it. Hetero groups of the ligand file that
// the receptor file holds too (their atoms on complex atoms the receptor was
// fitted to, beside the ligand's own) are named and left out of its pairs.
// A ligand whose residues fall on the complex atoms the receptor was fitted
// to (a file that names the receptor's chain), other than a copy of the
// receptor itself, is warned about by that chain; its points are kept, for a
// matching, unless its residues are named otherwise.
float qov_complex_ligand(qov_molecule *complex, qov_molecule *ligand, double d);

// How many ligand reference atoms (of model 1) of the last
// qov_complex_ligand lie on complex atoms the receptor was fitted to: a
// ligand file that names the receptor's chain, as one chain cut from a
// homodimer does, or a copy of the receptor. A docking pose measured against
// them would be measured against the receptor's own place, so a docking gives
// no RMS then; a matching, which puts a copy onto the receptor, still does.
// With `say`, a warning when there are such atoms.
int qov_complex_on_receptor(int say);

// The superposition that carries ligand model 1 onto the complex shifted by
// -d along z, paired as for qov_complex_ligand (groups both files hold left
// out, and said); the identity when nothing
// paired, a molecule is not open, or the ligand would be laid onto the
// complex atoms the receptor was fitted to (but for a copy of the receptor,
// which belongs there), each with a warning. Discards the stored reference
// points.
qov_transform tf_fit_ligand_complex(qov_molecule *complex, qov_molecule *ligand, double d);

// RMS of a docking pose against the stored reference points: the complex
// points are carried by A, the Euler rotation (0, receptor_beta,
// receptor_gamma), the shift (0, 0, -r12), the inverse Euler rotation of the
// ligand and the inverse of B, and compared with the points of ligand model k
// (model 1 when k is not a stored model). -1 when no points are stored.
float qov_complex_rms(qov_transform A, qov_transform B, int k, double r12, double receptor_beta,
                      double receptor_gamma, double ligand_alpha, double ligand_beta, double ligand_gamma);

// Discards the stored reference points and what the last receptor fit left.
void qov_complex_close(void);

#endif
