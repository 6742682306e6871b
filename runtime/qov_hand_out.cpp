#include "runtime/qov_hand_out.h"

#include <sys/mman.h>

#include <atomic>
#include <new>

struct qov_hand_out {
  std::atomic<int> next;
};

qov_hand_out *qov_hand_out_make(void)
{
  void *p = mmap(nullptr, sizeof(qov_hand_out), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  return new (p) qov_hand_out{{0}};
}

int qov_hand_out_next(qov_hand_out *h) { return h->next.fetch_add(1); }

void qov_hand_out_free(qov_hand_out *h)
{
  if (h) munmap(h, sizeof(qov_hand_out));
}
