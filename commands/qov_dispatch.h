// The state-code dispatcher through which every command passes: the macro
// reader, the interface and the command handlers send codes here.
#ifndef QOV_DISPATCH_H
#define QOV_DISPATCH_H

#include "core/qov_state.h"

// Fetches the code's own argument list (ints, doubles and texts in the order of
// its table entry) and hands the code to its handler.
void qov_update_state(int code, ...);

// The name a message gives a command: the keyword of the macro line being run when that line runs
// `code` (R12_SAMPLES, as written, rather than DOCKING_R12_RANGE, the code it shares), else the
// code's own name.  qov_naming_keyword sets that line's keyword and code (null: none) and gives
// back the keyword set before, for the caller to restore.
const char *qov_command_name(int code);
const char *qov_naming_keyword(const char *keyword, int code, int *previous_code);

// 1 when the code has an effect but its handler is not built yet (the code
// then reports that it is not available), else 0.
int qov_state_unbuilt(int code);

// Whether a display switch shows its thing (1) or not (0): DISPLAY_SCORE, DISPLAY_AXES,
// MOLECULAR_AXIS and MOTION_FILL from the scene's settings; MODEL_DISPLAY, MESH_DISPLAY,
// HARMONIC_DISPLAY, DISPLAY_CARTOON and DISPLAY_SIDECHAIN when a molecule slot that the switch's
// scope selects shows it (the harmonic shapes also while the test shapes show).  Other codes: 0.
int qov_display_switch_on(int code);

#endif
