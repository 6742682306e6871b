// The subtask mailbox of the docking stages: subtasks append entries to a private copy of shared
// block 3 (scan) or 4 (search) and post it under mailbox lock 0 when it is full or closed by an end
// entry (id -1, its twist field a count); the lead fetches one posted block at a time.
#ifndef QOV_MAILBOX_H
#define QOV_MAILBOX_H

#include "runtime/qov_tasks.h"

// Search block (block 4).
int alloc_search_block(void);  // 1 when the private block and shared block 4 are both there
void free_search_block(void);
void post_search_block(int id, int twist, float etotal, float eshape, float eforce);
void fetch_search_block(void);
qov_search_block *search_block(void);  // the private block

// Scan block (block 3).
int alloc_scan_block(void);
void free_scan_block(void);
void post_scan_block(int id, int twist, float score);
void fetch_scan_block(void);
qov_scan_block *scan_block(void);

#endif
