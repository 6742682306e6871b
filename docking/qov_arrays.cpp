// Allocation and copying of the coefficient arrays that a model-table entry owns. Every array
// comes from the guarded heap; the entry keeps it until delete_molecule_gto/eto or the close of
// the molecule drops it. The molecule's orders (skin_order, grid_order, electro_order) are kept
// by the coefficient driver, not here.
#include "docking/qov_arrays.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "expansion/qov_vector.h"
#include "molecules/qov_model.h"
#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"

int alm_dim(int L) { return L < 0 ? 0 : (L + 1) * (L + 1); }

namespace {

enum Family { SKIN, GRID, ELECTRO };

qov_model *entry(qov_molecule *mol, int k)
{
    if (!mol || !mol->models || k < 0 || k > mol->n_models) return nullptr;
    return &mol->models[k];
}

void free_family(qov_model *e, Family f)
{
    qov_model_free_coefficients(e, f == SKIN, f == ELECTRO, f == GRID);
}

// The slots of one family in field order, with the length of each.
int family_slots(qov_model *e, Family f, int N, int L, double **slot[6], int len[6])
{
    int nv = anlm_dim(N);
    switch (f) {
    case SKIN:
        slot[0] = &e->sigma, slot[1] = &e->tau, slot[2] = &e->envelope;
        len[0] = len[1] = nv, len[2] = alm_dim(L);
        return 3;
    case GRID:
        for (int c = 0; c < 3; c++) {
            slot[c] = &e->probe_energy[c];
            slot[c + 3] = &e->probe_density[c];
            len[c] = len[c + 3] = nv;
        }
        return 6;
    case ELECTRO:
        slot[0] = &e->phi, slot[1] = &e->rho;
        len[0] = len[1] = nv;
        return 2;
    }
    return 0;
}

// Frees the family of e and makes it anew (zero-filled when asked), taking the values from
// `source` (the same family of another entry) when given.
int make_family(qov_model *e, Family f, int N, int L, int zero, qov_model *source)
{
    if (N < 1) return 0;
    free_family(e, f);
    double **slot[6], **from[6];
    int len[6], from_len[6];
    int count = family_slots(e, f, N, L, slot, len);
    if (source) family_slots(source, f, N, L, from, from_len);
    for (int i = 0; i < count; i++) {
        int bytes = len[i] * static_cast<int>(sizeof(double));
        if (bytes == 0) continue;  // an envelope of order below 0
        void *p = zero ? qov_vm_get_0(bytes) : qov_vm_get(bytes);
        if (!p) {
            free_family(e, f);
            return 0;
        }
        *slot[i] = static_cast<double *>(p);
        if (!source) continue;
        // A source made at a lower order holds fewer values: copy what it has, zero the rest.
        int have = *from[i] ? qov_vm_size(*from[i]) : 0;
        if (have > bytes) have = bytes;
        if (have > 0) std::memcpy(p, *from[i], have);
        if (have < bytes) std::memset(static_cast<char *>(p) + have, 0, bytes - have);
    }
    return 1;
}

int copy_family(qov_molecule *mol, int from, int to, int N, int L, Family f)
{
    if (!mol || !mol->open || from == to) return 0;
    qov_model *src = entry(mol, from), *dst = entry(mol, to);
    if (!src || !dst) return 0;
    const double *key = f == SKIN ? src->sigma : f == GRID ? src->probe_energy[0] : src->phi;
    if (!key || N < 1) return 0;
    // The name function hands back one shared buffer: take each name into a buffer of its own.
    char from_name[64], to_name[64];
    std::snprintf(from_name, sizeof from_name, "%s", qov_model_name(mol, from));
    std::snprintf(to_name, sizeof to_name, "%s", qov_model_name(mol, to));
    switch (f) {
    case SKIN:
        qov_msg("Copying skin density coefficients from %s to %s.\n", from_name, to_name);
        break;
    case GRID:
        qov_msg("Copying energy coefficients from %s to %s.\n", from_name, to_name);
        break;
    case ELECTRO:
        qov_msg("Copying electrostatic coefficients from %s to %s.\n", from_name, to_name);
        break;
    }
    return make_family(dst, f, N, L, 0, src);
}

}  // namespace

int qov_skin_alloc(qov_molecule *mol, int k, int N, int L)
{
    qov_model *e = entry(mol, k);
    return e ? make_family(e, SKIN, N, L, 1, nullptr) : 0;
}

int qov_ge_alloc(qov_molecule *mol, int k, int N)
{
    qov_model *e = entry(mol, k);
    return e ? make_family(e, GRID, N, 0, 1, nullptr) : 0;
}

int qov_es_alloc(qov_molecule *mol, int k, int N)
{
    qov_model *e = entry(mol, k);
    return e ? make_family(e, ELECTRO, N, 0, 1, nullptr) : 0;
}

int qov_skin_copy(qov_molecule *mol, int from, int to, int N, int L)
{
    return copy_family(mol, from, to, N, L, SKIN);
}

int qov_ge_copy(qov_molecule *mol, int from, int to, int N)
{
    return copy_family(mol, from, to, N, 0, GRID);
}

int qov_es_copy(qov_molecule *mol, int from, int to, int N)
{
    return copy_family(mol, from, to, N, 0, ELECTRO);
}
