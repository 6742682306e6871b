// Shared set-up of the reference-table tests: QOV_ROOT pointing at the checkout, QOV_DATA unset,
// a scratch directory for fixture files and the messages captured from the logger.
#ifndef QOV_TEST_DATA_TABLES_FIXTURE_H
#define QOV_TEST_DATA_TABLES_FIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "molecules/qov_atom_colours.h"
#include "molecules/qov_atom_data.h"
#include "molecules/qov_atom_names.h"
#include "molecules/qov_bonds.h"
#include "molecules/qov_grid_data.h"
#include "molecules/qov_hbdat.h"
#include "molecules/qov_opls.h"
#include "molecules/qov_residues.h"
#include "molecules/qov_rgb.h"
#include "molecules/qov_template.h"
#include "runtime/qov_logger.h"

namespace data_tables {

inline std::string &messages()
{
  static std::string text;
  return text;
}

inline void capture(const char *text) { messages() += text; }

class DataTables : public ::testing::Test {
 protected:
  void SetUp() override
  {
    setenv("QOV_ROOT", QOV_TEST_ROOT, 1);
    unsetenv("QOV_DATA");
    char pattern[] = "/tmp/qov_data_XXXXXX";
    dir = mkdtemp(pattern);
    messages().clear();
    qov_logger_callback(capture);
  }
  void TearDown() override
  {
    qov_logger_callback(nullptr);
    std::string cmd = "rm -rf '" + dir + "'";
    if (!dir.empty() && system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
    unsetenv("QOV_DATA");
    setenv("QOV_ROOT", QOV_TEST_ROOT, 1);
    reload_installed_tables();
  }
  // Leaves every table as the installed data files give it, for the tests that follow.
  static void reload_installed_tables()
  {
    qov_open_atom_data("");
    qov_open_residue_data("");
    qov_open_names("");
    qov_open_grid_data("");
    qov_open_opls_data("");
    qov_open_hbond_data("");
    qov_open_bond_template("");
    qov_open_template("");
    qov_rgb_open("");
    qov_open_atom_colours("");
    qov_open_chain_colours("");
  }
  // Writes a fixture file into the scratch directory and returns its path.
  std::string file(const std::string &name, const std::string &text)
  {
    std::string path = dir + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  bool said(const std::string &text) const { return messages().find(text) != std::string::npos; }
  std::string dir;
};

}  // namespace data_tables

#endif
