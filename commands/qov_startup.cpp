// Start-up of the state layer: creates the global records with their
// defaults, reports the start, and runs the start-up commands through the
// macro reader and the dispatcher. Keeps the program name shown by the
// information report.
#include "commands/qov_startup.h"

#include <cstdio>
#include <cstring>

#include "commands/qov_cmd.h"
#include "commands/qov_dispatch.h"
#include "commands/qov_final.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_socket.h"
#include "runtime/qov_system.h"

enum { PROGRAM_NAME_MAX = 79 };

static char program_name[PROGRAM_NAME_MAX + 1] = "Qov";

const char *qov_program_name(void) { return program_name; }

void qov_final_setup(int batch, const char *program)
{
    qov_init_state();
    gs.batch = batch;
    // A longer path keeps its last 79 characters, the part that names the program.
    if (program) {
        size_t n = strlen(program);
        snprintf(program_name, sizeof program_name, "%s", n > PROGRAM_NAME_MAX ? program + n - PROGRAM_NAME_MAX : program);
    }
    qov_msg("%s starting at %s on host %s.\n", qov_version(), qov_datetime(), qov_hostname());
    qov_final_setup_scene();
}

void qov_startup_commands(int logging, int auto_pos, int no_ligand, int npdb, const char *const *pdb_files,
                          int nmac, const char *const *mac_files)
{
    qov_run_startup();
    if (logging) qov_update_state(SESSION_LOG, 1);
    if (!auto_pos) qov_update_state(AUTO_POSITIONING, 0);
    if (npdb > 0) qov_update_state(OPEN_RECEPTOR, pdb_files[0]);
    if (no_ligand) {
        if (npdb > 1) qov_update_state(OPEN_COMPLEX, pdb_files[1]);
    } else {
        if (npdb > 1) qov_update_state(OPEN_LIGAND, pdb_files[1]);
        if (npdb > 2) qov_update_state(OPEN_COMPLEX, pdb_files[2]);
    }
    for (int k = 0; k < nmac; k++) qov_run_macro(mac_files[k]);
}
