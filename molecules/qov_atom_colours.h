// Default atom and chain colours (atom_colours.dat, chain_colours.dat), as colour numbers of the
// named-colour table.
#ifndef QOV_ATOM_COLOURS_H
#define QOV_ATOM_COLOURS_H

// Read the tables from file_name, or from the default file along QOV_DATA, QOV_ROOT/examples,
// QOV_ROOT/data when the name is empty, replacing what was held. Return the number of rows.
int qov_open_atom_colours(const char *file_name);
int qov_open_chain_colours(const char *file_name);

// Colour number of an atom, -1 when no row applies; the first hit of: the residue's row for the
// atom name; a residue row whose name begins with the same character; a UNK row for the name; a
// UNK row for the name's letters only; a UNK row beginning with the first of those letters.
int qov_atom_colour(const char *residue, const char *atom);

// Colour number of a chain id; a blank or '_' is looked up as '0'; -1 when absent.
int qov_chain_colour(char chain_id);

#endif
