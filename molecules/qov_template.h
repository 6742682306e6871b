// Hydrogen templates (atom_templates.dat): where each polar hydrogen sits relative to three heavy
// atoms X, X1, X2 of its residue, used by the PDB reader to add missing hydrogens.
#ifndef QOV_TEMPLATE_H
#define QOV_TEMPLATE_H

// Reads the templates from path, or from atom_templates.dat along QOV_DATA, QOV_ROOT/examples,
// QOV_ROOT/data when path is empty, replacing what was held. Returns the number read.
int qov_open_template(const char *path);

// Index of the first template with that residue (or group) name and hydrogen internal name, with
// its external name and reference names copied out (buffers of 5 bytes, any may be null); -1 and
// the buffers untouched when there is none.
int qov_lookup_template(const char *residue, const char *h, char *he, char *x, char *x1, char *x2);

// Index of the first template at or after start whose residue field equals group; -1 when there
// is none or start is not below the template count. Visit a group with start 0, then previous + 1.
int qov_match_template(int start, const char *group);

// The names of template k (buffers of 5 bytes, any may be null); 1, or 0 when k is out of range.
int qov_get_template(int k, char *h, char *he, char *x, char *x1, char *x2);

// Position of template k's hydrogen given the positions a, b, c of X, X1, X2 (three floats each),
// written as three floats into out; nothing when k is not a template index.
void qov_apply_template(int k, const float *a, const float *b, const float *c, float *out);

// Writes "template.dmp" in the working directory: for every residue of the current structure and
// every template of its name whose four atoms are present, the hydrogen's unit direction and
// distance in the template's local frame, as "%-5s%-5s%-5s%-5s%-5s %5.3lf %5.3lf %5.3lf %.3lf\n"
// (residue, hydrogen, X, X1, X2, direction, length). The backbone amide hydrogen (H from N) takes X2
// from the previous residue and is skipped for the first residue of a chain.
void qov_dump_template(void);

#endif
