// Test helper: a fixture with the four molecule slots allocated, defaulted and empty, the messages
// captured, and a private directory for the files a test writes.
#ifndef QOV_TESTS_MOLECULES_MOLECULE_FIXTURE_H
#define QOV_TESTS_MOLECULES_MOLECULE_FIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "molecules/qov_molecule.h"
#include "molecules/qov_rgb.h"
#include "tests/common/message_capture.h"

class MoleculeSlotsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("QOV_ROOT", QOV_TEST_ROOT, 0);
        start_capture();
        qov_allocate_molecules();
        qov_molecule_defaults(qov_rgb_s2n("white"));
        for (int k = 0; k < MOL_SLOTS; k++) close_molecule(&molecule[k]);
        // A parameterised test's name ends in "/N": kept as one folder name, so that removing the
        // folder removes all of it.
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir = testing::TempDir() + "qov_molecules_" + std::to_string(getpid()) + "_" + name;
        std::string cmd = "mkdir -p '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    void TearDown() override
    {
        for (int k = 0; k < MOL_SLOTS; k++) close_molecule(&molecule[k]);
        stop_capture();
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
    }
    std::string path(const std::string &name) const { return dir + "/" + name; }
    std::string file(const std::string &name, const std::string &text) const
    {
        std::ofstream(path(name)) << text;
        return path(name);
    }
    std::string dir;
};

#endif
