// The line format shared by the reference data files under QOV_ROOT/data: where a file is found,
// how a line is read ('#' comments, at most 80 characters kept, white-space separated fields) and
// how its fields are converted.  Every table reader of the molecules folder reads through here.
#ifndef QOV_DATA_FILE_H
#define QOV_DATA_FILE_H

#include "runtime/qov_file.h"
#include "runtime/qov_vm.h"

enum {
  QOV_DATA_LINE = 80,         // characters of a line that are kept
  QOV_DATA_LONG_LINE = 200,   // the same for torsion_data.dat
  QOV_DATA_MAX_FIELDS = 24,
  QOV_DATA_BAD_SHOWN = 5,     // bad lines of one read quoted; the rest are counted in one line
};

// Which directories the search looks in besides QOV_DATA and QOV_ROOT/data.
enum { QOV_DATA_PLAIN = 0, QOV_DATA_EXAMPLES = 1 };

// The path a table is read from: the given name unchanged when it is not empty, else the
// default name searched in QOV_DATA, then (with QOV_DATA_EXAMPLES) QOV_ROOT/examples, then
// QOV_ROOT/data.  Returns a module buffer that the next call overwrites.
const char *qov_data_path(const char *name, const char *default_name, int where);

// Opens a table for reading (null when it cannot be opened; the caller reports it).
qov_file *qov_data_open(const char *path);

// The hint given after every failure to open a reference data file.
void qov_data_hint(void);

// Opens the table that qov_data_path(name, default_name, where) finds. When it cannot be opened,
// `report` (qov_msg, qov_wrn or qov_err) gives "<failure>: <path>" and the reason, the hint follows
// when the default name was searched for (no name given), and null is returned.
qov_file *qov_data_open_table(const char *name, const char *default_name, int where,
                              void (*report)(const char *, ...), const char *failure);

// One data line, cut at its comment, with its fields split in place.
struct qov_data_line {
  char text[QOV_DATA_LONG_LINE + 1];   // the line after comment removal (for messages)
  char work[QOV_DATA_LONG_LINE + 1];   // the same text, split into fields
  char *field[QOV_DATA_MAX_FIELDS];
  int n_fields;
};

// Reads the next line that holds at least one field: at most `keep` characters of the line are
// kept, the text from any character of `comments` on is dropped. Returns the field count, or -1
// at the end of the stream.
int qov_data_next(qov_file *stream, int keep, const char *comments, qov_data_line *line);

// Makes room for one more row of a table on the guarded heap: when count has reached *capacity
// the table grows by step rows. Returns the (possibly moved) table, or null when memory ran out
// (the old table is then still valid and *capacity unchanged).
void *qov_data_room(void *table, int count, int *capacity, int step, int row_size);

// Cuts a table to exactly count rows (keeps at least one row so the pointer stays valid).
void *qov_data_trim(void *table, int count, int row_size);

// The same two for a table of Row. qov_data_grow makes room for row `count` and returns false
// when memory ran out (the table is then unchanged); qov_data_fit cuts the table to its rows
// and sets *capacity to match.
template <typename Row>
inline bool qov_data_grow(Row *&table, int count, int *capacity, int step)
{
  void *grown = qov_data_room(table, count, capacity, step, (int)sizeof(Row));
  if (!grown) return false;
  table = static_cast<Row *>(grown);
  return true;
}

template <typename Row>
inline void qov_data_fit(Row *&table, int count, int *capacity)
{
  table = static_cast<Row *>(qov_data_trim(table, count, (int)sizeof(Row)));
  *capacity = table ? (count > 0 ? count : 1) : 0;
}

// Where a table is found and how its lines are read: the default file name and search (as for
// qov_data_path), how a file that cannot be opened is reported (as for qov_data_open_table), the
// comment characters, the text that reports a refused line ("<refused>: <line>"), and how many
// rows the table grows by at a time.
struct qov_data_source {
  const char *default_name;
  int where;
  void (*report)(const char *, ...);
  const char *failure;
  const char *comments;
  const char *refused;
  int step;
};

// What take() below answers for one line: a row taken, a line refused (the reader reports it with
// the source's text, then skips it), a line refused that take() has reported itself, or stop
// reading (memory ran out).
enum { QOV_DATA_STOP = -1, QOV_DATA_BAD = 0, QOV_DATA_TAKEN = 1, QOV_DATA_REFUSED = 2 };

// What qov_data_read gives for a file that opened but could not be read to its end (reported with
// the reason): the rows handed to take() before the failure are a part of the table, to be dropped.
enum { QOV_DATA_UNREAD = -2 };

// Opens the table that `name` or the source's default names and hands each data line (at most
// QOV_DATA_LINE characters kept, the rest of a longer line ignored) to take(line, context), which
// answers as above. The first QOV_DATA_BAD_SHOWN bad lines are quoted, any more counted in one line
// at the end ("<n> more bad lines ignored in data file: <path>"). Closes the file. Returns the rows
// taken, -1 when the file could not be opened, or QOV_DATA_UNREAD when it could not be read to its
// end.
int qov_data_read(const qov_data_source &source, const char *name,
                  int (*take)(const qov_data_line &line, void *context), void *context);

// The tables that a lookup loads when it finds them empty (atom types, names, colours, bonds and
// hydrogen templates, asked for every atom or residue of a structure) read their file once for each
// PDB file: a file missing or giving no rows is reported once, not once for every lookup.  Each
// such table keeps one qov_data_try; qov_data_try_due is true once per round (and then marks the
// table tried), and qov_data_new_round, which the PDB reader calls for each file, begins the next
// round.  The explicit opens always read.
struct qov_data_try {
  unsigned round = 0;
};
bool qov_data_try_due(qov_data_try *table);
void qov_data_new_round(void);

// Frees a table of Row and empties it.
template <typename Row>
inline void qov_data_clear(Row *&table, int *count, int *capacity)
{
  if (table) qov_vm_free(table);
  table = nullptr;
  *count = *capacity = 0;
}

// Reads a whole table of Row afresh: parse(line, &row) converts each line (returning false for a
// bad one), and the rows are appended in file order to a new table that then replaces the old one.
// A file that could not be read to its end keeps the old table whole. Returns the row count.
template <typename Row, typename Parse>
inline int qov_data_read_rows(const qov_data_source &source, const char *name, Row *&table, int *count,
                              int *capacity, Parse parse)
{
  Row *fresh = nullptr;
  int n = 0, room = 0;
  auto take = [&](const qov_data_line &line) -> int {
    Row row{};
    if (!parse(line, &row)) return QOV_DATA_BAD;
    if (!qov_data_grow(fresh, n, &room, source.step)) return QOV_DATA_STOP;
    fresh[n++] = row;
    return QOV_DATA_TAKEN;
  };
  const int read = qov_data_read(source, name, [](const qov_data_line &line, void *context) {
    return (*static_cast<decltype(take) *>(context))(line);
  }, &take);
  if (read == QOV_DATA_UNREAD) {
    qov_data_clear(fresh, &n, &room);
    return *count;
  }
  qov_data_clear(table, count, capacity);
  table = fresh;
  *count = n;
  *capacity = room;
  return *count;
}

// A run of consecutive table rows that belong to one residue name.
struct qov_data_group {
  char residue[5];
  int first, count;
};

// Counts row `row` into the groups of a table: a residue other than the last group's opens a new
// group (step groups are added at a time). Returns 0 when memory ran out.
int qov_data_group_row(qov_data_group *&groups, int *count, int *capacity, int step, const char *residue,
                       int row);

// Conversions of one field: 1 when the whole field converts (and fits), else 0.
int qov_data_name(const char *field, char *out, int max_chars);
int qov_data_int(const char *field, int *out);
int qov_data_float(const char *field, float *out);

#endif
