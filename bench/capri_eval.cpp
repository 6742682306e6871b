// capri_eval: CAPRI measures of docked poses against the native complex.
//
//   capri_eval [-r CHAINS] [-l CHAINS] native.pdb model.pdb...
//
// The receptor is chain A and the ligand chain B unless -r and -l name others. For each model
// it prints one line: the file, L-rms, I-rms, f_nat and the class (high, medium, acceptable,
// incorrect). A model that cannot be judged gets "error" and the reason on standard error;
// the exit status is then 1.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/capri.h"

int main(int argc, char **argv)
{
    std::string receptor = "A", ligand = "B";
    int i = 1;
    for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
        if (std::strcmp(argv[i], "-r") == 0) {
            receptor = argv[i + 1];
        } else if (std::strcmp(argv[i], "-l") == 0) {
            ligand = argv[i + 1];
        } else {
            break;
        }
    }
    if (argc - i < 2) {
        std::fprintf(stderr, "usage: capri_eval [-r CHAINS] [-l CHAINS] native.pdb model.pdb...\n");
        return 2;
    }
    std::vector<capri_residue> native, model;
    std::string error;
    if (!capri_read_pdb(argv[i], native, error)) {
        std::fprintf(stderr, "capri_eval: %s\n", error.c_str());
        return 1;
    }
    int status = 0;
    for (int k = i + 1; k < argc; k++) {
        capri_measures m;
        if (!capri_read_pdb(argv[k], model, error) || !capri_evaluate(native, model, receptor, ligand, m, error)) {
            std::fprintf(stderr, "capri_eval: %s: %s\n", argv[k], error.c_str());
            std::printf("%s error\n", argv[k]);
            status = 1;
            continue;
        }
        if (m.renamed_residues > 0)
            std::fprintf(stderr, "capri_eval: %s: %d matched residue(s) named differently from the native\n",
                         argv[k], m.renamed_residues);
        std::printf("%s %.3f %.3f %.3f %s\n", argv[k], m.l_rms, m.i_rms, m.f_nat, m.class_name);
    }
    return status;
}
