// The coupling-coefficient table: G(l, k, j, m) for every l < N, in the order l, k <= l, j of the
// parity of l + k, m <= k, held in multiple precision (192 bits) with the start of each (l, k)
// block, read from or written to "qov_wigner.asc" in the disc cache as text that GMP writes and
// reads in the "C" numeric locale, closed by a check line over the rest (a file that fails it is
// reported and rebuilt). State: the table, its block starts, its order and the two
// precisions, per process; built on first use, grown on demand, owned by this module.
#include "expansion/qov_wigner.h"

#include <locale.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "expansion/qov_cache.h"
#include "expansion/qov_mp.h"
#include "runtime/qov_file.h"
#include "runtime/qov_lock.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_system.h"
#include "runtime/qov_tasks.h"
#include "runtime/qov_vm.h"

static const char wigner_file[] = "qov_wigner.asc";

static mpf_t *aljkm = nullptr;
static int *ilkjm = nullptr;
static int n_jlkm = 0;
static int table_bits = 192;
static int work_bits = 256;

// GMP reads and writes the decimal point of the numeric locale: hold "C" around file work.
struct c_numeric_locale {
  locale_t c_locale, saved;
  c_numeric_locale()
  {
    c_locale = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
    saved = c_locale ? uselocale(c_locale) : (locale_t)0;
  }
  ~c_numeric_locale()
  {
    if (!c_locale) return;
    uselocale(saved);
    freelocale(c_locale);
  }
};

int ljk_dim(int N)
{
  static int last_n = -1, last_dim = 0;
  if (N == last_n) return last_dim;
  int dim = 0;
  for (int l = 0; l < N; l++)
    for (int k = 0; k <= l; k++) dim += (k + 1) * (k + 1);
  last_n = N;
  last_dim = dim;
  return dim;
}

int ljkm_order() { return n_jlkm; }
const mpf_t *ljkm_table() { return aljkm; }
int ljkm_block(int L, int lmin) { return ilkjm[L * (L + 1) / 2 + lmin]; }

void ljkm_free()
{
  if (aljkm) qov_mp_free(aljkm, ljk_dim(n_jlkm));
  qov_vm_free(ilkjm);
  aljkm = nullptr;
  ilkjm = nullptr;
  n_jlkm = 0;
}

void ljkm_precision(int table, int work)
{
  ljkm_free();
  table_bits = table;
  work_bits = work;
}

static void fill_block_starts(int N)
{
  int count = 0;
  for (int l = 0; l < N; l++)
    for (int k = 0; k <= l; k++) {
      ilkjm[l * (l + 1) / 2 + k] = count;
      count += (k + 1) * (k + 1);
    }
}

// The file ends in one check line, "fnv1a64 " and 16 lower-case hex digits: the FNV-1a hash
// (qov_cache_hash_words) of every byte before that line.
static const char check_prefix[] = "fnv1a64 ";
enum { CHECK_LINE = (int)sizeof check_prefix - 1 + 16 + 1 };

static std::string check_line(const char *text, size_t n)
{
  char line[CHECK_LINE + 1];
  snprintf(line, sizeof line, "%s%016llx\n", check_prefix,
           (unsigned long long)qov_cache_hash_words(QOV_CACHE_HASH_START, text, n));
  return line;
}

// Whole file read into text; false when it cannot be read.
static bool read_all(qov_file *f, std::string &text)
{
  char chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, f->stream)) > 0) text.append(chunk, got);
  return !ferror(f->stream);
}

// 1 when the file held at least the table's values, its check line holds and all of them were read;
// a damaged file is reported as a warning (the table is then computed and the file rewritten).
static int read_table(int N)
{
  qov_file *f = qov_cache_fopen(wigner_file);
  if (!f) return 0;
  std::string text;
  const bool read = read_all(f, text);
  qov_cache_fclose(f);
  const std::string path = std::string(qov_cache_path()) + "/" + wigner_file;
  if (!read) {
    qov_wrn("Error reading %s at line %d.\n** [%s]\n", wigner_file, 1, strerror(errno ? errno : EIO));
    return 0;
  }
  const size_t body = text.size() >= CHECK_LINE ? text.size() - CHECK_LINE : 0;
  if (text.size() < CHECK_LINE || (body > 0 && text[body - 1] != '\n') ||
      text.compare(body, sizeof check_prefix - 1, check_prefix) != 0 || text.back() != '\n') {
    qov_cache_damaged(path.c_str(), "has no sound check record (damaged, or written by an earlier version)");
    return 0;
  }
  if (text.compare(body, CHECK_LINE, check_line(text.data(), body)) != 0) {
    qov_cache_damaged(path.c_str(), "fails its checksum");
    return 0;
  }
  if (body == 0) return 0;
  FILE *in = fmemopen(&text[0], body, "r");
  if (!in) return 0;
  c_numeric_locale c_locale;
  int dim = ljk_dim(N), count = 0, ok = 1;
  if (fscanf(in, "%d", &count) != 1 || count < dim) ok = 0;  // written for a lower order
  for (int i = 0; ok && i < dim; i++) {
    errno = 0;
    if (mpf_inp_str(aljkm[i], in, 10) == 0) {
      qov_wrn("Error reading %s at line %d.\n** [%s]\n", wigner_file, i + 1, strerror(errno ? errno : EINVAL));
      ok = 0;
    }
    if ((i & 1023) == 0) qov_serve_point();  // a job's lead stays served while it reads
  }
  fclose(in);
  return ok;
}

// The table to order N; false when the job asked to stop before it was whole.
static bool compute_table(int N)
{
  qov_msg("Calculating Wigner coefficients to N=%d ...\n", N);
  int timer = note_time();
  mpf_t *tmp = qov_mp_get(N);
  mpf_t s, c;
  mpf_init(s);
  mpf_init(c);
  int count = 0;
  bool stopped = false;
  for (int l = 0; l < N && !stopped; l++)
    for (int k = 0; k <= l && !stopped; k++) {
      ilkjm[l * (l + 1) / 2 + k] = count;
      mpf_sqrt_ui(s, (unsigned long)((2 * k + 1) * (2 * l + 1)));
      for (int j = l - k; j <= l + k; j += 2) {
        mp_wcc_all(l, k, j, tmp);
        mpf_mul(c, s, tmp[0]);
        for (int m = 0; m <= k; m++) mpf_mul(aljkm[count + m], c, tmp[m]);
        count += k + 1;
      }
      qov_serve_point();  // a job's lead stays served while it computes
      stopped = qov_job_stopping() != 0;
    }
  mpf_clear(s);
  mpf_clear(c);
  qov_mp_free(tmp, N);
  if (stopped) return false;
  qov_msg("Done %d coupling coefficients to N=%d in %.2lf seconds.\n", count, N, delta_time(timer));
  return true;
}

void ljkm_init(int N)
{
  if (N < 1 || n_jlkm >= N) return;
  ljkm_free();
  qov_mp_precision saved(table_bits);
  ilkjm = static_cast<int *>(qov_vm_get_0(N * (N + 1) / 2 * (int)sizeof(int)));
  aljkm = qov_mp_get(ljk_dim(N));
  n_jlkm = N;  // the length ljkm_free releases
  if (!ilkjm || !aljkm) {
    ljkm_free();
    return;
  }
  mp_bits(work_bits);
  int cache_on = qov_cache_type() == 1;
  if (cache_on && read_table(N)) {
    fill_block_starts(N);
    return;
  }
  if (!compute_table(N)) {  // cut short: neither kept nor written
    ljkm_free();
    return;
  }
  if (cache_on) wcc_write(N);
}

void wcc_write(int N)
{
  qov_file *f = qov_cache_fcreate(wigner_file);
  if (!f) return;
  ljkm_init(N);
  c_numeric_locale c_locale;
  int dim = ljk_dim(N);
  // The text is made in memory first, so that its check line can follow it.
  char *text = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&text, &size);
  int ok = out && n_jlkm >= N && fprintf(out, "%d\n", dim) > 0;
  for (int i = 0; ok && i < dim; i++) {
    if (mpf_out_str(out, 10, 0, aljkm[i]) < 1) {
      qov_err("Error writing to file: %s.\n [%s]\n", wigner_file, strerror(errno));
      ok = 0;
    } else {
      fputc('\n', out);
    }
    if ((i & 1023) == 0) qov_serve_point();
  }
  if (out && fclose(out) != 0) ok = 0;
  if (ok) {
    const std::string check = check_line(text, size);
    ok = fwrite(text, 1, size, f->stream) == size && fputs(check.c_str(), f->stream) >= 0;
    if (!ok) qov_err("Error writing to file: %s.\n [%s]\n", wigner_file, strerror(errno));
  }
  free(text);
  if (!ok) {
    qov_cache_fdiscard(f);  // an incomplete table never takes the file's name
    return;
  }
  if (qov_cache_fclose(f) != 0)
    qov_err("Error writing to file: %s.\n [%s]\n", wigner_file, strerror(errno));
}
