// Molecule records: the table `molecule` of four slots (receptor, ligand,
// complex, clone), loading a PDB file into a slot and emptying it again, the
// per-slot settings that survive closing, the dropping of derived data, atom
// labels, complex colouring and the solution arrays of a results record.
// Owns the table and everything the records point to; the structure table
// (qov_pdb) owns the atoms.
#include "molecules/qov_molecule.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "molecules/qov_atom_colours.h"
#include "molecules/qov_model.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_rgb.h"
#include "molecules/qov_rotlib.h"
#include "molecules/qov_solutions.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"

// Fills, empties and resets the records of the molecule table, and gives other layers routines to
// drop parts of a record. A load reads the file and makes a new model table first, then empties
// the old record, then fills in the new fields. Emptying drops what the record owns, zeroes it,
// writes the display settings back and sets the -1 marks for data not made. The pdb_ calls for
// atoms take no slot, so routines that work on a record's atoms select its structure first. The
// results arrays at the end follow the same pattern: drop the old, allocate, and mark as held on
// success.
qov_molecule *molecule = nullptr;

// Handed to pdb_read by slot number; the code kept in the record comes from pdb_code() afterwards.
static const char *const default_codes[MOL_SLOTS] = {"MOL1", "MOL2", "MOL3", "0000"};

// The two byte ranges of the settings: the molecule, dots, poly, solid and
// cartoon groups lie together, the mesh group after the normals.
static const size_t groups_begin = offsetof(qov_molecule, display);
// The range ends at the first field that is not a setting, so a field added between display and
// n_normals survives closing without further work. A pointer to owned data must not go there:
// closing would free the data and then copy the stale address back.
static const size_t groups_end = offsetof(qov_molecule, n_normals);
static const size_t mesh_begin = offsetof(qov_molecule, mesh_display);
static const size_t mesh_end = offsetof(qov_molecule, setup_transform);

// Raw bytes sized at compile time from the offsets, so the buffers follow a change in the record's
// layout.
struct kept_settings {
    unsigned char groups[groups_end - groups_begin];
    unsigned char mesh[mesh_end - mesh_begin];
};

static void save_settings(const qov_molecule *mol, kept_settings *k)
{
    std::memcpy(k->groups, reinterpret_cast<const unsigned char *>(mol) + groups_begin, sizeof k->groups);
    std::memcpy(k->mesh, reinterpret_cast<const unsigned char *>(mol) + mesh_begin, sizeof k->mesh);
}

static void restore_settings(qov_molecule *mol, const kept_settings *k)
{
    // Writes the two ranges and nothing else, so it can be used on a loaded record without
    // touching its identity, models or derived data.
    std::memcpy(reinterpret_cast<unsigned char *>(mol) + groups_begin, k->groups, sizeof k->groups);
    std::memcpy(reinterpret_cast<unsigned char *>(mol) + mesh_begin, k->mesh, sizeof k->mesh);
}

// The keys and orders of an empty record: nothing made.
static void mark_nothing_made(qov_molecule *mol)
{
    // Zeroed memory is not enough here: 0 is a real model index, the whole-structure entry of the
    // model table, so a zeroed key could pass for data that exists.
    mol->surface_keys[0] = mol->surface_keys[1] = -1;
    mol->gnome.gnome_density = mol->gnome.gnome_model = -1;
    mol->dots.density = mol->dots.model = -1;
    mol->harmonic.radius_alm_order = mol->harmonic.potential_alm_order = -1;
    mol->skin_order = mol->electro_order = mol->grid_order = -1;
    for (double &v : mol->skin_made) v = 0.0;
    for (double &v : mol->grid_made) v = 0.0;
    mol->electro_made = 0.0;
    for (qov_solid_surface *s : {&mol->docking_surface, &mol->display_surface}) {
        s->model = s->kind = s->n_vertices = -1;
    }
}

void qov_allocate_molecules(void)
{
    // A second call keeps the table and whatever is loaded in it.
    if (molecule) return;
    molecule = static_cast<qov_molecule *>(qov_vm_get_0(static_cast<int>(sizeof(qov_molecule) * MOL_SLOTS)));
    for (int k = 0; k < MOL_SLOTS; k++) mark_nothing_made(&molecule[k]);
}

// ---- Default settings ----------------------------------------------------------

static void default_settings(qov_molecule *m, int foreground)
{
    m->display = 1;
    m->colour_scheme = -1;
    // Looked up by residue and atom name, so the result depends on the atom colours in force when
    // the defaults are set.
    m->solvent_colour = qov_atom_colour("HOH", "O");
    m->disabled_colour = qov_atom_colour("N/A", "*");
    m->atom_fill = 0;
    m->atom_resolution = 8;
    m->show_backbone = m->show_sidechain = m->show_solvent = m->show_hetero = 1;
    m->show_hydrogen = m->show_hbonds = 0;
    m->symmetry_type = 0;
    m->enable_solvent = 0;
    m->enable_hetero = 1;
    m->enable_arglys = 1;
    m->bond_width = 2;
    m->ellipsoid_arcs = m->ellipsoid_axes = m->ellipsoid_origin = m->molecular_origin = 0;
    m->radial_cutoff = 0;
    m->radial_distance = 20.0;
    m->radial_centre = pt_zero();
    m->colour_file[0] = 0;

    m->dot_display = 0;
    m->dot_size = 1;
    m->dot_colour = 0;  // by atom, as the dot panel's "Atom Colours" shows
    m->dot_density = 162;
    m->dot_style = 3;
    m->probe_radius = 1.4;
    m->dot_skin = 0.0;

    m->harmonic_display = 0;
    m->surface_style = 2;
    // The one default the caller chooses; the others are fixed numbers or colours looked up by
    // name.
    m->poly_colour = foreground;
    m->surface_data = m->surface_mesh = m->surface_culling = 0;
    m->surface_follows_solution = 1;

    m->model_display = 0;
    m->solid_style = 1;
    m->aromatic_thickness = 0.3;
    m->peptide_thickness = 0.1;
    m->sphere_size = 1.0;
    m->cylinder_size = 0.3;
    m->solid_colour_scheme = 0;
    m->show_aromatics = m->show_peptides = 0;
    m->aromatic_colour = 310;
    m->peptide_colour = 395;
    m->aromatic_facets = 1;

    m->cartoon_display = m->cartoon_style = 0;
    m->cartoon_resolution = 1;
    m->cartoon_colour_scheme = 0;
    m->cartoon_helix_colour = qov_rgb_s2n("blue");
    m->cartoon_sheet_colour = qov_rgb_s2n("green");
    m->cartoon_turn_colour = qov_rgb_s2n("orange");
    m->cartoon_310_colour = qov_rgb_s2n("magenta");
    m->cartoon_loop_colour = qov_rgb_s2n("red");
    int white = qov_rgb_s2n("white");
    m->cartoon_helix_edge_colour = m->cartoon_sheet_edge_colour = white;
    m->cartoon_turn_edge_colour = m->cartoon_310_edge_colour = white;
    m->cartoon_radius = 0.16;
    m->cartoon_width = 1.8;

    m->mesh_display = 0;
    m->mesh_style = m->mesh_colour = m->mesh_draw = m->mesh_culling = 1;
    m->mesh_type = 0;
    m->mesh_grid = 0.75;
    m->mesh_softness = 1.0;
    m->mesh_viewing_probe = 0.0;
    m->mesh_docking_probe = 1.4;
    m->sigma_tau_shift = 0.0;
}

void qov_molecule_defaults(int foreground_colour)
{
    qov_allocate_molecules();
    // One zeroed prototype is filled, and its settings ranges are copied to each slot. Molecules
    // already loaded stay loaded, but settings changed since the last call are overwritten.
    qov_molecule proto;
    std::memset(&proto, 0, sizeof proto);
    default_settings(&proto, foreground_colour);
    kept_settings k;
    save_settings(&proto, &k);
    for (int s = 0; s < MOL_SLOTS; s++) restore_settings(&molecule[s], &k);
    qov_molecule *c = &molecule[MOL_COMPLEX];
    // The complex departs from the prototype in three settings, which must follow the copy or be
    // overwritten by it: its bonds, for example, get width 1 instead of 2.
    c->bond_width = 1;
    c->colour_scheme = qov_rgb_s2n("grey43");
    c->solvent_colour = qov_rgb_s2n("DarkSalmon");
}

// ---- Opening and closing ---------------------------------------------------------

static void report_sequences(const qov_molecule *mol)
{
    int chains, residues, atoms, bonds;
    pdb_structure(&chains, &residues, &atoms, &bonds);
    // One byte per atom plus the terminator, which is enough as long as a chain's sequence has no
    // more letters than the structure has atoms. Without memory the listing is left out and
    // loading goes on.
    char *seq = static_cast<char *>(qov_vm_get(atoms + 1));
    if (!seq) return;
    // Chains count from 1, and the first one reported with no residues ends the loop. A chain with
    // an empty sequence is only skipped.
    for (int c = 1;; c++) {
        char id[2];
        int nr, na, nb;
        pdb_chain(c, id, &nr, &na, &nb);
        if (nr < 1) break;
        pdb_chain_sequence(c, seq);
        if (!seq[0]) continue;
        qov_msg(">%s %s\n", mol->code, id);
        for (const char *p = seq; *p; p++) qov_msg("%c", *p);
        qov_msg("\n");
    }
    qov_vm_free(seq);
}

// The file is read and the model table made before the record is closed: a file that gives no
// structure, or memory that runs out, leaves the molecule loaded before as it was.
int open_molecule(qov_molecule *mol, int slot, int pdb_slot, const char *file_name)
{
    // The record slots run from 0 to 3 but the structure slots from 1 to 3; other values are
    // refused before the file is read.
    if (slot < 0 || slot >= MOL_SLOTS || pdb_slot < 1 || pdb_slot > 3) return 0;
    if (!pdb_read(default_codes[slot], file_name)) return 0;
    const int n_models = pdb_read_models();
    // A count below 1 still gets a table for one model. The same clamp is applied to n_models
    // below, so table and count agree.
    qov_model *models = qov_model_table(n_models < 1 ? 1 : n_models);
    if (!models) {
        // The structure just read has not been taken into a slot yet, so it is released here and
        // the old one stays in use.
        pdb_release_aside();
        return 0;
    }
    // Closing zeroes the record and frees its old model table. That is why the fields are set
    // after it and the new table waits in a local pointer.
    close_molecule(mol);
    // Must follow the close: if the record already used this pdb_slot, closing it afterwards would
    // release the new structure.
    pdb_take_read(pdb_slot);
    mol->pdb_slot = pdb_slot;
    mol->slot = slot;
    mol->open = 1;
    std::snprintf(mol->code, sizeof mol->code, "%s", pdb_code());
    std::snprintf(mol->file_name, sizeof mol->file_name, "%s", pdb_filename());
    // Needs mol->code, which heads each chain's sequence, and the structure just taken.
    report_sequences(mol);

    mol->n_models = n_models < 1 ? 1 : n_models;
    mol->models = models;
    mol->n_energies = pdb_energies();
    mol->model_kind = MODEL_SINGLE;
    if (mol->n_models > 1) {
        mol->model_kind = MODEL_FILE;
        qov_msg("Found %d models in PDB file.\n", mol->n_models);
    }
    int chains, residues, atoms, bonds;
    pdb_structure(&chains, &residues, &atoms, &bonds);
    // Entry 0 stands for the whole structure and entries 1 to n_models for the single models. With
    // 3 models and 1200 atoms, entries 0 to 3 are filled and entry 0 spans atoms 0 to 1199.
    for (int k = 0; k <= mol->n_models; k++) {
        qov_model *e = &mol->models[k];
        e->shown = 1;
        e->id = k == 0 ? 0 : pdb_model_id(k);
        // Entry 0 has no model of its own in the file, so it borrows the tag of model 1.
        std::snprintf(e->tag, sizeof e->tag, "%s", pdb_model_tag(k == 0 ? 1 : k));
        if (k == 0) {
            e->first_atom = 0;
            e->last_atom = atoms - 1;
        } else {
            pdb_model_atoms(k, &e->first_atom, &e->last_atom);
        }
    }
    return mol->open;
}

void close_molecule(qov_molecule *mol)
{
    if (!mol) return;
    // Comes first, so that the hook sees the record before anything in it is dropped.
    qov_molecule_atoms_changed(mol);
    // A record with a parent leaves its structure open, since closing the slot would take the
    // atoms away from the parent.
    if (mol->open && !mol->parent) pdb_close(mol->pdb_slot);
    delete_molecule_projection(mol);
    delete_molecule_ylm(mol);
    delete_molecule_triangles(mol);
    delete_molecule_samples(mol);
    delete_molecule_surface(mol);
    delete_molecule_mesh(mol);
    delete_molecule_cartoon(mol);
    delete_molecule_atoms(mol);
    delete_molecule_dots(mol);
    delete_molecule_normals(mol);
    deallocate_molecule_model(mol);
    qov_delete_rotamers(&mol->rotamers);
    qov_delete_rotamers(&mol->saved_rotamers);
    if (mol->labels) qov_vm_free(mol->labels);
    mol->labels = nullptr;

    kept_settings k;
    // The drops above have to precede the wipe, which erases the pointers and list ids they work
    // from. The settings are carried across it in a local copy.
    save_settings(mol, &k);
    std::memset(mol, 0, sizeof *mol);
    restore_settings(mol, &k);
    mark_nothing_made(mol);
}

// ---- Dropping derived data -----------------------------------------------------

static void no_atoms_changed(const qov_molecule *) {}
static void no_free_list(int32_t) {}
// The table starts with functions that do nothing, so callers need no null test.
static qov_molecule_hooks molecule_hooks = {no_atoms_changed, no_free_list};

void qov_register_molecule_hooks(const qov_molecule_hooks &hooks)
{
    if (hooks.atoms_changed) molecule_hooks.atoms_changed = hooks.atoms_changed;
    if (hooks.free_list) molecule_hooks.free_list = hooks.free_list;
}

void qov_molecule_atoms_changed(const qov_molecule *mol) { molecule_hooks.atoms_changed(mol); }

static void release(void *p)
{
    if (p) qov_vm_free(p);
}

template <typename T>
static void drop(T *&p)
{
    // The pointer is taken by reference and cleared, so dropping the same array twice does nothing
    // the second time.
    release(p);
    p = nullptr;
}

void delete_molecule_projection(qov_molecule *mol)
{
    qov_gnome_samples *g = &mol->gnome;
    drop(g->pole_radius);
    drop(g->pole_potential);
    drop(g->pole_atom);
    g->gnome_density = g->gnome_model = -1;
    g->n_poles = 0;
    g->gnome_probe = g->gnome_area = g->gnome_skin = 0.0;
}

void delete_molecule_ylm(qov_molecule *mol)
{
    qov_harmonic_shape *h = &mol->harmonic;
    drop(h->radius_alm);
    drop(h->potential_alm);
    // Reset together with the arrays: an order left standing would announce coefficients that have
    // been freed.
    h->radius_alm_order = h->potential_alm_order = -1;
    h->radial_area = 0.0;
}

void delete_molecule_samples(qov_molecule *mol)
{
    qov_dot_set *d = &mol->dots;
    drop(d->points);
    drop(d->probe_centres);
    drop(d->dot_atom);
    d->n_dots = d->n_surface_atoms = 0;
    d->density = d->model = -1;
    d->probe = 0.0;
}

void delete_msurf(qov_solid_surface *s)
{
    drop(s->vertices);
    drop(s->triangles);
    drop(s->neighbours);
    drop(s->normals);
    drop(s->surface_class);
    drop(s->vertex_colours);
    drop(s->potential);
    drop(s->charge_density);
    drop(s->probe1_energy);
    drop(s->probe2_energy);
    drop(s->probe3_energy);
    s->model = s->kind = s->n_vertices = -1;
    s->n_triangles = s->n_surfaces = s->order = 0;
    s->grid_spacing = s->softness = s->probe = 0.0;
    s->z_shift = 0.0;  // a stale shift would move the next surface's colouring
}

void delete_molecule_triangles(qov_molecule *mol)
{
    delete_msurf(&mol->docking_surface);
    delete_msurf(&mol->display_surface);
}

void delete_molecule_vcolours(qov_molecule *mol)
{
    // Only the colours go; the vertices and triangles of both surfaces stay.
    drop(mol->docking_surface.vertex_colours);
    drop(mol->display_surface.vertex_colours);
}

// Display lists are made only by the renderer, in graphical mode; an id of 0
// means no list. Without an OpenGL context no list exists, so dropping one is
// forgetting its id.
static void drop_list(int32_t *id)
{
    if (*id) molecule_hooks.free_list(*id);
    *id = 0;
}

void delete_molecule_surface(qov_molecule *mol)
{
    drop_list(&mol->surface_dlist);
    // Forgetting the list alone would leave keys describing a surface that is no longer held.
    mol->surface_keys[0] = mol->surface_keys[1] = -1;
}

void delete_molecule_dots(qov_molecule *mol) { drop_list(&mol->dots_dlist); }

void delete_molecule_atoms(qov_molecule *mol)
{
    drop_list(&mol->wire_dlist);
    drop_list(&mol->solid_dlist);
}

void delete_molecule_cartoon(qov_molecule *mol) { drop_list(&mol->cartoon_dlist); }
void delete_molecule_mesh(qov_molecule *mol) { drop_list(&mol->mesh_dlist); }
// Shares its list with the normals, but keeps the normal arrays, which delete_molecule_normals
// frees as well.
void delete_molecule_spheres(qov_molecule *mol) { drop_list(&mol->normals_dlist); }

void delete_molecule_normals(qov_molecule *mol)
{
    drop(mol->normals_outer);
    drop(mol->normals_inner);
    mol->n_normals = 0;
    drop_list(&mol->normals_dlist);
}

static void drop_coefficients(qov_molecule *mol, int k, int skin, int electro)
{
    if (!mol->models) return;
    // The bound is inclusive because of the whole-structure entry. With 3 models, a negative k
    // frees entries 0 to 3, while k = 2 frees entry 2 alone.
    for (int e = 0; e <= mol->n_models; e++)
        if (k < 0 || k == e) qov_model_free_coefficients(&mol->models[e], skin, electro, skin);
}

void delete_molecule_gto(qov_molecule *mol, int k)
{
    drop_coefficients(mol, k, 1, 0);
    // The orders belong to the record, not to one model, so they are reset even when k names a
    // single model.
    mol->skin_order = mol->grid_order = -1;
    for (double &v : mol->skin_made) v = 0.0;
    for (double &v : mol->grid_made) v = 0.0;
}

void delete_molecule_eto(qov_molecule *mol, int k)
{
    drop_coefficients(mol, k, 0, 1);
    mol->electro_order = -1;
    mol->electro_made = 0.0;
}

// ---- Labels ---------------------------------------------------------------------

static int atom_count(const qov_molecule *mol)
{
    // Besides counting, this makes the record's structure the selected one; callers rely on that
    // for the pdb_ calls that follow.
    pdb_select(mol->pdb_slot);
    int chains, residues, atoms, bonds;
    pdb_structure(&chains, &residues, &atoms, &bonds);
    return atoms;
}

static int make_labels(qov_molecule *mol)
{
    if (!mol->open) return 0;
    if (!mol->labels) {
        int n = atom_count(mol);
        // Allocated at the first label, zeroed so that each atom starts unlabelled. A structure
        // without atoms still gets one byte, so a null pointer means failure.
        mol->labels = static_cast<unsigned char *>(qov_vm_get_0(n > 0 ? n : 1));
    }
    return mol->labels != nullptr;
}

void clear_molecule_labels(qov_molecule *mol)
{
    if (!mol->open || !mol->labels) return;
    std::memset(mol->labels, 0, static_cast<size_t>(atom_count(mol)));
}

// An index outside the structure reads as no label.
int molecule_atom_label(qov_molecule *mol, int atom)
{
    if (!mol->open || !mol->labels) return 0;
    if (atom < 0 || atom >= atom_count(mol)) return 0;
    return mol->labels[atom];
}

void post_molecule_label(qov_molecule *mol, int atom, int value)
{
    if (!make_labels(mol)) return;
    // Labels are single bytes, so a value of 256 is stored as 0 and reads back as no label.
    if (atom >= 0 && atom < atom_count(mol)) mol->labels[atom] = static_cast<unsigned char>(value);
}

void post_molecule_residues(qov_molecule *mol, int value)
{
    if (!make_labels(mol)) return;
    // Needed for its selection too: make_labels does not select the structure when the labels
    // already exist.
    int n = atom_count(mol);
    for (int i = 0; i < n; i++) {
        if (pdb_atom_class(i) != 'b') continue;
        const char *name = pdb_atom_iname(i);
        // Marks one atom to stand for each residue, CA or C1*, among the atoms of class 'b'.
        if (name && (!std::strcmp(name, "CA") || !std::strcmp(name, "C1*")))
            mol->labels[i] = static_cast<unsigned char>(value);
    }
}

int lookup_molecule_id(qov_molecule *mol, int chain, int residue, int atom, char *chain_id, char *residue_name,
                       char *residue_id, char *atom_name)
{
    if (!mol->open) return -1;
    pdb_select(mol->pdb_slot);
    char id[2];
    int nr, na, nb, first, last;
    pdb_chain(chain, id, &nr, &na, &nb);
    if (nr < 1) return -1;
    *chain_id = id[0];
    // The chain letter has been written by now, so a result of -1 for a bad residue still leaves
    // chain_id changed.
    pdb_residue(chain, residue, residue_name, residue_id, &first, &last);
    if (first < 0 || last < first) return -1;
    const char *name = pdb_atom_name(atom);
    // Copies without a length, so the caller's buffer must hold the longest atom name.
    std::strcpy(atom_name, name ? name : "");
    return atom;
}

// ---- Colours ----------------------------------------------------------------------

void set_molecule_colour(qov_molecule *mol, int colour)
{
    if (!mol->open) return;
    int n = atom_count(mol);
    for (int i = 0; i < n; i++) pdb_atom_set_colour(i, colour);
}

void assign_complex_colours(qov_molecule *mol)
{
    if (!mol->open) return;
    mol->colour_scheme = -1;
    set_molecule_colour(mol, qov_rgb_s2n("grey43"));
}

// ---- Solutions of a results record -------------------------------------------------

void delete_docking_solutions(qov_docking *results)
{
    // The rotamers hang from the single solutions, so they are freed before the array that leads
    // to them.
    for (int k = 0; results->soln && k < results->n_allocated; k++) {
        qov_delete_rotamers(&results->soln[k].receptor_rotamers);
        qov_delete_rotamers(&results->soln[k].ligand_rotamers);
    }
    release(results->soln);
    release(results->order);
    release(results->cluster);
    results->soln = nullptr;
    results->order = results->cluster = nullptr;
    results->n_allocated = results->n_solutions = 0;
}

void allocate_docking_solutions(qov_docking *results, int n)
{
    delete_docking_solutions(results);
    if (n < 1) return;
    // Zeroed, so that the rotamer pointers start out null and a later delete finds nothing to free
    // in unused solutions.
    results->soln = static_cast<qov_soln *>(qov_vm_get_0(static_cast<int>(sizeof(qov_soln)) * n));
    results->order = static_cast<int32_t *>(qov_vm_get(static_cast<int>(sizeof(int32_t)) * n));
    results->cluster = static_cast<int32_t *>(qov_vm_get(static_cast<int>(sizeof(int32_t)) * n));
    if (!results->soln || !results->order || !results->cluster) {
        // n_allocated is still 0 here, so this frees whichever arrays were obtained without
        // walking the solutions.
        delete_docking_solutions(results);
        return;
    }
    // Starts in identity order with each solution in its own cluster: for n = 3 both arrays hold
    // 0, 1, 2.
    for (int k = 0; k < n; k++) results->order[k] = results->cluster[k] = k;
    results->n_allocated = n;
    results->n_solutions = 0;
}
