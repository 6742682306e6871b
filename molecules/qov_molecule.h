// The four molecule records (receptor, ligand, complex, clone): the loaded
// structure each one stands for, its place in the docking frame, its model
// table, its per-slot display settings and the derived data it owns
// (surfaces, samples, coefficients, display-list ids).
#ifndef QOV_MOLECULE_H
#define QOV_MOLECULE_H

#include <cstdint>

#include "geometry/qov_geom.h"
#include "geometry/qov_transform.h"

struct qov_model;
struct qov_rotamer;
struct qov_docking;

enum { MOL_RECEPTOR = 0, MOL_LIGAND = 1, MOL_COMPLEX = 2, MOL_CLONE = 3, MOL_SLOTS = 4 };

// ---- Derived data made by the surface code, owned by the record --------------

// The dot surface of one model (no set: counts 0, density and model -1).
struct qov_dot_set {
    int32_t n_surface_atoms;
    int32_t density;
    int32_t n_dots;
    int32_t model;
    double probe;
    qov_fpoint *points;         // dots on the surface, docking frame
    qov_fpoint *probe_centres;  // centre of the probe sphere of each dot
    int32_t *dot_atom;          // structure atom of each dot
};

// Outermost surface radius sampled at the poles of the sphere mesh.
struct qov_gnome_samples {
    double gnome_probe;
    double gnome_area;
    double gnome_skin;
    int32_t gnome_density;  // -1: no samples
    int32_t gnome_model;    // -1: no samples
    int32_t n_poles;        // poles of the mesh the arrays were sized by; 0: none
    float *pole_radius;
    float *pole_potential;
    int32_t *pole_atom;
};

// Spherical-harmonic expansion of the pole samples (radius, potential).
struct qov_harmonic_shape {
    int32_t radius_alm_order;     // -1: none
    int32_t potential_alm_order;  // -1: none
    double radial_area;
    double *radius_alm;
    double *potential_alm;
};

// A triangulated iso-surface (Gaussian density or expansion function).
struct qov_solid_surface {
    int32_t model;  // -1 unset
    int32_t kind;   // -1 unset
    int32_t hydrogens;
    int32_t order;
    double grid_spacing;
    double softness;
    double probe;
    double radius;
    double z_shift;
    int32_t n_vertices;  // -1 unset
    int32_t n_triangles;
    int32_t n_surfaces;
    float *vertices;
    int32_t *triangles;
    int32_t *neighbours;
    float *normals;
    int16_t *surface_class;
    int32_t *vertex_colours;
    float potential_min, potential_max, charge_min, charge_max;
    float probe1_min, probe1_max, probe2_min, probe2_max, probe3_min, probe3_max;
    float *potential;
    float *charge_density;
    float *probe1_energy;
    float *probe2_energy;
    float *probe3_energy;
};

// ---- The molecule record -----------------------------------------------------

struct qov_molecule {
    // Identity.
    int32_t open;
    int32_t slot;
    int32_t pdb_slot;
    qov_molecule *parent;
    int32_t parent_model;
    char file_name[257];
    char code[11];

    // Geometry (Angstrom).
    qov_box box;
    qov_point box_centre;
    qov_point centre;
    qov_point origin_offset;
    double harmonic_angles[3];

    // Side data on atoms.
    unsigned char *labels;
    qov_rotamer *rotamers;
    qov_rotamer *saved_rotamers;

    // Expansion and sampling state.
    int32_t skin_order;
    int32_t electro_order;
    int32_t grid_order;
    // What the kept arrays were made with (0 when not known), so that arrays made with other
    // settings are never reused: skin cell size, docking probe, surface spacing, softness and
    // radius limit; GRID potential grid size, radius limit and the partner's probes (their densities
    // pair atoms with those); the electrostatic radius limit.
    double skin_made[5];
    double grid_made[3];
    double electro_made;
    int32_t n_energies;
    int32_t ellipsoid_solved;
    int32_t culled;

    // Derived data.
    qov_gnome_samples gnome;
    qov_harmonic_shape harmonic;
    int32_t surface_keys[2];
    int32_t surface_dlist;
    int32_t dots_dlist;
    int32_t wire_dlist;
    int32_t solid_dlist;
    int32_t normals_dlist;
    int32_t mesh_dlist;
    int32_t cartoon_dlist;

    // Models.
    int32_t model_kind;
    int32_t n_models;
    int32_t shown_model;
    int32_t dock_model;
    int32_t current_model;
    qov_model *models;

    // More derived data.
    qov_dot_set dots;
    qov_solid_surface docking_surface;
    qov_solid_surface display_surface;

    // Per-slot settings, kept when the slot is closed.
    // Molecule group: display .. colour_file.
    int32_t display;
    int32_t colour_scheme;
    int32_t solvent_colour;
    int32_t disabled_colour;
    int32_t atom_fill;
    int32_t atom_resolution;
    int32_t show_backbone;
    int32_t show_sidechain;
    int32_t show_solvent;
    int32_t show_hetero;
    int32_t show_hydrogen;
    int32_t show_hbonds;
    int32_t symmetry_type;
    int32_t enable_solvent;
    int32_t enable_hetero;
    int32_t enable_arglys;
    int32_t bond_width;
    int32_t ellipsoid_arcs;
    int32_t ellipsoid_axes;
    int32_t ellipsoid_origin;
    int32_t molecular_origin;
    int32_t radial_cutoff;
    double radial_distance;
    qov_point radial_centre;
    char colour_file[264];
    // Dots group: dot_display .. dot_skin.
    int32_t dot_display;
    int32_t dot_size;
    int32_t dot_colour;
    int32_t dot_density;
    int32_t dot_style;
    double probe_radius;
    double dot_skin;
    // Poly group: harmonic_display .. surface_follows_solution.
    int32_t harmonic_display;
    int32_t surface_style;
    int32_t poly_colour;
    int32_t surface_data;
    int32_t surface_mesh;
    int32_t surface_culling;
    int32_t surface_follows_solution;
    // Solid group: model_display .. aromatic_facets.
    int32_t model_display;
    int32_t solid_style;
    double aromatic_thickness;
    double peptide_thickness;
    double sphere_size;
    double cylinder_size;
    int32_t solid_colour_scheme;
    int32_t show_aromatics;
    int32_t show_peptides;
    int32_t aromatic_colour;
    int32_t peptide_colour;
    int32_t aromatic_facets;
    // Cartoon group: cartoon_display .. cartoon_width.
    int32_t cartoon_display;
    int32_t cartoon_style;
    int32_t cartoon_resolution;
    int32_t cartoon_colour_scheme;
    int32_t cartoon_helix_colour;
    int32_t cartoon_sheet_colour;
    int32_t cartoon_turn_colour;
    int32_t cartoon_310_colour;
    int32_t cartoon_loop_colour;
    int32_t cartoon_helix_edge_colour;
    int32_t cartoon_sheet_edge_colour;
    int32_t cartoon_turn_edge_colour;
    int32_t cartoon_310_edge_colour;
    double cartoon_radius;
    double cartoon_width;

    // Multi-chain sampling normals (owned; not a setting).
    int32_t n_normals;
    qov_point *normals_outer;
    qov_point *normals_inner;

    // Mesh group: mesh_display .. sigma_tau_shift.
    int32_t mesh_display;
    int32_t mesh_style;
    int32_t mesh_colour;
    int32_t mesh_draw;
    int32_t mesh_culling;
    int32_t mesh_type;
    double mesh_grid;
    double mesh_softness;
    double mesh_viewing_probe;
    double mesh_docking_probe;
    double sigma_tau_shift;

    qov_transform setup_transform;
    // The move automatic positioning gave the ligand at the pair's set-up
    // (pulled in from afar, or out of an overlap), in the receptor file's
    // frame; zero when it lies where its file puts it.
    qov_vector positioning_move;
};

// The table of four records, allocated zeroed by qov_allocate_molecules.
extern qov_molecule *molecule;

// Allocates the four records (once); then qov_molecule_defaults gives every
// slot the default settings, with the colours looked up now.
void qov_allocate_molecules(void);
void qov_molecule_defaults(int foreground_colour);

// Loading and emptying a slot. open_molecule gives 1, or 0 with the record as it was when the
// file gives no structure.
int open_molecule(qov_molecule *mol, int slot, int pdb_slot, const char *file_name);
void close_molecule(qov_molecule *mol);

// Dropping derived data (each harmless when nothing is held).
void delete_molecule_projection(qov_molecule *mol);
void delete_molecule_ylm(qov_molecule *mol);
void delete_molecule_samples(qov_molecule *mol);
void delete_molecule_triangles(qov_molecule *mol);
void delete_msurf(qov_solid_surface *surface);
void delete_molecule_vcolours(qov_molecule *mol);
void delete_molecule_surface(qov_molecule *mol);
void delete_molecule_dots(qov_molecule *mol);
void delete_molecule_atoms(qov_molecule *mol);
void delete_molecule_cartoon(qov_molecule *mol);
void delete_molecule_mesh(qov_molecule *mol);
void delete_molecule_spheres(qov_molecule *mol);
void delete_molecule_normals(qov_molecule *mol);
void delete_molecule_gto(qov_molecule *mol, int k);
void delete_molecule_eto(qov_molecule *mol, int k);

// What the layers above keep about a molecule's atoms in a table of their own
// (its hydrogen bonds) is dropped through this hook, which they register:
// closing (and so opening) a molecule, switching its atoms on or off, moving
// its models and installing side chains call it. The renderer frees a
// molecule's GL display lists through free_list when they are dropped.
// The headless entries do nothing; registering keeps the entries not given
// (null).
struct qov_molecule_hooks {
    void (*atoms_changed)(const qov_molecule *mol);
    void (*free_list)(int32_t list);
};
void qov_register_molecule_hooks(const qov_molecule_hooks &hooks);
void qov_molecule_atoms_changed(const qov_molecule *mol);

// Atom labels (the same bytes mark atoms picked for toggling).
void clear_molecule_labels(qov_molecule *mol);
int molecule_atom_label(qov_molecule *mol, int atom);
void post_molecule_label(qov_molecule *mol, int atom, int value);
void post_molecule_residues(qov_molecule *mol, int value);
int lookup_molecule_id(qov_molecule *mol, int chain, int residue, int atom, char *chain_id, char *residue_name,
                       char *residue_id, char *atom_name);

// Colours.
void assign_complex_colours(qov_molecule *mol);
void set_molecule_colour(qov_molecule *mol, int colour);

// The solutions of a job's results record.
void allocate_docking_solutions(qov_docking *results, int n);
void delete_docking_solutions(qov_docking *results);

#endif
