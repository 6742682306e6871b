// Index sorts and run lengths.  The number sorts are eight-bit least-significant-digit radix sorts:
// one stable distribution pass per key byte, the byte order taken from the host (`qov_endian`), the
// sign bit inverted in the last pass, and for floats the negative block reversed so it runs from the
// most negative value up (equal negative keys then end in reverse input order, -0.0 before +0.0).
// The only module state is the pair of byte-offset tables; scratch space is taken per call.
#include "runtime/qov_sort.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/qov_system.h"
#include "runtime/qov_vm.h"

// Key byte offsets from the most significant byte to the least.
static const int big4_int_perm[4] = {0, 1, 2, 3};
static const int lit4_int_perm[4] = {3, 2, 1, 0};
static const int big4_flt_perm[4] = {0, 1, 2, 3};
static const int lit4_flt_perm[4] = {3, 2, 1, 0};
static const int big8_flt_perm[8] = {0, 1, 2, 3, 4, 5, 6, 7};
static const int lit8_flt_perm[8] = {7, 6, 5, 4, 3, 2, 1, 0};

static bool big_endian(void) { return qov_endian() == 1; }

// Sorts n keys of `width` bytes found every `stride` bytes from `base`; `perm` lists the key's bytes
// from most to least significant.  With `real`, the leading block of negative keys is reversed.
static void radix8_sort(const unsigned char *base, int n, size_t stride, int width, const int *perm, bool real,
                        int *index)
{
  for (int i = 0; i < n; i++) index[i] = i;
  int *scratch = static_cast<int *>(qov_vm_get(n * (int)sizeof(int)));
  if (!scratch) return;  // reported by the heap; the index stays in input order
  int *from = index, *to = scratch;
  for (int k = width - 1; k >= 0; k--) {
    const unsigned char flip = k == 0 ? 0x80 : 0;  // negative keys before positive ones
    const unsigned char *bytes = base + perm[k];
    int start[257] = {0};
    for (int i = 0; i < n; i++) start[(bytes[(size_t)from[i] * stride] ^ flip) + 1]++;
    for (int b = 0; b < 256; b++) start[b + 1] += start[b];
    for (int i = 0; i < n; i++) to[start[bytes[(size_t)from[i] * stride] ^ flip]++] = from[i];
    int *t = from;
    from = to;
    to = t;
  }
  if (from != index) memcpy(index, from, (size_t)n * sizeof(int));
  qov_vm_free(scratch);
  if (!real) return;
  int negatives = 0;
  while (negatives < n && base[(size_t)index[negatives] * stride + perm[0]] >= 128) negatives++;
  for (int i = 0, j = negatives - 1; i < j; i++, j--) {
    int t = index[i];
    index[i] = index[j];
    index[j] = t;
  }
}

void qov_sortj(const int *records, int n, int w, int *index)
{
  if (n < 1 || w < 1) return;
  radix8_sort(reinterpret_cast<const unsigned char *>(records), n, (size_t)w * sizeof(int), 4,
              big_endian() ? big4_int_perm : lit4_int_perm, false, index);
}

// Plain keys are records of one int.
void qov_sortl(const int *keys, int n, int *index) { qov_sortj(keys, n, 1, index); }

void qov_sortf(const float *keys, int n, int *index)
{
  if (n < 1) return;
  radix8_sort(reinterpret_cast<const unsigned char *>(keys), n, sizeof(float), 4,
              big_endian() ? big4_flt_perm : lit4_flt_perm, true, index);
}

void qov_sortd(const double *keys, int n, int *index)
{
  if (n < 1) return;
  radix8_sort(reinterpret_cast<const unsigned char *>(keys), n, sizeof(double), 8,
              big_endian() ? big8_flt_perm : lit8_flt_perm, true, index);
}

// A float as an unsigned word in qov_sortf's order of keys (negative keys from the largest
// magnitude up, -0.0 before +0.0); equal words are equal keys, bit for bit.
static uint32_t float_word(float key)
{
  uint32_t u;
  memcpy(&u, &key, sizeof u);
  return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

static float word_float(uint32_t w)
{
  const uint32_t u = (w & 0x80000000u) ? (w & 0x7fffffffu) : ~w;
  float key;
  memcpy(&key, &u, sizeof key);
  return key;
}

void qov_sortf_range(const float *keys, int n, float *lowest, float *highest)
{
  if (n < 1) return;
  uint32_t lo = float_word(keys[0]), hi = lo;
  for (int i = 1; i < n; i++) {
    const uint32_t w = float_word(keys[i]);
    lo = w < lo ? w : lo;
    hi = w > hi ? w : hi;
  }
  *lowest = word_float(lo);
  *highest = word_float(hi);
}

// Counts of the keys by one half of their words (65536 of them), kept from call to call: the
// lists between the stages hold millions, and fresh pages for the counts at every call would cost
// more than the counting.  The program has no threads.
static unsigned half_count[65536];

// The k-th smallest word: the first pass counts every key by the top half of its word, which fixes
// that half; the second counts by the low half only the keys that share it.  Two streaming passes
// over the keys, no copy of them.
float qov_sortf_nth(const float *keys, int n, int k)
{
  if (n < 1) return 0.0f;
  k = k < 0 ? 0 : k >= n ? n - 1 : k;
  unsigned rank = (unsigned)k;
  memset(half_count, 0, sizeof half_count);
  for (int i = 0; i < n; i++) half_count[float_word(keys[i]) >> 16]++;
  uint32_t top = 0;
  while (rank >= half_count[top]) rank -= half_count[top++];
  memset(half_count, 0, sizeof half_count);
  for (int i = 0; i < n; i++) {
    const uint32_t w = float_word(keys[i]);
    if ((w >> 16) == top) half_count[w & 0xffffu]++;
  }
  uint32_t low = 0;
  while (rank >= half_count[low]) rank -= half_count[low++];
  return word_float(top << 16 | low);
}

// The sorted order restricted to some keys is the order qov_sortf gives those keys alone, taken in
// input order: the first k are the keys below the k-th smallest, and of those equal to it the
// first in input order (the last, for a negative key), sorted among themselves.
void qov_sortf_top(const float *keys, int n, int k, int *index)
{
  if (n < 1 || k < 1) return;
  if (k > n) k = n;
  const uint32_t bound = float_word(qov_sortf_nth(keys, n, k - 1));
  std::vector<int> below, equal;
  below.reserve((size_t)k);
  for (int i = 0; i < n; i++)
    if (float_word(keys[i]) < bound) below.push_back(i);
  int wanted = k - (int)below.size();
  const bool negative = !(bound & 0x80000000u);
  for (int t = 0; t < n && wanted > 0; t++) {
    const int i = negative ? n - 1 - t : t;
    if (float_word(keys[i]) == bound) {
      equal.push_back(i);
      wanted--;
    }
  }
  if (negative) std::reverse(equal.begin(), equal.end());
  std::vector<int> picked((size_t)k);
  std::merge(below.begin(), below.end(), equal.begin(), equal.end(), picked.begin());
  std::vector<float> sub((size_t)k);
  for (int j = 0; j < k; j++) sub[(size_t)j] = keys[picked[(size_t)j]];
  std::vector<int> order((size_t)k);
  qov_sortf(sub.data(), k, order.data());
  for (int j = 0; j < k; j++) index[j] = picked[(size_t)order[(size_t)j]];
}

int qov_sortf_place(const float *keys, int n, int i)
{
  if (i < 0 || i >= n) return -1;
  const uint32_t own = float_word(keys[i]);
  const bool negative = !(own & 0x80000000u);
  int place = 0;
  for (int j = 0; j < n; j++) {
    const uint32_t w = float_word(keys[j]);
    place += w < own || (w == own && (negative ? j > i : j < i));
  }
  return place;
}

// Quicksort without recursion: each range is partitioned by exchange between two moving ends (the
// pivot rides on whichever end was last swapped), and the sides go on an explicit stack, the upper
// side on top.
void qov_sortc(const char *const *texts, int n, int *index)
{
  if (n < 1) return;
  for (int i = 0; i < n; i++) index[i] = i;
  int *stack = static_cast<int *>(qov_vm_get((n + 2) * (int)sizeof(int)));
  if (!stack) return;
  int top = 0;
  stack[top++] = n - 1;
  stack[top++] = 0;
  while (top > 0) {
    int lo = stack[--top];
    int hi = stack[--top];
    int i = lo, j = hi;
    bool pivot_low = true;
    while (i < j) {
      if (strcmp(texts[index[i]], texts[index[j]]) > 0) {
        int t = index[i];
        index[i] = index[j];
        index[j] = t;
        pivot_low = !pivot_low;
      }
      if (pivot_low) j--;
      else i++;
    }
    if (i - 1 > lo) {
      stack[top++] = i - 1;
      stack[top++] = lo;
    }
    if (hi > i + 1) {
      stack[top++] = hi;
      stack[top++] = i + 1;
    }
  }
  qov_vm_free(stack);
}

int zspanl(const int *keys, int i, int n)
{
  if (i < 0 || i >= n) return 0;
  int k = i + 1;
  while (k < n && keys[k] == keys[i]) k++;
  return k - i;
}

int zspani(const unsigned int *keys, int i, int n)
{
  if (i < 0 || i >= n) return 0;
  int k = i + 1;
  while (k < n && keys[k] == keys[i]) k++;
  return k - i;
}

int zspanl_s(const int *keys, int i, int n, const int *index)
{
  if (i < 0 || i >= n) return 0;
  int k = i + 1;
  while (k < n && keys[index[k]] == keys[index[i]]) k++;
  return k - i;
}

int zspanf(const float *keys, int i, int n)
{
  if (i < 0 || i >= n) return 0;
  int k = i + 1;
  while (k < n && std::fabs(keys[k] - keys[k - 1]) <= 1e-6) k++;
  return k - i;
}

int zspanf_s(const float *keys, int i, int n, const int *index)
{
  if (i < 0 || i >= n) return 0;
  int k = i + 1;
  while (k < n && std::fabs(keys[index[k]] - keys[index[i]]) <= 1e-6) k++;
  return k - i;
}
