// String helpers: cutting fixed columns out of records, cleaning names, table lookup.  The index
// sorts and run lengths live in runtime/qov_sort.h, included here for callers of both.
#ifndef QOV_STRING_H
#define QOV_STRING_H

#include "runtime/qov_sort.h"

int find_string(const char *key, const char *table, int width, int n);
void str_ljust(char *destination, const char *source, int n);
int str_field(const char *line, int first, int last, int base, char *destination);
void str_alpha(const char *source, char *destination);
int str_rclip(char *text);
int str_upper(char *text);
int str_lower(char *text);

#endif
