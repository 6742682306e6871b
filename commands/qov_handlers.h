// The dispatcher's handler interface: how a state code's arguments reach the
// function that carries it out, and how each group of codes installs its
// handlers. Used inside the state layer only.
#ifndef QOV_HANDLERS_H
#define QOV_HANDLERS_H

#include "geometry/qov_transform.h"

// A code's arguments, fetched by the dispatcher in the order of the code's
// kinds: the k-th int in i[k], the k-th double in d[k], the k-th text in s[k].
// Texts are never null when a handler runs.
struct qov_args {
    int i[5];
    double d[5];
    const char *s[5];
};

typedef void (*qov_handler)(int code, const qov_args *a);

// Each group of codes fills its entries of the 328-entry handler table; a
// code left empty reports "<NAME>: not available yet." when it is sent.
// The frame itself fetches the arguments, refuses a missing text, runs
// RUN_MACRO_FILE, and feeds the merged-line accumulators from CURSOR_ROTATION,
// ROTATE, MOUSE_TRANSLATION and TRANSLATE before their handlers run, so those
// handlers only move the scene or molecule.
void qov_program_handlers(qov_handler *table);
void qov_molecule_handlers(qov_handler *table);
void qov_view_handlers(qov_handler *table);
void qov_scene_handlers(qov_handler *table);
void qov_style_handlers(qov_handler *table);
void qov_display_handlers(qov_handler *table);
void qov_docking_handlers(qov_handler *table);
void qov_matching_handlers(qov_handler *table);
void qov_atom_handlers(qov_handler *table);
void qov_key_handlers(qov_handler *table);
void qov_cluster_handlers(qov_handler *table);

// Which slots a scoped command can reach.
enum scope_reach {
    REACH_PAIR,                   // receptor and ligand
    REACH_ALL,                    // all four slots
    REACH_ALL_PAIR_WHEN_NEGATIVE  // one of all four by number; receptor and ligand for a negative scope
};

// Whether the scope value selects the slot: a negative scope every slot the
// command reaches, 0 .. 3 that slot when it is reached, anything else none.
bool in_scope(int scope, int slot, scope_reach reach);

// Whether the scope value selects any slot of the reach; when it selects
// none, warns that the code's command (named scope, e.g. "solvent") selects
// no molecule and returns false.
bool scope_selects(int code, const char *scope_name, int scope, scope_reach reach);
// Warns when a scope command stores a value beyond the clone slot.
void warn_scope_beyond_slots(int code, int value);

// A file name from a command is used exactly as given; one longer than a path
// may be is refused with a message (returns false) rather than cut.
bool handler_name_fits(const char *name);
void qov_coeff_handlers(qov_handler *table);

// Settings that size work or memory are taken only within their range: outside it (nan included)
// a warning names the command, the value and the range ("DOCKING_GRID_SIZE: 0.01 is outside 0.2..2 -
// command ignored.") and false is returned, before anything is changed or dropped.
bool setting_in_range(int code, double v, double low, double high);
bool count_in_range(int code, int n, int low, int high);
// A colour number must name a colour of the table; the negatives down to `lowest` (-1 or -2) are
// colourings some commands take. Otherwise a warning names the command, the colour and the table's
// range, and false is returned before anything is changed.
bool colour_in_table(int code, int n, int lowest);
// The solutions a run keeps per pair: below 1 counts as 1, above 50000 is capped with a warning.
int solutions_setting(int code, int n);
// The orientation samples of a search: a count above the largest set a search can use (980) is
// lowered to it with a warning; another count that names no sample set is taken as 80.
int samples_setting(int code, int n);

// The rotation of a mouse drag: button, angle (radians), drag a (horizontal)
// and b (vertical) as fractions of the view.
qov_transform cursor_rotation(int button, double angle, double a, double b);

#endif
