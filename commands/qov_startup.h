// The state layer's start-up: the global state, the start report, and the
// start-up commands (start-up macro, session log, positioning, the command
// line's PDB and macro files).
#ifndef QOV_STARTUP_H
#define QOV_STARTUP_H

// Creates the global state once; batch is 1 in terminal and batch runs.
void qov_final_setup(int batch, const char *program);

// The program name kept for the information report (at most 79 characters).
const char *qov_program_name(void);

// The start-up commands, in order: the start-up macro, SESSION_LOG 1 when
// logging was asked for, AUTO_POSITIONING 0 when positioning is off, the PDB
// files (receptor, ligand, complex; with no_ligand receptor and complex), and
// each macro file ("-" is standard input).
void qov_startup_commands(int logging, int auto_pos, int no_ligand, int npdb, const char *const *pdb_files,
                          int nmac, const char *const *mac_files);

#endif
