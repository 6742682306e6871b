// The result files of the last job: the summary table, the docking file (its
// matrix and transform forms) and the orientation series written as PDB files.
// Every file is saved whole or not at all, so a failed save leaves any older
// file as it was.  A save with no results to write, or a series none of whose
// numbers resolves to a solution, is an error and writes nothing.
#ifndef QOV_RESULT_FILES_H
#define QOV_RESULT_FILES_H

// The summary file (SAVE_SUMMARY).
void save_solutions(const char *file_name);

// The docking file: form non-zero gives matrix blocks (SAVE_DOCKING,
// SAVE_MATRIX), 0 one transform line per solution (SAVE_TRANSFORM).
void save_matrix(const char *file_name, int form);

// Orientations first..last (counted from 1) as one PDB file each, or as the
// MODEL blocks of one file. A composed name longer than a path may be is
// refused with a message, never cut. A series that writes fewer files than it
// was asked for says how many it wrote; one file that cannot be written ends
// the series.
void save_range_multi(int first, int last, const char *dir, const char *prefix, const char *ext);
void save_range_single(int first, int last, const char *dir, const char *prefix, const char *ext);

#endif
