// The docking mailbox.  Module state, per process: the private scan and search blocks (zeroed when
// allocated, released at the end of each stage) and the addresses of shared blocks 3 and 4, found
// once.  A block travels whole under lock 0: its count and the first count words of each array.
// The lead's wait for a block is served: a registered wait hook runs while no block has come.
#include "docking/qov_mailbox.h"

#include <time.h>

#include <cstring>

#include "runtime/qov_lock.h"
#include "runtime/qov_vm.h"

static qov_search_block *own_search = nullptr;
static qov_search_block *shared_search = nullptr;
static qov_scan_block *own_scan = nullptr;
static qov_scan_block *shared_scan = nullptr;

qov_search_block *search_block(void) { return own_search; }
qov_scan_block *scan_block(void) { return own_scan; }

int alloc_search_block(void)
{
  if (!own_search) own_search = static_cast<qov_search_block *>(qov_vm_get_0((int)sizeof(qov_search_block)));
  if (!shared_search) shared_search = static_cast<qov_search_block *>(qov_shared_mem(4));
  return own_search && shared_search;
}

void free_search_block(void)
{
  if (own_search) qov_vm_free(own_search);
  own_search = nullptr;
}

int alloc_scan_block(void)
{
  if (!own_scan) own_scan = static_cast<qov_scan_block *>(qov_vm_get_0((int)sizeof(qov_scan_block)));
  if (!shared_scan) shared_scan = static_cast<qov_scan_block *>(qov_shared_mem(3));
  return own_scan && shared_scan;
}

void free_scan_block(void)
{
  if (own_scan) qov_vm_free(own_scan);
  own_scan = nullptr;
}

template <typename T>
static void copy_words(T *to, const T *from, int n)
{
  memcpy(to, from, (size_t)n * sizeof(T));
}

// The count and the first count words of each array (a damaged count is kept within the block).
static int copy_count(int *to, int count, int capacity)
{
  const int n = count < 0 ? 0 : count > capacity ? capacity : count;
  *to = n;
  return n;
}

static void copy_block(qov_search_block *to, const qov_search_block *from)
{
  const int n = copy_count(&to->count, from->count, QOV_SEARCH_ENTRIES);
  copy_words(to->id, from->id, n);
  copy_words(to->twist, from->twist, n);
  copy_words(to->etotal, from->etotal, n);
  copy_words(to->eshape, from->eshape, n);
  copy_words(to->eforce, from->eforce, n);
}

static void copy_block(qov_scan_block *to, const qov_scan_block *from)
{
  const int n = copy_count(&to->count, from->count, QOV_SCAN_ENTRIES);
  copy_words(to->id, from->id, n);
  copy_words(to->twist, from->twist, n);
  copy_words(to->score, from->score, n);
}

// Subtask side: full blocks that found the mailbox taken wait here, oldest first, while the
// subtask goes on scoring (the lead wakes for each post, and with every core busy it may be a
// scheduler slice late: a subtask that waited for it would idle).  Up to PENDING blocks; with
// that many waiting, the subtask waits for the lead.  The lead's list does not depend on the
// order in which posts arrive.
enum { PENDING = 16 };
template <typename Block>
struct pending_blocks {
  Block *block[PENDING] = {};
  int first = 0, count = 0;
};
static pending_blocks<qov_scan_block> pending_scan;
static pending_blocks<qov_search_block> pending_search;

// The mailbox is held: the oldest waiting block goes out, then the lock is given to the lead.
template <typename Block>
static void post_oldest(pending_blocks<Block> &p, Block *shared)
{
  Block *b = p.block[p.first];
  copy_block(shared, b);
  qov_write_release(0);
  qov_vm_free(b);
  p.block[p.first] = nullptr;
  p.first = (p.first + 1) % PENDING;
  p.count--;
}

// Posts the waiting blocks the mailbox takes now (all of them, waiting for the lead, when `all`).
template <typename Block>
static void post_waiting(pending_blocks<Block> &p, Block *shared, bool all)
{
  while (p.count > 0) {
    if (all) qov_write_acquire(0);
    else if (!qov_write_try_acquire(0)) return;
    post_oldest(p, shared);
  }
}

// Subtask side, after an entry was stored at index count: counts it and posts the block when it
// is full or the entry ends the stream (an end posts every waiting block before it).  A full
// block that finds the mailbox taken waits in `p` (a copy), unless no copy can be made.  Waiting
// blocks are offered again every OFFER_EVERY entries: the mailbox holds one block and the lead
// empties it at once, so blocks offered only when the next one fills would leave it empty while
// they wait, and the subtasks would fill up and stop for the lead.
enum { OFFER_EVERY = 64 };
template <typename Block>
static void count_and_post(Block *own, Block *shared, pending_blocks<Block> &p, int capacity, int id)
{
  own->count++;
  if (own->count < capacity && id != -1) {
    if (p.count > 0 && own->count % OFFER_EVERY == 0) post_waiting(p, shared, false);
    return;
  }
  const bool end = id == -1;
  post_waiting(p, shared, end || p.count == PENDING);
  if (!end && p.count == 0 && qov_write_try_acquire(0)) {
    copy_block(shared, own);
    own->count = 0;
    qov_write_release(0);
    return;
  }
  if (!end) {
    Block *copy = static_cast<Block *>(qov_vm_get((int)sizeof(Block)));
    if (copy) {
      copy_block(copy, own);
      own->count = 0;
      p.block[(p.first + p.count) % PENDING] = copy;
      p.count++;
      return;
    }
    post_waiting(p, shared, true);
  }
  qov_write_acquire(0);
  copy_block(shared, own);
  own->count = 0;
  qov_write_release(0);
}

// Lead side: one posted block into the private block.  While the subtasks post faster than the lead
// takes the blocks, the next post comes within moments of the last fetch; a lead that slept for it
// would be woken a scheduler slice late on a busy machine (one block per wake-up), so it looks for
// the post for up to LOOK_US microseconds first.  The wait keeps the process served (the runtime's
// wait hook, which the interface registers for a job's length).
enum { LOOK_US = 50 };
static bool post_soon(void)
{
  struct timespec t0, t;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  for (int turn = 1;; turn++) {
    if (qov_read_try_acquire(0)) return true;
    if (turn % 16 == 0) {
      clock_gettime(CLOCK_MONOTONIC, &t);
      if ((t.tv_sec - t0.tv_sec) * 1000000L + (t.tv_nsec - t0.tv_nsec) / 1000 >= LOOK_US) return false;
    }
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

template <typename Block>
static void fetch(Block *own, const Block *shared)
{
  if (!post_soon()) qov_read_acquire_served(0);
  copy_block(own, shared);
  qov_read_release(0);
}

void post_search_block(int id, int twist, float etotal, float eshape, float eforce)
{
  if (!alloc_search_block()) return;
  qov_search_block *b = own_search;
  const int n = b->count;
  b->id[n] = id;
  b->twist[n] = twist;
  b->etotal[n] = etotal;
  b->eshape[n] = eshape;
  b->eforce[n] = eforce;
  count_and_post(b, shared_search, pending_search, QOV_SEARCH_ENTRIES, id);
}

void fetch_search_block(void)
{
  if (alloc_search_block()) fetch(own_search, shared_search);
}

void post_scan_block(int id, int twist, float score)
{
  if (!alloc_scan_block()) return;
  qov_scan_block *b = own_scan;
  const int n = b->count;
  b->id[n] = id;
  b->twist[n] = twist;
  b->score[n] = score;
  count_and_post(b, shared_scan, pending_scan, QOV_SCAN_ENTRIES, id);
}

void fetch_scan_block(void)
{
  if (alloc_scan_block()) fetch(own_scan, shared_scan);
}
