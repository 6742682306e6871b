// Hydrogen template table read from atom_templates.dat: per template the residue or terminal
// group, the hydrogen's internal and external names, three reference atoms and the hydrogen's
// direction and distance in the local frame (X at the origin, X1 on -z, X2 in the xz half-plane
// with x >= 0). Lives on the guarded heap; a lookup that finds none loads the file, once for each
// PDB file. Also writes the hydrogens of the current structure back out in the same frame
// ("template.dmp").
#include "molecules/qov_template.h"

#include <cmath>
#include <cstring>

#include "geometry/qov_transform.h"
#include "molecules/qov_data_file.h"
#include "molecules/qov_pdb.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_save.h"
#include "runtime/qov_vm.h"

struct h_template {
  char residue[5], h[5], he[5], x[5], x1[5], x2[5];
  float dir[3];
  float dist;
};

static h_template *Templates;
static int Ntemplates, Templates_capacity;

static int parse_template(const qov_data_line &line, h_template *t)
{
  if (line.n_fields < 10) return 0;
  char *names[6] = {t->residue, t->h, t->he, t->x, t->x1, t->x2};
  for (int i = 0; i < 6; i++) {
    const char *field = line.field[i];
    if (i == 2 && field[0] == 'x') {  // a leading 'x' stands for a blank
      if (strlen(field) > 4) return 0;
      t->he[0] = ' ';
      snprintf(t->he + 1, 4, "%s", field + 1);
      continue;
    }
    if (!qov_data_name(field, names[i], 4)) return 0;
  }
  for (int i = 0; i < 3; i++)
    if (!qov_data_float(line.field[6 + i], &t->dir[i])) return 0;
  return qov_data_float(line.field[9], &t->dist);
}

int qov_open_template(const char *path)
{
  static const qov_data_source source = {"atom_templates.dat", QOV_DATA_EXAMPLES, qov_err,
                                         "Failed to open hydrogen template file", "#",
                                         "Bad atom template: line ignored", 50};
  return qov_data_read_rows(source, path, Templates, &Ntemplates, &Templates_capacity, parse_template);
}

static void ensure_loaded(void)
{
  static qov_data_try lookup_load;
  if (Ntemplates == 0 && qov_data_try_due(&lookup_load)) qov_open_template("");
}

static void copy_name(char *out, const char *name)
{
  if (out) memcpy(out, name, 5);
}

int qov_get_template(int k, char *h, char *he, char *x, char *x1, char *x2)
{
  ensure_loaded();
  if (k < 0 || k >= Ntemplates) return 0;
  const h_template &t = Templates[k];
  copy_name(h, t.h);
  copy_name(he, t.he);
  copy_name(x, t.x);
  copy_name(x1, t.x1);
  copy_name(x2, t.x2);
  return 1;
}

int qov_lookup_template(const char *residue, const char *h, char *he, char *x, char *x1, char *x2)
{
  ensure_loaded();
  if (!residue || !h) return -1;
  for (int k = 0; k < Ntemplates; k++) {
    if (strcmp(Templates[k].residue, residue) != 0 || strcmp(Templates[k].h, h) != 0) continue;
    qov_get_template(k, nullptr, he, x, x1, x2);
    return k;
  }
  return -1;
}

int qov_match_template(int start, const char *group)
{
  ensure_loaded();
  if (!group || start >= Ntemplates) return -1;
  for (int k = start < 0 ? 0 : start; k < Ntemplates; k++)
    if (strcmp(Templates[k].residue, group) == 0) return k;
  return -1;
}

void qov_apply_template(int k, const float *a, const float *b, const float *c, float *out)
{
  ensure_loaded();
  if (k < 0 || k >= Ntemplates || !a || !b || !c || !out) return;
  const h_template &t = Templates[k];
  qov_transform frame = tf_origin_negz_posx(qov_point{a[0], a[1], a[2]}, qov_point{b[0], b[1], b[2]},
                                            qov_point{c[0], c[1], c[2]});
  qov_point local{t.dir[0] * (double)t.dist, t.dir[1] * (double)t.dist, t.dir[2] * (double)t.dist};
  qov_point p = pt_tfpt(tf_inverse(frame), local);
  out[0] = (float)p.x;
  out[1] = (float)p.y;
  out[2] = (float)p.z;
}

// Writes one dump line for template k when its hydrogen and three reference atoms are found.
static void dump_one(qov_file *f, const char *residue, const h_template &t, int first, int last,
                     int prev_first, int prev_last)
{
  bool backbone = strcmp(t.h, "H") == 0 && strcmp(t.x, "N") == 0;
  int h = pdb_match_atom(t.h, first, last);
  int x = pdb_match_atom(t.x, first, last);
  int x1 = pdb_match_atom(t.x1, first, last);
  int x2 = backbone ? pdb_match_atom(t.x2, prev_first, prev_last) : pdb_match_atom(t.x2, first, last);
  if (h < 0 || x < 0 || x1 < 0 || x2 < 0) return;
  qov_transform frame = tf_origin_negz_posx(pdb_atom_basept(x), pdb_atom_basept(x1), pdb_atom_basept(x2));
  qov_point p = pt_tfpt(frame, pdb_atom_basept(h));
  double length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
  if (length <= 0.0) return;
  qov_fprintf(f, "%-5s%-5s%-5s%-5s%-5s %5.3lf %5.3lf %5.3lf %.3lf\n", residue, t.h, t.x, t.x1, t.x2,
              p.x / length, p.y / length, p.z / length, length);
}

void qov_dump_template(void)
{
  ensure_loaded();
  qov_msg("Writing hydrogen template file: template.dmp\n");
  qov_file *f = qov_save_open("template.dmp");  // in place only when complete
  if (!f) {
    qov_err("Failed to create hydrogen template file: template.dmp\n");
    return;
  }
  for (int c = 1;; c++) {
    char id[2];
    int residues, atoms, bonds;
    pdb_chain(c, id, &residues, &atoms, &bonds);
    if (residues < 1) break;
    int prev_first = -1, prev_last = -2;
    for (int r = 1; r <= residues; r++) {
      char name[8], rid[8];
      int first, last;
      pdb_residue(c, r, name, rid, &first, &last);
      for (int k = 0; k < Ntemplates; k++) {
        const h_template &t = Templates[k];
        if (strcmp(t.residue, name) != 0) continue;
        if (strcmp(t.h, "H") == 0 && strcmp(t.x, "N") == 0 && r == 1) continue;
        dump_one(f, name, t, first, last, prev_first, prev_last);
      }
      prev_first = first;
      prev_last = last;
    }
  }
  if (qov_save_close(f) != 0) qov_err("Failed to write hydrogen template file: template.dmp\n");
}
