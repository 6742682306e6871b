// The docking mailbox.  Module state, per process: the private scan and search blocks (zeroed when
// allocated, released at the end of each stage) and the addresses of shared blocks 3 and 4, found
// once.  A block travels whole under lock 0: its count and the first count words of each array.
#include "docking/qov_mailbox.h"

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

static void copy_search(qov_search_block *to, const qov_search_block *from)
{
  int n = from->count;
  if (n < 0) n = 0;
  if (n > QOV_SEARCH_ENTRIES) n = QOV_SEARCH_ENTRIES;
  to->count = n;
  copy_words(to->id, from->id, n);
  copy_words(to->twist, from->twist, n);
  copy_words(to->etotal, from->etotal, n);
  copy_words(to->eshape, from->eshape, n);
  copy_words(to->eforce, from->eforce, n);
}

static void copy_scan(qov_scan_block *to, const qov_scan_block *from)
{
  int n = from->count;
  if (n < 0) n = 0;
  if (n > QOV_SCAN_ENTRIES) n = QOV_SCAN_ENTRIES;
  to->count = n;
  copy_words(to->id, from->id, n);
  copy_words(to->twist, from->twist, n);
  copy_words(to->score, from->score, n);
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
  b->count = n + 1;
  if (b->count < QOV_SEARCH_ENTRIES && id != -1) return;
  qov_write_acquire(0);
  copy_search(shared_search, b);
  b->count = 0;
  qov_write_release(0);
}

void fetch_search_block(void)
{
  if (!alloc_search_block()) return;
  qov_read_acquire(0);
  copy_search(own_search, shared_search);
  qov_read_release(0);
}

void post_scan_block(int id, int twist, float score)
{
  if (!alloc_scan_block()) return;
  qov_scan_block *b = own_scan;
  const int n = b->count;
  b->id[n] = id;
  b->twist[n] = twist;
  b->score[n] = score;
  b->count = n + 1;
  if (b->count < QOV_SCAN_ENTRIES && id != -1) return;
  qov_write_acquire(0);
  copy_scan(shared_scan, b);
  b->count = 0;
  qov_write_release(0);
}

void fetch_scan_block(void)
{
  if (!alloc_scan_block()) return;
  qov_read_acquire(0);
  copy_scan(own_scan, shared_scan);
  qov_read_release(0);
}
