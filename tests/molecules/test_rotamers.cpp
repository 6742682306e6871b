// Rotamer lists: recording (head reuse, saved coordinates, solution lists), installing and
// putting back, copying, freeing with the molecule and the solutions, and building a rotamer of
// a real residue from the library.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "molecules/qov_rotlib.h"
#include "molecules/qov_solutions.h"
#include "runtime/qov_vm.h"
#include "tests/molecules/molecule_fixture.h"

namespace {

const char *const kUbq = "/usr/share/freesasa/test-data/1ubq.pdb";

// Three residues of one atom each (no bonds, no hydrogens), chain A.
const char *const kIons =
    "HETATM    1 ZN    ZN A   1       1.000   2.000   3.000  1.00 20.00          ZN\n"
    "HETATM    2 ZN    ZN A   2       4.000   5.000   6.000  1.00 20.00          ZN\n"
    "HETATM    3 ZN    ZN A   3       7.000   8.000   9.000  1.00 20.00          ZN\n";

int length(const qov_rotamer *list)
{
  int n = 0;
  for (; list; list = list->next) n++;
  return n;
}

qov_point at(int atom)
{
  pdb_select(1);
  return pdb_atom_basept(atom);
}

bool same(qov_point a, qov_point b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

class RotamerLists : public MoleculeSlotsTest {
 protected:
  void SetUp() override
  {
    MoleculeSlotsTest::SetUp();
    // The first opening loads the reference tables, which stay; the heap is measured after it.
    std::string pdb = file("ions.pdb", kIons);
    ASSERT_EQ(1, open_molecule(&molecule[0], 0, 1, pdb.c_str()));
    close_molecule(&molecule[0]);
    heap_before = qov_vm_total();
    ASSERT_EQ(1, open_molecule(&molecule[0], 0, 1, pdb.c_str()));
    mol = &molecule[0];
  }
  void TearDown() override
  {
    delete_docking_solutions(&results);
    close_molecule(&molecule[0]);
    close_molecule(&molecule[1]);
    EXPECT_EQ(heap_before, qov_vm_total()) << "rotamer lists left on the heap";
    MoleculeSlotsTest::TearDown();
  }
  qov_molecule *mol = nullptr;
  qov_docking results{};
  int heap_before = 0;
};

TEST_F(RotamerLists, InstallingWithBothListsEmptyChangesNothing)
{
  qov_point p = at(1);
  EXPECT_EQ(0, qov_install_rotamers(&results, mol, -1));
  EXPECT_EQ(0, qov_install_rotamers(&results, mol, 0));  // no solutions at all
  EXPECT_TRUE(same(p, at(1)));
}

TEST_F(RotamerLists, RecordingTheHeadResidueAgainReusesItsNode)
{
  const qov_point a{10, 20, 30}, b{-1, -2, -3}, c{0.5, 0.25, 0.125};
  struct Step {
    int residue, rotamer;
    qov_point coords;
    int own_length, saved_length;
  } steps[] = {
      {2, 4, a, 1, 1},  // first node
      {2, 5, b, 1, 1},  // same residue at the head: reused
      {3, 1, c, 2, 2},  // another residue: a new head
      {2, 6, a, 3, 2},  // residue 2 is no longer at the head: a new node (its saved one stays)
  };
  for (const Step &s : steps) {
    ASSERT_EQ(1, qov_create_rotamer(&results, mol, -1, s.rotamer, 1, s.residue, &s.coords));
    EXPECT_EQ(s.own_length, length(mol->rotamers));
    EXPECT_EQ(s.saved_length, length(mol->saved_rotamers));
    const qov_rotamer *head = mol->rotamers;
    EXPECT_EQ(1, head->chain);
    EXPECT_EQ(s.residue, head->residue);
    EXPECT_EQ(s.residue - 1, head->first_atom);
    EXPECT_EQ(s.rotamer, head->rotamer);
    ASSERT_EQ(1, head->n_atoms);
    EXPECT_TRUE(same(s.coords, head->coords[0]));
    EXPECT_EQ(-1, mol->saved_rotamers->rotamer);
  }
  // The saved coordinates are those the residues had before: residue 3 (the head), residue 2.
  ASSERT_EQ(2, length(mol->saved_rotamers));
  EXPECT_TRUE(same(qov_point{7, 8, 9}, mol->saved_rotamers->coords[0]));
  EXPECT_TRUE(same(qov_point{4, 5, 6}, mol->saved_rotamers->next->coords[0]));
  // Recording changes only the lists, not the structure.
  EXPECT_TRUE(same(qov_point{4, 5, 6}, at(1)));
}

TEST_F(RotamerLists, InstallingWritesTheRotamerAndPutsTheSavedCoordinatesBack)
{
  const qov_point moved{-7, 0, 7};
  ASSERT_EQ(1, qov_create_rotamer(&results, mol, -1, 2, 1, 3, &moved));
  EXPECT_TRUE(same(qov_point{7, 8, 9}, mol->saved_rotamers->coords[0]));
  EXPECT_EQ(1, qov_install_rotamers(&results, mol, -1));
  EXPECT_TRUE(same(moved, at(2)));
  EXPECT_TRUE(same(qov_point{4, 5, 6}, at(1)));
  // Without the own list, installing still reports a change: the saved coordinates come back.
  qov_delete_rotamers(&mol->rotamers);
  EXPECT_EQ(nullptr, mol->rotamers);
  EXPECT_EQ(1, qov_install_rotamers(&results, mol, -1));
  EXPECT_TRUE(same(qov_point{7, 8, 9}, at(2)));
}

TEST_F(RotamerLists, RecordingAfterAnInstallKeepsTheCoordinatesFromBefore)
{
  const qov_point first{-7, 0, 7}, second{3, 3, 3};
  ASSERT_EQ(1, qov_create_rotamer(&results, mol, -1, 1, 1, 3, &first));
  ASSERT_EQ(1, qov_install_rotamers(&results, mol, -1));
  ASSERT_EQ(1, qov_create_rotamer(&results, mol, -1, 2, 1, 3, &second));
  ASSERT_EQ(1, length(mol->saved_rotamers));
  EXPECT_TRUE(same(qov_point{7, 8, 9}, mol->saved_rotamers->coords[0]));
  qov_delete_rotamers(&mol->rotamers);
  EXPECT_EQ(1, qov_install_rotamers(&results, mol, -1));
  EXPECT_TRUE(same(qov_point{7, 8, 9}, at(2)));
}

TEST_F(RotamerLists, SolutionsKeepOneListPerMoleculeSlot)
{
  std::string lig = file("lig.pdb", kIons);
  ASSERT_EQ(1, open_molecule(&molecule[1], 1, 2, lig.c_str()));
  allocate_docking_solutions(&results, 3);
  const qov_point r{1, 1, 1}, l{2, 2, 2};
  ASSERT_EQ(1, qov_create_rotamer(&results, mol, 2, 7, 1, 1, &r));
  ASSERT_EQ(1, qov_create_rotamer(&results, &molecule[1], 2, 8, 1, 2, &l));
  EXPECT_EQ(nullptr, mol->rotamers);
  ASSERT_NE(nullptr, results.soln[2].receptor_rotamers);
  ASSERT_NE(nullptr, results.soln[2].ligand_rotamers);
  EXPECT_EQ(7, results.soln[2].receptor_rotamers->rotamer);
  EXPECT_EQ(8, results.soln[2].ligand_rotamers->rotamer);
  EXPECT_EQ(nullptr, results.soln[1].receptor_rotamers);

  // Solution 2 installs the receptor's rotamer; solution 1 (no list) puts back the saved one.
  EXPECT_EQ(1, qov_install_rotamers(&results, mol, 2));
  EXPECT_TRUE(same(r, at(0)));
  EXPECT_EQ(1, qov_install_rotamers(&results, mol, 1));
  EXPECT_TRUE(same(qov_point{1, 2, 3}, at(0)));

  // Solutions outside the record, or a slot without solution lists, record nothing.
  struct Case {
    qov_molecule *mol;
    int solution;
  } refused[] = {{mol, 3}, {mol, 99}};
  for (const Case &c : refused) {
    captured.clear();
    EXPECT_EQ(0, qov_create_rotamer(&results, c.mol, c.solution, 1, 1, 1, &r));
    EXPECT_NE(std::string::npos, captured.find("No rotamer list for solution")) << captured;
  }
  EXPECT_EQ(0, qov_create_rotamer(nullptr, mol, 0, 1, 1, 1, &r));
  // Discarding the solutions frees their lists (the heap check at the end sees any left over).
  delete_docking_solutions(&results);
}

TEST_F(RotamerLists, ResiduesWithoutAtomsAndClosedMoleculesRecordNothing)
{
  const qov_point p{0, 0, 0};
  struct Case {
    int chain, residue;
  } cases[] = {{1, 0}, {1, 4}, {2, 1}, {0, 0}, {-1, 1}};
  for (const Case &c : cases) EXPECT_EQ(0, qov_create_rotamer(&results, mol, -1, 0, c.chain, c.residue, &p));
  EXPECT_EQ(nullptr, mol->rotamers);
  EXPECT_EQ(nullptr, mol->saved_rotamers);
  EXPECT_EQ(0, qov_create_rotamer(&results, &molecule[1], -1, 0, 1, 1, &p));  // slot not open
  EXPECT_EQ(0, qov_install_rotamers(&results, &molecule[1], -1));
}

TEST_F(RotamerLists, CopiesHoldEveryFieldInReverseOrder)
{
  qov_rotamer *copy = nullptr;
  const qov_point a{1, 0, 0}, b{0, 1, 0};
  ASSERT_EQ(1, qov_create_rotamer(&results, mol, -1, 3, 1, 1, &a));
  ASSERT_EQ(1, qov_create_rotamer(&results, mol, -1, 4, 1, 2, &b));
  qov_copy_rotamers(mol->rotamers, &copy);
  ASSERT_EQ(2, length(copy));
  EXPECT_EQ(1, copy->residue);  // reversed: the original's last node comes first
  EXPECT_EQ(3, copy->rotamer);
  EXPECT_EQ(0, copy->first_atom);
  EXPECT_EQ(1, copy->chain);
  ASSERT_EQ(1, copy->n_atoms);
  EXPECT_TRUE(same(a, copy->coords[0]));
  EXPECT_NE(mol->rotamers->next->coords, copy->coords);  // a copy, not shared
  EXPECT_EQ(2, copy->next->residue);
  EXPECT_TRUE(same(b, copy->next->coords[0]));

  // A list copied onto itself stays a valid list.
  qov_copy_rotamers(copy, &copy);
  ASSERT_EQ(2, length(copy));
  EXPECT_EQ(2, copy->residue);

  // Copying an empty list frees the target and leaves it empty.
  qov_copy_rotamers(nullptr, &copy);
  EXPECT_EQ(nullptr, copy);
}

TEST_F(RotamerLists, ClosingTheMoleculeFreesBothLists)
{
  const qov_point a{1, 0, 0};
  ASSERT_EQ(1, qov_create_rotamer(&results, mol, -1, 3, 1, 1, &a));
  close_molecule(mol);
  EXPECT_EQ(nullptr, mol->rotamers);
  EXPECT_EQ(nullptr, mol->saved_rotamers);
}

// ---- Rotamers of a real protein built from the library ------------------------------------

class LibraryRotamers : public MoleculeSlotsTest {
 protected:
  void TearDown() override
  {
    delete_docking_solutions(&results);
    MoleculeSlotsTest::TearDown();
  }
  qov_docking results{};
};

TEST_F(LibraryRotamers, InsertedRotamerInstallsItsChiAngles)
{
  if (access(kUbq, R_OK) != 0) GTEST_SKIP() << kUbq << " is not installed";
  qov_molecule *mol = &molecule[0];
  ASSERT_EQ(1, open_molecule(mol, 0, 1, kUbq));
  pdb_select(1);
  // Ubiquitin's Leu 8 in chain A.
  int c = pdb_lookup_chain('A');
  int r = pdb_lookup_residue(c, "8");
  ASSERT_GT(r, 0);
  char name[5], id[6];
  int first, last;
  pdb_residue(c, r, name, id, &first, &last);
  ASSERT_STREQ("LEU", name);
  std::vector<qov_point> before;
  for (int i = first; i <= last; i++) before.push_back(pdb_atom_basept(i));
  double original[ROTLIB_MAX_CHI];
  ASSERT_EQ(2, qov_rotlib_chi(c, r, original));

  int n = qov_rotlib_count("LEU");
  ASSERT_GE(n, 2);
  for (int k = 0; k < 2; k++) {
    qov_point *expect = nullptr;
    ASSERT_EQ(last - first + 1, qov_rotlib_rotamer(c, r, k, &expect));
    std::vector<qov_point> want(expect, expect + (last - first + 1));
    qov_vm_free(expect);

    captured.clear();
    ASSERT_EQ(1, qov_insert_rotamer(&results, mol, -1, 'A', "8", "LEU", k)) << captured;
    EXPECT_EQ(1, length(mol->rotamers));  // the head is reused
    EXPECT_EQ(k, mol->rotamers->rotamer);
    EXPECT_EQ(1, qov_install_rotamers(&results, mol, -1));
    pdb_select(1);
    for (int i = first; i <= last; i++) {
      qov_point p = pdb_atom_basept(i);
      EXPECT_NEAR(want[i - first].x, p.x, 1e-3);
      EXPECT_NEAR(want[i - first].y, p.y, 1e-3);
      EXPECT_NEAR(want[i - first].z, p.z, 1e-3);
    }
  }
  // The saved list holds the coordinates from before any rotamer; with the own list gone,
  // installing puts them back and the original chi angles return.
  ASSERT_EQ(1, length(mol->saved_rotamers));
  qov_delete_rotamers(&mol->rotamers);
  EXPECT_EQ(1, qov_install_rotamers(&results, mol, -1));
  pdb_select(1);
  for (int i = first; i <= last; i++) EXPECT_TRUE(same(before[i - first], pdb_atom_basept(i)));
  double back[ROTLIB_MAX_CHI];
  ASSERT_EQ(2, qov_rotlib_chi(c, r, back));
  EXPECT_NEAR(original[0], back[0], 1e-9);
  EXPECT_NEAR(original[1], back[1], 1e-9);
}

TEST_F(LibraryRotamers, ResiduesTheLibraryCannotBuildAreReported)
{
  if (access(kUbq, R_OK) != 0) GTEST_SKIP() << kUbq << " is not installed";
  qov_molecule *mol = &molecule[0];
  ASSERT_EQ(1, open_molecule(mol, 0, 1, kUbq));
  struct Case {
    char chain;
    const char *id, *name;
    int rotamer;
    const char *message;
  } cases[] = {
      {'A', "999", "LEU", 0, "Couldn't find residue: A:999(LEU). Can't create rotamer.\n"},
      {'Z', "8", "LEU", 0, "Couldn't find residue: Z:8(LEU). Can't create rotamer.\n"},
      {'A', "10", "GLY", 0, "Couldn't create all rotamer atoms for : A:10(GLY).\n"},
      {'A', "8", "LEU", 999, "Couldn't create all rotamer atoms for : A:8(LEU).\n"},
  };
  for (const Case &c : cases) {
    captured.clear();
    EXPECT_EQ(0, qov_insert_rotamer(&results, mol, -1, c.chain, c.id, c.name, c.rotamer));
    EXPECT_NE(std::string::npos, captured.find(c.message)) << captured;
  }
  EXPECT_EQ(nullptr, mol->rotamers);
  EXPECT_EQ(nullptr, mol->saved_rotamers);
}

}  // namespace
