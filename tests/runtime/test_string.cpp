// Index sorts order keys as documented (ties, negative keys, -0.0, record strides), checked against a
// brute-force oracle; run lengths and the column cutters on small tables of cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "runtime/qov_string.h"

namespace {

// The documented order: ascending, equal keys in input order, except that equal negative floating
// keys come in reverse input order and -0.0 sorts before +0.0.
template <typename T>
std::vector<int> oracle(const std::vector<T> &keys, bool real)
{
  std::vector<int> index(keys.size());
  std::iota(index.begin(), index.end(), 0);
  std::stable_sort(index.begin(), index.end(), [&](int a, int b) {
    T x = keys[a], y = keys[b];
    if (real && x == 0 && y == 0 && std::signbit(x) != std::signbit(y)) return std::signbit(x);
    if (x != y) return x < y;
    return real && std::signbit(x) ? a > b : false;
  });
  return index;
}

std::vector<int> sortl(const std::vector<int> &keys)
{
  std::vector<int> index(keys.size(), -7);
  qov_sortl(keys.data(), (int)keys.size(), index.data());
  return index;
}

std::vector<int> sortf(const std::vector<float> &keys)
{
  std::vector<int> index(keys.size(), -7);
  qov_sortf(keys.data(), (int)keys.size(), index.data());
  return index;
}

std::vector<int> sortd(const std::vector<double> &keys)
{
  std::vector<int> index(keys.size(), -7);
  qov_sortd(keys.data(), (int)keys.size(), index.data());
  return index;
}

TEST(Sort, IntegerCasesKeepTiesInInputOrder)
{
  struct Case {
    std::vector<int> keys, want;
  } cases[] = {
      {{5, -1, 5, 0}, {1, 3, 0, 2}},
      {{3}, {0}},
      {{2, 2, 2}, {0, 1, 2}},
      {{INT32_MAX, INT32_MIN, -1, 0, 1}, {1, 2, 3, 4, 0}},
      {{-256, -255, 255, 256, -1}, {0, 1, 4, 2, 3}},  // carries across bytes
  };
  for (const Case &c : cases) EXPECT_EQ(sortl(c.keys), c.want);
}

TEST(Sort, FloatCasesReverseEqualNegativeKeys)
{
  struct Case {
    std::vector<float> keys;
    std::vector<int> want;
  } cases[] = {
      {{-1.0f, 2.0f, -3.0f, -1.0f, 0.0f}, {2, 3, 0, 4, 1}},
      {{0.0f, -0.0f, 0.0f, -0.0f}, {3, 1, 0, 2}},  // -0.0 before +0.0, negatives reversed
      {{1.5f, 1.5f, -2.5f, -2.5f, -2.5f}, {4, 3, 2, 0, 1}},
      {{-std::numeric_limits<float>::infinity(), 1e-38f, -1e-38f, 3e38f}, {0, 2, 1, 3}},
  };
  for (const Case &c : cases) EXPECT_EQ(sortf(c.keys), c.want);
}

TEST(Sort, RandomKeysMatchTheOracle)
{
  std::mt19937 gen(1971);
  std::uniform_int_distribution<int> small(-20, 20);  // many ties, both signs
  std::uniform_int_distribution<int> wide(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  for (int round = 0; round < 20; round++) {
    int n = 1 + round * 97;
    std::vector<int> ints(n);
    std::vector<float> floats(n);
    std::vector<double> doubles(n);
    for (int i = 0; i < n; i++) {
      ints[i] = round % 2 ? wide(gen) : small(gen);
      floats[i] = small(gen) * 0.25f;
      doubles[i] = round % 2 ? small(gen) * 1e-3 : std::ldexp((double)small(gen), small(gen));
      if (i % 7 == 0) floats[i] = -0.0f;
    }
    EXPECT_EQ(sortl(ints), oracle(ints, false)) << "round " << round;
    EXPECT_EQ(sortf(floats), oracle(floats, true)) << "round " << round;
    EXPECT_EQ(sortd(doubles), oracle(doubles, true)) << "round " << round;
  }
}

// The partial forms agree with the full sort: many ties of both signs, zeros of both signs,
// infinities and NaNs of both signs.
TEST(Sort, PartsOfTheFloatOrderMatchTheFullSort)
{
  std::mt19937 gen(35);
  std::uniform_int_distribution<int> small(-12, 12);
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const float odd[] = {-0.0f, 0.0f, inf, -inf, nan, -nan};
  for (int round = 0; round < 12; round++) {
    const int n = 1 + round * 131;
    std::vector<float> keys(n);
    for (int i = 0; i < n; i++) keys[i] = i % 11 == 3 ? odd[(i / 11) % 6] : small(gen) * 0.5f;
    const std::vector<int> full = sortf(keys);
    std::vector<int> place(n);
    for (int p = 0; p < n; p++) place[full[p]] = p;
    for (int i = 0; i < n; i++) EXPECT_EQ(qov_sortf_place(keys.data(), n, i), place[i]) << "round " << round;
    for (int k : {1, 2, n / 3, n / 2, n - 1, n}) {
      if (k < 1 || k > n) continue;
      std::vector<int> top(k, -7);
      qov_sortf_top(keys.data(), n, k, top.data());
      EXPECT_EQ(top, std::vector<int>(full.begin(), full.begin() + k)) << "round " << round << " k " << k;
      const float nth = qov_sortf_nth(keys.data(), n, k - 1), want = keys[full[k - 1]];
      EXPECT_EQ(std::memcmp(&nth, &want, sizeof nth), 0) << "round " << round << " k " << k;
    }
  }
}

// The key at a sorted position where neighbours differ only in their last bits (a few ulps apart, both
// signs, and a run spanning an exponent step), checked at every position against the full sort.
TEST(Sort, NthKeyTellsKeysApartByTheirLowestBits)
{
  std::mt19937 gen(11);
  std::uniform_int_distribution<int> ulps(0, 40);
  const float bases[] = {1.0f, -3.5f, 0.0f, 2047.9999f};
  for (float base : bases) {
    const int n = 300;
    std::vector<float> keys(n);
    for (int i = 0; i < n; i++) {
      float v = i % 2 ? base : -base;
      for (int u = ulps(gen); u > 0; u--) v = std::nextafter(v, i % 3 ? 1e30f : -1e30f);
      keys[i] = v;
    }
    const std::vector<int> full = sortf(keys);
    for (int k = 0; k < n; k++) {
      const float nth = qov_sortf_nth(keys.data(), n, k), want = keys[full[k]];
      ASSERT_EQ(std::memcmp(&nth, &want, sizeof nth), 0) << "base " << base << " k " << k;
    }
    float lowest = 0.0f, highest = 0.0f;  // the two ends in one pass: the same keys, bit for bit
    qov_sortf_range(keys.data(), n, &lowest, &highest);
    EXPECT_EQ(std::memcmp(&lowest, &keys[full[0]], sizeof lowest), 0) << "base " << base;
    EXPECT_EQ(std::memcmp(&highest, &keys[full[n - 1]], sizeof highest), 0) << "base " << base;
  }
}

TEST(Sort, SortjUsesOnlyTheFirstWordOfEachRecord)
{
  const int records[] = {7, 1, 3, 9, 7, 0};
  int index[3];
  qov_sortj(records, 3, 2, index);
  EXPECT_EQ(std::vector<int>(index, index + 3), (std::vector<int>{1, 0, 2}));

  // Wider records: the later words vary wildly and must not touch the order.
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> key(-5, 5), noise;
  const int n = 500, w = 5;
  std::vector<int> data(n * w), first(n);
  for (int i = 0; i < n; i++) {
    for (int k = 0; k < w; k++) data[i * w + k] = noise(gen);
    data[i * w] = first[i] = key(gen);
  }
  std::vector<int> idx(n);
  qov_sortj(data.data(), n, w, idx.data());
  EXPECT_EQ(idx, oracle(first, false));
}

TEST(Sort, NothingHappensBelowOneKey)
{
  int keys[1] = {4}, index[1] = {-7};
  qov_sortl(keys, 0, index);
  qov_sortj(keys, -1, 1, index);
  EXPECT_EQ(index[0], -7);
}

TEST(Sort, SortcOrdersTextsBytewise)
{
  std::vector<std::string> words = {"pear", "Apple", "apple", "", "banana", "pear", "a", "ab", "\xe9t\xe9", "zz"};
  std::mt19937 gen(3);
  for (int i = 0; i < 200; i++) words.push_back(std::string(1 + i % 4, (char)('a' + gen() % 5)));
  std::vector<const char *> texts;
  for (const std::string &w : words) texts.push_back(w.c_str());
  std::vector<int> index(texts.size());
  qov_sortc(texts.data(), (int)texts.size(), index.data());
  std::vector<int> seen(index);
  std::sort(seen.begin(), seen.end());
  for (size_t i = 0; i < seen.size(); i++) ASSERT_EQ(seen[i], (int)i);  // a permutation
  for (size_t i = 1; i < index.size(); i++)
    EXPECT_LE(strcmp(texts[index[i - 1]], texts[index[i]]), 0) << i;
}

TEST(Sort, RunLengths)
{
  const int ints[] = {3, 3, 3, 5, 5, 9};
  const unsigned uints[] = {4000000000u, 4000000000u, 1u};
  EXPECT_EQ(zspanl(ints, 0, 6), 3);
  EXPECT_EQ(zspanl(ints, 1, 6), 2);
  EXPECT_EQ(zspanl(ints, 5, 6), 1);  // the last position
  EXPECT_EQ(zspanl(ints, 6, 6), 0);
  EXPECT_EQ(zspani(uints, 0, 3), 2);
  const int keys[] = {4, 4, 2}, index[] = {2, 0, 1};
  EXPECT_EQ(zspanl_s(keys, 1, 3, index), 2);
  EXPECT_EQ(zspanl_s(keys, 0, 3, index), 1);
  const float chain[] = {1.0f, 1.0000005f, 1.000001f, 1.0000015f, 2.0f};
  EXPECT_EQ(zspanf(chain, 0, 5), 4);  // each step within 1e-6 of the one before
  const int order[] = {0, 1, 2, 3, 4};
  EXPECT_EQ(zspanf_s(chain, 0, 5, order), 3);  // within 1e-6 of the first
}

TEST(String, ColumnCutterReadsPdbColumnsFromBaseOne)
{
  const std::string line = "ATOM      1  N   MET A   1      27.340  24.430   2.614";  // 54 characters
  ASSERT_EQ(line.size(), 54u);
  char out[81];
  struct Case {
    int first, last, base;
    const char *want;
  } cases[] = {
      {31, 38, 1, "27.340"}, {73, 76, 1, ""},   {13, 16, 1, "N"}, {18, 20, 1, "MET"},
      {22, 22, 1, "A"},      {30, 37, 0, "27.340"}, {40, 30, 1, ""},  {50, 60, 1, "2.614"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(str_field(line.c_str(), c.first, c.last, c.base, out), 54);
    EXPECT_STREQ(out, c.want) << c.first << "-" << c.last;
  }
}

TEST(String, TextHelpers)
{
  char out[64];
  struct Case {
    const char *in;
    int n;
    const char *want;
  } ljust[] = {{" C A\t1 ", 10, "CA1"}, {"  HOH", 3, "H"}, {"abc", 0, ""}, {"ab", 99, "ab"}};
  for (const Case &c : ljust) {
    str_ljust(out, c.in, c.n);
    EXPECT_STREQ(out, c.want) << c.in;
  }
  str_alpha("1HB2 x9", out);
  EXPECT_STREQ(out, "HBx");
  char text[] = "Ca  ";
  EXPECT_EQ(str_rclip(text), 4);
  EXPECT_STREQ(text, "Ca");
  char blanks[] = "   ";
  str_rclip(blanks);
  EXPECT_STREQ(blanks, "");
  EXPECT_EQ(str_upper(text), 2);
  EXPECT_STREQ(text, "CA");
  EXPECT_EQ(str_lower(text), 2);
  EXPECT_STREQ(text, "ca");
}

TEST(String, FindStringReturnsTheFirstMatch)
{
  const char table[][5] = {"ALA", "GLY", "SER", "GLY", "HOHX"};
  const char *flat = &table[0][0];
  EXPECT_EQ(find_string("GLY", flat, 5, 5), 1);
  EXPECT_EQ(find_string("ALA", flat, 5, 5), 0);
  EXPECT_EQ(find_string("HOHX", flat, 5, 5), 4);
  EXPECT_EQ(find_string("GL", flat, 5, 5), -1);
  EXPECT_EQ(find_string("TRP", flat, 5, 5), -1);
  EXPECT_EQ(find_string("ALA", flat, 5, 0), -1);
}

// An extension list names a word only whole: a longer name that begins or ends with it does not count.
TEST(String, WordIsFoundOnlyWholeInAList)
{
  struct Case {
    const char *list, *word;
    int found;
  } cases[] = {
      {"GL_A GL_B GL_C", "GL_B", 1}, {"GL_A GL_B GL_C", "GL_A", 1}, {"GL_A GL_B GL_C", "GL_C", 1},
      {"GL_AB GL_B", "GL_A", 0},     {"XGL_A GL_A", "GL_A", 1},     {"GL_A_X", "GL_A", 0},
      {"", "GL_A", 0},               {nullptr, "GL_A", 0},          {"GL_A", "", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(str_has_word(c.list, c.word), c.found) << (c.list ? c.list : "null") << " / " << c.word;
}

// A word is a number only when all of it is one, of the kind asked: the cases a macro line or an
// option meets, read against values written out by hand.
TEST(String, WordsReadWhollyAsNumbers)
{
  struct Case {
    const char *word;
    int whole_status;
    int whole;
    int decimal_status;
    double decimal;
  } cases[] = {
      {"42", STR_NUMBER, 42, STR_NUMBER, 42.0},
      {"-7", STR_NUMBER, -7, STR_NUMBER, -7.0},
      {"+007", STR_NUMBER, 7, STR_NUMBER, 7.0},
      {"2147483647", STR_NUMBER, 2147483647, STR_NUMBER, 2147483647.0},
      {"-2147483648", STR_NUMBER, -2147483647 - 1, STR_NUMBER, -2147483648.0},
      {"2147483648", STR_OUT_OF_RANGE, 0, STR_NUMBER, 2147483648.0},
      {"-99999999999999999999999", STR_OUT_OF_RANGE, 0, STR_NUMBER, -1e23},
      {"2\r", STR_NUMBER, 2, STR_NUMBER, 2.0},  // a line end of a file written elsewhere
      {"\t3\t", STR_NUMBER, 3, STR_NUMBER, 3.0},
      {"2.7", STR_NOT_NUMBER, 0, STR_NUMBER, 2.7},
      {".5", STR_NOT_NUMBER, 0, STR_NUMBER, 0.5},
      {"5.", STR_NOT_NUMBER, 0, STR_NUMBER, 5.0},
      {"-0.25e-2", STR_NOT_NUMBER, 0, STR_NUMBER, -0.0025},
      {"1e30", STR_NOT_NUMBER, 0, STR_NUMBER, 1e30},
      {"1E+3", STR_NOT_NUMBER, 0, STR_NUMBER, 1000.0},
      {"1e999", STR_NOT_NUMBER, 0, STR_OUT_OF_RANGE, 0},
      {"1e-999", STR_NOT_NUMBER, 0, STR_NUMBER, 0.0},
      {"abc", STR_NOT_NUMBER, 0, STR_NOT_NUMBER, 0},
      {"12abc", STR_NOT_NUMBER, 0, STR_NOT_NUMBER, 0},
      {"1,4", STR_NOT_NUMBER, 0, STR_NOT_NUMBER, 0},
      {"1 2", STR_NOT_NUMBER, 0, STR_NOT_NUMBER, 0},
      {"1e", STR_NOT_NUMBER, 0, STR_NOT_NUMBER, 0},
      {"e3", STR_NOT_NUMBER, 0, STR_NOT_NUMBER, 0},
      {".", STR_NOT_NUMBER, 0, STR_NOT_NUMBER, 0},
      {"-", STR_NOT_NUMBER, 0, STR_NOT_NUMBER, 0},
      {"--1", STR_NOT_NUMBER, 0, STR_NOT_NUMBER, 0},
      {"0x10", STR_NOT_NUMBER, 0, STR_NOT_NUMBER, 0},
      {"inf", STR_NOT_NUMBER, 0, STR_NOT_NUMBER, 0},
      {"nan", STR_NOT_NUMBER, 0, STR_NOT_NUMBER, 0},
      {"", STR_NOT_NUMBER, 0, STR_NOT_NUMBER, 0},
      {"  ", STR_NOT_NUMBER, 0, STR_NOT_NUMBER, 0},
  };
  for (const Case &c : cases) {
    int whole = -5;
    double decimal = -5.0;
    EXPECT_EQ(str_whole_number(c.word, &whole), c.whole_status) << c.word;
    EXPECT_EQ(whole, c.whole_status == STR_NUMBER ? c.whole : -5) << c.word;
    EXPECT_EQ(str_decimal_number(c.word, &decimal), c.decimal_status) << c.word;
    if (c.decimal_status == STR_NUMBER)
      EXPECT_DOUBLE_EQ(decimal, c.decimal) << c.word;
    else
      EXPECT_EQ(decimal, -5.0) << c.word;
  }
  int whole = 1;
  EXPECT_EQ(str_whole_number(nullptr, &whole), STR_NOT_NUMBER);
}

// A value prints with as few digits as read back to it, six at least as %g gives: a value next to a
// range's end never prints as that end.  Random doubles of every size read back exactly.
TEST(String, ExactDecimalReadsBackToTheSameValue)
{
  struct Case {
    double value;
    const char *text;
  } cases[] = {{-1000001, "-1000001"}, {1e6, "1e+06"},       {2.0000001, "2.0000001"}, {0.2, "0.2"},
               {127.9, "127.9"},       {0.1 + 0.2, "0.30000000000000004"},          {-0.0, "-0"},
               {1e300, "1e+300"},      {NAN, "nan"},         {-INFINITY, "-inf"}};
  char text[STR_EXACT_MAX];
  for (const Case &c : cases) EXPECT_STREQ(str_exact_decimal(c.value, text), c.text) << c.text;
  std::mt19937_64 random(7);
  for (int k = 0; k < 10000; k++) {
    uint64_t bits = random();
    double v;
    memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    str_exact_decimal(v, text);
    EXPECT_EQ(strtod(text, nullptr), v) << text;
    EXPECT_LT(strlen(text), static_cast<size_t>(STR_EXACT_MAX));
  }
}

}  // namespace
