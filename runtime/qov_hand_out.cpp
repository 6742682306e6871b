/*
 * Hands out item numbers through an atomic counter in memory shared across forks, and gathers the
 * subtasks' closing counts through mailbox 0, whose semaphores guard the task header.
 */
#include "runtime/qov_hand_out.h"

#include <sys/mman.h>

#include <atomic>
#include <new>

#include "runtime/qov_lock.h"
#include "runtime/qov_tasks.h"

struct qov_hand_out {
  std::atomic<int> next;
  std::atomic<int> stop;
};

qov_hand_out *qov_hand_out_make(void)
{
  void *p = mmap(nullptr, sizeof(qov_hand_out), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  return new (p) qov_hand_out{{0}, {0}};
}

// fetch_add returns the old value, so no two callers get the same item; the counter has no upper
// bound, so callers compare the result with their own item count.
int qov_hand_out_next(qov_hand_out *h) { return h->next.fetch_add(1); }

int qov_hand_out_peek(const qov_hand_out *h) { return h ? h->next.load() : 0; }

void qov_hand_out_stop(qov_hand_out *h)
{
  if (h) h->stop.store(1);
}

int qov_hand_out_stopped(const qov_hand_out *h)
{
  return qov_job_stopping() || (h && h->stop.load(std::memory_order_relaxed));
}

void qov_hand_out_free(qov_hand_out *h)
{
  if (h) munmap(h, sizeof(qov_hand_out));
}

void qov_hand_out_end(int k, int count)
{
  auto *header = static_cast<qov_task_header *>(qov_shared_mem(2));
  qov_write_acquire(0);
  // Item -1 marks an end post, the only kind the wait counts.
  header->item = -1;
  header->count = count;
  header->spare = k;
  qov_write_release(0);
}

int qov_hand_out_wait(int n)
{
  auto *header = static_cast<qov_task_header *>(qov_shared_mem(2));
  int ended = 0, sum = 0;
  while (ended < n) {
    qov_read_acquire_served(0);
    // Copied before the release, after which another subtask may overwrite the header.
    const int item = header->item, count = header->count;
    qov_read_release(0);
    // With n = 2, end posts counting 3 and 4 return 7; other posts are consumed without being
    // counted.
    if (item == -1) {
      ended++;
      sum += count;
    }
  }
  return sum;
}
