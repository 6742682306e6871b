// Handlers of the display-style commands that act on the molecule slots a
// scope selects: the colour scheme of the atoms and the user colour file.
// Each handler learns its line first and then acts on the molecule records;
// none keeps state of its own.
#include <cstring>

#include "commands/qov_cmd.h"
#include "commands/qov_dispatch.h"
#include "commands/qov_handlers.h"
#include "core/qov_codes.h"
#include "core/qov_hooks.h"
#include "core/qov_state.h"
#include "molecules/qov_colour_scheme.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_rgb.h"
#include "runtime/qov_logger.h"

bool in_scope(int scope, int slot, scope_reach reach)
{
    int last = reach == REACH_PAIR ? MOL_LIGAND : MOL_CLONE;
    if (scope < 0) return slot <= (reach == REACH_ALL ? MOL_CLONE : MOL_LIGAND);
    return scope == slot && slot <= last;
}

bool scope_selects(int code, const char *scope_name, int scope, scope_reach reach)
{
    for (int k = 0; k < MOL_SLOTS; k++)
        if (in_scope(scope, k, reach)) return true;
    qov_wrn("%s: the %s scope %d selects no molecule for this command.\n", qov_command_name(code), scope_name, scope);
    return false;
}

void warn_scope_beyond_slots(int code, int value)
{
    if (value > MOL_CLONE) qov_wrn("%s: %d selects no molecule.\n", qov_command_name(code), value);
}

// ---- Atom colours -----------------------------------------------------------------------------

// A scheme is a colour of the table or one of the named colourings; -4 names none.
static bool scheme_known(int scheme)
{
    switch (scheme) {
    case COLOUR_BY_TYPE:
    case COLOUR_BY_CHAIN:
    case COLOUR_BY_FILE:
    case COLOUR_BY_DEVIATION:
    case COLOUR_BY_MODEL:
        return true;
    default:
        if (scheme >= 0 && scheme < qov_rgb_dim()) return true;
        qov_wrn("MOLECULE_COLOUR_ID: %d is neither a colour of the table (0..%d) nor a colouring (-1 type, -2 "
                "chain, -3 file, -5 deviation, -6 model) - command ignored.\n",
                scheme, qov_rgb_dim() - 1);
        return false;
    }
}

// The complex always takes its fixed reference colouring first; then every
// selected slot takes the scheme and is coloured by it, the ligand compared
// where it sits up the z axis. The clone is not coloured, nor the complex by
// the deviation scheme (it is the reference).
static void molecule_colour_id(int, const qov_args *a)
{
    const int scheme = a->i[0];
    if (!scheme_known(scheme)) return;
    qov_write_cmd("%s %d", "molecule_colour_id", scheme);
    if (!molecule) return;
    qov_molecule *complex = &molecule[MOL_COMPLEX];
    if (complex->open) {
        delete_molecule_atoms(complex);
        assign_complex_colours(complex);
        qov_view().post_redraw();
    }
    scope_selects(MOLECULE_COLOUR_ID, "molecule", gs.molecule_scope, REACH_ALL_PAIR_WHEN_NEGATIVE);
    const qov_transform up = tf_v(v_make(0.0, 0.0, gs.separation));
    // The colouring by model is not built: it changes no atom and warns, once for the command.
    bool warned = false;
    for (int k = 0; k < MOL_SLOTS; k++) {
        if (!in_scope(gs.molecule_scope, k, REACH_ALL_PAIR_WHEN_NEGATIVE)) continue;
        qov_molecule *mol = &molecule[k];
        mol->colour_scheme = scheme;
        delete_molecule_atoms(mol);
        delete_molecule_mesh(mol);
        delete_molecule_vcolours(mol);
        const bool coloured =
            k == MOL_RECEPTOR || k == MOL_LIGAND || (k == MOL_COMPLEX && scheme != COLOUR_BY_DEVIATION);
        if (coloured && !(scheme == COLOUR_BY_MODEL && warned)) {
            assign_molecule_colours(mol, complex, k == MOL_RECEPTOR ? tf_identity() : up, gs.deviation_threshold);
            warned = warned || mol->open;
        }
        qov_view().post_redraw();
    }
}

// Names the colour file and selects the file scheme; the atoms are coloured
// by the MOLECULE_COLOUR_ID -3 that follows. A name too long for the record
// is refused whole. An empty name (the molecule panel's defaults send one)
// is not learned: the macro reader would refuse the line.
static void set_colour_file(int, const qov_args *a)
{
    const char *name = a->s[0];
    if (name[0]) qov_write_cmd("%s %s", "set_colour_file", name);
    if (!molecule) return;
    if (std::strlen(name) >= sizeof molecule[0].colour_file) {
        qov_err("Colour file name longer than %d characters refused: %.40s...\n",
                static_cast<int>(sizeof molecule[0].colour_file) - 1, name);
        return;
    }
    scope_selects(SET_COLOUR_FILE, "molecule", gs.molecule_scope, REACH_ALL_PAIR_WHEN_NEGATIVE);
    for (int k = 0; k < MOL_SLOTS; k++) {
        if (!in_scope(gs.molecule_scope, k, REACH_ALL_PAIR_WHEN_NEGATIVE)) continue;
        molecule[k].colour_scheme = COLOUR_BY_FILE;
        std::strcpy(molecule[k].colour_file, name);
    }
}

void qov_style_handlers(qov_handler *table)
{
    // The handlers reach the molecule table, which the final set-up fills with
    // its defaults; a command dispatched before that finds empty records.
    qov_allocate_molecules();
    table[MOLECULE_COLOUR_ID] = molecule_colour_id;
    table[SET_COLOUR_FILE] = set_colour_file;
}
