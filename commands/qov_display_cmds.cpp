// Handlers of the display-style commands that store a setting in the
// molecule slots a scope selects: the seven scopes, molecule display, solid
// models, dot surfaces, surface shapes, contoured surfaces, cartoons and the
// colour ramps. Each handler learns its line, stores the value in every
// selected slot (only a change counts for some), drops the derived data that
// depends on it so that its owner makes it again, and asks for a redraw.
// Values that index tables (colours, ramps) and values a surface builder
// would refuse are refused with a warning before anything is learned or
// dropped. Keeps no state of its own.
#include <cctype>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "commands/qov_cmd.h"
#include "commands/qov_edits.h"
#include "commands/qov_dispatch.h"
#include "commands/qov_handlers.h"
#include "commands/qov_info.h"
#include "commands/qov_open.h"
#include "core/qov_codes.h"
#include "core/qov_hooks.h"
#include "core/qov_state.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_rgb.h"
#include "render/qov_clipping.h"
#include "render/qov_render.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_string.h"
#include "runtime/qov_system.h"
#include "surfaces/qov_dots.h"

namespace {

// ---- What a command drops, in the order given --------------------------------------------------

// One letter per kind of derived data of a slot.
//   a atoms          c cartoon          d dot list         s dot set
//   l shape list     p pole samples     h harmonic shape   n normals
//   g shape coeffs   e charge coeffs    m mesh list        t triangles
//   v vertex colours
void drop(qov_molecule *mol, const char *what)
{
    for (const char *w = what; *w; w++) {
        switch (*w) {
        case 'a': delete_molecule_atoms(mol); break;
        case 'c': delete_molecule_cartoon(mol); break;
        case 'd': delete_molecule_dots(mol); break;
        case 's': delete_molecule_samples(mol); break;
        case 'l': delete_molecule_surface(mol); break;
        case 'p': delete_molecule_projection(mol); break;
        case 'h': delete_molecule_ylm(mol); break;
        case 'n': delete_molecule_normals(mol); break;
        case 'g': delete_molecule_gto(mol, -1); break;
        case 'e': delete_molecule_eto(mol, -1); break;
        case 'm': delete_molecule_mesh(mol); break;
        case 't': delete_molecule_triangles(mol); break;
        case 'v': delete_molecule_vcolours(mol); break;
        default: break;
        }
    }
}

void redraw(void) { qov_view().post_redraw(); }

void drop_test_list(void) { remove_test_lists(); }

// ---- Refusals ------------------------------------------------------------------------------------

bool finite_value(int code, double v)
{
    if (std::isfinite(v)) return true;
    qov_wrn("%s: %g is not a usable number - command ignored.\n", qov_command_name(code), v);
    return false;
}

bool within(int code, double v, double low, double high, const char *what)
{
    if (v >= low && v <= high) return true;
    char value[STR_EXACT_MAX], from[STR_EXACT_MAX], to[STR_EXACT_MAX];
    qov_wrn("%s: %s %s is outside %s..%s - command ignored.\n", qov_command_name(code), what,
            str_exact_decimal(v, value), str_exact_decimal(low, from), str_exact_decimal(high, to));
    return false;
}

// ---- The scoped setter ---------------------------------------------------------------------------

enum redraw_rule { PER_SLOT, ONCE, NONE };

struct scoped_code {
    int code;
    const char *word;  // learned word; null: the keyword in lower case
    int32_t qov_global_state::*scope;
    scope_reach reach;
    int32_t qov_molecule::*ifield;  // the integer field, or
    double qov_molecule::*dfield;   // the double field
    const char *format;             // of a double argument's learned line
    bool on_change;
    const char *drops;
    redraw_rule rule;
    int colour;  // 0 no colour number; 1 a colour number; 2 also -1 (by atom); 3 also -2 (by residue)
};

using G = qov_global_state;
using M = qov_molecule;

const scoped_code scoped_codes[] = {
    // Molecule display.
    {MOLECULE_DISPLAY, nullptr, &G::molecule_scope, REACH_ALL, &M::display, nullptr, nullptr, false, "a", PER_SLOT, 0},
    {DISPLAY_SIDECHAIN, nullptr, &G::molecule_scope, REACH_ALL, &M::show_sidechain, nullptr, nullptr, false, "a",
     PER_SLOT, 0},
    {DISPLAY_HYDROGEN, nullptr, &G::molecule_scope, REACH_ALL, &M::show_hydrogen, nullptr, nullptr, false, "amt",
     PER_SLOT, 0},
    {MOLECULE_ATOMFILL, nullptr, &G::molecule_scope, REACH_ALL, &M::atom_fill, nullptr, nullptr, false, "a", PER_SLOT,
     0},
    {MOLECULE_ATOMRES, nullptr, &G::molecule_scope, REACH_ALL, &M::atom_resolution, nullptr, nullptr, false, "a",
     PER_SLOT, 0},
    {MOLECULE_BONDWIDTH, nullptr, &G::molecule_scope, REACH_ALL_PAIR_WHEN_NEGATIVE, &M::bond_width, nullptr, nullptr,
     false, "a", PER_SLOT, 0},
    {ELLIPSOID_ARCS, nullptr, &G::molecule_scope, REACH_PAIR, &M::ellipsoid_arcs, nullptr, nullptr, false, "a",
     PER_SLOT, 0},
    {ELLIPSOID_AXES, nullptr, &G::molecule_scope, REACH_PAIR, &M::ellipsoid_axes, nullptr, nullptr, false, "a",
     PER_SLOT, 0},
    {ELLIPSOID_ORIGIN, nullptr, &G::molecule_scope, REACH_PAIR, &M::ellipsoid_origin, nullptr, nullptr, false, "a",
     PER_SLOT, 0},
    {MOLECULAR_ORIGIN, nullptr, &G::molecule_scope, REACH_ALL, &M::molecular_origin, nullptr, nullptr, false, "a",
     PER_SLOT, 0},
    {RADIAL_CUTOFF, nullptr, &G::molecule_scope, REACH_ALL, &M::radial_cutoff, nullptr, nullptr, false, "a", PER_SLOT,
     0},
    {DISPLAY_SOLVENT, nullptr, &G::solvent_scope, REACH_ALL, &M::show_solvent, nullptr, nullptr, false, "a", PER_SLOT,
     0},
    {DISPLAY_HETERO, nullptr, &G::solvent_scope, REACH_ALL, &M::show_hetero, nullptr, nullptr, false, "a", PER_SLOT,
     0},
    {SOLVENT_COLOUR_ID, nullptr, &G::solvent_scope, REACH_ALL, &M::solvent_colour, nullptr, nullptr, false, "a",
     PER_SLOT, 1},
    // Solid models.
    {MOLECULE_STYLE, "solid_style", &G::solid_scope, REACH_PAIR, &M::solid_style, nullptr, nullptr, false, "a",
     PER_SLOT, 0},
    {SOLID_STYLE, "solid_style", &G::solid_scope, REACH_PAIR, &M::solid_style, nullptr, nullptr, false, "a", PER_SLOT,
     0},
    {MODEL_DISPLAY, "model_Display", &G::solid_scope, REACH_PAIR, &M::model_display, nullptr, nullptr, false, "a",
     PER_SLOT, 0},
    {DISPLAY_SOLID_PEPTIDES, nullptr, &G::solid_scope, REACH_PAIR, &M::show_peptides, nullptr, nullptr, false, "a",
     PER_SLOT, 0},
    {DISPLAY_SOLID_AROMATICS, nullptr, &G::solid_scope, REACH_PAIR, &M::show_aromatics, nullptr, nullptr, false, "a",
     PER_SLOT, 0},
    {SOLID_PEPTIDE_COLOUR, nullptr, &G::solid_scope, REACH_PAIR, &M::peptide_colour, nullptr, nullptr, false, "a",
     PER_SLOT, 2},
    {SOLID_AROMATIC_COLOUR, nullptr, &G::solid_scope, REACH_PAIR, &M::aromatic_colour, nullptr, nullptr, false, "a",
     PER_SLOT, 3},
    {SOLID_AROMATIC_FACETS, nullptr, &G::solid_scope, REACH_PAIR, &M::aromatic_facets, nullptr, nullptr, false, "a",
     PER_SLOT, 0},
    {SOLID_COLOUR_SCHEME, nullptr, &G::solid_scope, REACH_PAIR, &M::solid_colour_scheme, nullptr, nullptr, false, "a",
     PER_SLOT, 0},
    {SOLID_AROMATIC_THICKNESS, nullptr, &G::solid_scope, REACH_PAIR, nullptr, &M::aromatic_thickness, "%s %f", false,
     "a", PER_SLOT, 0},
    {SOLID_PEPTIDE_THICKNESS, nullptr, &G::solid_scope, REACH_PAIR, nullptr, &M::peptide_thickness, "%s %f", false,
     "a", PER_SLOT, 0},
    {SOLID_SPHERE_SIZE, nullptr, &G::solid_scope, REACH_PAIR, nullptr, &M::sphere_size, "%s %f", false, "a", PER_SLOT,
     0},
    {SOLID_CYLINDER_SIZE, nullptr, &G::solid_scope, REACH_PAIR, nullptr, &M::cylinder_size, "%s %f", false, "a",
     PER_SLOT, 0},
    // Dot surfaces.
    {DOT_DISPLAY, nullptr, &G::dot_scope, REACH_PAIR, &M::dot_display, nullptr, nullptr, false, "", PER_SLOT, 0},
    {DOT_SIZE, nullptr, &G::dot_scope, REACH_PAIR, &M::dot_size, nullptr, nullptr, false, "d", PER_SLOT, 0},
    {DOT_COLOUR_ID, nullptr, &G::dot_scope, REACH_PAIR, &M::dot_colour, nullptr, nullptr, false, "d", PER_SLOT, 2},
    {DOT_STYLE, nullptr, &G::dot_scope, REACH_PAIR, &M::dot_style, nullptr, nullptr, true, "d", PER_SLOT, 0},
    {DOT_DENSITY, nullptr, &G::dot_scope, REACH_PAIR, &M::dot_density, nullptr, nullptr, true, "dsphln", PER_SLOT, 0},
    {DOT_PROBE, nullptr, &G::dot_scope, REACH_PAIR, nullptr, &M::probe_radius, "%s %.4lf", true, "dphsln", PER_SLOT,
     0},
    {DOT_SKIN, nullptr, &G::dot_scope, REACH_PAIR, nullptr, &M::dot_skin, "%s %.4lf", true, "dphln", PER_SLOT, 0},
    // Surface shapes.
    {POLY_COLOUR_ID, nullptr, &G::poly_scope, REACH_PAIR, &M::poly_colour, nullptr, nullptr, true, "l", PER_SLOT, 1},
    {SURFACE_CULLING, nullptr, &G::mesh_scope, REACH_PAIR, &M::surface_culling, nullptr, nullptr, false, "l", ONCE, 0},
    // Contoured surfaces.
    {MESH_DISPLAY, nullptr, &G::mesh_scope, REACH_PAIR, &M::mesh_display, nullptr, nullptr, false, "", ONCE, 0},
    {MESH_STYLE, nullptr, &G::mesh_scope, REACH_PAIR, &M::mesh_style, nullptr, nullptr, true, "m", ONCE, 0},
    {MESH_DRAW, nullptr, &G::mesh_scope, REACH_PAIR, &M::mesh_draw, nullptr, nullptr, true, "m", ONCE, 0},
    {MESH_CULLING, nullptr, &G::mesh_scope, REACH_PAIR, &M::mesh_culling, nullptr, nullptr, true, "m", ONCE, 0},
    {MESH_COLOUR, nullptr, &G::mesh_scope, REACH_PAIR, &M::mesh_colour, nullptr, nullptr, true, "mv", ONCE, 0},
    {MESH_TYPE, nullptr, &G::mesh_scope, REACH_PAIR, &M::mesh_type, nullptr, nullptr, true, "mv", ONCE, 0},
    {MESH_GRID, nullptr, &G::mesh_scope, REACH_PAIR, nullptr, &M::mesh_grid, "%s %.2f", true, "mtge", ONCE, 0},
    {MESH_VIEWING_PROBE, nullptr, &G::mesh_scope, REACH_PAIR, nullptr, &M::mesh_viewing_probe, "%s %.2f", true, "mt",
     ONCE, 0},
    {MESH_DOCKING_PROBE, nullptr, &G::mesh_scope, REACH_PAIR, nullptr, &M::mesh_docking_probe, "%s %.2f", true, "tge",
     ONCE, 0},
    {MESH_SOFTNESS, nullptr, &G::mesh_scope, REACH_PAIR, nullptr, &M::mesh_softness, "%s %.2f", true, "mtge", ONCE, 0},
    // Cartoons.
    {DISPLAY_CARTOON, nullptr, &G::cartoon_scope, REACH_PAIR, &M::cartoon_display, nullptr, nullptr, false, "c",
     PER_SLOT, 0},
    {CARTOON_STYLE, nullptr, &G::cartoon_scope, REACH_PAIR, &M::cartoon_style, nullptr, nullptr, true, "c", PER_SLOT,
     0},
    {CARTOON_RESOLUTION, nullptr, &G::cartoon_scope, REACH_PAIR, &M::cartoon_resolution, nullptr, nullptr, false, "c",
     PER_SLOT, 0},
    {CARTOON_COLOUR_SCHEME, nullptr, &G::cartoon_scope, REACH_PAIR, &M::cartoon_colour_scheme, nullptr, nullptr,
     false, "c", PER_SLOT, 0},
    {CARTOON_HELIX_COLOUR_ID, nullptr, &G::cartoon_scope, REACH_PAIR, &M::cartoon_helix_colour, nullptr, nullptr,
     false, "c", PER_SLOT, 1},
    {CARTOON_SHEET_COLOUR_ID, nullptr, &G::cartoon_scope, REACH_PAIR, &M::cartoon_sheet_colour, nullptr, nullptr,
     false, "c", PER_SLOT, 1},
    {CARTOON_TURN_COLOUR_ID, nullptr, &G::cartoon_scope, REACH_PAIR, &M::cartoon_turn_colour, nullptr, nullptr, false,
     "c", PER_SLOT, 1},
    {CARTOON_310_COLOUR_ID, nullptr, &G::cartoon_scope, REACH_PAIR, &M::cartoon_310_colour, nullptr, nullptr, false,
     "c", PER_SLOT, 1},
    {CARTOON_LOOP_COLOUR_ID, nullptr, &G::cartoon_scope, REACH_PAIR, &M::cartoon_loop_colour, nullptr, nullptr, false,
     "c", PER_SLOT, 1},
    {CARTOON_HELIX_EDGE_COLOUR_ID, nullptr, &G::cartoon_scope, REACH_PAIR, &M::cartoon_helix_edge_colour, nullptr,
     nullptr, false, "c", PER_SLOT, 1},
    {CARTOON_SHEET_EDGE_COLOUR_ID, nullptr, &G::cartoon_scope, REACH_PAIR, &M::cartoon_sheet_edge_colour, nullptr,
     nullptr, false, "c", PER_SLOT, 1},
    {CARTOON_TURN_EDGE_COLOUR_ID, nullptr, &G::cartoon_scope, REACH_PAIR, &M::cartoon_turn_edge_colour, nullptr,
     nullptr, false, "c", PER_SLOT, 1},
    {CARTOON_310_EDGE_COLOUR_ID, nullptr, &G::cartoon_scope, REACH_PAIR, &M::cartoon_310_edge_colour, nullptr, nullptr,
     false, "c", PER_SLOT, 1},
    {CARTOON_RADIUS, nullptr, &G::cartoon_scope, REACH_PAIR, nullptr, &M::cartoon_radius, "%s %.2lf", false, "c",
     PER_SLOT, 0},
    {CARTOON_WIDTH, nullptr, &G::cartoon_scope, REACH_PAIR, nullptr, &M::cartoon_width, "%s %.2lf", false, "c",
     PER_SLOT, 0},
};

const scoped_code *find_scoped(int code)
{
    for (const scoped_code &c : scoped_codes)
        if (c.code == code) return &c;
    return nullptr;
}

// The learned word: the table's, else the keyword in lower case.
const char *learned_word(int code, const char *word)
{
    if (word) return word;
    static char lower[64];
    const char *name = qov_state_name(code);
    size_t k = 0;
    for (; name[k] && k + 1 < sizeof lower; k++) lower[k] = static_cast<char>(std::tolower(name[k]));
    lower[k] = 0;
    return lower;
}

const char *scope_name(int32_t G::*scope)
{
    if (scope == &G::molecule_scope) return "molecule";
    if (scope == &G::solvent_scope) return "solvent";
    if (scope == &G::solid_scope) return "solid";
    if (scope == &G::dot_scope) return "dot";
    if (scope == &G::poly_scope) return "poly";
    if (scope == &G::mesh_scope) return "mesh";
    return "cartoon";
}

bool selects_a_slot(int code, int32_t G::*scope, scope_reach reach)
{
    return scope_selects(code, scope_name(scope), gs.*scope, reach);
}

// The loop of a scoped setter, with the value already learned. `before` runs
// once before the loop; `per_slot_value` gives the value of slot k (the
// sigma-tau shift differs between receptor and ligand).
void run_scoped(const scoped_code &c, int ivalue, double dvalue)
{
    if (!molecule) return;
    const bool any = selects_a_slot(c.code, c.scope, c.reach);
    for (int k = 0; any && k < MOL_SLOTS; k++) {
        if (!in_scope(gs.*c.scope, k, c.reach)) continue;
        qov_molecule *mol = &molecule[k];
        if (c.ifield) {
            if (c.on_change && mol->*c.ifield == ivalue) continue;
            mol->*c.ifield = ivalue;
        } else {
            if (c.on_change && mol->*c.dfield == dvalue) continue;
            mol->*c.dfield = dvalue;
        }
        if (c.code == DISPLAY_SIDECHAIN) mol->show_backbone = 1;
        drop(mol, c.drops);
        if (c.rule == PER_SLOT) redraw();
    }
    if (c.rule == ONCE) redraw();
}

// Values a surface builder refuses are refused here before anything is
// dropped, so that the data made with the last good value stays.
bool value_accepted(int code, int ivalue, double dvalue)
{
    switch (code) {
    case DOT_DENSITY:
    case SURFACE_DOTS:
        return qov_dot_density_accepted(ivalue);
    case DOT_PROBE:
        return qov_dot_probe_accepted(dvalue);
    case MESH_GRID:
        if (!(dvalue > 0.0)) {
            qov_wrn("%s: grid spacing %.2f A must be above 0 - command ignored.\n",
                    qov_command_name(code), dvalue);
            return false;
        }
        // The function and docking surfaces sample (2 r / g)^3 points of this spacing.
        return setting_in_range(code, dvalue, 0.2, 5.0);
    case MESH_VIEWING_PROBE:
    case MESH_DOCKING_PROBE:
        return within(code, dvalue, 0.0, 10.0, "probe radius");
    case MESH_COLOUR:
        // 0 by normal, 1 and 4 by atom, 2, 3, 5, 6 and 7 by ramps 0 to 4.
        return count_in_range(code, ivalue, 0, 7);
    case MESH_TYPE:
        // 0 the Gaussian surface, 1 to 5 the function surfaces.
        return count_in_range(code, ivalue, 0, 5);
    case MESH_SOFTNESS:
        if (!(dvalue > 0.0)) {
            qov_wrn("%s: softness %.2f must be above 0 - command ignored.\n", qov_command_name(code), dvalue);
            return false;
        }
        return true;
    default:
        return true;
    }
}

void scoped_setter(int code, const qov_args *a)
{
    const scoped_code *c = find_scoped(code);
    if (!c) return;
    const int ivalue = a->i[0];
    const double dvalue = a->d[0];
    if (c->dfield && !finite_value(code, dvalue)) return;
    if (c->colour && !colour_in_table(code, ivalue, 1 - c->colour)) return;
    if (!value_accepted(code, ivalue, dvalue)) return;
    const char *word = learned_word(code, c->word);
    if (c->dfield)
        qov_write_cmd(c->format, word, dvalue);
    else
        qov_write_cmd("%s %d", word, ivalue);
    run_scoped(*c, ivalue, dvalue);
}

// ---- Scopes ----------------------------------------------------------------------------------------

void scope_command(int code, const qov_args *a)
{
    const int v = a->i[0];
    qov_write_cmd("%s %d", learned_word(code, nullptr), v);
    int32_t *field = code == MOLECULE_SCOPE ? &gs.molecule_scope
                     : code == SOLID_SCOPE  ? &gs.solid_scope
                     : code == DOT_SCOPE    ? &gs.dot_scope
                     : code == POLY_SCOPE   ? &gs.poly_scope
                     : code == MESH_SCOPE   ? &gs.mesh_scope
                                            : &gs.cartoon_scope;
    *field = v;
    warn_scope_beyond_slots(code, v);
}

// ---- Molecule display specials -------------------------------------------------------------------

void molecule_residue_id(int code, const qov_args *a)
{
    const int flag = a->i[0];
    qov_write_cmd("%s %d", "molecule_residue_id", flag);
    if (!molecule || !selects_a_slot(code, &G::molecule_scope, REACH_ALL)) return;
    for (int k = 0; k < MOL_SLOTS; k++) {
        if (!in_scope(gs.molecule_scope, k, REACH_ALL)) continue;
        post_molecule_residues(&molecule[k], flag);
        delete_molecule_atoms(&molecule[k]);
        redraw();
    }
}

// The distance counts only where the cut-off is on: elsewhere it is stored
// and nothing is drawn again.
void radial_distance(int code, const qov_args *a)
{
    const double r = a->d[0];
    if (!finite_value(code, r)) return;
    qov_write_cmd("%s %.2lf", "radial_distance", r);
    if (!molecule || !selects_a_slot(code, &G::molecule_scope, REACH_ALL)) return;
    for (int k = 0; k < MOL_SLOTS; k++) {
        if (!in_scope(gs.molecule_scope, k, REACH_ALL)) continue;
        molecule[k].radial_distance = r;
        if (!molecule[k].radial_cutoff) continue;
        delete_molecule_atoms(&molecule[k]);
        redraw();
    }
}

// ---- Dots and shapes ------------------------------------------------------------------------------

// "Atom Id", exactly, colours each dot by its atom; any other name is a
// colour of the table (colour 1 with a warning when it is not there).
void dot_colour_name(int code, const qov_args *a)
{
    const char *name = a->s[0];
    qov_write_cmd("%s %s", "dot_colour_name", name);
    const int colour = std::strcmp(name, "Atom Id") == 0 ? -1 : qov_rgb_s2n(name);
    if (!molecule || !selects_a_slot(code, &G::dot_scope, REACH_PAIR)) return;
    for (int k = 0; k < MOL_SLOTS; k++) {
        if (!in_scope(gs.dot_scope, k, REACH_PAIR)) continue;
        molecule[k].dot_colour = colour;
        delete_molecule_dots(&molecule[k]);
        redraw();
    }
}

// The shape commands whose step before the loop differs: the field is
// compared per slot and only a changed slot drops its shape list.
void poly_setter(int code, int value, int32_t qov_molecule::*field, const char *drops)
{
    if (!molecule || !selects_a_slot(code, &G::poly_scope, REACH_PAIR)) return;
    for (int k = 0; k < MOL_SLOTS; k++) {
        if (!in_scope(gs.poly_scope, k, REACH_PAIR)) continue;
        qov_molecule *mol = &molecule[k];
        if (mol->*field == value) continue;
        mol->*field = value;
        drop(mol, drops);
        redraw();
    }
}

void harmonic_display(int code, const qov_args *a)
{
    const int flag = a->i[0];
    qov_write_cmd("%s %d", "harmonic_display", flag);
    ys.display = flag;
    drop_test_list();
    poly_setter(code, flag, &M::harmonic_display, "");
}

void surface_style(int code, const qov_args *a)
{
    const int style = a->i[0];
    qov_write_cmd("%s %d", "surface_style", style);
    if (style != gs.surface_style) {
        drop_test_list();
        gs.surface_style = style;
        redraw();
    }
    poly_setter(code, style, &M::surface_style, "l");
}

void qov_mesh(int code, const qov_args *a)
{
    const int value = a->i[0];
    qov_write_cmd("%s %d", "qov_mesh", value);
    if (value != gs.test_mesh) {
        gs.test_mesh = value;
        drop_test_list();
    }
    poly_setter(code, value, &M::surface_mesh, "l");
}

void surface_data(int code, const qov_args *a)
{
    const int value = a->i[0];
    qov_write_cmd("%s %d", "surface_data", value);
    remove_all_lists();
    poly_setter(code, value, &M::surface_data, "l");
}

void poly_colour_name(int code, const qov_args *a)
{
    const char *name = a->s[0];
    qov_write_cmd("%s %s", "poly_colour_name", name);
    poly_setter(code, qov_rgb_s2n(name), &M::poly_colour, "l");
}

void surface_culling(int code, const qov_args *a)
{
    qov_write_cmd("%s %d", "surface_culling", a->i[0]);
    drop_test_list();
    run_scoped(*find_scoped(code), a->i[0], 0.0);
}

void surface_display(int, const qov_args *a)
{
    gs.surface_display = a->i[0];
    qov_write_cmd("%s %d", "surface_display", a->i[0]);
    remove_all_lists();
    redraw();
}

// The density is stored as DOT_DENSITY stores it; the derived data goes
// only when it differs from the density the dot set was made with.
void surface_dots(int code, const qov_args *a)
{
    const int density = a->i[0];
    if (!qov_dot_density_accepted(density)) return;
    qov_write_cmd("%s %d", "surface_dots", density);
    if (!molecule || !selects_a_slot(code, &G::poly_scope, REACH_PAIR)) return;
    for (int k = 0; k < MOL_SLOTS; k++) {
        if (!in_scope(gs.poly_scope, k, REACH_PAIR)) continue;
        qov_molecule *mol = &molecule[k];
        mol->dot_density = density;
        if (density == mol->dots.density) continue;
        drop(mol, "lsnphge");
        redraw();
    }
}

// A new order of the sphere mesh: the samples and shapes of both molecules
// made on the old mesh go, and the new mesh is opened and timed.
void surface_density(int, const qov_args *a)
{
    const int n = a->i[0];
    qov_write_cmd("%s %d", "surface_density", n);
    if (n == gs.mesh_order) return;
    for (int k = MOL_RECEPTOR; molecule && k <= MOL_LIGAND; k++) {
        drop(&molecule[k], "ph");
        remove_molecule_lists(k);
    }
    drop_test_list();
    int order = n >= -1 ? n : gs.mesh_order - 1;
    if (order > 50) order = 50;
    if (order < -1) order = -1;
    gs.mesh_order = order;
    const int timer = note_time();
    setup_mesh(order);
    qov_msg("Mesh calculated in %.2lf seconds.\n", delta_time(timer));
    redraw();
}

// ---- Contoured surfaces -------------------------------------------------------------------------

// The receptor moves down by the shift and the ligand up; each slot compares
// with its own value.
void sigma_tau_shift(int code, const qov_args *a)
{
    const double s = a->d[0];
    if (!finite_value(code, s)) return;
    qov_write_cmd("%s %.2lf", "sigma_tau_shift", s);
    if (!molecule) return;
    if (selects_a_slot(code, &G::mesh_scope, REACH_PAIR)) {
        for (int k = 0; k < MOL_SLOTS; k++) {
            if (!in_scope(gs.mesh_scope, k, REACH_PAIR)) continue;
            const double v = k == MOL_RECEPTOR ? -s : s;
            if (molecule[k].sigma_tau_shift == v) continue;
            molecule[k].sigma_tau_shift = v;
            drop(&molecule[k], "mt");
        }
    }
    redraw();
}

// ---- Colour ramps -----------------------------------------------------------------------------------

void mesh_ramp_type(int code, const qov_args *a)
{
    const int k = a->i[0];
    if (k < 0 || k > 4) {
        qov_wrn("%s: ramp %d is not one of 0..4 - command ignored.\n", qov_command_name(code), k);
        return;
    }
    gs.current_ramp = k;
    qov_write_cmd("%s %d", "mesh_ramp_type", k);
    qov_ramp ramp;
    get_current_ramp(&ramp);
    qov_view().post_ramp_values(ramp_units(k), ramp);
    redraw();
}

void mesh_ramp_values(int code, const qov_args *a)
{
    for (int k = 0; k < 4; k++)
        if (!finite_value(code, a->d[k])) return;
    qov_write_cmd("%s %.2lf %.2lf %.2lf %.2lf", "mesh_ramp_values", a->d[0], a->d[1], a->d[2], a->d[3]);
    if (gs.current_ramp < 0 || gs.current_ramp > 4) return;
    qov_ramp *r = &gs.ramps[gs.current_ramp];
    r->bottom = a->d[0];
    r->lower = a->d[1];
    r->upper = a->d[2];
    r->top = a->d[3];
    post_current_ramp();
}

void mesh_ramp_colour(int code, const qov_args *a)
{
    const int n = a->i[0];
    if (!colour_in_table(code, n, 0)) return;
    qov_write_cmd("%s %d", learned_word(code, nullptr), n);
    if (gs.current_ramp < 0 || gs.current_ramp > 4) return;
    float rgb[3];
    qov_rgb_n2f(n, rgb);
    const qov_vector colour = v_make(rgb[0], rgb[1], rgb[2]);
    qov_ramp *r = &gs.ramps[gs.current_ramp];
    if (code == MESH_RAMP_MINCOL)
        r->mincol = colour;
    else if (code == MESH_RAMP_MIDCOL)
        r->midcol = colour;
    else
        r->maxcol = colour;
    post_current_ramp();
}

// ---- Test views -------------------------------------------------------------------------------------

// The harmonic test shape (display mode 0) or the test cube (-1): the edits
// of the pointer mode left are finished, clipping ends, a molecule the mouse
// moved gives the mouse back to the scene, and the view volume is made for
// the test view. The test shape is shown as the harmonic it is named for
// (harmonic_display 0 then leaves the bare sphere mesh).
void open_test_view(int code, const qov_args *)
{
    qov_write_cmd("%s", code == OPEN_TEST ? "open_test" : "open_cube");
    change_pointer(-1);
    gs.search_kind = 0;
    gs.display_mode = code == OPEN_TEST ? 0 : -1;
    if (code == OPEN_TEST) ys.display = 1;
    close_clipping_planes();
    if (gs.moving_thing == 0 || gs.moving_thing == 1) update_moving_molecule(-1);
    setup_space();
    redraw();
}

}  // namespace

// A colour number indexes the colour table; the negative numbers down to
// `lowest` are allowed where they name a colouring (-1 by atom, -2 by residue).
bool colour_in_table(int code, int n, int lowest)
{
    if ((n >= 0 && n < qov_rgb_dim()) || (n < 0 && n >= lowest)) return true;
    qov_wrn("%s: colour %d is not in the colour table (0..%d) - command ignored.\n", qov_command_name(code), n,
            qov_rgb_dim() - 1);
    return false;
}

void qov_display_handlers(qov_handler *table)
{
    qov_allocate_molecules();
    for (const scoped_code &c : scoped_codes) table[c.code] = scoped_setter;
    for (int code : {MOLECULE_SCOPE, SOLID_SCOPE, DOT_SCOPE, POLY_SCOPE, MESH_SCOPE, CARTOON_SCOPE})
        table[code] = scope_command;
    table[MOLECULE_RESIDUE_ID] = molecule_residue_id;
    table[RADIAL_DISTANCE] = radial_distance;
    table[DOT_COLOUR_NAME] = dot_colour_name;
    table[HARMONIC_DISPLAY] = harmonic_display;
    table[SURFACE_STYLE] = surface_style;
    table[QOV_MESH] = qov_mesh;
    table[SURFACE_DATA] = surface_data;
    table[POLY_COLOUR_NAME] = poly_colour_name;
    table[SURFACE_CULLING] = surface_culling;
    table[SURFACE_DISPLAY] = surface_display;
    table[SURFACE_DOTS] = surface_dots;
    table[SURFACE_DENSITY] = surface_density;
    table[SIGMA_TAU_SHIFT] = sigma_tau_shift;
    table[MESH_RAMP_TYPE] = mesh_ramp_type;
    table[MESH_RAMP_VALUES] = mesh_ramp_values;
    table[OPEN_TEST] = open_test_view;
    table[OPEN_CUBE] = open_test_view;
    for (int code : {MESH_RAMP_MINCOL, MESH_RAMP_MIDCOL, MESH_RAMP_MAXCOL}) table[code] = mesh_ramp_colour;
}

// A scene switch is on when its setting is; a molecule switch when some slot its scope selects shows
// it (the harmonic shapes also while the test shapes show).
int qov_display_switch_on(int code)
{
    switch (code) {
    case DISPLAY_SCORE: return gs.score != 0;
    case DISPLAY_AXES: return gs.axes > 0;
    case MOLECULAR_AXIS: return gs.molecular_axis > 0;
    case MOTION_FILL: return gs.motion_fill != 0;
    default: break;
    }
    int32_t G::*scope = nullptr;
    scope_reach reach = REACH_PAIR;
    int32_t M::*field = nullptr;
    if (code == HARMONIC_DISPLAY) {
        if (ys.display) return 1;
        scope = &G::poly_scope;
        field = &M::harmonic_display;
    } else if (const scoped_code *c = find_scoped(code)) {
        scope = c->scope;
        reach = c->reach;
        field = c->ifield;
    }
    if (!scope || !field || !molecule) return 0;
    for (int k = 0; k < MOL_SLOTS; k++)
        if (in_scope(gs.*scope, k, reach) && molecule[k].*field > 0) return 1;
    return 0;
}
