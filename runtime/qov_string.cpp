// String helpers for the record readers: fixed-column cutting (`str_field`, columns numbered from a
// base so PDB columns read as the format documents them), name cleaning and fixed-width table lookup.
// No module state.
#include "runtime/qov_string.h"

#include <cctype>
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
