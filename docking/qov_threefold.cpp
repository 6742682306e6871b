// Three-fold ring test of one docking pose. The pose maps a reference tetrahedron at the origin
// onto a second copy; the inverse map gives the third. Their centres must lie near an
// equilateral triangle about their common centroid. The check of a docking pair that the ligand is
// the receptor in the same frame reads both structures' atoms. No state.
#include "docking/qov_threefold.h"

#include <cstdio>

#include "geometry/qov_transform.h"
#include "molecules/qov_model.h"
#include "molecules/qov_molecule.h"
#include "molecules/qov_pdb.h"
#include "runtime/qov_logger.h"

namespace {

constexpr qov_point kTet0[4] = {{1, 1, 1}, {-1, -1, 1}, {1, -1, -1}, {-1, 1, -1}};
constexpr double kDegrees = 57.295779513082320876798154814105;

qov_point centre_of(const qov_transform &t)
{
    qov_point p[4];
    for (int i = 0; i < 4; i++) p[i] = pt_tfpt(t, kTet0[i]);
    return pt_average(4, p);
}

// Atoms of the first model of a molecule as docking sees them: those in use, carried by the
// structure's user transform, the move to the model's origin and its frame.
struct docked_atoms {
    int slot = 0, first = -1, last = -1, count = 0;
    qov_transform frame = tf_identity();

    explicit docked_atoms(const qov_molecule *mol)
    {
        slot = mol->pdb_slot;
        pdb_select(slot);
        qov_transform user;
        pdb_get_transform(&user);
        const qov_transform pose = mol->models && mol->n_models >= 1 ? mol->models[1].pose : tf_identity();
        frame = tf_tftf(tf_tftf(user, qov_model_to_origin(mol, 1)), pose);
        qov_model_atoms(mol, 1, &first, &last);
        for (int i = first; i >= 0 && i <= last; i++) count += pdb_atom_in_use(i) != 0;
    }
    // The next atom in use from index *i on (its index left in *i); false past the last.
    bool next(int *i, qov_point *p) const
    {
        pdb_select(slot);
        for (; *i >= 0 && *i <= last; (*i)++)
            if (pdb_atom_in_use(*i)) {
                *p = pt_tfpt(frame, pdb_atom_basept(*i));
                return true;
            }
        return false;
    }
};

constexpr double kSameFrame = 0.02;  // A

void warn_other_frame(const char *why)
{
    qov_wrn("The threefold filter needs the ligand to be the receptor in the same frame, but %s: kept poses need "
            "not be three-fold and saved third copies will be misplaced.\n",
            why);
}

}  // namespace

int qov_threefold_limits(const double angle[3], const double distance[3])
{
    for (int i = 0; i < 3; i++)
        if (!(angle[i] >= 112.5 && angle[i] <= 127.5)) return 0;
    double dmax = distance[0];
    for (int i = 1; i < 3; i++)
        if (distance[i] > dmax) dmax = distance[i];
    for (int i = 0; i < 3; i++)
        if (!(distance[i] >= 0.75 * dmax)) return 0;
    return 1;
}

int qov_threefold_centres(qov_point c0, qov_point c1, qov_point c2)
{
    const qov_point c[3] = {c0, c1, c2};
    const qov_point g = pt_average(3, c);
    double angle[3], distance[3];
    for (int i = 0; i < 3; i++) {
        angle[i] = a_ptptpt(c[i], g, c[(i + 1) % 3]) * kDegrees;
        distance[i] = d_ptpt(c[i], g);
    }
    return qov_threefold_limits(angle, distance);
}

int qov_check_threefold(double r12, double beta_r, double gamma_r, double alpha_l, double beta_l, double gamma_l)
{
    const qov_transform receptor = tf_euler(0.0, beta_r, gamma_r);
    const qov_transform apart = tf_v(qov_vector{0.0, 0.0, -r12});
    const qov_transform ligand_back = tf_transpose(tf_euler(alpha_l, beta_l, gamma_l));
    const qov_transform x = tf_tftf(tf_tftf(receptor, apart), ligand_back);
    return qov_threefold_centres(centre_of(tf_identity()), centre_of(x), centre_of(tf_inverse(x)));
}

int qov_threefold_check_pair(const qov_molecule *receptor, const qov_molecule *ligand)
{
    if (!receptor || !ligand || !receptor->open || !ligand->open) return 0;
    const docked_atoms r(receptor), l(ligand);
    if (r.count != l.count) {
        char why[96];
        std::snprintf(why, sizeof why, "the ligand has %d atoms in use and the receptor %d", l.count, r.count);
        warn_other_frame(why);
        return 0;
    }
    double worst = 0.0;
    qov_point p, q;
    for (int i = r.first, j = l.first; r.next(&i, &p) && l.next(&j, &q); i++, j++) {
        const double d = d_ptpt(p, q);
        if (d > worst) worst = d;
    }
    if (worst <= kSameFrame) return 1;
    char why[96];
    std::snprintf(why, sizeof why, "its atoms lie up to %.2f A from the receptor's", worst);
    warn_other_frame(why);
    return 0;
}
