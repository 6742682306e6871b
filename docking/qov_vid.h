// Packed sample ids: one 32-bit word names a candidate orientation of the docking and matching
// searches by its ligand sample (bits 0-9), receptor sample (bits 10-19), distance fraction index
// (bits 20-23) and whole Angstroms (bits 24-30). Bit 31 is always clear, so the all-ones word
// never names a sample. An ascending sort of ids groups candidates by distance, then receptor
// sample, then ligand sample.
#ifndef QOV_VID_H
#define QOV_VID_H

#include <cstdint>

typedef uint32_t qov_vid;

qov_vid qov_vid_pack(int ligand_sample, int receptor_sample, double r12);
int qov_vid_lid(qov_vid id);
int qov_vid_rid(qov_vid id);
int qov_vid_did(qov_vid id);  // whole Angstroms x 16 + fraction index
double qov_vid_r12(qov_vid id);
void qov_vid_unpack(qov_vid id, int *ligand_sample, int *receptor_sample, double *r12);
double qov_vid_r12_max(void);  // 127.9
int qov_vid_lid_max(void);     // 1023
int qov_vid_rid_max(void);     // 1023

#endif
