// Coefficient arrays of a model: layout and prefix property of radial-angular vectors, allocation
// of the three families, copies between models with their messages, and independence of copies.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "docking/qov_arrays.h"
#include "expansion/qov_vector.h"
#include "molecules/qov_model.h"
#include "runtime/qov_vm.h"
#include "tests/molecules/molecule_fixture.h"

namespace {

class ModelArrays : public MoleculeSlotsTest {
protected:
    // Three models of two zinc ions each, so the model names differ.
    qov_molecule *open_three()
    {
        std::string text;
        char line[100];
        for (int m = 1; m <= 3; m++) {
            std::snprintf(line, sizeof line, "MODEL %8d\n", m);
            text += line;
            for (int a = 0; a < 2; a++) {
                std::snprintf(line, sizeof line,
                              "HETATM%5d ZN    ZN A%4d    %8.3f%8.3f%8.3f  1.00 20.00          ZN\n", a + 1, a + 1,
                              a * 1.0 * m, 0.0, 0.0);
                text += line;
            }
            text += "ENDMDL\n";
        }
        std::string path = file("three.pdb", text);
        EXPECT_EQ(open_molecule(&molecule[0], 0, 1, path.c_str()), 1);
        return &molecule[0];
    }
};

TEST(ArrayLayout, EntryPositionsAndLengths)
{
    EXPECT_EQ(anlm_index(3, 2, -1), 10);
    struct Case {
        int N, length;
    } cases[] = {{3, 14}, {12, 650}, {16, 1496}, {25, 5525}, {32, 11440}};
    for (const Case &c : cases) EXPECT_EQ(anlm_dim(c.N), c.length) << c.N;
    EXPECT_EQ(alm_dim(12), 169);
    // Shell n precedes shell n + 1: the order-N entries are the first anlm_dim(N) of any higher order.
    for (int N = 1; N <= 31; N++) EXPECT_EQ(anlm_index(N + 1, 0, 0), anlm_dim(N)) << N;
}

TEST_F(ModelArrays, AllocatorsMakeZeroedArraysOfTheirOrders)
{
    qov_molecule *mol = open_three();
    ASSERT_EQ(mol->n_models, 3);
    qov_model *e = &mol->models[2];
    ASSERT_EQ(qov_skin_alloc(mol, 2, 6, 4), 1);
    ASSERT_EQ(qov_ge_alloc(mol, 2, 6), 1);
    ASSERT_EQ(qov_es_alloc(mol, 2, 6), 1);
    const double *arrays[] = {e->sigma, e->tau, e->phi, e->rho, e->probe_energy[0], e->probe_energy[1],
                              e->probe_energy[2], e->probe_density[0], e->probe_density[1], e->probe_density[2]};
    for (const double *a : arrays) {
        ASSERT_NE(a, nullptr);
        EXPECT_GE(qov_vm_size(const_cast<double *>(a)), 91 * 8);
        for (int i = 0; i < anlm_dim(6); i++) ASSERT_EQ(a[i], 0.0);
    }
    ASSERT_NE(e->envelope, nullptr);
    EXPECT_EQ(qov_vm_size(e->envelope), 25 * 8);
    // Again at another order: the earlier arrays are released, not leaked.
    int before = qov_vm_total();
    ASSERT_EQ(qov_skin_alloc(mol, 2, 6, 4), 1);
    EXPECT_EQ(qov_vm_total(), before);
    // Entries outside the table and orders below 1 do nothing.
    EXPECT_EQ(qov_skin_alloc(mol, 4, 6, 4), 0);
    EXPECT_EQ(qov_ge_alloc(mol, -1, 6), 0);
    EXPECT_EQ(qov_es_alloc(mol, 1, 0), 0);
    EXPECT_EQ(mol->models[1].phi, nullptr);
}

TEST_F(ModelArrays, CopiesNameBothModelsAndStayIndependent)
{
    qov_molecule *mol = open_three();
    const int N = 5, L = 3;
    ASSERT_EQ(qov_skin_alloc(mol, 1, N, L), 1);
    ASSERT_EQ(qov_ge_alloc(mol, 1, N), 1);
    ASSERT_EQ(qov_es_alloc(mol, 1, N), 1);
    qov_model *m1 = &mol->models[1], *m3 = &mol->models[3];
    for (int i = 0; i < anlm_dim(N); i++) {
        m1->sigma[i] = i + 0.5, m1->tau[i] = -i, m1->phi[i] = 2 * i, m1->rho[i] = 3 * i;
        for (int c = 0; c < 3; c++) m1->probe_energy[c][i] = c + i, m1->probe_density[c][i] = c - i;
    }
    for (int i = 0; i < alm_dim(L); i++) m1->envelope[i] = 7 * i;

    captured.clear();
    ASSERT_EQ(qov_skin_copy(mol, 1, 3, N, L), 1);
    ASSERT_EQ(qov_ge_copy(mol, 1, 3, N), 1);
    ASSERT_EQ(qov_es_copy(mol, 1, 3, N), 1);
    EXPECT_EQ(captured, "Copying skin density coefficients from MOL1-[1] to MOL1-[3].\n"
                        "Copying energy coefficients from MOL1-[1] to MOL1-[3].\n"
                        "Copying electrostatic coefficients from MOL1-[1] to MOL1-[3].\n");
    for (int i = 0; i < anlm_dim(N); i++) {
        ASSERT_EQ(m3->sigma[i], m1->sigma[i]);
        ASSERT_EQ(m3->tau[i], m1->tau[i]);
        ASSERT_EQ(m3->phi[i], m1->phi[i]);
        ASSERT_EQ(m3->rho[i], m1->rho[i]);
        for (int c = 0; c < 3; c++) {
            ASSERT_EQ(m3->probe_energy[c][i], m1->probe_energy[c][i]);
            ASSERT_EQ(m3->probe_density[c][i], m1->probe_density[c][i]);
        }
    }
    for (int i = 0; i < alm_dim(L); i++) ASSERT_EQ(m3->envelope[i], m1->envelope[i]);
    EXPECT_NE(m3->sigma, m1->sigma);

    // Dropping model 3's arrays leaves model 1's intact.
    delete_molecule_gto(mol, 3);
    delete_molecule_eto(mol, 3);
    EXPECT_EQ(m3->sigma, nullptr);
    EXPECT_EQ(m3->phi, nullptr);
    EXPECT_EQ(m3->probe_density[2], nullptr);
    ASSERT_NE(m1->sigma, nullptr);
    EXPECT_EQ(m1->sigma[anlm_dim(N) - 1], anlm_dim(N) - 0.5);
    EXPECT_EQ(m1->probe_density[2][4], -2.0);
    EXPECT_EQ(qov_vm_check(m1->sigma, "sigma"), 1);
}

TEST_F(ModelArrays, CopyWithoutSourceArraySaysAndChangesNothing)
{
    qov_molecule *mol = open_three();
    ASSERT_EQ(qov_skin_alloc(mol, 3, 4, 2), 1);
    mol->models[3].sigma[0] = 42.0;
    double *kept = mol->models[3].sigma;
    captured.clear();
    EXPECT_EQ(qov_skin_copy(mol, 2, 3, 4, 2), 0);
    EXPECT_EQ(qov_ge_copy(mol, 2, 3, 4), 0);
    EXPECT_EQ(qov_es_copy(mol, 2, 3, 4), 0);
    EXPECT_EQ(qov_skin_copy(mol, 3, 3, 4, 2), 0);  // onto itself
    EXPECT_EQ(qov_skin_copy(mol, 3, 9, 4, 2), 0);  // past the table
    EXPECT_EQ(captured, "");
    EXPECT_EQ(mol->models[3].sigma, kept);
    EXPECT_EQ(kept[0], 42.0);
    // An empty slot copies nothing either.
    close_molecule(mol);
    EXPECT_EQ(qov_skin_copy(mol, 1, 2, 4, 2), 0);
    EXPECT_EQ(captured, "");
}

TEST_F(ModelArrays, CopyFromALowerOrderSourceFillsTheRestWithZeros)
{
    qov_molecule *mol = open_three();
    ASSERT_EQ(qov_es_alloc(mol, 1, 3), 1);
    for (int i = 0; i < anlm_dim(3); i++) mol->models[1].phi[i] = 1.0 + i;
    ASSERT_EQ(qov_es_copy(mol, 1, 2, 5), 1);
    const double *phi = mol->models[2].phi;
    for (int i = 0; i < anlm_dim(5); i++) ASSERT_EQ(phi[i], i < anlm_dim(3) ? 1.0 + i : 0.0) << i;
}

}  // namespace
