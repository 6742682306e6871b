// The shared line format of the reference data files: the search for a table along QOV_DATA,
// QOV_ROOT/examples and QOV_ROOT/data, line reading with comment removal and field splitting, and
// strict field conversion.  Keeps only the path buffer of the last search; the tables themselves
// belong to their readers.
#include "molecules/qov_data_file.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/qov_logger.h"
#include "runtime/qov_path.h"
#include "runtime/qov_system.h"
#include "runtime/qov_vm.h"

const char *qov_data_path(const char *name, const char *default_name, int where)
{
  static char path[QOV_PATH_MAX + 1];
  const char *found;
  if (name && *name) {
    found = name;
  } else {
    std::string root = qov_getenv("QOV_ROOT");
    std::string examples = root.empty() ? "" : root + "/examples";
    std::string data = root.empty() ? "" : root + "/data";
    const char *user = qov_getenv("QOV_DATA");
    if (where == QOV_DATA_EXAMPLES)
      found = qov_findfile(default_name, 3, user, examples.c_str(), data.c_str());
    else
      found = qov_findfile(default_name, 2, user, data.c_str());
  }
  snprintf(path, sizeof path, "%s", found);
  return path;
}

qov_file *qov_data_open(const char *path)
{
  if (!path || !*path) return nullptr;
  return qov_fopen(path, "r");
}

void qov_data_hint(void) { qov_msg("Make sure that QOV_ROOT is set to Qov's home directory.\n"); }

qov_file *qov_data_open_table(const char *name, const char *default_name, int where,
                              void (*report)(const char *, ...), const char *failure)
{
  const char *path = qov_data_path(name, default_name, where);
  errno = ENOENT;
  qov_file *f = qov_data_open(path);
  if (!f) {
    const int reason = errno;
    report("%s: %s\n** [%s]\n", failure, path, strerror(reason));
    // Only a search under QOV_ROOT depends on it; a name the user gave is opened as given.
    if (!name || !*name) qov_data_hint();
  }
  return f;
}

int qov_data_next(qov_file *stream, int keep, const char *comments, qov_data_line *line)
{
  if (keep > QOV_DATA_LONG_LINE) keep = QOV_DATA_LONG_LINE;
  for (;;) {
    if (qov_freadln(stream, keep + 1, line->text) < 0) return -1;
    line->text[strcspn(line->text, comments)] = '\0';
    memcpy(line->work, line->text, sizeof line->work);
    line->n_fields = 0;
    for (char *p = strtok(line->work, " \t\r\v\f"); p; p = strtok(nullptr, " \t\r\v\f")) {
      if (line->n_fields == QOV_DATA_MAX_FIELDS) break;
      line->field[line->n_fields++] = p;
    }
    if (line->n_fields > 0) return line->n_fields;
  }
}

int qov_data_read(const qov_data_source &source, const char *name,
                  int (*take)(const qov_data_line &line, void *context), void *context)
{
  qov_file *f = qov_data_open_table(name, source.default_name, source.where, source.report, source.failure);
  if (!f) return -1;
  int rows = 0, bad = 0;
  qov_data_line line;
  while (qov_data_next(f, QOV_DATA_LINE, source.comments, &line) > 0) {
    int taken = take(line, context);
    if (taken < 0) break;
    if (taken == QOV_DATA_BAD && ++bad <= QOV_DATA_BAD_SHOWN)
      qov_msg("%s: %s\n", source.refused, line.text);
    else if (taken == QOV_DATA_TAKEN)
      rows++;
  }
  // A file that is no table of this kind at all (a PDB file given as atom types) says so in a few
  // lines, not one for each of its lines.
  if (bad > QOV_DATA_BAD_SHOWN)
    qov_msg("%d more bad lines ignored in data file: %s\n", bad - QOV_DATA_BAD_SHOWN,
            qov_data_path(name, source.default_name, source.where));
  const char *why = qov_ferror(f);
  if (why)
    qov_err("Failed to read data file: %s\n** [%s]\n", name && *name ? name : source.default_name, why);
  qov_fclose(f);
  return why ? QOV_DATA_UNREAD : rows;
}

static unsigned Round = 1;  // never 0, the round of a table not tried yet

bool qov_data_try_due(qov_data_try *table)
{
  if (table->round == Round) return false;
  table->round = Round;
  return true;
}

void qov_data_new_round(void) { Round = Round + 1 == 0 ? 1 : Round + 1; }

void *qov_data_room(void *table, int count, int *capacity, int step, int row_size)
{
  if (table && count < *capacity) return table;
  int rows = table ? *capacity + step : step;
  void *grown = table ? qov_vm_mod(table, rows * row_size) : qov_vm_get_0(rows * row_size);
  if (!grown || grown == table) return nullptr;  // qov_vm_mod keeps the old block on failure
  *capacity = rows;
  return grown;
}

void *qov_data_trim(void *table, int count, int row_size)
{
  if (!table) return table;
  void *cut = qov_vm_mod(table, (count > 0 ? count : 1) * row_size);
  return cut ? cut : table;
}

int qov_data_group_row(qov_data_group *&groups, int *count, int *capacity, int step, const char *residue,
                       int row)
{
  if (*count == 0 || strcmp(groups[*count - 1].residue, residue) != 0) {
    if (!qov_data_grow(groups, *count, capacity, step)) return 0;
    qov_data_group &g = groups[(*count)++];
    snprintf(g.residue, sizeof g.residue, "%s", residue);
    g.first = row;
    g.count = 0;
  }
  groups[*count - 1].count++;
  return 1;
}

int qov_data_name(const char *field, char *out, int max_chars)
{
  size_t n = strlen(field);
  if (n == 0 || n > (size_t)max_chars) return 0;
  memcpy(out, field, n + 1);
  return 1;
}

int qov_data_int(const char *field, int *out)
{
  char *end;
  errno = 0;
  long v = strtol(field, &end, 10);
  if (end == field || *end || errno || v < INT_MIN || v > INT_MAX) return 0;
  *out = (int)v;
  return 1;
}

int qov_data_float(const char *field, float *out)
{
  char *end;
  double v = strtod(field, &end);
  if (end == field || *end || !std::isfinite(v) || std::fabs(v) > 3.0e38) return 0;
  *out = (float)v;
  return 1;
}
