// Packing and unpacking of sample ids. A separation is rounded to the nearest of the thirteen
// stored fractions of an Angstrom (0.96 is the last); a value nearer 0.99 carries to the next
// whole Angstrom. The module keeps no state beyond its constant masks and fraction table.
#include "docking/qov_vid.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr uint32_t kLidMask = 0x000003FFu;
constexpr uint32_t kRidMask = 0x000FFC00u;
constexpr uint32_t kFracMask = 0x00F00000u;
constexpr uint32_t kWholeMask = 0x7F000000u;

// Hundredths of an Angstrom; the two last entries only mark the carry.
constexpr int kFraction[15] = {0, 10, 20, 25, 30, 40, 50, 60, 70, 75, 80, 90, 96, 99, 99};

}  // namespace

qov_vid qov_vid_pack(int ligand_sample, int receptor_sample, double r12)
{
    // Thousandths of an Angstrom, by truncation; the sign of the separation is dropped.
    long t = static_cast<long>((std::fabs(r12) + 0.0099) * 1000.0);
    long whole = t / 1000;
    long frac = t % 1000;
    long best = 1000;
    int index = 0;
    for (int k = 0; k < 15; k++) {
        long d = std::labs(frac - 10L * kFraction[k]);
        if (d < best) {
            best = d;
            index = k;
            if (k >= 13) {
                whole++;
                index = 0;
            }
        }
    }
    uint32_t id = (static_cast<uint32_t>(whole) << 24) & kWholeMask;
    id |= static_cast<uint32_t>(index) << 20;
    id |= (static_cast<uint32_t>(receptor_sample) << 10) & kRidMask;
    id |= static_cast<uint32_t>(ligand_sample) & kLidMask;
    return id;
}

int qov_vid_lid(qov_vid id) { return static_cast<int>(id & kLidMask); }
int qov_vid_rid(qov_vid id) { return static_cast<int>((id & kRidMask) >> 10); }
int qov_vid_did(qov_vid id) { return static_cast<int>((id & (kWholeMask | kFracMask)) >> 20); }

double qov_vid_r12(qov_vid id)
{
    int whole = static_cast<int>((id & kWholeMask) >> 24);
    int index = static_cast<int>((id & kFracMask) >> 20);
    // Packing never stores an index above 12; 15 lies outside the table and reads as 0.
    int f = index < 15 ? kFraction[index] : 0;
    return (whole * 100 + f) * 0.01;
}

void qov_vid_unpack(qov_vid id, int *ligand_sample, int *receptor_sample, double *r12)
{
    if (ligand_sample) *ligand_sample = qov_vid_lid(id);
    if (receptor_sample) *receptor_sample = qov_vid_rid(id);
    if (r12) *r12 = qov_vid_r12(id);
}

double qov_vid_r12_max(void) { return 127.0 + 0.9; }
int qov_vid_lid_max(void) { return 1023; }
int qov_vid_rid_max(void) { return 1023; }
