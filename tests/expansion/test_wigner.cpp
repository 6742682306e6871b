// Clebsch-Gordan coefficients and the coupling-coefficient table: exact closed forms, both
// orthogonality relations, the ladder recurrences, the table against angular integrals of three
// harmonics, and the file "qov_wigner.asc" (round trip, short and damaged files).
#include <gtest/gtest.h>

#include <gmp.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "expansion/qov_cache.h"
#include "expansion/qov_mp.h"
#include "expansion/qov_wcc.h"
#include "expansion/qov_wigner.h"
#include "runtime/qov_logger.h"
#include "tests/common/quadrature.h"
#include "tests/expansion/cache_off_child.h"
#include "tests/runtime/child_run.h"

// Holds the coupling routines to values reached by other means: closed forms, sums that must come
// to 0 or 1, quadrature, and a recomputation at 256 bits. wcc_mp is first checked on its own and
// then serves as the reference for the ladder routines. Tests that build the table do so in child
// processes, because a table stays in place once built and would carry over into the next case.
// The file tests point these children at a temporary cache directory, take 0 or 3 as the verdict,
// match the printed messages, and then read the file left behind.
static double binom(int n, int k)
{
  // After step i, b is C(n-k+i, i), a whole number, so each division comes out even: C(4,2) goes
  // 1, 3, 6. With k = 0 the loop is skipped and the result is 1.
  double b = 1.0;
  for (int i = 1; i <= k; i++) b = b * (n - k + i) / i;
  return b;
}

TEST(ClebschGordan, KnownValuesAndClosedForms)
{
  struct Case {
    int j1, m1, j2, m2, j, m;
    double value;
  } cases[] = {
      {1, 0, 1, 0, 0, 0, -1 / std::sqrt(3.0)}, {1, 0, 1, 0, 2, 0, std::sqrt(2.0 / 3.0)},
      {1, 1, 1, -1, 0, 0, 1 / std::sqrt(3.0)}, {1, 1, 1, -1, 2, 0, 1 / std::sqrt(6.0)},
      {2, 1, 1, 1, 3, 2, std::sqrt(2.0 / 3.0)}, {1, 0, 1, 0, 1, 0, 0.0},
      {2, 1, 1, 1, 3, 1, 0.0},  // m != m1 + m2
      {1, 1, 1, 1, 3, 2, 0.0},  // outside the triangle
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.j1 << c.m1 << c.j2 << c.m2 << c.j << c.m);
    // The routines take the three j first and then the three m, whereas the cases above list them
    // in pairs j1 m1, j2 m2, j m.
    EXPECT_NEAR(wcc_mp(c.j1, c.j2, c.j, c.m1, c.m2, c.m), c.value, 1e-15);
    EXPECT_NEAR(wcc(c.j1, c.j2, c.j, c.m1, c.m2, c.m), c.value, 1e-14);
  }
  // Stretched coupling j = j1 + j2: sqrt(C(2j1, j1+m1) C(2j2, j2+m2) / C(2j, j+m)); and j = 0:
  // (-1)^(j1-m1) / sqrt(2j1+1).
  for (int j1 = 0; j1 <= 10; j1++)
    for (int j2 = 0; j2 <= 10; j2++)
      for (int m1 = -j1; m1 <= j1; m1++)
        for (int m2 = -j2; m2 <= j2; m2++) {
          int j = j1 + j2, m = m1 + m2;
          // For j1 = j2 = 1 and m1 = m2 = 0 this is sqrt(2 * 2 / 6) = sqrt(2/3), the same value as
          // in the table of cases above.
          double want = std::sqrt(binom(2 * j1, j1 + m1) * binom(2 * j2, j2 + m2) / binom(2 * j, j + m));
          ASSERT_NEAR(wcc_mp(j1, j2, j, m1, m2, m), want, 1e-14) << j1 << " " << j2 << " " << m1 << " " << m2;
          if (j1 == j2 && m1 == -m2) {
            double zero = ((j1 - m1) % 2 ? -1.0 : 1.0) / std::sqrt(2.0 * j1 + 1);
            ASSERT_NEAR(wcc_mp(j1, j1, 0, m1, m2, 0), zero, 1e-14);
          }
        }
}

// Sum over m1 of <j1 m1 j2 m-m1 | j m><j1 m1 j2 m-m1 | j' m> = delta(j, j'), and the sum over j
// of <j1 m1 j2 m2 | j m><j1 m1' j2 m2' | j m> = delta(m1, m1') for m1 + m2 = m1' + m2' = m.
// The double routine loses digits to the cancelling sum as j grows; it is held to j1, j2 <= 6.
TEST(ClebschGordan, BothOrthogonalityRelationsHoldToTen)
{
  // Slot 0 collects the largest deviation of wcc_mp and slot 1 that of wcc, so that each gets its
  // own limit at the end.
  double worst[2] = {0.0, 0.0};
  for (int j1 = 0; j1 <= 10; j1++)
    for (int j2 = 0; j2 <= 10; j2++) {
      const int jlo = std::abs(j1 - j2), jhi = j1 + j2, w1 = 2 * j1 + 1, w2 = 2 * j2 + 1;
      const int kinds = j1 <= 6 && j2 <= 6 ? 2 : 1;
      for (int kind = 0; kind < kinds; kind++) {
        // cg[(j - jlo) w1 w2 + (m1 + j1) w2 + (m2 + j2)]
        std::vector<double> cg((size_t)(jhi - jlo + 1) * w1 * w2, 0.0);
        auto at = [&](int j, int m1, int m2) -> double & {
          return cg[((size_t)(j - jlo) * w1 + (m1 + j1)) * w2 + (m2 + j2)];
        };
        // Entries with |m1 + m2| > j are not computed and keep the zero the vector was filled
        // with.
        for (int j = jlo; j <= jhi; j++)
          for (int m1 = -j1; m1 <= j1; m1++)
            for (int m2 = -j2; m2 <= j2; m2++)
              if (std::abs(m1 + m2) <= j)
                at(j, m1, m2) = kind == 0 ? wcc_mp(j1, j2, j, m1, m2, m1 + m2) : wcc(j1, j2, j, m1, m2, m1 + m2);
        for (int m = -jhi; m <= jhi; m++) {
          for (int j = jlo; j <= jhi; j++)
            for (int jp = j; jp <= jhi; jp++) {
              // There is no state with |m| > j; its sum would be 0 where the diagonal case j == jp
              // expects 1. Since jp >= j, testing j covers both.
              if (std::abs(m) > j) continue;
              double sum = 0.0;
              // The bounds keep m2 = m - m1 within -j2..j2. For j1 = 2, j2 = 1, m = 2, m1 runs
              // over 1 and 2, with m2 = 1 and 0; without them, at() would address a wrong element.
              for (int m1 = std::max(-j1, m - j2); m1 <= std::min(j1, m + j2); m1++)
                sum += at(j, m1, m - m1) * at(jp, m1, m - m1);
              worst[kind] = std::max(worst[kind], std::fabs(sum - (j == jp)));
            }
          for (int m1 = std::max(-j1, m - j2); m1 <= std::min(j1, m + j2); m1++)
            for (int m1p = m1; m1p <= std::min(j1, m + j2); m1p++) {
              double sum = 0.0;
              // The sum over j starts at |m| when that exceeds |j1 - j2|, as lower j have no state
              // with this m.
              for (int j = std::max(jlo, std::abs(m)); j <= jhi; j++) sum += at(j, m1, m - m1) * at(j, m1p, m - m1p);
              worst[kind] = std::max(worst[kind], std::fabs(sum - (m1 == m1p)));
            }
        }
      }
    }
  EXPECT_LT(worst[0], 1e-14);
  EXPECT_LT(worst[1], 1e-10);
}

TEST(ClebschGordan, LadderRecurrencesAnd3jSymbols)
{
  for (int j1 = 1; j1 <= 12; j1 += 3)
    for (int j2 = 1; j2 <= 10; j2 += 2)
      for (int j = std::abs(j1 - j2); j <= j1 + j2; j++) {
        // The coefficients here have m2 = -m1, so m must fit both j1 and j2; the smaller of the
        // two sets the range.
        int top = std::min(j1, j2);
        std::vector<double> up(2 * top + 1), down(2 * top + 1), all(top + 1);
        // The pointer goes to the middle of the buffer because the ladder routines index their
        // output by m itself, negative values included. With top = 3, m = -3 lands in up[0] and m
        // = 3 in up[6].
        wcc_up(j1, j2, j, -top, top, up.data() + top);
        wcc_down(j1, j2, j, -top, top, down.data() + top);
        wcc_all(j1, j2, j, all.data());
        for (int m = -top; m <= top; m++) {
          double want = wcc_mp(j1, j2, j, m, -m, 0);
          ASSERT_NEAR(up[m + top], want, 1e-10) << j1 << " " << j2 << " " << j << " " << m;
          ASSERT_NEAR(down[m + top], want, 1e-10) << j1 << " " << j2 << " " << j << " " << m;
          // wcc_all fills only m = 0..top, and is held to a few units in the last place, against
          // 1e-10 for the recurrences, which pass rounding from step to step.
          if (m >= 0) {
            ASSERT_DOUBLE_EQ(all[m], want);
          }
        }
      }
  // 3j symbols: invariant under a cyclic permutation of the columns, and a known value.
  EXPECT_NEAR(w3j(1, 1, 0, 0, 0, 0), -1 / std::sqrt(3.0), 1e-15);
  EXPECT_NEAR(w3j(2, 2, 2, 0, 0, 0), -std::sqrt(2.0 / 35.0), 1e-15);
  for (int m1 = -3; m1 <= 3; m1++)
    for (int m2 = -2; m2 <= 2; m2++) {
      int m3 = -m1 - m2;
      // The three m must sum to zero, so m1 = -3, m2 = -2 would need m3 = 5, beyond the third j of
      // 4.
      if (std::abs(m3) > 4) continue;
      EXPECT_NEAR(w3j(3, 2, 4, m1, m2, m3), w3j(2, 4, 3, m2, m3, m1), 1e-14);
    }
}

// G(l, k, j, m) = sqrt(4 pi (2j+1)) times the integral of Y_l^m Y_k^-m conj(Y_j^0) (complex
// harmonics) over the sphere, by Gauss-Legendre quadrature in cos(theta).
static double gaunt_by_quadrature(int l, int k, int j, int m)
{
  // The nodes are computed on the first call and kept. Gauss-Legendre with 48 points is exact to
  // degree 95; the largest product asked for here, l = k = 8 with j = 16, has degree 32.
  static std::vector<double> x, w;
  if (x.empty()) gauss_legendre(48, x, w);
  double sum = 0.0;
  for (size_t i = 0; i < x.size(); i++) {
    double theta = std::acos(x[i]);
    sum += w[i] * std::sph_legendre(l, m, theta) * std::sph_legendre(k, m, theta) *
           std::sph_legendre(j, 0, theta);
  }
  double phase = m % 2 ? -1.0 : 1.0;  // Y_k^-m = (-1)^m conj(Y_k^m)
  // The azimuthal factors of m, -m and 0 cancel, so the integral over phi is just 2 pi.
  return std::sqrt(4 * M_PI * (2 * j + 1)) * 2 * M_PI * phase * sum;
}

TEST(CouplingTable, LengthsValuesAndAngularIntegrals)
{
  struct Case {
    int N, dim;
  } dims[] = {{1, 1}, {2, 6}, {6, 196}, {25, 38025}, {30, 76880}, {32, 98736}};
  for (const Case &c : dims) EXPECT_EQ(ljk_dim(c.N), c.dim) << c.N;

  expect_in_child([] {
  // The calls go from order 2 up to 9 before asking for 4, because a lower order after a higher
  // one would not build a new table.
  ljkm_init(2);
  const double order2[] = {1.0, std::sqrt(3.0), 1.0, -1.0, 2.0, 1.0};
  for (int i = 0; i < 6; i++) EXPECT_NEAR(mpf_get_d(ljkm_table()[i]), order2[i], 1e-15) << i;

  ljkm_init(9);
  const mpf_t *G = ljkm_table();
  EXPECT_GE(mpf_get_prec(G[0]), 192u);
  EXPECT_EQ(ljkm_order(), 9);
  double worst = 0.0;
  int index = 0;
  for (int l = 0; l < 9; l++)
    for (int k = 0; k <= l; k++) {
      // Blocks follow each other without gaps: (l, k) holds k + 1 values of j times k + 1 of m, or
      // (k + 1)^2 entries. Order 2 thus has 1 + 1 + 4 = 6, and block (2, 0) starts at 6.
      EXPECT_EQ(ljkm_block(l, k), index);
      for (int j = l - k; j <= l + k; j += 2)
        for (int m = 0; m <= k; m++, index++)
          worst = std::max(worst, std::fabs(mpf_get_d(G[index]) - gaunt_by_quadrature(l, k, j, m)));
    }
  EXPECT_EQ(index, ljk_dim(9));
  EXPECT_LT(worst, 1e-12);
  ljkm_init(4);
  EXPECT_EQ(ljkm_order(), 9) << "a lower order uses the table there is";
  });
}

// ---- The file "qov_wigner.asc" -----------------------------------------------------------------

// Runs body in a child whose cache directory is `dir`.
static child_result in_cache(const std::string &dir, const std::function<int()> &body)
{
  return run_in_child([&] {
    // Set inside the child, before body runs, so the parent's environment is untouched. The body's
    // return value comes back as the status.
    setenv("QOV_CACHE", dir.c_str(), 1);
    return body();
  });
}

// Largest difference, over the table of order N, from values computed afresh at 256 bits.
static double table_error(int N)
{
  mpf_t g, d;
  mpf_init2(g, 256);
  mpf_init2(d, 256);
  std::vector<double> out;
  double worst = 0.0;
  int index = 0;
  const mpf_t *G = ljkm_table();
  qov_mp_precision p(256);
  // m goes no higher than k, which is at most N - 1, so N entries serve every block; the same N
  // must be given when freeing.
  mpf_t *cg = qov_mp_get(N);
  for (int l = 0; l < N; l++)
    for (int k = 0; k <= l; k++)
      for (int j = l - k; j <= l + k; j += 2) {
        mp_wcc_all(l, k, j, cg);
        for (int m = 0; m <= k; m++, index++) {
          // An entry is sqrt((2l+1)(2k+1)) cg[0] cg[m]. For l = k = 1, j = 0, m = 1 that is 3 *
          // (-1/sqrt(3)) * (1/sqrt(3)) = -1.
          mpf_sqrt_ui(g, (unsigned long)((2 * l + 1) * (2 * k + 1)));
          mpf_mul(g, g, cg[0]);
          mpf_mul(g, g, cg[m]);
          mpf_sub(d, g, G[index]);
          mpf_abs(d, d);
          worst = std::max(worst, mpf_get_d(d));
        }
      }
  qov_mp_free(cg, N);
  mpf_clears(g, d, nullptr);
  return worst;
}

static std::vector<std::string> file_lines(const std::string &path)
{
  // Line ends are dropped, and a file that cannot be opened gives an empty list.
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The text with its closing check line: "fnv1a64 " and the FNV-1a hash of the text, taken in
// 8-byte little-endian words (a last part word padded with zeros), as 16 lower-case hex digits.
static std::string with_check(const std::string &text)
{
  // The outer % 8 keeps a text that already fills whole words from gaining another eight zeros: 13
  // bytes get 3, 16 get none.
  std::string padded = text + std::string((8 - text.size() % 8) % 8, '\0');
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (size_t i = 0; i < padded.size(); i += 8) {
    uint64_t word = 0;
    // Going from the highest byte down gives the little-endian word on any host. The cast stops
    // bytes above 127 from being sign-extended over the rest of the word.
    for (int b = 7; b >= 0; b--) word = word << 8 | (unsigned char)padded[i + (size_t)b];
    hash = (hash ^ word) * 0x100000001b3ULL;
  }
  char line[32];
  snprintf(line, sizeof line, "fnv1a64 %016llx\n", (unsigned long long)hash);
  return text + line;
}

TEST(CouplingFile, RoundTripsToFiftyDigitsAndServesLowerOrders)
{
  temp_dir dir;
  const std::string file = dir / "qov_wigner.asc";
  child_result r = in_cache(dir.path, [] {
    ljkm_init(6);
    return 0;
  });
  EXPECT_EQ(r.out.find("Calculating Wigner coefficients to N=6 ...\n"), 0u) << r.out;
  EXPECT_NE(r.out.find("Done 196 coupling coefficients to N=6 in "), std::string::npos);
  std::vector<std::string> lines = file_lines(file);
  // One line for the count, 196 for the values and one for the check. Entry i of the table is
  // therefore on lines[i + 1].
  ASSERT_EQ(lines.size(), 198u);
  EXPECT_EQ(lines[0], "196");
  const std::string text = read_file_text(file);
  EXPECT_EQ(text, with_check(text.substr(0, text.size() - lines.back().size() - 1)))
      << "the last line checks the rest: " << lines.back();
  EXPECT_EQ(lines[1], "0.1e1");
  EXPECT_EQ(lines[4].substr(0, 10), "-0.9999999") << "G(1,1,0,1) = -1 to the table's rounding";
  EXPECT_GE(lines[2].size(), 55u) << "sqrt(3) carries the digits of 192 bits: " << lines[2];
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // Permission bits beyond rw-r--r-- fail; a stricter umask may still take some away.
  EXPECT_EQ(st.st_mode & 0777 & ~0644, 0u);

  for (int N : {6, 2}) {
    r = in_cache(dir.path, [N] {
      ljkm_init(N);
      printf("|%.3g", table_error(N));
      // Values of 192 bits round at about 1e-58, so 1e-50 leaves room for that but would catch a
      // table passed through doubles.
      return table_error(N) < 1e-50 ? 0 : 3;
    });
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("Calculating"), std::string::npos) << "read from the file: " << r.out;
  }
  // A file of order 6 does not serve order 7: computed and rewritten with the longer count.
  r = in_cache(dir.path, [] {
    ljkm_init(7);
    return 0;
  });
  EXPECT_NE(r.out.find("Calculating Wigner coefficients to N=7 ...\n"), std::string::npos);
  EXPECT_EQ(file_lines(file)[0], std::to_string(ljk_dim(7)));
}

// The lines joined again, line `at` replaced.
static std::string joined(const std::vector<std::string> &lines, size_t at, const std::string &text)
{
  std::string out;
  for (size_t i = 0; i < lines.size(); i++) out += (i == at ? text : lines[i]) + "\n";
  return out;
}

TEST(CouplingFile, ShortOrDamagedFilesAreComputedAndRewritten)
{
  temp_dir dir;
  const std::string file = dir / "qov_wigner.asc";
  std::string good;
  in_cache(dir.path, [] {
    ljkm_init(3);
    return 0;
  });
  good = read_file_text(file);
  std::vector<std::string> lines = file_lines(file);
  ASSERT_EQ(lines.size(), 22u);
  const std::vector<std::string> values(lines.begin(), lines.end() - 1);  // the count and the values
  const std::string body = good.substr(0, good.size() - lines.back().size() - 1);
  ASSERT_EQ(with_check(body), good);
  // The changed digit leaves a well-formed number and the same length, so only the checksum can
  // reveal it.
  std::string digit = body;
  const size_t at = digit.find("0.17320508");
  ASSERT_NE(at, std::string::npos);
  digit[at + 4] = '9';  // sqrt(3) read as 1.739...

  const std::string path = dir / "qov_wigner.asc", no_check = "*Warning* Cache file " + path +
      " has no sound check record (damaged, or written by an earlier version): recomputing it.\n",
      bad_sum = "*Warning* Cache file " + path + " fails its checksum: recomputing it.\n";
  // Texts passed through with_check get beyond the checksum, to the reading of the count and the
  // values. The others must stop at the check: with no_check when the last line is not a check
  // record, as when a line is appended, and with bad_sum when there is one that does not match, as
  // when a value is inserted ahead of it.
  struct Case {
    const char *label;
    std::string text;
    std::string message;  // expected in the output
  } cases[] = {
      {"count 6 serves only order 2", with_check("6\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n" +
                                                 lines[4] + "\n" + lines[5] + "\n" + lines[6] + "\n"),
       "Calculating Wigner coefficients to N=3 ...\n"},
      {"cut short", good.substr(0, good.size() / 2), no_check},
      {"fourth value damaged", joined(lines, 4, "0.1x7e1"), bad_sum},
      {"fourth value damaged, check made anew", with_check(joined(values, 4, "0.1x7e1")),
       "*Warning* Error reading qov_wigner.asc at line 4.\n"},
      {"count not a number", with_check("twenty\n" + body.substr(body.find('\n') + 1)),
       "Calculating Wigner coefficients to N=3 ...\n"},
      {"one digit changed", digit + good.substr(body.size()), bad_sum},
      {"a line appended", good + lines[1] + "\n", no_check},
      {"a value inserted before the check", body + lines[1] + "\n" + good.substr(body.size()), bad_sum},
      {"no check line, as an earlier version wrote", body, no_check},
      {"the check line changed", body + "fnv1a64 0123456789abcdef\n", bad_sum},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    write_file_text(file, c.text);
    child_result r = in_cache(dir.path, [] {
      // The counter is compared with its value before the call, so a damaged cache may produce
      // warnings but must not count as an error.
      const int errors = qov_logger_errors();
      ljkm_init(3);
      return table_error(3) < 1e-50 && qov_logger_errors() == errors ? 0 : 3;
    });
    EXPECT_EQ(r.status, 0) << "the right table and no error counted: " << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("*Error*"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Done 20 coupling coefficients to N=3"), std::string::npos) << r.out;
    // Byte equality also shows that the same table always gives the same text, check line
    // included.
    EXPECT_EQ(read_file_text(file), good) << "rewritten whole";
  }
}

TEST(CouplingFile, WithTheCacheOffNothingIsReadOrWritten)
{
  temp_dir dir;
  // The file offers 5 where the true first entry is 1, so a value taken from it would show, and
  // unchanged text afterwards shows that nothing was written.
  write_file_text(dir / "qov_wigner.asc", "1\n0.5e1\n");
  child_result r = in_cache(dir.path, [] {
    // The cache must be switched off before ljkm_init, which is where the file would be read or
    // written.
    qov_cache_mode(0);
    ljkm_init(1);
    return mpf_get_d(ljkm_table()[0]) == 1.0 ? 0 : 3;
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Calculating Wigner coefficients to N=1"), std::string::npos);
  EXPECT_EQ(read_file_text(dir / "qov_wigner.asc"), "1\n0.5e1\n");
}
