// Default colour tables: atom_colours.dat rows (residue, atom, colour name) and chain_colours.dat
// rows (chain id, colour name), the names turned into colour numbers when read. Both live on the
// guarded heap for the run; a lookup that finds its table empty loads it, once for each PDB file.
#include "molecules/qov_atom_colours.h"

#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>

#include "molecules/qov_data_file.h"
#include "molecules/qov_rgb.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"

// Both names hold up to four characters plus the terminator, which is why the reader passes 4 as
// the limit for each.
struct atom_colour_row {
  char residue[5], atom[5];
  short colour;
};

struct chain_colour_row {
  char id;
  short colour;
};

static atom_colour_row *Atom_rows;
static int Natom_rows, Atom_capacity;
static chain_colour_row *Chain_rows;
static int Nchain_rows, Chain_capacity;
// Each table has its own try record, so an attempt to load one does not use up the other's.
static qov_data_try Atom_lookup_load, Chain_lookup_load;

// Colours already looked up, by residue and atom name: every atom of a structure asks.
static std::unordered_map<std::string, int> Known;

int qov_open_atom_colours(const char *file_name)
{
  static const qov_data_source source = {"atom_colours.dat", QOV_DATA_EXAMPLES, qov_err,
                                         "Failed to open atom colour file", "#", "Bad atom colour: line ignored",
                                         50};
  // Remembered answers come from the old rows, so they must go before the rows are replaced.
  Known.clear();
  qov_data_read_rows(source, file_name, Atom_rows, &Natom_rows, &Atom_capacity,
                     [](const qov_data_line &line, atom_colour_row *r) {
                       char colour[QOV_COLOUR_NAME + 1];
                       // The field count is tested first, so a short line fails before its missing
                       // fields are looked at.
                       if (line.n_fields < 3 || !qov_data_name(line.field[0], r->residue, 4) ||
                           !qov_data_name(line.field[1], r->atom, 4) ||
                           !qov_data_name(line.field[2], colour, QOV_COLOUR_NAME))
                         return false;
                       r->colour = (short)qov_rgb_s2n(colour);
                       return true;
                     });
  qov_data_fit(Atom_rows, Natom_rows, &Atom_capacity);
  return Natom_rows;
}

int qov_open_chain_colours(const char *file_name)
{
  static const qov_data_source source = {"chain_colours.dat", QOV_DATA_EXAMPLES, qov_err,
                                         "Failed to open chain colour file", "#", "Bad chain colour: line ignored",
                                         50};
  qov_data_read_rows(source, file_name, Chain_rows, &Nchain_rows, &Chain_capacity,
                     [](const qov_data_line &line, chain_colour_row *r) {
                       // The id buffer takes one character and its terminator, to go with the
                       // limit of 1 below.
                       char id[2], colour[QOV_COLOUR_NAME + 1];
                       if (line.n_fields < 2 || !qov_data_name(line.field[0], id, 1) ||
                           !qov_data_name(line.field[1], colour, QOV_COLOUR_NAME))
                         return false;
                       *r = chain_colour_row{id[0], (short)qov_rgb_s2n(colour)};
                       return true;
                     });
  qov_data_fit(Chain_rows, Nchain_rows, &Chain_capacity);
  return Nchain_rows;
}

// First row of residue whose atom name passes the test; -1 when none.
template <typename Match>
static int find_colour(const char *residue, Match match)
{
  // Rows are scanned in table order, so the earliest of several matches wins. A negative colour
  // stored in a row would look like a miss to the caller, which then tries its next rule.
  for (int i = 0; i < Natom_rows; i++)
    if (strcmp(Atom_rows[i].residue, residue) == 0 && match(Atom_rows[i].atom)) return Atom_rows[i].colour;
  return -1;
}

int qov_atom_colour(const char *residue, const char *atom)
{
  // This must come before the search of Known, because loading clears it. The count is tested
  // first, so a try is spent only on an empty table.
  if (Natom_rows == 0 && qov_data_try_due(&Atom_lookup_load)) qov_open_atom_colours("");
  if (!residue || !atom) return -1;
  // The newline keeps pairs apart that would otherwise join alike: "AB" with "C" and "A" with
  // "BC".
  std::string key = std::string(residue) + '\n' + atom;
  auto known = Known.find(key);
  if (known != Known.end()) return known->second;
  int c = find_colour(residue, [&](const char *name) { return strcmp(name, atom) == 0; });
  // An empty atom name has no first character to compare, so this rule is skipped for it.
  if (c < 0 && atom[0])
    c = find_colour(residue, [&](const char *name) { return name[0] == atom[0]; });
  if (c < 0) c = find_colour("UNK", [&](const char *name) { return strcmp(name, atom) == 0; });
  // Digits and punctuation drop out here: "1HB2" becomes "HB", tried whole against the UNK rows
  // and then by its "H". At most 15 letters are kept, leaving room for the terminator.
  char letters[16];
  size_t k = 0;
  for (const char *p = atom; *p && k < sizeof letters - 1; p++)
    if (isalpha((unsigned char)*p)) letters[k++] = *p;
  letters[k] = '\0';
  if (c < 0) c = find_colour("UNK", [&](const char *name) { return strcmp(name, letters) == 0; });
  if (c < 0 && letters[0])
    c = find_colour("UNK", [&](const char *name) { return name[0] == letters[0]; });
  // A miss is remembered as -1 too, which spares later atoms the repeated scans. With an empty
  // table nothing is stored.
  if (Natom_rows > 0) Known.emplace(key, c);
  return c;
}

int qov_chain_colour(char chain_id)
{
  if (Nchain_rows == 0 && qov_data_try_due(&Chain_lookup_load)) qov_open_chain_colours("");
  // After this change a row is matched under '0' for blank chains, never under ' ' or '_'.
  if (chain_id == ' ' || chain_id == '_') chain_id = '0';
  for (int i = 0; i < Nchain_rows; i++)
    if (Chain_rows[i].id == chain_id) return Chain_rows[i].colour;
  return -1;
}
