// String helpers for the record readers: fixed-column cutting (`str_field`, columns numbered from a
// base so PDB columns read as the format documents them), name cleaning, fixed-width table lookup and
// words read wholly as numbers.  No module state.
#include "runtime/qov_string.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int find_string(const char *key, const char *table, int width, int n)
{
  if (!key || !table || width < 1 || n < 1) return -1;
  size_t len = strlen(key);
  if (len > (size_t)width) return -1;
  for (int i = 0; i < n; i++) {
    const char *entry = table + (size_t)i * (size_t)width;
    if (strnlen(entry, (size_t)width) == len && memcmp(entry, key, len) == 0) return i;
  }
  return -1;
}

void str_ljust(char *destination, const char *source, int n)
{
  int k = 0;
  for (int i = 0; i < n && source[i]; i++)
    if (source[i] >= '!' && source[i] <= '~') destination[k++] = source[i];
  destination[k] = '\0';
}

int str_field(const char *line, int first, int last, int base, char *destination)
{
  int len = (int)strlen(line);
  int k = 0;
  int from = first - base;
  int to = last - base;
  if (from < 0) from = 0;
  if (first <= last && from < len) {
    for (int i = from; i <= to && i < len; i++)
      if (!isspace((unsigned char)line[i])) destination[k++] = line[i];
  }
  destination[k] = '\0';
  return len;
}

void str_alpha(const char *source, char *destination)
{
  int k = 0;
  for (; *source; source++)
    if (isalpha((unsigned char)*source)) destination[k++] = *source;
  destination[k] = '\0';
}

int str_rclip(char *text)
{
  int len = (int)strlen(text);
  int end = len;
  while (end > 0 && text[end - 1] == ' ') end--;
  text[end] = '\0';
  return len;
}

int str_upper(char *text)
{
  int len = 0;
  for (; text[len]; len++) text[len] = (char)toupper((unsigned char)text[len]);
  return len;
}

int str_lower(char *text)
{
  int len = 0;
  for (; text[len]; len++) text[len] = (char)tolower((unsigned char)text[len]);
  return len;
}

// ---- Numbers ----------------------------------------------------------------------------------

static const char *skip_blanks(const char *p)
{
  while (*p && isspace((unsigned char)*p)) p++;
  return p;
}

static const char *skip_digits(const char *p, int *count)
{
  while (isdigit((unsigned char)*p)) {
    p++;
    ++*count;
  }
  return p;
}

// The end of the decimal number that starts at p (sign, digits, point, exponent), or null when
// none starts there; `whole` allows neither point nor exponent.
static const char *number_end(const char *p, bool whole)
{
  int digits = 0;
  if (*p == '+' || *p == '-') p++;
  p = skip_digits(p, &digits);
  if (!whole && *p == '.') p = skip_digits(p + 1, &digits);
  if (digits == 0) return nullptr;
  if (!whole && (*p == 'e' || *p == 'E')) {
    const char *q = p + 1;
    int exponent = 0;
    if (*q == '+' || *q == '-') q++;
    q = skip_digits(q, &exponent);
    if (exponent == 0) return nullptr;
    p = q;
  }
  return p;
}

// The word's number starts after its leading blanks and ends before its trailing ones.
static const char *number_start(const char *word, bool whole)
{
  if (!word) return nullptr;
  const char *start = skip_blanks(word);
  const char *end = number_end(start, whole);
  return end && !*skip_blanks(end) ? start : nullptr;
}

int str_whole_number(const char *word, int *value)
{
  const char *start = number_start(word, true);
  if (!start) return STR_NOT_NUMBER;
  errno = 0;
  long long v = strtoll(start, nullptr, 10);
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return STR_OUT_OF_RANGE;
  *value = (int)v;
  return STR_NUMBER;
}

int str_decimal_number(const char *word, double *value)
{
  const char *start = number_start(word, false);
  if (!start) return STR_NOT_NUMBER;
  double v = strtod(start, nullptr);
  if (!std::isfinite(v)) return STR_OUT_OF_RANGE;
  *value = v;  // a value below the smallest double reads as 0 or nearly so
  return STR_NUMBER;
}

const char *str_exact_decimal(double v, char *text)
{
  for (int digits = 6; digits <= 17; digits++) {
    snprintf(text, STR_EXACT_MAX, "%.*g", digits, v);
    if (!std::isfinite(v) || strtod(text, nullptr) == v) break;
  }
  return text;
}

int str_has_word(const char *list, const char *word)
{
  if (!list || !*word) return 0;
  const size_t n = strlen(word);
  for (const char *p = strstr(list, word); p; p = strstr(p + n, word))
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return 1;
  return 0;
}
