// Runs a check at every vector level this machine runs (the docking kernels' level set in turn,
// named in the failures), then returns the kernels to the level in use.
#ifndef QOV_TEST_EVERY_LEVEL_H
#define QOV_TEST_EVERY_LEVEL_H

#include <gtest/gtest.h>

#include "docking/qov_comp_level.h"
#include "runtime/qov_simd.h"

template <typename Check>
void at_every_level(Check check)
{
    for (int level = QOV_SIMD_X86_64; level <= qov_simd_supported(); level++) {
        qov_docking_level_set(level);
        SCOPED_TRACE(qov_simd_name(static_cast<qov_simd_level>(level)));
        check(static_cast<qov_simd_level>(level));
        if (testing::Test::HasFatalFailure()) break;
    }
    qov_docking_level_set(-1);
}

#endif
