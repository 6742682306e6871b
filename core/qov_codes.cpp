// Tables of the state codes and of the macro keywords: for each code its
// name and the kinds of the arguments the dispatcher reads; for each keyword
// its code and the kinds its words are converted to. Constant data, owned
// by the state layer.
#include "core/qov_codes.h"

// The dispatcher's table is looked up by position: a command's code is its row index, so 5 is
// ZOOM_FACTOR and 272 is ACTIVATE_SPIN, and a row added or removed in the middle renumbers all
// that follow. Each letter of the kinds stands for one argument, i for a whole number, d for a
// real number and s for text, and handlers find them numbered separately per kind: "idd" for
// ACTIVATE_SPIN arrives as a->i[0], a->d[0] and a->d[1]. An empty string marks a command without
// arguments, whereas nullptr marks a code without effect, even where a name is kept, as for
// FLUSH_UPDATES.
const qov_code_info qov_code_table[328] = {
    {nullptr, nullptr},  // 0, no effect
    {"HARMONIC_ORDER", "ii"},  // 1
    {"HARMONIC_ANGLE", "ii"},  // 2
    {"HARMONIC_DISPLAY", "i"},  // 3
    {"PROBE_SIZE", "d"},  // 4
    {"ZOOM_FACTOR", "d"},  // 5
    {"NO_LOGO", ""},  // 6
    {"SURFACE_DISPLAY", "i"},  // 7
    {"SURFACE_STYLE", "i"},  // 8
    {"MOTION_FILL", "i"},  // 9
    {"QOV_MESH", "i"},  // 10
    {"SELECT_HOME_VIEW", ""},  // 11
    {"FLUSH_UPDATES", nullptr},  // 12, no effect
    {"BUNDLE_UPDATES", nullptr},  // 13, no effect
    {"PROJECTION_TYPE", "i"},  // 14
    {"ORTHO_WIDTH", "d"},  // 15
    {"Z_NEAR_FAR", "dd"},  // 16
    {"OPEN_RECEPTOR", "s"},  // 17
    {"CLOSE_RECEPTOR", ""},  // 18
    {"OPEN_LIGAND", "s"},  // 19
    {"CLOSE_LIGAND", ""},  // 20
    {"OPEN_TEST", ""},  // 21
    {"VIEW_RESIZED", "ii"},  // 22
    {nullptr, nullptr},  // 23, no effect
    {"CURSOR_ROTATION", "idd"},  // 24
    {"MOUSE_TRANSLATION", "dd"},  // 25
    {"ACTIVATE_DOCKING", ""},  // 26
    {"DOCKING_ALPHA_SAMPLES", "i"},  // 27
    {"MOLECULE_STYLE", "i"},  // 28
    {nullptr, nullptr},  // 29, no effect
    {"DOCKING_LIGAND_SAMPLES", "i"},  // 30
    {"DOCKING_RECEPTOR_SAMPLES", "i"},  // 31
    {"HARMONIC_INTEGRAL", ""},  // 32
    {"HARMONIC_RECURSION", ""},  // 33
    {"SAVE_RECEPTOR", "s"},  // 34
    {"SAVE_LIGAND", "s"},  // 35
    {"MODEL_DISPLAY", "i"},  // 36
    {"TOGGLE_FOG", ""},  // 37
    {"FONT_NAME", "s"},  // 38
    {"FONT_WEIGHT", "s"},  // 39
    {"FONT_SIZE", "s"},  // 40
    {"BACKGROUND_COLOUR", "i"},  // 41
    {"DISPLAY_SIDECHAIN", "i"},  // 42
    {"MOLECULE_BONDWIDTH", "i"},  // 43
    {"MOLECULE_RESIDUE_ID", "i"},  // 44
    {"MOLECULE_ATOMFILL", "i"},  // 45
    {"MOLECULE_ATOMRES", "i"},  // 46
    {"SURFACE_DATA", "i"},  // 47
    {"VIEW_MATCHING_SOLUTION", "i"},  // 48
    {nullptr, nullptr},  // 49, no effect
    {"TOGGLE_STENCIL", nullptr},  // 50, no effect
    {"FOREGROUND_COLOUR", "i"},  // 51
    {"SOLID_ORDER", "i"},  // 52
    {nullptr, nullptr},  // 53, no effect
    {"MOLECULE_SEPARATION", "d"},  // 54
    {"CENTRE_MOLECULE", "i"},  // 55
    {"SET_COLOUR_FILE", "s"},  // 56
    {"SET_ROTATION", "ddd"},  // 57
    {"ELLIPSOID_ARCS", "i"},  // 58
    {"ELLIPSOID_AXES", "i"},  // 59
    {"NORMALISE_MOLECULE", "i"},  // 60
    {"BUTTON_ACTIVE", "i"},  // 61
    {"SET_HOME_VIEW", ""},  // 62
    {"COMMIT_VIEW", ""},  // 63
    {"TRIG_CACHE", ""},  // 64
    {"DISPLAY_AXES", "i"},  // 65
    {"ELLIPSOID_ORIGIN", "i"},  // 66
    {"MOLECULAR_ORIGIN", "i"},  // 67
    {"MOVING_THING", "i"},  // 68
    {"MOLECULAR_AXIS", "i"},  // 69
    {"BUTTON_PICK", "idd"},  // 70
    {"OPEN_DATA", "s"},  // 71
    {nullptr, nullptr},  // 72, no effect
    {"OPEN_CUBE", ""},  // 73
    {"CLOSE_ALL", ""},  // 74
    {"SAVE_BOTH", "s"},  // 75
    {"DISPLAY_SOLVENT", "i"},  // 76
    {"POINTER_MODE", "i"},  // 77
    {"DOT_DISPLAY", "i"},  // 78
    {"DOT_DENSITY", "i"},  // 79
    {"DOT_STYLE", "i"},  // 80
    {"DOT_PROBE", "d"},  // 81
    {"DOT_COLOUR_NAME", "s"},  // 82
    {"DOT_SIZE", "i"},  // 83
    {"HAMMER_POINTER_MODE", ""},  // 84
    {"DOT_SCOPE", "i"},  // 85
    {"POLY_COLOUR_NAME", "s"},  // 86
    {"SURFACE_DOTS", "i"},  // 87
    {nullptr, nullptr},  // 88, no effect
    {"DOCKING_MOTION", "i"},  // 89
    {"POLY_SCOPE", "i"},  // 90
    {"LOCK_HOME_VIEW", "i"},  // 91
    {"DOCKING_MAIN_SCAN", "i"},  // 92
    {"DOCKING_MAIN_SEARCH", "i"},  // 93
    {"DISPLAY_SYMMETRY", nullptr},  // 94, no effect
    {"MOLECULE_SCOPE", "i"},  // 95
    {"COMMIT_EDITS", ""},  // 96
    {"VIEW_DOCKING_SOLUTION", "i"},  // 97
    {"SET_VIEW_SIZE", "ii"},  // 98
    {"PRINT_SIZE", nullptr},  // 99, no effect
    {"MOLECULE_COLOUR_ID", "i"},  // 100
    {"MATCHING_MAIN_SEARCH", "i"},  // 101
    {"MATCHING_MAIN_SCAN", "i"},  // 102
    {"MATCHING_ELECTROSTATICS", "i"},  // 103
    {"MATCHING_LIGAND_SAMPLES", "i"},  // 104
    {"MATCHING_RECEPTOR_SAMPLES", "i"},  // 105
    {"MATCHING_ALPHA_SAMPLES", "i"},  // 106
    {"MATCHING_GRID_SIZE", "d"},  // 107
    {"MATCHING_R12_RANGE", "i"},  // 108
    {"MATCHING_R12_STEP", "d"},  // 109
    {"MATCHING_SEARCH_MODE", "i"},  // 110
    {nullptr, nullptr},  // 111, no effect
    {nullptr, nullptr},  // 112, no effect
    {nullptr, nullptr},  // 113, no effect
    {nullptr, nullptr},  // 114, no effect
    {nullptr, nullptr},  // 115, no effect
    {nullptr, nullptr},  // 116, no effect
    {"DOT_COLOUR_ID", "i"},  // 117
    {"POLY_COLOUR_ID", "i"},  // 118
    {"DOT_SKIN", "d"},  // 119
    {"PRINT_INFO", ""},  // 120
    {"SOLVENT_COLOUR_ID", "i"},  // 121
    {"SOLVENT_SCOPE", "i"},  // 122
    {"ENABLE_SOLVENT", "i"},  // 123
    {"CULL_SOLVENT", ""},  // 124
    {"TOGGLE_PICKS", ""},  // 125
    {"MOVE_NORMAL", "d"},  // 126
    {"KEYBOARD_SPACE", ""},  // 127
    {"KEYBOARD_BACKSPACE", ""},  // 128
    {"KEYBOARD_PLUS", ""},  // 129
    {"KEYBOARD_MINUS", ""},  // 130
    {"KEYBOARD_EQUAL", ""},  // 131
    {"PAGE_UP", ""},  // 132
    {"PAGE_DOWN", ""},  // 133
    {"MOLECULE_DISPLAY", "i"},  // 134
    {"SURFACE_CULLING", "i"},  // 135
    {"SURFACE_DENSITY", "i"},  // 136
    {nullptr, nullptr},  // 137, no effect
    {"R12_SAMPLES_D", nullptr},  // 138, no effect
    {"KEYBOARD_P", ""},  // 139
    {nullptr, nullptr},  // 140, no effect
    {"DUMP_RECEPTOR", "s"},  // 141
    {"DUMP_LIGAND", "s"},  // 142
    {"KEYBOARD_T", nullptr},  // 143, no effect
    {"KEYPAD_HOME", ""},  // 144
    {"KEYPAD_END", ""},  // 145
    {"OPEN_COMPLEX", "s"},  // 146
    {"CLOSE_COMPLEX", ""},  // 147
    {"SAVE_COMPLEX", "s"},  // 148
    {"DOCKING_SEARCH_MODE", "i"},  // 149
    {"DOCKING_GRID_SIZE", "d"},  // 150
    {nullptr, nullptr},  // 151, no effect
    {"RUN_MACRO_FILE", "s"},  // 152
    {"LEARNING_ON", ""},  // 153
    {"LEARNING_SAVE", "s"},  // 154
    {"LEARNING_OFF", ""},  // 155
    {"DISPLAY_HETERO", "i"},  // 156
    {"R12_CALCULATE", ""},  // 157
    {nullptr, nullptr},  // 158, no effect
    {"EXIT", ""},  // 159
    {"TWIST_RANGE_ANGLE", "i"},  // 160
    {"RECEPTOR_RANGE_ANGLE", "i"},  // 161
    {"LIGAND_RANGE_ANGLE", "i"},  // 162
    {"MEMORY_STATUS", ""},  // 163
    {"MEMORY_REPORTS", "i"},  // 164
    {"RANDOMISE_MOLECULE", ""},  // 165
    {"FACTOR_Q", "d"},  // 166
    {"SMALL_MEMORY", ""},  // 167
    {"KEYBOARD_ESCAPE", ""},  // 168
    {"FIT_LIGAND", ""},  // 169
    {"SAVE_SYMMETRY", "i"},  // 170
    {nullptr, nullptr},  // 171, no effect
    {"ACTIVATE_MATCHING", ""},  // 172
    {nullptr, nullptr},  // 173, no effect
    {nullptr, nullptr},  // 174, no effect
    {"PRINT_PS", "s"},  // 175
    {"FACTOR_E", "d"},  // 176
    {"PRINT_EPS", "s"},  // 177
    {"ENABLE_HETERO", "i"},  // 178
    {"RESIZE_WINDOW", "ii"},  // 179
    {"ROTATE", "ddd"},  // 180
    {"TRANSLATE", "dd"},  // 181
    {"FACTOR_F", "d"},  // 182
    {"FACTOR_G", "d"},  // 183
    {"DUMP_TEMPLATE", ""},  // 184
    {"DISPLAY_HYDROGEN", "i"},  // 185
    {"FACTOR_P", "d"},  // 186
    {"SYMMETRY_ELEMENT", "i"},  // 187
    {"SYMMETRY_TYPE", "i"},  // 188
    {"DISC_CACHE", "i"},  // 189
    {"LAUNCH_BROWSER", ""},  // 190
    {"BROWSER_NAME", "s"},  // 191
    {"RESET_NORMALISATION", "i"},  // 192
    {"DOCKING_ELECTROSTATICS", "i"},  // 193
    {"DEFAULT_SEPARATION", ""},  // 194
    {"DOCKING_REFINE", "i"},  // 195
    {"DISPLAY_HBONDS", "i"},  // 196
    {"ENABLE_ARGLYS", "i"},  // 197
    {"DISPLAY_RECEPTOR_MODEL", "i"},  // 198
    {"DISPLAY_LIGAND_MODEL", "i"},  // 199
    {"DOCK_RECEPTOR_MODEL", "i"},  // 200
    {"DOCK_LIGAND_MODEL", "i"},  // 201
    {"SESSION_LOG", "i"},  // 202
    {"EDIT_MODEL_SCOPE", "i"},  // 203
    {"DOCKING_R12_STEP", "d"},  // 204
    {"DOCKING_R12_RANGE", "i"},  // 205
    {"MACRO_NORMAL_DISPLAY", "i"},  // 206
    {"MACRO_DOCKING_SEPARATION", "d"},  // 207
    {"DELETE_MODELS", ""},  // 208
    {"MACRO_SPHERE_DISPLAY", "i"},  // 209
    {"ACTIVATE_MACRO_MODEL", ""},  // 210
    {"MACRO_SPHERE_RADIUS", "d"},  // 211
    {"MACRO_WEIGHTING", "d"},  // 212
    {"MACRO_MIN_COVERAGE", "i"},  // 213
    {"MACRO_AUTO_COVERAGE", "i"},  // 214
    {"MACRO_MATCH_CHAINS", "s"},  // 215
    {"MACRO_CHANGE_CHAINS", "s"},  // 216
    {"DOCKING_SORT_MODE", "i"},  // 217
    {"DOCKING_CLUSTER_MODE", "i"},  // 218
    {"DOCKING_CLUSTER_THRESHOLD", "d"},  // 219
    {"DOCKING_CLUSTER_BUMPS", "i"},  // 220
    {"PIPE_BOTH", "s"},  // 221
    {"SNAP_ORIGINS", "i"},  // 222
    {"RECEPTOR_ORIGIN", "s"},  // 223
    {"LIGAND_ORIGIN", "s"},  // 224
    {"RECEPTOR_CHANGE_ORIGIN", "s"},  // 225
    {"LIGAND_CHANGE_ORIGIN", "s"},  // 226
    {"AUTO_POSITIONING", "i"},  // 227
    {"SAVE_RANGE", "iisss"},  // 228
    {"STICKY_FSB", "i"},  // 229
    {"MAKE_TM", "id"},  // 230
    {"SAVE_SUMMARY", "s"},  // 231
    {"SOLID_SCOPE", "i"},  // 232
    {"DISPLAY_SOLID_PEPTIDES", "i"},  // 233
    {"DISPLAY_SOLID_AROMATICS", "i"},  // 234
    {"SOLID_PEPTIDE_COLOUR", "i"},  // 235
    {"SOLID_AROMATIC_COLOUR", "i"},  // 236
    {"SOLID_AROMATIC_FACETS", "i"},  // 237
    {"SOLID_AROMATIC_THICKNESS", "d"},  // 238
    {"SOLID_PEPTIDE_THICKNESS", "d"},  // 239
    {"SOLID_COLOUR_SCHEME", "i"},  // 240
    {"SOLID_RESOLUTION", "i"},  // 241
    {"SOLID_SPHERE_SIZE", "d"},  // 242
    {"SOLID_CYLINDER_SIZE", "d"},  // 243
    {"LIGHT_POSITION", "ddd"},  // 244
    {"LIGHT_COLOUR", "ddd"},  // 245
    {"LIGHT_EXPONENT", "d"},  // 246
    {nullptr, nullptr},  // 247, no effect
    {"DISPLAY_BACKGROUND", "i"},  // 248
    {"PRINT_JPEG", "s"},  // 249
    {"PRINT_PNG", "s"},  // 250
    {"MESH_DISPLAY", "i"},  // 251
    {"MESH_GRID", "d"},  // 252
    {"MESH_STYLE", "i"},  // 253
    {"MESH_SCOPE", "i"},  // 254
    {"MESH_DRAW", "i"},  // 255
    {"MESH_CULLING", "i"},  // 256
    {"LIGHT_SPECULAR", "d"},  // 257
    {"MESH_VIEWING_PROBE", "d"},  // 258
    {"MESH_DOCKING_PROBE", "d"},  // 259
    {"MESH_SOFTNESS", "d"},  // 260
    {"DOCKING_RADIAL_FILTER", "i"},  // 261
    {"SAVE_DOCKING", "s"},  // 262
    {"RADIAL_CUTOFF", "i"},  // 263
    {"RADIAL_DISTANCE", "d"},  // 264
    {"FULL_SCREEN", "i"},  // 265
    {"KEYBOARD_F", ""},  // 266
    {"DISPLAY_SCORE", "i"},  // 267
    {"MOVIE_TYPE", "i"},  // 268
    {"MOVIE_CYCLE", "i"},  // 269
    {"MOVIE_RATE", "d"},  // 270
    {"ACTIVATE_MOVIE", "i"},  // 271
    {"ACTIVATE_SPIN", "idd"},  // 272
    {"SPIN_ANGLE", "d"},  // 273
    {"ENABLE_SPIN", "i"},  // 274
    {"MESH_COLOUR", "i"},  // 275
    {"MESH_TYPE", "i"},  // 276
    {"MESH_RAMP_VALUES", "dddd"},  // 277
    {"MESH_RAMP_TYPE", "i"},  // 278
    {"SIGMA_TAU_SHIFT", "d"},  // 279
    {"ENABLE_PARALLAX", "i"},  // 280
    {"PIXEL_PARALLAX", "d"},  // 281
    {"KEYBOARD_S", ""},  // 282
    {"KEYBOARD_M", nullptr},  // 283, no effect
    {"KEYBOARD_B", ""},  // 284
    {"UNIX_BROWSER1", "s"},  // 285
    {"UNIX_BROWSER2", "s"},  // 286
    {"WINDOWS_BROWSER1", "s"},  // 287
    {"WINDOWS_BROWSER2", "s"},  // 288
    {"WINDOWS_MOUSE", "i"},  // 289
    {"ENABLE_PROGRESS", "i"},  // 290
    {"POPUP_PROGRESS", "i"},  // 291
    {"MESH_RAMP_MINCOL", "i"},  // 292
    {"MESH_RAMP_MIDCOL", "i"},  // 293
    {"MESH_RAMP_MAXCOL", "i"},  // 294
    {"DISPLAY_CARTOON", "i"},  // 295
    {"CARTOON_SCOPE", "i"},  // 296
    {"CARTOON_STYLE", "i"},  // 297
    {"SOLID_STYLE", "i"},  // 298
    {"CARTOON_HELIX_COLOUR_ID", "i"},  // 299
    {"CARTOON_SHEET_COLOUR_ID", "i"},  // 300
    {"CARTOON_TURN_COLOUR_ID", "i"},  // 301
    {"CARTOON_LOOP_COLOUR_ID", "i"},  // 302
    {"CARTOON_310_COLOUR_ID", "i"},  // 303
    {"CARTOON_HELIX_EDGE_COLOUR_ID", "i"},  // 304
    {"CARTOON_SHEET_EDGE_COLOUR_ID", "i"},  // 305
    {"CARTOON_TURN_EDGE_COLOUR_ID", "i"},  // 306
    {"CARTOON_310_EDGE_COLOUR_ID", "i"},  // 307
    {"CARTOON_RADIUS", "d"},  // 308
    {"CARTOON_WIDTH", "d"},  // 309
    {"CARTOON_RESOLUTION", "i"},  // 310
    {"CARTOON_COLOUR_SCHEME", "i"},  // 311
    {"DOCKING_CORRELATION", "i"},  // 312
    {"POTENTIAL_GRID_SIZE", "d"},  // 313
    {"THREEFOLD_HACK", "i"},  // 314
    {"UNIFY_MODELS", "i"},  // 315
    {"DOCKING_R12_SUBSTEPS", "i"},  // 316
    {"SAVE_MATRIX", "s"},  // 317
    {"SAVE_TRANSFORM", "s"},  // 318
    {"MAX_DOCKING_SOLUTIONS", "i"},  // 319
    {"MAX_MATCHING_SOLUTIONS", "i"},  // 320
    {"DOCKING_CLUSTER_WINDOW", "i"},  // 321
    {"DARWIN_BROWSER1", "s"},  // 322
    {"DARWIN_BROWSER2", "s"},  // 323
    {"KEYPAD_LEFT", ""},  // 324
    {"KEYPAD_RIGHT", ""},  // 325
    {"KEYPAD_UP", ""},  // 326
    {"KEYPAD_DOWN", ""},  // 327
};

// Rows here carry their code explicitly, so unlike qov_code_table their order does not follow the
// code numbers. The kinds must agree, in number and order, with the words a handler passes to
// qov_write_cmd, or a learned line could not be replayed: activate_spin writes "%d %.2lf %.2lf",
// which fits "idd". The two tables do not match name for name: RESET_VIEW and GRID_SIZE are
// keywords without a row of that name above, while VIEW_RESIZED has no keyword, its handler
// writing resize_window instead. Rows that stop after the kinds leave the remaining fields at
// their defaults.
const qov_keyword qov_keyword_table[] = {
    {"BUNDLE_UPDATES", BUNDLE_UPDATES, ""},
    {"FLUSH_UPDATES", FLUSH_UPDATES, ""},
    {"KEYBOARD_SPACE", KEYBOARD_SPACE, ""},
    {"KEYBOARD_BACKSPACE", KEYBOARD_BACKSPACE, ""},
    {"KEYBOARD_EQUAL", KEYBOARD_EQUAL, ""},
    {"KEYBOARD_PLUS", KEYBOARD_PLUS, ""},
    {"KEYBOARD_MINUS", KEYBOARD_MINUS, ""},
    {"KEYBOARD_F", KEYBOARD_F, ""},
    {"KEYBOARD_P", KEYBOARD_P, ""},
    {"KEYBOARD_B", KEYBOARD_B, ""},
    {"KEYBOARD_M", KEYBOARD_M, ""},
    {"KEYBOARD_S", KEYBOARD_S, ""},
    {"KEYBOARD_T", KEYBOARD_T, ""},
    {"KEYPAD_HOME", KEYPAD_HOME, ""},
    {"KEYPAD_END", KEYPAD_END, ""},
    {"PAGE_DOWN", PAGE_DOWN, ""},
    {"PAGE_UP", PAGE_UP, ""},
    {"KEYPAD_LEFT", KEYPAD_LEFT, ""},
    {"KEYPAD_RIGHT", KEYPAD_RIGHT, ""},
    {"KEYPAD_UP", KEYPAD_UP, ""},
    {"KEYPAD_DOWN", KEYPAD_DOWN, ""},
    {"PRINT_INFO", PRINT_INFO, ""},
    {"MEMORY_STATUS", MEMORY_STATUS, ""},
    {"HAMMER_POINTER_MODE", HAMMER_POINTER_MODE, ""},
    {"HARMONIC_INTEGRAL", HARMONIC_INTEGRAL, ""},
    {"SELECT_HOME_VIEW", SELECT_HOME_VIEW, ""},
    {"RESET_VIEW", RESET_VIEW, ""},
    {"SET_HOME_VIEW", SET_HOME_VIEW, ""},
    {"COMMIT_EDITS", COMMIT_EDITS, ""},
    {"COMMIT_VIEW", COMMIT_VIEW, ""},
    {"TOGGLE_STENCIL", TOGGLE_STENCIL, ""},
    {"TOGGLE_FOG", TOGGLE_FOG, ""},
    {"CLOSE_RECEPTOR", CLOSE_RECEPTOR, ""},
    {"CLOSE_LIGAND", CLOSE_LIGAND, ""},
    {"CLOSE_COMPLEX", CLOSE_COMPLEX, ""},
    {"CLOSE_ALL", CLOSE_ALL, ""},
    {"DUMP_TEMPLATE", DUMP_TEMPLATE, ""},
    {"OPEN_TEST", OPEN_TEST, ""},
    {"OPEN_CUBE", OPEN_CUBE, ""},
    {"ACTIVATE_DOCKING", ACTIVATE_DOCKING, ""},
    {"ACTIVATE_MATCHING", ACTIVATE_MATCHING, ""},
    {"ACTIVATE_MACRO_MODEL", ACTIVATE_MACRO_MODEL, ""},
    {"DELETE_MODELS", DELETE_MODELS, ""},
    {"DEFAULT_SEPARATION", DEFAULT_SEPARATION, ""},
    {"FIT_LIGAND", FIT_LIGAND, ""},
    {"RANDOMISE_MOLECULE", RANDOMISE_MOLECULE, ""},
    {"CULL_SOLVENT", CULL_SOLVENT, ""},
    {"TOGGLE_PICKS", TOGGLE_PICKS, ""},
    {"LAUNCH_BROWSER", LAUNCH_BROWSER, ""},
    {"NO_LOGO", NO_LOGO, ""},
    {"EXIT", EXIT, ""},
    {"SMALL_MEMORY", SMALL_MEMORY, "", 0, true},
    {"MEMORY_REPORTS", MEMORY_REPORTS, "i"},
    {"ENABLE_PARALLAX", ENABLE_PARALLAX, "i"},
    {"MOVIE_CYCLE", MOVIE_CYCLE, "i"},
    {"ACTIVATE_MOVIE", ACTIVATE_MOVIE, "i"},
    {"MOVIE_TYPE", MOVIE_TYPE, "i"},
    {"ENABLE_SPIN", ENABLE_SPIN, "i"},
    {"POINTER_MODE", POINTER_MODE, "i"},
    {"FULL_SCREEN", FULL_SCREEN, "i"},
    {"BUTTON_ACTIVE", BUTTON_ACTIVE, "i"},
    {"TRIG_CACHE", TRIG_CACHE, "", 0, true},
    {"DISC_CACHE", DISC_CACHE, "i"},
    {"SESSION_LOG", SESSION_LOG, "i"},
    {"SOLID_RESOLUTION", SOLID_RESOLUTION, "i"},
    {"DISPLAY_SOLID_PEPTIDES", DISPLAY_SOLID_PEPTIDES, "i"},
    {"DISPLAY_SOLID_AROMATICS", DISPLAY_SOLID_AROMATICS, "i"},
    {"DISPLAY_CARTOON", DISPLAY_CARTOON, "i"},
    {"CARTOON_SCOPE", CARTOON_SCOPE, "i"},
    {"CARTOON_STYLE", CARTOON_STYLE, "i"},
    {"CARTOON_COLOUR_SCHEME", CARTOON_COLOUR_SCHEME, "i"},
    {"CARTOON_HELIX_COLOUR_ID", CARTOON_HELIX_COLOUR_ID, "i"},
    {"CARTOON_310_COLOUR_ID", CARTOON_310_COLOUR_ID, "i"},
    {"CARTOON_SHEET_COLOUR_ID", CARTOON_SHEET_COLOUR_ID, "i"},
    {"CARTOON_TURN_COLOUR_ID", CARTOON_TURN_COLOUR_ID, "i"},
    {"CARTOON_LOOP_COLOUR_ID", CARTOON_LOOP_COLOUR_ID, "i"},
    {"CARTOON_HELIX_EDGE_COLOUR_ID", CARTOON_HELIX_EDGE_COLOUR_ID, "i"},
    {"CARTOON_310_EDGE_COLOUR_ID", CARTOON_310_EDGE_COLOUR_ID, "i"},
    {"CARTOON_SHEET_EDGE_COLOUR_ID", CARTOON_SHEET_EDGE_COLOUR_ID, "i"},
    {"CARTOON_TURN_EDGE_COLOUR_ID", CARTOON_TURN_EDGE_COLOUR_ID, "i"},
    {"CARTOON_RESOLUTION", CARTOON_RESOLUTION, "i"},
    {"SOLID_AROMATIC_COLOUR", SOLID_AROMATIC_COLOUR, "i"},
    {"SOLID_AROMATIC_FACETS", SOLID_AROMATIC_FACETS, "i"},
    {"SOLID_PEPTIDE_COLOUR", SOLID_PEPTIDE_COLOUR, "i"},
    {"SOLID_COLOUR_SCHEME", SOLID_COLOUR_SCHEME, "i"},
    {"DISPLAY_AXES", DISPLAY_AXES, "i"},
    {"DISPLAY_SCORE", DISPLAY_SCORE, "i"},
    {"SYMMETRY_TYPE", SYMMETRY_TYPE, "i"},
    {"SYMMETRY_ELEMENT", SYMMETRY_ELEMENT, "i"},
    {"DOT_DISPLAY", DOT_DISPLAY, "i"},
    {"DOT_SIZE", DOT_SIZE, "i"},
    {"DOT_COLOUR_ID", DOT_COLOUR_ID, "i"},
    {"POLY_COLOUR_ID", POLY_COLOUR_ID, "i"},
    {"SURFACE_STYLE", SURFACE_STYLE, "i"},
    {"DOT_DENSITY", DOT_DENSITY, "i"},
    {"DOT_STYLE", DOT_STYLE, "i"},
    {"HARMONIC_DISPLAY", HARMONIC_DISPLAY, "i"},
    {"HARMONIC_RECURSION", HARMONIC_RECURSION, "", 0, true},
    {"SURFACE_CULLING", SURFACE_CULLING, "i"},
    {"SOLID_ORDER", SOLID_ORDER, "i"},
    {"PROJECTION_TYPE", PROJECTION_TYPE, "i"},
    {"LOCK_HOME_VIEW", LOCK_HOME_VIEW, "i"},
    {"MESH_DISPLAY", MESH_DISPLAY, "i"},
    {"SURFACE_DISPLAY", SURFACE_DISPLAY, "i"},
    {"SURFACE_DATA", SURFACE_DATA, "i"},
    {"SURFACE_DOTS", SURFACE_DOTS, "i"},
    {"SURFACE_DENSITY", SURFACE_DENSITY, "i"},
    {"MESH_COLOUR", MESH_COLOUR, "i"},
    {"MESH_TYPE", MESH_TYPE, "i"},
    {"MESH_RAMP_TYPE", MESH_RAMP_TYPE, "i"},
    {"MESH_RAMP_MINCOL", MESH_RAMP_MINCOL, "i"},
    {"MESH_RAMP_MIDCOL", MESH_RAMP_MIDCOL, "i"},
    {"MESH_RAMP_MAXCOL", MESH_RAMP_MAXCOL, "i"},
    {"RADIAL_CUTOFF", RADIAL_CUTOFF, "i"},
    {"DOCKING_RADIAL_FILTER", DOCKING_RADIAL_FILTER, "i"},
    {"DOCKING_SEARCH_MODE", DOCKING_SEARCH_MODE, "i"},
    {"MATCHING_SEARCH_MODE", MATCHING_SEARCH_MODE, "i"},
    {"DOCKING_REFINE", DOCKING_REFINE, "i"},
    {"DOCKING_CORRELATION", DOCKING_CORRELATION, "i"},
    {"DOCKING_ELECTROSTATICS", DOCKING_ELECTROSTATICS, "i"},
    {"MATCHING_ELECTROSTATICS", MATCHING_ELECTROSTATICS, "i"},
    {"AUTO_POSITIONING", AUTO_POSITIONING, "i"},
    {"MESH_STYLE", MESH_STYLE, "i"},
    {"MESH_DRAW", MESH_DRAW, "i"},
    {"MESH_CULLING", MESH_CULLING, "i"},
    {"MESH_SCOPE", MESH_SCOPE, "i"},
    {"MOTION_FILL", MOTION_FILL, "i"},
    {"MODEL_DISPLAY", MODEL_DISPLAY, "i"},
    {"QOV_MESH", QOV_MESH, "i"},
    {"PRINT_SIZE", PRINT_SIZE, "", 0, true},
    {"FOREGROUND_COLOUR", FOREGROUND_COLOUR, "i"},
    {"BACKGROUND_COLOUR", BACKGROUND_COLOUR, "i"},
    {"DISPLAY_BACKGROUND", DISPLAY_BACKGROUND, "i"},
    {"STICKY_FSB", STICKY_FSB, "i"},
    {"SNAP_ORIGINS", SNAP_ORIGINS, "i"},
    {"DOCKING_SORT_MODE", DOCKING_SORT_MODE, "i"},
    {"DOCKING_CLUSTER_MODE", DOCKING_CLUSTER_MODE, "i"},
    {"DOCKING_CLUSTER_BUMPS", DOCKING_CLUSTER_BUMPS, "i"},
    {"DOCKING_CLUSTER_WINDOW", DOCKING_CLUSTER_WINDOW, "i"},
    {"MAX_DOCKING_SOLUTIONS", MAX_DOCKING_SOLUTIONS, "i"},
    {"MAX_MATCHING_SOLUTIONS", MAX_MATCHING_SOLUTIONS, "i"},
    {"RECEPTOR_RANGE_ANGLE", RECEPTOR_RANGE_ANGLE, "i"},
    {"LIGAND_RANGE_ANGLE", LIGAND_RANGE_ANGLE, "i"},
    {"TWIST_RANGE_ANGLE", TWIST_RANGE_ANGLE, "i"},
    {"RECEPTOR_SAMPLES_D", RECEPTOR_SAMPLES_D, "i"},
    {"DOCKING_RECEPTOR_SAMPLES", DOCKING_RECEPTOR_SAMPLES, "i"},
    {"MATCHING_RECEPTOR_SAMPLES", MATCHING_RECEPTOR_SAMPLES, "i"},
    {"LIGAND_SAMPLES_D", LIGAND_SAMPLES_D, "i"},
    {"DOCKING_LIGAND_SAMPLES", DOCKING_LIGAND_SAMPLES, "i"},
    {"MATCHING_LIGAND_SAMPLES", MATCHING_LIGAND_SAMPLES, "i"},
    {"MATCH_LIGAND_SAMPLES", MATCH_LIGAND_SAMPLES, "i"},
    {"MATCHING_ALPHA_SAMPLES", MATCHING_ALPHA_SAMPLES, "i"},
    {"MATCH_ALPHA_SAMPLES", MATCH_ALPHA_SAMPLES, "i"},
    {"ALPHA_SAMPLES_D", ALPHA_SAMPLES_D, "i"},
    {"DOCKING_ALPHA_SAMPLES", DOCKING_ALPHA_SAMPLES, "i"},
    {"R12_SAMPLES_D", R12_SAMPLES_D, "", 0, true},
    {"MATCHING_R12_RANGE", MATCHING_R12_RANGE, "i"},
    {"DOCKING_R12_RANGE", DOCKING_R12_RANGE, "i"},
    {"R12_SAMPLES", R12_SAMPLES, "i"},
    {"R12_RANGE", R12_RANGE, "i"},
    {"DOCKING_R12_SUBSTEPS", DOCKING_R12_SUBSTEPS, "i"},
    {"DOCKING_MAIN_SCAN", DOCKING_MAIN_SCAN, "i"},
    {"MATCHING_MAIN_SCAN", MATCHING_MAIN_SCAN, "i"},
    {"DOCKING_MAIN_SEARCH", DOCKING_MAIN_SEARCH, "i"},
    {"MATCHING_MAIN_SEARCH", MATCHING_MAIN_SEARCH, "i"},
    {"SAVE_SYMMETRY", SAVE_SYMMETRY, "i"},
    {"CENTRE_MOLECULE", CENTRE_MOLECULE, "i"},
    {"DOCKING_MOTION", DOCKING_MOTION, "i"},
    {"VIEW_DOCKING_SOLUTION", VIEW_DOCKING_SOLUTION, "i"},
    {"VIEW_MATCHING_SOLUTION", VIEW_MATCHING_SOLUTION, "i"},
    {"VIEW_MATCH_SOLUTION", VIEW_MATCH_SOLUTION, "i"},
    {"MACRO_NORMAL_DISPLAY", MACRO_NORMAL_DISPLAY, "i"},
    {"MACRO_SPHERE_DISPLAY", MACRO_SPHERE_DISPLAY, "i"},
    {"MACRO_AUTO_COVERAGE", MACRO_AUTO_COVERAGE, "i"},
    {"MACRO_MIN_COVERAGE", MACRO_MIN_COVERAGE, "i"},
    {"MOVING_THING", MOVING_THING, "i"},
    {"NORMALISE_MOLECULE", NORMALISE_MOLECULE, "i"},
    {"RESET_NORMALISATION", RESET_NORMALISATION, "i"},
    {"SOLID_SCOPE", SOLID_SCOPE, "i"},
    {"MOLECULE_SCOPE", MOLECULE_SCOPE, "i"},
    {"EDIT_MODEL_SCOPE", EDIT_MODEL_SCOPE, "i"},
    {"SOLVENT_SCOPE", SOLVENT_SCOPE, "i"},
    {"DOT_SCOPE", DOT_SCOPE, "i"},
    {"POLY_SCOPE", POLY_SCOPE, "i"},
    {"MOLECULE_DISPLAY", MOLECULE_DISPLAY, "i"},
    {"SOLID_STYLE", SOLID_STYLE, "i"},
    {"MOLECULE_STYLE", MOLECULE_STYLE, "i"},
    {"MOLECULE_BONDWIDTH", MOLECULE_BONDWIDTH, "i"},
    {"DISPLAY_SIDECHAIN", DISPLAY_SIDECHAIN, "i"},
    {"DISPLAY_SYMMETRY", DISPLAY_SYMMETRY, "", 0, true},
    {"DISPLAY_SOLVENT", DISPLAY_SOLVENT, "i"},
    {"DISPLAY_HETERO", DISPLAY_HETERO, "i"},
    {"DISPLAY_HYDROGEN", DISPLAY_HYDROGEN, "i"},
    {"DISPLAY_HBONDS", DISPLAY_HBONDS, "i"},
    {"DISPLAY_RECEPTOR_MODEL", DISPLAY_RECEPTOR_MODEL, "i"},
    {"DISPLAY_LIGAND_MODEL", DISPLAY_LIGAND_MODEL, "i"},
    {"DOCK_RECEPTOR_MODEL", DOCK_RECEPTOR_MODEL, "i"},
    {"DOCK_LIGAND_MODEL", DOCK_LIGAND_MODEL, "i"},
    {"SOLVENT_COLOUR_ID", SOLVENT_COLOUR_ID, "i"},
    {"ENABLE_HETERO", ENABLE_HETERO, "i"},
    {"ENABLE_SOLVENT", ENABLE_SOLVENT, "i"},
    {"ENABLE_ARGLYS", ENABLE_ARGLYS, "i"},
    {"MOLECULE_RESIDUE_ID", MOLECULE_RESIDUE_ID, "i"},
    {"ELLIPSOID_ARCS", ELLIPSOID_ARCS, "i"},
    {"ELLIPSOID_AXES", ELLIPSOID_AXES, "i"},
    {"ELLIPSOID_ORIGIN", ELLIPSOID_ORIGIN, "i"},
    {"MOLECULAR_AXIS", MOLECULAR_AXIS, "i"},
    {"MOLECULAR_ORIGIN", MOLECULAR_ORIGIN, "i"},
    {"MOLECULE_ATOMFILL", MOLECULE_ATOMFILL, "i"},
    {"MOLECULE_ATOMRES", MOLECULE_ATOMRES, "i"},
    {"THREEFOLD_HACK", THREEFOLD_HACK, "i"},
    {"UNIFY_MODELS", UNIFY_MODELS, "i"},
    {"MOLECULE_COLOUR_ID", MOLECULE_COLOUR_ID, "i"},
    {"WINDOWS_MOUSE", WINDOWS_MOUSE, "i"},
    {"ENABLE_PROGRESS", ENABLE_PROGRESS, "i"},
    {"POPUP_PROGRESS", POPUP_PROGRESS, "i"},
    {"R12_CALCULATE", R12_CALCULATE, "", 0, true},
    {"FACTOR_P", FACTOR_P, "d"},
    {"FACTOR_Q", FACTOR_Q, "d"},
    {"FACTOR_E", FACTOR_E, "d"},
    {"FACTOR_F", FACTOR_F, "d"},
    {"FACTOR_G", FACTOR_G, "d"},
    {"PIXEL_PARALLAX", PIXEL_PARALLAX, "d"},
    {"MOVIE_RATE", MOVIE_RATE, "d"},
    {"SPIN_ANGLE", SPIN_ANGLE, "d"},
    {"LIGHT_EXPONENT", LIGHT_EXPONENT, "d"},
    {"LIGHT_SPECULAR", LIGHT_SPECULAR, "d"},
    {"CARTOON_RADIUS", CARTOON_RADIUS, "d"},
    {"CARTOON_WIDTH", CARTOON_WIDTH, "d"},
    {"SOLID_AROMATIC_THICKNESS", SOLID_AROMATIC_THICKNESS, "d"},
    {"SOLID_PEPTIDE_THICKNESS", SOLID_PEPTIDE_THICKNESS, "d"},
    {"SOLID_SPHERE_SIZE", SOLID_SPHERE_SIZE, "d"},
    {"SOLID_CYLINDER_SIZE", SOLID_CYLINDER_SIZE, "d"},
    {"DOT_PROBE", DOT_PROBE, "d"},
    {"DOT_SKIN", DOT_SKIN, "d"},
    {"ZOOM_FACTOR", ZOOM_FACTOR, "d"},
    {"MOVE_NORMAL", MOVE_NORMAL, "d"},
    {"ORTHO_WIDTH", ORTHO_WIDTH, "d"},
    {"SIGMA_TAU_SHIFT", SIGMA_TAU_SHIFT, "d"},
    {"PROBE_SIZE", PROBE_SIZE, "d"},
    {"RADIAL_DISTANCE", RADIAL_DISTANCE, "d"},
    {"MESH_GRID", MESH_GRID, "d"},
    {"MESH_SOFTNESS", MESH_SOFTNESS, "d"},
    {"MESH_VIEWING_PROBE", MESH_VIEWING_PROBE, "d"},
    {"MESH_DOCKING_PROBE", MESH_DOCKING_PROBE, "d"},
    {"DOCKING_GRID_SIZE", DOCKING_GRID_SIZE, "d"},
    {"POTENTIAL_GRID_SIZE", POTENTIAL_GRID_SIZE, "d"},
    {"MATCHING_GRID_SIZE", MATCHING_GRID_SIZE, "d"},
    {"GRID_SIZE", GRID_SIZE, "d"},
    {"DOCKING_CLUSTER_THRESHOLD", DOCKING_CLUSTER_THRESHOLD, "d"},
    {"MATCHING_R12_STEP", MATCHING_R12_STEP, "d"},
    {"DOCKING_R12_STEP", DOCKING_R12_STEP, "d"},
    {"R12_STEP", R12_STEP, "d"},
    {"MOLECULE_SEPARATION", MOLECULE_SEPARATION, "d"},
    {"MACRO_DOCKING_SEPARATION", MACRO_DOCKING_SEPARATION, "d"},
    {"MACRO_SPHERE_RADIUS", MACRO_SPHERE_RADIUS, "d"},
    {"MACRO_WEIGHTING", MACRO_WEIGHTING, "d"},
    {"DOT_COLOUR_NAME", DOT_COLOUR_NAME, "s", 0, false, "Atom Id"},  // the dot panel's name for atom colours
    {"POLY_COLOUR_NAME", POLY_COLOUR_NAME, "s"},
    {"FONT_NAME", FONT_NAME, "s"},
    {"FONT_WEIGHT", FONT_WEIGHT, "s"},
    {"FONT_SIZE", FONT_SIZE, "s"},
    {"PRINT_PS", PRINT_PS, "s"},
    {"PRINT_EPS", PRINT_EPS, "s"},
    {"PRINT_JPEG", PRINT_JPEG, "s"},
    {"PRINT_PNG", PRINT_PNG, "s"},
    {"OPEN_RECEPTOR", OPEN_RECEPTOR, "s"},
    {"OPEN_DATA", OPEN_DATA, "s"},
    {"SAVE_RECEPTOR", SAVE_RECEPTOR, "s"},
    {"DUMP_RECEPTOR", DUMP_RECEPTOR, "s"},
    {"OPEN_LIGAND", OPEN_LIGAND, "s"},
    {"SAVE_LIGAND", SAVE_LIGAND, "s"},
    {"SAVE_DOCKING", SAVE_DOCKING, "s"},
    {"SAVE_MATRIX", SAVE_MATRIX, "s"},
    {"SAVE_TRANSFORM", SAVE_TRANSFORM, "s"},
    {"DUMP_LIGAND", DUMP_LIGAND, "s"},
    {"OPEN_COMPLEX", OPEN_COMPLEX, "s"},
    {"SAVE_COMPLEX", SAVE_COMPLEX, "s"},
    {"SAVE_BOTH", SAVE_BOTH, "s"},
    {"SAVE_SUMMARY", SAVE_SUMMARY, "s"},
    {"PIPE_BOTH", PIPE_BOTH, "s"},
    {"MACRO_MATCH_CHAINS", MACRO_MATCH_CHAINS, "s"},
    {"MACRO_CHANGE_CHAINS", MACRO_CHANGE_CHAINS, "s"},
    {"RECEPTOR_ORIGIN", RECEPTOR_ORIGIN, "s"},
    {"LIGAND_ORIGIN", LIGAND_ORIGIN, "s"},
    {"RECEPTOR_CHANGE_ORIGIN", RECEPTOR_CHANGE_ORIGIN, "s"},
    {"LIGAND_CHANGE_ORIGIN", LIGAND_CHANGE_ORIGIN, "s"},
    {"SET_COLOUR_FILE", SET_COLOUR_FILE, "s"},
    {"BROWSER_NAME", BROWSER_NAME, "s"},
    {"UNIX_BROWSER1", UNIX_BROWSER1, "s"},
    {"UNIX_BROWSER2", UNIX_BROWSER2, "s"},
    {"WINDOWS_BROWSER1", WINDOWS_BROWSER1, "s"},
    {"WINDOWS_BROWSER2", WINDOWS_BROWSER2, "s"},
    {"DARWIN_BROWSER1", DARWIN_BROWSER1, "s"},
    {"DARWIN_BROWSER2", DARWIN_BROWSER2, "s"},
    {"HARMONIC_ORDER", HARMONIC_ORDER, "ii", 1},
    {"HARMONIC_ANGLE", HARMONIC_ANGLE, "ii"},
    {"RESIZE_WINDOW", RESIZE_WINDOW, "ii"},
    {"CURSOR_ROTATION", CURSOR_ROTATION, "idd"},
    {"BUTTON_PICK", BUTTON_PICK, "idd"},
    {"ACTIVATE_SPIN", ACTIVATE_SPIN, "idd"},
    {"MAKE_TM", MAKE_TM, "id"},
    {"Z_NEAR_FAR", Z_NEAR_FAR, "dd"},
    {"TRANSLATE", TRANSLATE, "dd"},
    {"ROTATE", ROTATE, "ddd"},
    {"SET_ROTATION", SET_ROTATION, "ddd"},
    {"LIGHT_POSITION", LIGHT_POSITION, "ddd"},
    {"LIGHT_COLOUR", LIGHT_COLOUR, "ddd"},
    {"MESH_RAMP_VALUES", MESH_RAMP_VALUES, "dddd"},
    {"SAVE_RANGE", SAVE_RANGE, "iisss"},
};

// The keyword table has no closing sentinel row, so a search through it needs this count as its
// bound. It is worked out here because the table's length comes from its initialiser: total bytes
// divided by the bytes of one row, so adding or removing a keyword adjusts it without another
// edit. The cast turns the unsigned size_t result into the int that signed loop counters compare
// with.
const int qov_n_keywords = static_cast<int>(sizeof(qov_keyword_table) / sizeof(qov_keyword_table[0]));
