// Test helper for docking runs in this process: a fresh batch state on a given translation-matrix
// cache, and docking settings small enough for a test; and the tests' small settings as macro lines,
// for runs of the real program.
#ifndef QOV_TESTS_DOCKING_SMALL_DOCKING_H
#define QOV_TESTS_DOCKING_SMALL_DOCKING_H

#include <cstdlib>
#include <string>

#include "core/qov_state.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_rgb.h"
#include "surfaces/qov_platonic.h"

// A fresh batch state with empty molecules and the platonic tables, reading its matrices from `cache`.
inline void start_docking_state(const std::string &cache)
{
    setenv("QOV_ROOT", QOV_TEST_ROOT, 0);
    setenv("QOV_CACHE", cache.c_str(), 1);
    qov_init_state();
    gs.batch = 1;
    qov_allocate_molecules();
    qov_molecule_defaults(qov_rgb_s2n("white"));
    setup_platonic();
}

// Small settings: one search at order 8 over 12 x 12 samples and 3 distances.
inline void use_small_docking()
{
    ds.scan_order = 0;
    ds.search_order = 8;
    ds.receptor_samples = ds.ligand_samples = 12;
    ds.twist_samples = 64;
    ds.r12_range = 2;
    ds.r12_steps = 3;
}

// The same small settings as macro lines, the matrices read from the cache.
inline const char small_docking_lines[] =
    "disc_cache 1\n"
    "docking_main_scan 0\n"
    "docking_main_search 8\n"
    "docking_receptor_samples 12\n"
    "docking_ligand_samples 12\n"
    "docking_r12_range 2\n";

// One search at order 12 over 32 x 32 samples, the matrices read from the cache.
inline const char low_sampling_lines[] =
    "disc_cache 1\ndocking_main_scan 0\ndocking_main_search 12\ndocking_receptor_samples 32\n"
    "docking_ligand_samples 32\n";

// Reduced settings: scan and search orders 12 and 20, 162 receptor and 362 ligand samples, 21
// distances, 64 twists, soft molecular-mechanics rescoring, the matrices read from the cache.
inline const char reduced_docking_lines[] =
    "disc_cache 1\n"
    "docking_main_scan 12\n"
    "docking_main_search 20\n"
    "docking_receptor_samples 162\n"
    "docking_ligand_samples 362\n"
    "docking_r12_range 20\n"
    "docking_alpha_samples 64\n"
    "docking_refine 2\n";

#endif
