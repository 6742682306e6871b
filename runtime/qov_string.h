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
// 1 when `word` is one of the blank-separated words of `list` (an extension list), else 0.
int str_has_word(const char *list, const char *word);

// Reading a word as a number, all of it in decimal (blanks, tabs and line ends around it aside).
// str_whole_number takes digits with an optional sign; str_decimal_number also a point and an
// exponent, and its value is finite.  Both give STR_NUMBER and the value, or leave the value as it
// was and give STR_NOT_NUMBER (anything else in the word, or no digit) or STR_OUT_OF_RANGE (a whole
// number beyond int, a decimal beyond double).
enum { STR_NUMBER = 0, STR_NOT_NUMBER = 1, STR_OUT_OF_RANGE = 2 };
int str_whole_number(const char *word, int *value);
int str_decimal_number(const char *word, double *value);

// The shortest %g form of `v` that reads back as `v` (up to 17 digits), written into `text` of
// STR_EXACT_MAX characters, which is returned: two values that differ never print alike, as a
// value just outside a range and the range's end would with six digits.
enum { STR_EXACT_MAX = 32 };
const char *str_exact_decimal(double v, char *text);

#endif
