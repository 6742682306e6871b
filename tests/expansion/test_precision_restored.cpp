// Every multiple-precision computation sets the precision it needs and gives the caller's default
// back on return, whichever path it takes (computed, read from the disc cache, refused); the
// numbers it keeps carry the precision they were made with.
#include <gtest/gtest.h>

#include <gmp.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "expansion/qov_cache.h"
#include "expansion/qov_mp.h"
#include "expansion/qov_tm.h"
#include "expansion/qov_wigner.h"
#include "runtime/qov_vm.h"
#include "tests/runtime/child_run.h"

// The caller's setting: not one of the levels the computations use themselves.
static const int caller_bits = 96;

// Checks that the default precision is still the caller's after `what`.
static void expect_caller_bits(const char *what)
{
  EXPECT_EQ(mp_bits(caller_bits), caller_bits) << what;
  mpf_t probe;
  mpf_init(probe);
  mpf_t reference;
  mpf_init2(reference, caller_bits);
  EXPECT_EQ(mpf_get_prec(probe), mpf_get_prec(reference)) << what;
  mpf_clear(probe);
  mpf_clear(reference);
}

static void run_everything(const std::string &cache)
{
  child_result r = run_in_child([&] {
    setenv("QOV_CACHE", cache.c_str(), 1);
    if (cache == "/tmp") qov_cache_mode(0);
    mp_bits(caller_bits);

    ljkm_init(5);
    expect_caller_bits("ljkm_init");
    EXPECT_GE(mpf_get_prec(ljkm_table()[0]), 192u) << "the table keeps its own precision";
    ljkm_init(6);  // grows the table
    expect_caller_bits("ljkm_init, grown");

    mpf_t cg;
    mpf_init2(cg, 256);
    mp_wcc(2, 1, 3, 1, 1, 2, cg);
    expect_caller_bits("mp_wcc");
    EXPECT_GE(mpf_get_prec(cg), 256u) << "the result keeps its own precision";
    mpf_clear(cg);

    for (int type : {0, 1}) {
      SCOPED_TRACE(type);
      qov_translation_matrix tm;
      tm_init(&tm);
      tm_get(4, type, &tm, 2.5);   // whole and fraction
      expect_caller_bits("tm_get");
      tm_get(4, type, &tm, 2.5);   // again: from the cache when it is on
      expect_caller_bits("tm_get again");
      tm_get(4, type, &tm, -0.01);  // the identity
      expect_caller_bits("tm_get of the identity");
      tm_get(40, type, &tm, 3.0);  // refused order
      expect_caller_bits("tm_get of a refused order");
      tm_free(&tm);
      double *W = type == 1 ? tm_gto(4, 3.0) : tm_eto(4, 3.0);
      expect_caller_bits("tm_gto/tm_eto");
      EXPECT_NE(W, nullptr);
      qov_vm_free(W);
    }
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  EXPECT_EQ(r.status, 0) << r.out;
}

TEST(MpPrecisionRestored, WithTheCacheOff) { run_everything("/tmp"); }

TEST(MpPrecisionRestored, WithTheCacheOnWhenComputingAndWhenReading)
{
  char name[] = "/tmp/qov_precision_restored_XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  run_everything(name);  // computes and writes
  std::string dir = name;
  EXPECT_EQ(0, access((dir + "/qov_wigner.asc").c_str(), R_OK));
  EXPECT_EQ(0, access((dir + "/qov_h_2.dat").c_str(), R_OK));
  EXPECT_EQ(0, access((dir + "/qov_e_p50.dat").c_str(), R_OK));
  run_everything(name);  // reads
  ASSERT_EQ(0, system((std::string("rm -rf ") + name).c_str()));
}
