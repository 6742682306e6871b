// The application's global records (gs, ds, ss, cs, ms, ys, docking) and their
// defaults. The dispatcher through which every command passes is the command
// layer's (commands/qov_dispatch.h).
#ifndef QOV_STATE_H
#define QOV_STATE_H

#include <cstdint>

#include "core/qov_ramp.h"
#include "geometry/qov_transform.h"
#include "molecules/qov_solutions.h"

// ---- gs: view, display and interaction state ------------------------------

struct qov_global_state {
    qov_transform scene_rotation;
    qov_transform scene_translation;
    qov_transform home_rotation;
    qov_transform home_translation;
    qov_transform mol_rotation[4];     // per slot: 0 receptor, 1 ligand, 2 complex, 3 clone
    qov_transform mol_translation[4];
    qov_transform origin_edit[4];
    double zoom;
    double world_scale_x;
    double world_scale_y;
    int32_t world_scale_valid;
    int32_t solid_resolution;
    int32_t feedback_size;
    int32_t background_colour;
    int32_t foreground_colour;
    int32_t orange_colour;
    int32_t green_colour;
    int32_t yellow_colour;
    int32_t cyan_colour;
    int32_t pointer_mode;
    int32_t space_flag;
    int32_t button_held;
    int32_t motion_fill;
    int32_t projection;
    int32_t movie_on;
    int32_t movie_type;
    int32_t movie_cycle;
    double movie_rate;
    int32_t spin_enabled;
    int32_t spin_on;
    int32_t spin_button;
    double spin_dx;
    double spin_dy;
    double spin_step;
    float view_left;
    float view_right;
    float view_bottom;
    float view_top;
    float view_width;
    float view_height;
    float z_near;
    float z_far;
    float parallax;
    float eye_shift;
    float line_width;
    int32_t full_screen;
    int32_t view_width_px;
    int32_t view_height_px;
    int32_t fog;
    int32_t parallax_on;
    int32_t test_mesh;
    int32_t mesh_order;
    int32_t solid_order;
    int32_t harmonic_order;
    int32_t room;
    int32_t display_mode;
    int32_t axes;
    int32_t score;
    int32_t moving_thing;
    int32_t moving_origin;
    int32_t origin_edit_flag;
    int32_t edits_pending;
    int32_t surface_display;
    int32_t surface_style;
    int32_t molecular_axis;
    int32_t solid_scope;
    int32_t molecule_scope;
    int32_t solvent_scope;
    int32_t dot_scope;
    int32_t poly_scope;
    int32_t clipping_scope;
    int32_t edit_model_scope;
    int32_t mesh_scope;
    int32_t cartoon_scope;
    int32_t current_solution;
    int32_t current_soln_index;
    int32_t symmetry;
    int32_t batch;
    int32_t snap_origins;
    int32_t auto_position;
    int32_t unify_models;
    int32_t search_kind;
    int32_t current_ramp;
    qov_ramp ramps[5];
    double separation;
    double shown_separation;
    double moved_out_separation;  // the start of a pair moved out of an overlap at set-up (0: none)
    double deviation_threshold;
    float no_solution_rms;
    int32_t labels_dirty;
    char font_name[20];
    char font_weight[20];
    char font_size[20];
    char receptor_origin_spec[40];
    char ligand_origin_spec[40];
};

// ---- ds, ss: docking and matching parameters ------------------------------

struct qov_dock_params {
    int32_t max_solutions;
    int32_t problem;
    int32_t correlation;
    int32_t threefold;
    int32_t scan_order;
    int32_t search_order;
    int32_t envelope_order;
    int32_t mode;
    int32_t radial_filter;
    int32_t refine;
    int32_t receptor_samples;
    int32_t ligand_samples;
    int32_t twist_samples;
    int32_t r12_range;
    int32_t r12_steps;
    int32_t r12_substeps;
    double r12_step;
    double r12;
    double grid_size;
    double potential_grid;
    double max_radius;
    double receptor_range;
    double ligand_range;
    double twist_range;
};

// ---- cs: clustering parameters --------------------------------------------

struct qov_cluster_params {
    int32_t window;
    int32_t sort_mode;
    int32_t cluster_mode;
    int32_t bumps_limit;
    double rms_threshold;
};

// ---- ms: orientation sampling of multi-chain molecules --------------------

struct qov_macro_params {
    int32_t normal_display;
    int32_t sphere_display;
    int32_t auto_coverage;
    int32_t min_coverage;
    double sphere_radius;
    double weighting;
    double separation;
};

// ---- ys: harmonic test shapes and the current mesh counts -----------------

struct qov_harmonic_params {
    int32_t mesh_poles;
    int32_t mesh_nodes;
    int32_t mesh_edges;
    int32_t display;
    int32_t order;
    int32_t second_index;
    double angle_1;
    double angle_2;
    double angle_3;
};

// The records live for the whole run. They are static objects, zero at
// program start; qov_init_state gives them their defaults.
extern qov_global_state gs;
extern qov_dock_params ds;
extern qov_dock_params ss;
extern qov_cluster_params cs;
extern qov_macro_params ms;
extern qov_harmonic_params ys;
extern qov_docking docking;  // the results of the last docking or matching job

void qov_init_state(void);
void clear_mol_transformations(int slot);

// ---- State codes -----------------------------------------------------------

enum { QOV_N_STATE_CODES = 328 };

// The keyword or role name of a code (null for an unnamed code without effect
// or a code outside 0..327).
const char *qov_state_name(int code);

#endif
