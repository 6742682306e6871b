// Guarded heap and memory accounting.  Each block is laid out as [slack][header][user words][top
// guard]; the header holds the underlying allocation (heap, or a mapping with its length), the
// word count and the low guard.  The module keeps the running total of usable bytes, its peak and
// the report levels, one set per process.
#include "runtime/qov_vm.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/qov_logger.h"
#include "runtime/qov_system.h"
#include "runtime/qov_tasks.h"

static const uint32_t GUARD = 0xdeafacedu;

struct vm_header {
  void *base;       // the underlying allocation
  size_t mapped;    // bytes of a mapping (private or shared) at base; 0 for a heap allocation
  int32_t words;    // user size in 32-bit words
  uint32_t guard;   // low guard
};

static long long vm_allocated = 0;
static long long vm_tops = 0;
static int vm_flag = 0;
static long long vm_warn = 0;
static long long vm_report = 0;
static int vm_swap_warn = 0;
static const long long vm_m_incr = 50;
static const long long vm_k_incr = 1024;

static vm_header *header_of(void *p)
{
  return reinterpret_cast<vm_header *>(static_cast<char *>(p) - sizeof(vm_header));
}

static uint32_t *top_guard_of(void *p)
{
  return reinterpret_cast<uint32_t *>(static_cast<char *>(p) + 4 * (size_t)header_of(p)->words);
}

static size_t vm_size(const vm_header *h) { return h->mapped ? h->mapped : malloc_usable_size(h->base); }

// Blocks of 8 MB and more start on a 2 MB boundary and ask for huge pages: touching fresh memory
// then faults once per 2 MB instead of once per 4 kB, which is most of the cost of filling a big
// new block.
static const size_t vm_huge_block = (size_t)8 << 20, vm_huge_page = (size_t)2 << 20;

static void vm_advise(void *base, size_t total)
{
  if (total < vm_huge_block) return;
  uintptr_t from = (reinterpret_cast<uintptr_t>(base) + vm_huge_page - 1) & ~(uintptr_t)(vm_huge_page - 1);
  uintptr_t to = (reinterpret_cast<uintptr_t>(base) + total) & ~(uintptr_t)(vm_huge_page - 1);
  if (to > from) madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);  // only advice: failure is harmless
}

// Blocks of 32 MB and more (which the C library would map on their own anyway) are mapped here,
// so that they are known to come zeroed: qov_vm_get_0 then writes nothing, and its pages are first
// touched by the caller's own writes instead of a pass of zeros.
static const size_t vm_map_block = (size_t)32 << 20;

// The C library maps a request of 128 kB and more on its own (when its heap has no room for it) and
// hands it back when it is freed; but once such a block is freed, it raises that bound to the block's
// size (up to 32 MB) and keeps twice as much free at the top of its heap.  A job after the first then
// takes its big blocks (the working and rotation buffers, up to 50 MB) from a heap the first left grown,
// and needs tens of MB more than the first did.  Held from the start at 3 MB, the bound makes every
// block above it a mapping of its own, handed back when freed, in every job alike; the blocks a job
// asks for again and again (a translation matrix to order 26, up to 2.9 MB; the pair lists of a
// refinement) come from the heap and are reused there, not mapped afresh at a page fault for every
// 4 kB of them.  The heap keeps up to twice the bound free at its top, as the C library itself would.
static const int vm_c_library_map = 3 << 20, vm_c_library_trim = 2 * vm_c_library_map;

void qov_vm_start(void)
{
  mallopt(M_MMAP_THRESHOLD, vm_c_library_map);
  mallopt(M_TRIM_THRESHOLD, vm_c_library_trim);
}

// `total` bytes from the heap or, for a big block, a private mapping (its length in *mapped).
static void *vm_alloc(size_t total, size_t *mapped)
{
  *mapped = 0;
  if (total >= vm_map_block) {
    void *base = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    vm_advise(base, total);
    *mapped = total;
    return base;
  }
  if (total < vm_huge_block) return malloc(total);
  void *base = nullptr;
  int failed = posix_memalign(&base, vm_huge_page, total);
  if (failed) {
    errno = failed;
    return nullptr;
  }
  vm_advise(base, total);
  return base;
}

static void vm_stat(void)
{
  const long long mb = 1048576;
  if (vm_flag <= 0) {
    if (vm_allocated - vm_warn > vm_m_incr * mb) {
      vm_warn = vm_allocated / (vm_m_incr * mb) * (vm_m_incr * mb);
      qov_msg("vm: %.2lf MB.\n", (double)vm_warn / mb);
    }
  } else {
    long long d = vm_allocated - vm_report;
    if (d < 0) d = -d;
    if (d > vm_k_incr * 1024) {
      vm_report = vm_allocated / mb * mb;
      qov_msg("vm: %.2lf MB.\n", (double)vm_report / mb);
    }
  }
  if (!vm_swap_warn && vm_tops / mb > qov_mb_memory()) {
    vm_swap_warn = 1;
    qov_wrn("EXCEEDING PHYSICAL MEMORY. System will thrash and might hang.\n");
    sync();
  }
}

// A block at `base` of `words` user words: header, guards, accounting.
static void *vm_place(void *base, size_t words, size_t mapped)
{
  uintptr_t user = reinterpret_cast<uintptr_t>(base) + sizeof(vm_header);
  user = (user + 15) & ~uintptr_t(15);
  void *p = reinterpret_cast<void *>(user);
  vm_header *h = header_of(p);
  h->base = base;
  h->mapped = mapped;
  h->words = (int32_t)words;
  h->guard = GUARD;
  memcpy(top_guard_of(p), &GUARD, sizeof GUARD);
  vm_allocated += (long long)vm_size(h);
  if (vm_allocated > vm_tops) vm_tops = vm_allocated;
  if (vm_flag > 1) qov_msg("qov_vm_get:  %lx(%d)\n", (unsigned long)user, qov_vm_size(p));
  vm_stat();
  return p;
}

static size_t vm_words(int n) { return n < 0 ? 0 : ((size_t)n + 3) / 4; }
static size_t vm_bytes(size_t words) { return words * 4 + sizeof(vm_header) + 15 + sizeof(uint32_t); }

static void vm_failed(int n, int error)
{
  // A negative size is a caller's fault: it fails like a request the system cannot meet.
  const int saved = n < 0 ? EINVAL : error;
  char text[160];
  snprintf(text, sizeof text, "Failed to allocate memory (%dMb) [%s]\n", n / 1048576, strerror(saved));
  qov_err_once_per_job(text);  // a request refused again and again in a job is told once, with a count
  qov_job_fail();
  errno = saved;
}

void *qov_vm_get(int n)
{
  const size_t words = vm_words(n);
  size_t mapped = 0;
  void *base = n < 0 ? nullptr : vm_alloc(vm_bytes(words), &mapped);
  if (!base) {
    vm_failed(n, errno);
    return nullptr;
  }
  return vm_place(base, words, mapped);
}

void *qov_vm_try_get(int n)
{
  const size_t words = vm_words(n);
  size_t mapped = 0;
  const int saved = errno;
  void *base = n < 0 ? nullptr : vm_alloc(vm_bytes(words), &mapped);
  errno = saved;
  return base ? vm_place(base, words, mapped) : nullptr;
}

// A shared anonymous mapping of `bytes`; one of 2 MB and more starts on a 2 MB boundary, so that
// its whole 2 MB stretches can become huge pages (qov_vm_make_huge; the kernel maps a shared huge
// page only where the address and the offset in the mapping agree modulo 2 MB, and refuses the
// rest): the address range is reserved 2 MB larger, the mapping placed at the boundary inside it
// and the rest handed back.  The mapping is counted in whole pages, so that the part handed back
// above it starts on a page (the system refuses any other start, and a reservation left there would
// stay in the address space for the rest of the run, one more with every job).
static void *vm_map_shared(size_t bytes)
{
  const int prot = PROT_READ | PROT_WRITE;
  if (bytes < vm_huge_page) return mmap(nullptr, bytes, prot, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  const size_t page = (size_t)sysconf(_SC_PAGESIZE);
  bytes = (bytes + page - 1) / page * page;
  void *range = mmap(nullptr, bytes + vm_huge_page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (range == MAP_FAILED) return MAP_FAILED;
  const uintptr_t low = reinterpret_cast<uintptr_t>(range), high = low + bytes + vm_huge_page;
  const uintptr_t at = (low + vm_huge_page - 1) & ~(uintptr_t)(vm_huge_page - 1);
  void *base = mmap(reinterpret_cast<void *>(at), bytes, prot, MAP_SHARED | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  if (base == MAP_FAILED) {
    munmap(range, bytes + vm_huge_page);
    return MAP_FAILED;
  }
  if (at > low) munmap(range, at - low);
  if (high > at + bytes) munmap(reinterpret_cast<void *>(at + bytes), high - at - bytes);
  return base;
}

void *qov_vm_get_shared(int n)
{
  const size_t words = vm_words(n), bytes = vm_bytes(words);
  void *base = n < 0 ? MAP_FAILED : vm_map_shared(bytes);
  if (base == MAP_FAILED) {
    vm_failed(n, errno);
    return nullptr;
  }
  return vm_place(base, words, bytes);
}

void *qov_vm_try_get_shared(int n)
{
  const size_t words = vm_words(n), bytes = vm_bytes(words);
  const int saved = errno;
  void *base = n < 0 ? MAP_FAILED : vm_map_shared(bytes);
  errno = saved;
  return base == MAP_FAILED ? nullptr : vm_place(base, words, bytes);
}

void *qov_vm_get_0(int n)
{
  void *p = qov_vm_get(n);
  if (p && n > 0 && !header_of(p)->mapped) memset(p, 0, (size_t)n);  // a fresh mapping is zeroed
  return p;
}

// qov_vm_split with the cut on a multiple of `grain` (a power of two, at least a page).
static void *vm_split_at(void *p, int n, uintptr_t grain)
{
  if (!p || n < 0) return nullptr;
  vm_header *h = header_of(p);
  if (!h->mapped || (size_t)n > (size_t)h->words * 4) return nullptr;
  const uintptr_t base = reinterpret_cast<uintptr_t>(h->base), end = base + h->mapped;
  const uintptr_t user = reinterpret_cast<uintptr_t>(p);
  const uintptr_t cut = (user + vm_words(n) * 4 + sizeof(uint32_t) + grain - 1) & ~(grain - 1);
  if (cut >= end || end - cut < grain) return nullptr;
  // The front keeps everything up to the cut as its own words; the accounting moves with the bytes.
  vm_allocated -= (long long)h->mapped;
  h->mapped = cut - base;
  h->words = (int32_t)((cut - sizeof(uint32_t) - user) / 4);
  memcpy(top_guard_of(p), &GUARD, sizeof GUARD);
  vm_allocated += (long long)h->mapped;
  const uintptr_t rest_user = (cut + sizeof(vm_header) + 15) & ~uintptr_t(15);
  return vm_place(reinterpret_cast<void *>(cut), (end - sizeof(uint32_t) - rest_user) / 4, end - cut);
}

void *qov_vm_split(void *p, int n) { return vm_split_at(p, n, vm_huge_page); }

void *qov_vm_split_pages(void *p, int n) { return vm_split_at(p, n, (uintptr_t)sysconf(_SC_PAGESIZE)); }

char *qov_vm_strdup(const char *text)
{
  if (!text) return nullptr;
  size_t len = strlen(text);
  char *copy = static_cast<char *>(qov_vm_get((int)len + 1));
  if (copy) memcpy(copy, text, len + 1);
  return copy;
}

int qov_vm_size(void *p) { return header_of(p)->words * 4; }

static int low_guard_ok(void *p, const char *tag)
{
  vm_header *h = header_of(p);
  if (h->guard == GUARD) return 1;
  qov_err("Low memory guard word clobbered: %lx = %d %s\n", (unsigned long)&h->guard,
          (int)h->guard, tag);
  return 0;
}

static int top_guard_ok(void *p, const char *tag)
{
  if (header_of(p)->words < 0) return 1;
  uint32_t top;
  memcpy(&top, top_guard_of(p), sizeof top);
  if (top == GUARD) return 1;
  qov_err("Top memory guard word clobbered: %lx = %d %s\n", (unsigned long)top_guard_of(p),
          (int)top, tag);
  return 0;
}

// A damaged low guard means the word count beside it cannot be trusted either, so the top guard
// is looked for only behind an intact header.
int qov_vm_check(void *p, const char *tag)
{
  if (!p) return 0;
  if (!low_guard_ok(p, tag ? tag : "")) return 0;
  return top_guard_ok(p, tag ? tag : "");
}

void qov_vm_free(void *p)
{
  if (!p) return;
  // With its low guard clobbered the header is not trusted: the block is reported and left alone
  // (not released, still counted), rather than handing a wild address to the C library.
  if (!low_guard_ok(p, "")) return;
  top_guard_ok(p, "");
  vm_header *h = header_of(p);
  if (vm_flag > 1) qov_msg("qov_vm_free: %lx(%d)\n", (unsigned long)p, qov_vm_size(p));
  void *base = h->base;
  const size_t mapped = h->mapped;
  vm_allocated -= (long long)vm_size(h);
  vm_stat();
  h->words = 0;
  if (mapped) munmap(base, mapped);
  else free(base);
}

void *qov_vm_mod(void *p, int n)
{
  if (!p) return qov_vm_get(n);
  void *q = qov_vm_resize(p, n);
  if (!q) {  // qov_vm_get keeps errno
    char text[160];
    snprintf(text, sizeof text, "Failed to allocate memory: [%s]\n", strerror(errno));
    qov_err_once_per_job(text);
  }
  return q ? q : p;
}

// A new block and a copy: the C library's own resizing would move a big block into memory without
// the huge-page advice (remapping pages in place fails on huge pages).
void *qov_vm_resize(void *p, int n)
{
  if (!p) return qov_vm_get(n);
  int old = qov_vm_size(p);
  void *q = qov_vm_get(n);
  if (!q) return nullptr;
  if (vm_flag > 1) qov_msg("qov_vm_mod: %lX(%d) -> %lX(%d)\n", (unsigned long)p, old, (unsigned long)q, n);
  memcpy(q, p, (size_t)(old < n ? old : n));
  qov_vm_free(p);
  return q;
}

void qov_vm_populate(void *p)
{
#ifdef MADV_POPULATE_WRITE
  static bool unsupported = false;  // a kernel without it says so once (EINVAL); it is not asked again
  if (!p || unsupported) return;
  const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + (size_t)qov_vm_size(p)) & ~(page - 1);
  if (to <= from) return;
  const int saved = errno;
  if (madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE) != 0 && errno == EINVAL)
    unsupported = true;
  errno = saved;
#else
  (void)p;
#endif
}

#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25  // Linux 6.1; older kernels refuse it with EINVAL
#endif

int qov_vm_make_huge(void *from, size_t bytes)
{
  static bool unsupported = false;  // asked once on a kernel without it, never again
  const uintptr_t a = (reinterpret_cast<uintptr_t>(from) + vm_huge_page - 1) & ~(uintptr_t)(vm_huge_page - 1);
  const uintptr_t b = (reinterpret_cast<uintptr_t>(from) + bytes) & ~(uintptr_t)(vm_huge_page - 1);
  if (unsupported) return -1;
  if (!from || b <= a) return 0;
  const int saved = errno;
  const int stretches = (int)((b - a) / vm_huge_page);
  // The kernel builds a huge page only around a page that is there: one is mapped in each stretch
  // (zeroed when new), the rest of a stretch never touched comes zeroed with the huge page.
#ifdef MADV_POPULATE_WRITE
  for (uintptr_t at = a; at < b; at += vm_huge_page) madvise(reinterpret_cast<void *>(at), 4096, MADV_POPULATE_WRITE);
#endif
  // One request for the whole range: each request first drains the page lists of every processor,
  // a wait for each busy one, so asking stretch by stretch costs a wait per stretch.
  int made = 0;
  if (madvise(reinterpret_cast<void *>(a), b - a, MADV_COLLAPSE) == 0) {
    made = stretches;
  } else if (errno == EINVAL) {
    unsupported = true;
  } else {
    // Some stretch failed (memory short, or its pages busy): each is asked again, to count them; one
    // made already is found so at once.
    for (uintptr_t at = a; at < b; at += vm_huge_page)
      if (madvise(reinterpret_cast<void *>(at), vm_huge_page, MADV_COLLAPSE) == 0) made++;
  }
  errno = saved;
  return unsupported ? -1 : made;
}

int qov_vm_huge_stretches(void *p)
{
  if (!p) return 0;
  const vm_header *h = header_of(p);
  if (h->mapped < vm_huge_page || reinterpret_cast<uintptr_t>(h->base) % vm_huge_page != 0) return 0;
  return (int)(h->mapped / vm_huge_page);
}

int qov_vm_make_huge_stretches(void *p, int first, int count)
{
  if (first < 0 || count < 1 || first + count > qov_vm_huge_stretches(p)) return qov_vm_make_huge(nullptr, 0);
  char *from = static_cast<char *>(header_of(p)->base) + (size_t)first * vm_huge_page;
  return qov_vm_make_huge(from, (size_t)count * vm_huge_page);
}

int qov_vm_total(void) { return (int)(vm_allocated / 1024); }
int qov_vm_max(void) { return (int)(vm_tops / 1024); }
void qov_vm_debug(int level) { vm_flag = level; }
