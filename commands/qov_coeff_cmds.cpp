// Commands of the coefficient code: HARMONIC_INTEGRAL lists which atoms of the receptor's first
// model the GRID probe densities would take for the ligand's probes. No state of its own.
#include "commands/qov_cmd.h"
#include "commands/qov_handlers.h"
#include "core/qov_codes.h"
#include "docking/qov_coeffs.h"
#include "molecules/qov_molecule.h"
#include "runtime/qov_logger.h"

static void harmonic_integral(int, const qov_args *)
{
    qov_write_cmd("%s", "harmonic_integral");
    const qov_molecule *receptor = &molecule[MOL_RECEPTOR], *ligand = &molecule[MOL_LIGAND];
    if (!receptor->open) {
        qov_wrn("A receptor must be open for this test.\n");
        return;
    }
    if (!ligand->open) {
        qov_wrn("A ligand must be open for this test.\n");
        return;
    }
    qov_test_grid_data(receptor, ligand);
}

void qov_coeff_handlers(qov_handler *table)
{
    qov_allocate_molecules();
    table[HARMONIC_INTEGRAL] = harmonic_integral;
}
