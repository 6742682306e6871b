// The rest of the final set-up (molecule table, information report, point
// sets and mesh, colours, ramps and the molecule slots' defaults) and the
// report of the orderly and fatal stops.
#ifndef QOV_FINAL_H
#define QOV_FINAL_H

// Runs after the global records exist and the start has been reported.
void qov_final_setup_scene(void);

// The end-of-run report: peak memory, the stop line outside graphical mode;
// ends learning.
void shutdown_main_scene(void);

int qov_using_stereo(void);
void qov_register_wakeup(void (*callback)(void));

#endif
