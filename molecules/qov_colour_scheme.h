// Molecule colour schemes: how a molecule's colour_scheme fills in its atoms'
// user colours (one colour, the default atom colours, the chain colours, a
// user colour file, or the side chains that deviate from the reference
// complex).
#ifndef QOV_COLOUR_SCHEME_H
#define QOV_COLOUR_SCHEME_H

#include "geometry/qov_transform.h"
#include "molecules/qov_molecule.h"

// Values of qov_molecule.colour_scheme below 0; a value of 0 or more is a
// colour number given to every atom.
enum {
    COLOUR_BY_TYPE = -1,       // user colours cleared: atoms draw in their default colour
    COLOUR_BY_CHAIN = -2,      // every atom in its chain's default colour
    COLOUR_BY_FILE = -3,       // rules of the user colour file in colour_file
    COLOUR_BY_DEVIATION = -5,  // side chains that deviate from the reference complex marked
    COLOUR_BY_MODEL = -6,      // not implemented: a warning, nothing changes
};

// Applies the record's colour_scheme to its atoms; any other negative scheme
// changes nothing. complex, transform and threshold serve the deviation
// scheme only: the reference complex's record (may be null), the rigid
// transform applied to the molecule's atoms before they are compared, and the
// deviation threshold in Angstrom.
void assign_molecule_colours(qov_molecule *record, qov_molecule *complex, qov_transform transform,
                             double threshold);

// The colour-file scheme: applies the rules of the file named in the record's
// colour_file, looked for as named, then in QOV_COLOURS, then in
// QOV_ROOT/examples. Nothing for an empty record or an empty name.
void load_molecule_colours(qov_molecule *record);

// The deviation scheme: reports the residues whose backbone, side chain or
// backbone-fitted side chain lies more than threshold from the complex's
// namesakes, and marks the side chains that deviate after the backbone fit
// (white in the molecule, pink1 in the complex). Nothing unless both are open.
void qov_deviations(qov_molecule *complex, qov_molecule *record, qov_transform transform, double threshold);

#endif
