// Rotational coefficient buffers of the docker: the score vectors turned once per stage to every
// receptor and ligand sample that takes part, held in slots, with a memory policy that keeps the
// receptor's slots only when the machine can hold them (else the receptor is turned on the fly).
// Sample flags (qov_dock_space): -1 out of the stage, -2 receptor turned on the fly, k >= 0 slot k.
#ifndef QOV_ROTBUF_H
#define QOV_ROTBUF_H

#include <functional>

#include "docking/qov_vid.h"

struct qov_rot_buffers {
  int N = 0;
  int shape_channels = 0, elec_channels = 0;
  int nh = 1, nc = 1;            // slot lengths in doubles (anlm_dim(N) x channels, at least 1)
  int r_slots = 0, l_slots = 0;  // slots held
  double *r_sig = nullptr, *r_tau = nullptr, *r_phi = nullptr, *r_rho = nullptr;
  double *l_sig = nullptr, *l_tau = nullptr, *l_phi = nullptr, *l_rho = nullptr;
};

const qov_rot_buffers *qov_rot_buffer(void);

// Scan or single search stage: flags the samples within the ranges (radians), decides what is held
// and fills the buffers.  With two or more subtasks the filling is handed to the subtasks of the
// next parallel stage (qov_set_prelude): they turn the samples together before the stage's own
// work, so the buffers are whole for every subtask of that stage and once it has ended.
void setup_rot_buffers(int shape_channels, int elec_channels, int N, int nr, int nl, double r_range,
                       double l_range);
// Pick stage: flags the samples that occur in the m survivor ids.
void setup_pick_buffers(int shape_channels, int elec_channels, int N, int nr, int nl, int m, const qov_vid *ids);
void alloc_rot_buffers(int shape_channels, int elec_channels, int N, int nr, int nl);
void free_rot_buffers(void);
// For a reader in the lead before the next stage: fills the buffers now (over subtasks as before)
// when their turning still waits for a stage; nothing otherwise.
void qov_rot_buffers_ready(void);
// 1 while the turning waits for a stage's subtasks.  Then a stage can ask for work on each ligand
// slot as soon as it is turned (slot index g), done by whoever turns it and finished before the
// turning counts as done; null withdraws it.  Memory it writes must be shared with the subtasks;
// `written`, a block from qov_vm_get_shared that it fills, is laid out in huge pages with the slots.
int qov_rot_buffers_pending(void);
void qov_rot_buffers_follow(std::function<void(int g)> each_ligand_slot, void *written = nullptr);
void small_memory_warning(int mb);

// Turns `channels` channels of a score vector (qov_dock, made at its own order) to order N:
// destination channels lie anlm_dim(N) doubles apart.
void turn_score_vector(int channels, int N, int eto, const double *score, double *out, double alpha, double beta,
                       double gamma);

// Test hook: 1 makes every set-up in the rotational mode turn the receptor on the fly (flag -2),
// as a machine without the memory for its slots would.
void qov_rotbuf_force_on_the_fly(int on);

#endif
