// The guarded heap: alignment, guard words, resizing, accounting and its reports.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "runtime/qov_logger.h"
#include "runtime/qov_vm.h"
#include "tests/common/message_capture.h"
#include "tests/runtime/child_run.h"

static std::string hex(const void *address)
{
  char text[32];
  snprintf(text, sizeof text, "%lx", (unsigned long)(uintptr_t)address);
  return text;
}

struct VmCapture : CapturingTest {};

TEST_F(VmCapture, BlocksAreSixteenByteAlignedAndRoundedToWords)
{
  struct Case {
    int request, size;
  } cases[] = {{0, 0}, {1, 4}, {3, 4}, {4, 4}, {5, 8}, {15, 16}, {16, 16}, {17, 20}, {4097, 4100}};
  for (const Case &c : cases) {
    unsigned char *p = static_cast<unsigned char *>(qov_vm_get(c.request));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << c.request;
    EXPECT_EQ(qov_vm_size(p), c.size) << c.request;
    memset(p, 0xab, (size_t)c.size);  // the whole rounded area is the caller's
    EXPECT_EQ(qov_vm_check(p, "t"), 1);
    qov_vm_free(p);
  }
  EXPECT_EQ(captured, "");
}

TEST_F(VmCapture, ZeroedBlockAndCopiedText)
{
  unsigned char *p = static_cast<unsigned char *>(qov_vm_get_0(37));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 37; i++) ASSERT_EQ(p[i], 0) << i;
  qov_vm_free(p);
  char *s = qov_vm_strdup("receptor.pdb");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "receptor.pdb");
  EXPECT_EQ(qov_vm_size(s), 16);
  qov_vm_free(s);
  EXPECT_EQ(captured, "");
}

// Blocks on both sides of the size that is mapped rather than taken from the heap: a zeroed block
// is zero in every byte even where a freed block of the same size had been written, its guards
// hold, a resize across the size keeps the contents, and the accounting returns to where it was.
TEST_F(VmCapture, ZeroedAndResizedBlocksOfEverySizeClass)
{
  const int mb = 1 << 20;
  const int sizes[] = {mb, 8 * mb, 32 * mb - 64, 32 * mb, 40 * mb + 12};
  const int before = qov_vm_total();
  for (int n : sizes) {
    // Written and freed twice: by the second time the C library reuses its own heap memory.
    for (int round = 0; round < 2; round++) {
      unsigned char *dirty = static_cast<unsigned char *>(qov_vm_get(n));
      ASSERT_NE(dirty, nullptr) << n;
      memset(dirty, 0xab, (size_t)n);
      qov_vm_free(dirty);
    }
    unsigned char *p = static_cast<unsigned char *>(qov_vm_get_0(n));
    ASSERT_NE(p, nullptr) << n;
    long long nonzero = 0;
    for (int i = 0; i < n; i++) nonzero += p[i] != 0;
    EXPECT_EQ(nonzero, 0) << n;
    EXPECT_EQ(qov_vm_check(p, "t"), 1) << n;
    for (int i = 0; i < n; i += 4096) p[i] = (unsigned char)(i / 4096 * 7 + 1);
    const int m = n < 32 * mb ? 36 * mb : 4 * mb;  // across the mapped size, either way
    unsigned char *q = static_cast<unsigned char *>(qov_vm_resize(p, m));
    ASSERT_NE(q, nullptr) << n;
    for (int i = 0; i < std::min(n, m); i += 4096) ASSERT_EQ(q[i], (unsigned char)(i / 4096 * 7 + 1)) << n << " " << i;
    EXPECT_EQ(qov_vm_check(q, "t"), 1) << n;
    qov_vm_free(q);
    EXPECT_EQ(qov_vm_total(), before) << n;
  }
  EXPECT_EQ(captured.find("Error"), std::string::npos) << captured;
}

// Pages of [p, p + n) the kernel holds in memory for this process.
static long resident_pages(const void *p, size_t n)
{
  const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
  if (to <= from) return 0;
  std::string in((to - from) / page, '\0');
  if (mincore(reinterpret_cast<void *>(from), to - from, reinterpret_cast<unsigned char *>(&in[0])) != 0) return -1;
  return (long)std::count_if(in.begin(), in.end(), [](char c) { return (c & 1) != 0; });
}

// Populating a block maps every whole page of it at once (where the kernel can), leaves a zeroed
// block zero and its guards whole, keeps errno, and does nothing with a null block.
TEST_F(VmCapture, PopulatedBlockHasEveryPageMappedAndKeepsItsContents)
{
  const int mb = 1 << 20;
  errno = 0;
  qov_vm_populate(nullptr);
  EXPECT_EQ(errno, 0);
  for (int n : {mb + 100, 40 * mb + 12}) {  // from the heap, and mapped on its own
    unsigned char *p = static_cast<unsigned char *>(qov_vm_get_0(n));
    ASSERT_NE(p, nullptr) << n;
    errno = 0;
    qov_vm_populate(p);
    EXPECT_EQ(errno, 0) << n;
#ifdef MADV_POPULATE_WRITE
    void *probe = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(probe, MAP_FAILED);
    const bool kernel_maps_at_once = madvise(probe, 4096, MADV_POPULATE_WRITE) == 0;
    munmap(probe, 4096);
    const long pages = (long)((size_t)n / (size_t)sysconf(_SC_PAGESIZE)) - 1;  // whole pages inside, at least
    if (kernel_maps_at_once) {
      EXPECT_GE(resident_pages(p, (size_t)n), pages) << n;
    }
#endif
    long long nonzero = 0;
    for (int i = 0; i < n; i++) nonzero += p[i] != 0;
    EXPECT_EQ(nonzero, 0) << n;
    EXPECT_EQ(qov_vm_check(p, "t"), 1) << n;
    qov_vm_free(p);
  }
  EXPECT_EQ(captured.find("Error"), std::string::npos) << captured;
}

TEST_F(VmCapture, SplitMappingGivesTwoBlocksThatKeepTheBytesAndTheAccounting)
{
  const int mb = 1 << 20, n = 40 * mb;
  const int before = qov_vm_total();
  unsigned char *p = static_cast<unsigned char *>(qov_vm_get(n));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < n; i++) p[i] = (unsigned char)(i * 7 + (i >> 13));
  // Blocks that stay whole: one from the heap, a front past the block, a rest under 2 MB.
  unsigned char *heap = static_cast<unsigned char *>(qov_vm_get(mb));
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(qov_vm_split(heap, 1000), nullptr);
  EXPECT_EQ(qov_vm_split(p, n + 4), nullptr);
  EXPECT_EQ(qov_vm_split(p, n - mb), nullptr);
  EXPECT_EQ(qov_vm_split(nullptr, 10), nullptr);
  EXPECT_EQ(qov_vm_size(p), n);
  qov_vm_free(heap);

  const int front = 5 * mb + 3;
  unsigned char *rest = static_cast<unsigned char *>(qov_vm_split(p, front));
  ASSERT_NE(rest, nullptr);
  EXPECT_GE(qov_vm_size(p), front);
  EXPECT_EQ((uintptr_t)rest % 16, 0u);
  EXPECT_GT(rest, p + qov_vm_size(p));  // the rest lies past the front and its guard
  const long long offset = rest - p;
  EXPECT_GE(offset + qov_vm_size(rest), (long long)n);  // the rest reaches the old block's end
  long long wrong = 0;
  for (int i = 0; i < front; i++) wrong += p[i] != (unsigned char)(i * 7 + (i >> 13));
  for (int i = 0; i < n - offset; i++) {
    long long at = offset + i;
    wrong += rest[i] != (unsigned char)(at * 7 + (at >> 13));
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(qov_vm_check(p, "front"), 1);
  EXPECT_EQ(qov_vm_check(rest, "rest"), 1);
  memset(p, 1, (size_t)qov_vm_size(p));  // each part is wholly its owner's
  memset(rest, 2, (size_t)qov_vm_size(rest));
  EXPECT_EQ(qov_vm_check(p, "front"), 1);
  EXPECT_EQ(qov_vm_check(rest, "rest"), 1);
  qov_vm_free(p);
  EXPECT_EQ(rest[qov_vm_size(rest) - 1], 2);  // freeing the front leaves the rest mapped
  qov_vm_free(rest);
  EXPECT_EQ(qov_vm_total(), before);
  EXPECT_EQ(captured.find("rror"), std::string::npos) << captured;
}

// The page-granular split: the cut lies on the first page boundary past the front's bytes and
// guard, both parts keep their bytes and are freed on their own; a block that is no mapping, or
// whose rest would be under a page, stays whole. The blocks come from qov_vm_try_get, which
// refuses a bad size without a message.
TEST_F(VmCapture, SplitAtPagesCutsOnThePageAfterTheFront)
{
  const int mb = 1 << 20, n = 33 * mb, page = (int)sysconf(_SC_PAGESIZE);
  const int before = qov_vm_total();
  unsigned char *heap = static_cast<unsigned char *>(qov_vm_get(mb));
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(qov_vm_split_pages(heap, 1000), nullptr);
  qov_vm_free(heap);
  EXPECT_EQ(qov_vm_try_get(-1), nullptr);  // refused without a message
  EXPECT_EQ(captured, "");
  const int fronts[] = {0, 100, page, 3 * page + 5, 7 * mb + 1};
  for (int front : fronts) {
    unsigned char *p = static_cast<unsigned char *>(qov_vm_try_get(n));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(qov_vm_split_pages(p, n - 100), nullptr) << "a rest under a page";
    for (int i = 0; i < n; i++) p[i] = (unsigned char)(i * 13 + (i >> 11));
    unsigned char *rest = static_cast<unsigned char *>(qov_vm_split_pages(p, front));
    ASSERT_NE(rest, nullptr) << front;
    const uintptr_t cut = (reinterpret_cast<uintptr_t>(p) + (uintptr_t)front + 4 + page - 1) & ~(uintptr_t)(page - 1);
    EXPECT_GE(reinterpret_cast<uintptr_t>(rest), cut) << front;
    EXPECT_LT(reinterpret_cast<uintptr_t>(rest), cut + 64) << front << ": the rest starts just past its header";
    EXPECT_GE(qov_vm_size(p), front);
    const long long offset = rest - p;
    long long wrong = 0;
    for (int i = 0; i < front; i++) wrong += p[i] != (unsigned char)(i * 13 + (i >> 11));
    for (long long at = offset; at < n; at++) wrong += rest[at - offset] != (unsigned char)(at * 13 + (at >> 11));
    EXPECT_EQ(wrong, 0) << front;
    memset(p, 1, (size_t)qov_vm_size(p));
    memset(rest, 2, (size_t)qov_vm_size(rest));
    EXPECT_EQ(qov_vm_check(p, "front"), 1);
    EXPECT_EQ(qov_vm_check(rest, "rest"), 1);
    qov_vm_free(rest);
    EXPECT_EQ(p[0], 1);  // freeing the rest leaves the front mapped
    qov_vm_free(p);
    EXPECT_EQ(qov_vm_total(), before) << front;
  }
  EXPECT_EQ(captured.find("rror"), std::string::npos) << captured;
}

TEST_F(VmCapture, TopGuardDamageIsReportedAndTheBlockStillReleased)
{
  int before = qov_vm_total();
  int32_t *p = static_cast<int32_t *>(qov_vm_get(12));
  ASSERT_NE(p, nullptr);
  p[3] = 1234;  // one word past the rounded end
  EXPECT_EQ(qov_vm_check(p, "coords"), 0);
  EXPECT_EQ(captured, "*Error* Top memory guard word clobbered: " + hex(p + 3) + " = 1234 coords\n");
  captured.clear();
  qov_vm_free(p);
  EXPECT_EQ(captured, "*Error* Top memory guard word clobbered: " + hex(p + 3) + " = 1234 \n");
  EXPECT_EQ(qov_vm_total(), before);
}

TEST_F(VmCapture, EmptyBlockHasItsTopGuardAtItsFirstByte)
{
  int32_t *p = static_cast<int32_t *>(qov_vm_get(0));
  ASSERT_NE(p, nullptr);
  p[0] = -7;
  qov_vm_free(p);
  EXPECT_EQ(captured, "*Error* Top memory guard word clobbered: " + hex(p) + " = -7 \n");
}

TEST_F(VmCapture, LowGuardDamageIsReportedAndTheBlockIsNotReleased)
{
  int before = qov_vm_total();
  int32_t *p = static_cast<int32_t *>(qov_vm_get(64));
  ASSERT_NE(p, nullptr);
  int held = qov_vm_total();
  int32_t guard;
  memcpy(&guard, p - 1, sizeof guard);
  p[-1] = 77;
  p[16] = 5;  // the top guard is damaged too, but behind an untrusted header it is not read
  EXPECT_EQ(qov_vm_check(p, "atoms"), 0);
  qov_vm_free(p);
  const std::string low = "*Error* Low memory guard word clobbered: " + hex(p - 1) + " = 77 ";
  EXPECT_EQ(captured, low + "atoms\n" + low + "\n");
  EXPECT_EQ(qov_vm_total(), held) << "a block with a damaged header stays counted";
  // The block was left alone: mended, it can still be released (a second release of freed memory
  // would be caught by the sanitizers).
  p[-1] = guard;
  p[16] = guard;
  captured.clear();
  qov_vm_free(p);
  EXPECT_EQ(captured, "");
  EXPECT_EQ(qov_vm_total(), before);
}

// A shared block is a guarded, counted block whose bytes a forked process writes for its parent.
TEST_F(VmCapture, SharedBlockIsWrittenByAForkedChildAndCountedLikeAnyOther)
{
  const int before = qov_vm_total(), n = 3 * 1048576 + 5;
  unsigned char *p = static_cast<unsigned char *>(qov_vm_get_shared(n));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ((uintptr_t)p % 16, 0u);
  EXPECT_EQ(qov_vm_size(p), n + 3);
  EXPECT_GE(qov_vm_total() - before, n / 1024);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    for (int i = 0; i < n; i++) p[i] = (unsigned char)(i * 7 + 1);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  int wrong = 0;
  for (int i = 0; i < n; i++) wrong += p[i] != (unsigned char)(i * 7 + 1);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(qov_vm_check(p, "shared"), 1);
  qov_vm_free(p);
  EXPECT_EQ(qov_vm_total(), before);
  EXPECT_EQ(captured, "");
  EXPECT_EQ(qov_vm_get_shared(-1), nullptr);  // refused like a heap request
  EXPECT_NE(captured.find("Failed to allocate memory"), std::string::npos) << captured;
}

static long shmem_huge_kb(void)  // this process's shared memory mapped in huge pages, -1 when not told
{
  FILE *f = fopen("/proc/self/smaps_rollup", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (fgets(line, sizeof line, f))
    if (sscanf(line, "ShmemPmdMapped: %ld kB", &kb) == 1) break;
  fclose(f);
  return kb;
}

// A big shared block starts on a 2 MB boundary and its whole 2 MB stretches become huge pages with
// the bytes children wrote into them; afterwards it is still shared both ways.  A small block and a
// range with no whole stretch make none; a kernel that cannot make them says -1 and nothing changes.
TEST_F(VmCapture, BigSharedBlockTurnsHugeKeepingItsBytesAndStaysShared)
{
  const int mb = 1 << 20, n = 20 * mb + 12;
  unsigned char *p = static_cast<unsigned char *>(qov_vm_get_shared(n));
  ASSERT_NE(p, nullptr);
  EXPECT_LT((uintptr_t)p % (2 * mb), 64u);  // only the block's header before it
  auto fill_in_child = [&](int salt) {
    const pid_t pid = fork();
    if (pid == 0) {
      for (int i = 0; i < n; i++) p[i] = (unsigned char)(i * 7 + salt);
      _exit(0);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status);
  };
  auto wrong = [&](int salt) {
    int bad = 0;
    for (int i = 0; i < n; i++) bad += p[i] != (unsigned char)(i * 7 + salt);
    return bad;
  };
  ASSERT_TRUE(fill_in_child(1));
  const long huge_before = shmem_huge_kb();
  errno = 0;
  const int made = qov_vm_make_huge(p, (size_t)n);
  EXPECT_EQ(errno, 0);
  EXPECT_TRUE(made == -1 || made == 9) << made;  // [p, p + n) holds whole stretches 2..20 MB apart
  EXPECT_EQ(wrong(1), 0);
  if (made > 0 && huge_before >= 0) {
    EXPECT_GE(shmem_huge_kb() - huge_before, 9L * 2048);
  }
  ASSERT_TRUE(fill_in_child(3));  // written through the huge pages by another process
  EXPECT_EQ(wrong(3), 0);
  EXPECT_EQ(qov_vm_check(p, "huge"), 1);
  EXPECT_EQ(qov_vm_make_huge(p + 4096, (size_t)mb), made < 0 ? -1 : 0);  // no whole stretch inside
  EXPECT_EQ(qov_vm_make_huge(nullptr, (size_t)n), made < 0 ? -1 : 0);
  qov_vm_free(p);
  unsigned char *small = static_cast<unsigned char *>(qov_vm_get_shared(mb));
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(qov_vm_make_huge(small, (size_t)mb), made < 0 ? -1 : 0);
  qov_vm_free(small);
  // A block under 8 MB starts on a boundary as well: the one whole stretch of 5 MB is made huge
  // (on a misplaced mapping the kernel refuses it, and the refusal stops every later request).
  unsigned char *mid = static_cast<unsigned char *>(qov_vm_get_shared(5 * mb));
  ASSERT_NE(mid, nullptr);
  EXPECT_EQ(qov_vm_make_huge(mid, (size_t)(5 * mb)), made < 0 ? -1 : 1);
  qov_vm_free(mid);
  EXPECT_EQ(captured, "");
}

// Stretches made huge before they are written: counted from the block's own 2 MB boundary (the one
// holding its header too), built in a child with nothing else in them, they keep the header and
// top guard, come back zeroed, are mapped in huge pages where the kernel makes them, and carry what
// another child writes to the lead.  Stretches out of the block, and blocks without a whole
// stretch, make none.
TEST_F(VmCapture, FreshStretchesTurnHugeBeforeTheyAreWritten)
{
  const int mb = 1 << 20, n = 20 * mb + 12;
  unsigned char *p = static_cast<unsigned char *>(qov_vm_get_shared(n));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(qov_vm_huge_stretches(p), 10);  // 20 MB and the header: the tail is no whole stretch
  auto in_child = [](const std::function<int()> &job) {
    const pid_t pid = fork();
    if (pid == 0) _exit(job());
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // made in one child (all but the last), then the last alone in another
  const int made = in_child([&] {
    const long before = shmem_huge_kb();
    const int m = qov_vm_make_huge_stretches(p, 0, 9);
    if (m < 0) return 100;
    int zero = 1;
    for (int i = 0; i < n; i += 4096) zero &= p[i] == 0;
    const long after = shmem_huge_kb();
    if (!zero) return 101;
    if (m == 9 && before >= 0 && after - before < 9L * 2048) return 102;
    return m;
  });
  ASSERT_TRUE(made == 100 || made == 9 || made == 0) << made;
  const int last = in_child([&] { return qov_vm_make_huge_stretches(p, 9, 1) + 10; }) - 10;
  if (made == 100) {
    EXPECT_EQ(last, -1);
  } else if (made == 9) {
    EXPECT_EQ(last, 1);
  }
  EXPECT_EQ(qov_vm_check(p, "fresh"), 1);
  EXPECT_EQ(in_child([&] {
              for (int i = 0; i < n; i++) p[i] = (unsigned char)(i * 5 + 1);
              return 0;
            }),
            0);
  int bad = 0;
  for (int i = 0; i < n; i++) bad += p[i] != (unsigned char)(i * 5 + 1);
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(qov_vm_check(p, "written"), 1);
  const int none = made == 100 ? -1 : 0;
  EXPECT_EQ(qov_vm_make_huge_stretches(p, 9, 2), none);  // past the last stretch
  EXPECT_EQ(qov_vm_make_huge_stretches(p, -1, 1), none);
  EXPECT_EQ(qov_vm_make_huge_stretches(p, 0, 0), none);
  qov_vm_free(p);
  unsigned char *small = static_cast<unsigned char *>(qov_vm_get_shared(mb));
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(qov_vm_huge_stretches(small), 0);
  qov_vm_free(small);
  void *heap = qov_vm_get(9 * mb);  // from the C library: no mapping of its own
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(qov_vm_huge_stretches(heap), 0);
  qov_vm_free(heap);
  EXPECT_EQ(qov_vm_huge_stretches(nullptr), 0);
  EXPECT_EQ(captured, "");
}

TEST_F(VmCapture, ResizeKeepsContentsUpToTheSmallerSize)
{
  char *p = static_cast<char *>(qov_vm_get(10));
  ASSERT_NE(p, nullptr);
  memcpy(p, "0123456789", 10);
  p = static_cast<char *>(qov_vm_mod(p, 1000));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(qov_vm_size(p), 1000);
  EXPECT_EQ(std::string(p, 10), "0123456789");
  p = static_cast<char *>(qov_vm_mod(p, 3));
  EXPECT_EQ(qov_vm_size(p), 4);
  EXPECT_EQ(std::string(p, 3), "012");
  qov_vm_free(p);
  EXPECT_EQ(captured, "");
}

// qov_vm_resize may keep the address; large blocks (huge-page advice, remapping) behave the same.
TEST_F(VmCapture, ResizeInPlaceKeepsContentsGuardsAndAccounting)
{
  int before = qov_vm_total();
  char *p = static_cast<char *>(qov_vm_get(10));
  ASSERT_NE(p, nullptr);
  memcpy(p, "0123456789", 10);
  for (int n : {1000, 20 << 20, 40 << 20, 3}) {
    p = static_cast<char *>(qov_vm_resize(p, n));
    ASSERT_NE(p, nullptr) << n;
    EXPECT_EQ(qov_vm_size(p), (n + 3) / 4 * 4) << n;
    EXPECT_EQ(std::string(p, 3), "012") << n;
    EXPECT_EQ(qov_vm_check(p, "resized"), 1) << n;
    EXPECT_GE(qov_vm_total(), before + n / 1024) << n;
    if (n > 10) {
      EXPECT_EQ(std::string(p, 10), "0123456789") << n;
      memset(p + 10, 'x', (size_t)n - 10);  // every byte is usable, the top guard stays intact
      EXPECT_EQ(qov_vm_check(p, "filled"), 1) << n;
    }
  }
  captured.clear();
  EXPECT_EQ(qov_vm_resize(p, -1), nullptr);
  EXPECT_EQ(captured, "*Error* Failed to allocate memory (0Mb) [Invalid argument]\n");
  EXPECT_EQ(std::string(p, 3), "012");
  qov_vm_free(p);
  EXPECT_EQ(qov_vm_total(), before);
  p = static_cast<char *>(qov_vm_resize(nullptr, 5));  // no block yet: a new one
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(qov_vm_size(p), 8);
  qov_vm_free(p);
}

TEST_F(VmCapture, FailedRequestsReportAndAFailedResizeKeepsTheOldBlock)
{
  int before = qov_vm_total();
  EXPECT_EQ(qov_vm_get(-5), nullptr);
  EXPECT_EQ(captured, "*Error* Failed to allocate memory (0Mb) [Invalid argument]\n");
  EXPECT_EQ(qov_vm_total(), before);
  char *p = static_cast<char *>(qov_vm_get(8));
  ASSERT_NE(p, nullptr);
  memcpy(p, "kept!!!", 8);
  captured.clear();
  EXPECT_EQ(qov_vm_mod(p, -1), p);
  EXPECT_EQ(captured,
            "*Error* Failed to allocate memory (0Mb) [Invalid argument]\n"
            "*Error* Failed to allocate memory: [Invalid argument]\n");
  EXPECT_STREQ(p, "kept!!!");
  EXPECT_EQ(qov_vm_size(p), 8);
  qov_vm_free(p);
}

// Out of memory for real: a child limited to 1 GB of address space asks for 1.5 GB.
TEST(Vm, OutOfMemoryLeavesTheOldBlockInPlace)
{
#ifdef QOV_TEST_SANITIZED
  GTEST_SKIP() << "an address-space limit cannot be set under the sanitizers";
#else
  child_result r = run_in_child([] {
    struct rlimit limit = {1L << 30, 1L << 30};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;
    char *p = static_cast<char *>(qov_vm_get(16));
    if (!p) return 3;
    strcpy(p, "old contents");
    int total = qov_vm_total();
    if (qov_vm_get(1536 * 1048576) != nullptr) return 4;
    if (qov_vm_mod(p, 1536 * 1048576) != p) return 5;
    if (strcmp(p, "old contents") != 0 || qov_vm_total() != total) return 6;
    return 0;
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "*Error* Failed to allocate memory (1536Mb) [Cannot allocate memory]\n"
            "*Error* Failed to allocate memory (1536Mb) [Cannot allocate memory]\n"
            "*Error* Failed to allocate memory: [Cannot allocate memory]\n");
#endif
}

// The reports depend on the levels already reached, so each runs in a fresh child.
TEST(Vm, ReportsEachFiftyMegabyteRiseOnlyWithTracingOff)
{
  child_result r = run_in_child([] {
    const int mb = 1048576;
    void *a = qov_vm_get(120 * mb);
    qov_msg("[after 120]\n");
    void *b = qov_vm_get(20 * mb);  // 140: below the next level
    qov_msg("[after 140]\n");
    void *c = qov_vm_get(20 * mb);  // 160
    qov_msg("[after 160]\n");
    qov_vm_free(c);
    qov_vm_free(b);
    qov_vm_free(a);  // falls are not reported
    qov_msg("[freed]\n");
    return qov_vm_max() >= 160 * 1024 && qov_vm_total() < 1024 ? 0 : 1;
  });
  EXPECT_EQ(r.status, 0) << "peak and total after release";
  EXPECT_EQ(r.out,
            "vm: 100.00 MB.\n[after 120]\n[after 140]\nvm: 150.00 MB.\n[after 160]\n[freed]\n");
}

TEST(Vm, TracingReportsMegabyteChangesBothWaysAndEachCall)
{
  child_result r = run_in_child([] {
    qov_vm_debug(1);
    void *a = qov_vm_get(3 * 1048576);
    void *b = qov_vm_get(100 * 1024);  // a change below 1024 KB is not reported
    qov_vm_free(b);
    qov_vm_free(a);
    qov_msg("[level 2]\n");
    qov_vm_debug(2);
    char *c = static_cast<char *>(qov_vm_get(5));
    printf("%lx\n", (unsigned long)(uintptr_t)c);
    qov_vm_free(c);
    return 0;
  });
  std::string expected_head = "vm: 3.00 MB.\nvm: 0.00 MB.\n[level 2]\n";
  ASSERT_EQ(r.out.compare(0, expected_head.size(), expected_head), 0) << r.out;
  // Level 2 adds one line per allocation and release, with the block's address and size.
  std::string rest = r.out.substr(expected_head.size());
  size_t first_end = rest.find('\n');
  ASSERT_NE(first_end, std::string::npos);
  std::string line = rest.substr(0, first_end);
  ASSERT_EQ(line.rfind("qov_vm_get:  ", 0), 0u) << rest;
  std::string address = line.substr(13, line.find('(') - 13);
  EXPECT_EQ(rest, "qov_vm_get:  " + address + "(8)\n" + address + "\nqov_vm_free: " + address + "(8)\n");
}
