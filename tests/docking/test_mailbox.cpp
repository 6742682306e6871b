// The docking mailbox: four forked subtasks post known streams through the real post calls of the
// scan and search blocks, full blocks and closing blocks alike; the lead receives every entry once,
// in each subtask's order, and one end entry per subtask with its count; the run's own semaphore
// set and segments are gone when it ends.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <new>

#include <algorithm>
#include <string>
#include <vector>

#include "docking/qov_mailbox.h"
#include "tests/docking/lead_run.h"

namespace {

// Entry e of subtask k: id k x 2^24 + e, twist e, floats derived from both.
float value_of(int k, int e, int field) { return (float)e * 0.5f + (float)k + 0.25f * (float)field; }

// Each subtask posts sizes[k] entries and its end entry; the lead, which first sleeps `late_ms`
// (its subtasks then find the mailbox taken and keep their full blocks), checks what arrives.
int mailbox_round(bool scan, const std::vector<int> &sizes, int late_ms = 0)
{
  const int n = (int)sizes.size();
  if (!(scan ? alloc_scan_block() : alloc_search_block())) return 2;
  const int k = qov_start_tasks(n);
  if (k >= 0) {
    for (int e = 0; e < sizes[k]; e++) {
      const int id = (k << 24) | e;
      if (scan) post_scan_block(id, e, value_of(k, e, 0));
      else post_search_block(id, e, value_of(k, e, 0), value_of(k, e, 1), value_of(k, e, 2));
    }
    if (scan) post_scan_block(-1, sizes[k], 0.0f);
    else post_search_block(-1, sizes[k], 0.0f, 0.0f, 0.0f);
    qov_end_task(k);
  }
  if (late_ms > 0) usleep(late_ms * 1000);
  std::vector<int> next(n, 0), ends;
  int bad = 0;
  while ((int)ends.size() < n) {
    if (scan) fetch_scan_block();
    else fetch_search_block();
    const int count = scan ? scan_block()->count : search_block()->count;
    if (count < 1 || count > (scan ? QOV_SCAN_ENTRIES : QOV_SEARCH_ENTRIES)) bad++;
    for (int i = 0; i < count; i++) {
      const int id = scan ? scan_block()->id[i] : search_block()->id[i];
      const int twist = scan ? scan_block()->twist[i] : search_block()->twist[i];
      if (id == -1) {
        ends.push_back(twist);
        if (i != count - 1) bad++;  // the end entry closes its block
        break;
      }
      const int t = id >> 24, e = id & 0xffffff;
      if (t < 0 || t >= n || e != next[t] || twist != e) {
        bad++;
        continue;
      }
      next[t]++;
      if (scan) bad += scan_block()->score[i] != value_of(t, e, 0);
      else
        bad += search_block()->etotal[i] != value_of(t, e, 0) || search_block()->eshape[i] != value_of(t, e, 1) ||
               search_block()->eforce[i] != value_of(t, e, 2);
    }
  }
  for (int t = 0; t < n; t++) bad += next[t] != sizes[t];
  std::vector<int> want = sizes;
  std::sort(want.begin(), want.end());
  std::sort(ends.begin(), ends.end());
  bad += ends != want;
  printf("bad entries %d\n", bad);
  if (scan) free_scan_block();
  else free_search_block();
  return bad == 0 ? 0 : 1;
}

TEST(Mailbox, EveryPostedEntryArrivesOnceAndTheRunLeavesNoIpc)
{
  const std::vector<std::vector<int>> rounds = {{0, 1, 1637, 1638}, {1639, 2730, 2731, 100000}};
  for (bool scan : {true, false})
    for (const auto &sizes : rounds) {
      lead_result r = run_as_lead(4, [&] { return mailbox_round(scan, sizes); });
      EXPECT_EQ(r.status, 0) << (scan ? "scan " : "search ") << sizes[0] << "\n" << r.out;
      EXPECT_NE(r.out.find("bad entries 0\n"), std::string::npos) << r.out;
      EXPECT_EQ(r.ipc[0], 1);
      EXPECT_GE(r.ipc[3], 0);
      EXPECT_FALSE(r.ipc_left);
    }
}

// A lead that comes late: full blocks wait in their subtasks (more of them than a subtask keeps,
// so it then waits for the lead), and still every entry arrives once, in its subtask's order.
TEST(Mailbox, BlocksKeptWhileTheLeadIsLateArriveOnceAndInOrder)
{
  for (bool scan : {true, false}) {
    const int block = scan ? QOV_SCAN_ENTRIES : QOV_SEARCH_ENTRIES;
    const std::vector<int> sizes = {3 * block, 20 * block + 1, 40 * block - 1, 5};
    lead_result r = run_as_lead(4, [&] { return mailbox_round(scan, sizes, 300); });
    EXPECT_EQ(r.status, 0) << (scan ? "scan\n" : "search\n") << r.out;
    EXPECT_NE(r.out.find("bad entries 0\n"), std::string::npos) << r.out;
    EXPECT_FALSE(r.ipc_left);
  }
}

// A block kept while the mailbox was taken goes out once the lead has emptied the mailbox, while
// its subtask goes on posting: not only when its next block fills or its stream ends.  The subtask
// keeps its second block (the lead does not fetch until both are posted), posts a few entries
// more once the lead has taken the first, and then waits for the lead to have the second before it
// ends its stream; a kept block that waited for the end would make it give up.
int kept_block_round(bool scan)
{
  struct marks {
    volatile int posted_two, fetched, gave_up;
  };
  void *page = mmap(nullptr, sizeof(marks), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED || !(scan ? alloc_scan_block() : alloc_search_block())) return 2;
  marks *m = new (page) marks{0, 0, 0};
  const int block = scan ? QOV_SCAN_ENTRIES : QOV_SEARCH_ENTRIES, more = 200;
  auto post = [&](int id, int e) {
    if (scan) post_scan_block(id, e, value_of(0, e, 0));
    else post_search_block(id, e, value_of(0, e, 0), value_of(0, e, 1), value_of(0, e, 2));
  };
  auto wait_until = [](volatile int *word, int value) {  // up to five seconds
    for (int ms = 0; *word < value && ms < 5000; ms++) usleep(1000);
    return *word >= value;
  };
  if (qov_start_tasks(1) == 0) {
    for (int e = 0; e < 2 * block; e++) post(e, e);
    m->posted_two = 1;
    if (!wait_until(&m->fetched, 1)) m->gave_up = 1;
    for (int e = 2 * block; e < 2 * block + more; e++) post(e, e);
    if (!wait_until(&m->fetched, 2)) m->gave_up = 1;
    post(-1, 2 * block + more);
    qov_end_task(0);
  }
  wait_until(&m->posted_two, 1);
  int received = 0, bad = 0;
  for (int round = 1;; round++) {
    if (scan) fetch_scan_block();
    else fetch_search_block();
    const int count = scan ? scan_block()->count : search_block()->count;
    bool end = false;
    for (int i = 0; i < count; i++) {
      const int id = scan ? scan_block()->id[i] : search_block()->id[i];
      if (id == -1) end = true;
      else bad += id != received++;
    }
    if (round <= 2) bad += end || count != block;  // the two full blocks, each before the end
    m->fetched = round;
    if (end) break;
  }
  bad += received != 2 * block + more;
  const int gave_up = m->gave_up;
  printf("bad entries %d, gave up %d\n", bad, gave_up);
  if (scan) free_scan_block();
  else free_search_block();
  munmap(page, sizeof(marks));
  return bad == 0 && gave_up == 0 ? 0 : 1;
}

TEST(Mailbox, AKeptBlockGoesOutOnceTheMailboxIsFreeNotWhenTheStreamEnds)
{
  for (bool scan : {true, false}) {
    lead_result r = run_as_lead(1, [&] { return kept_block_round(scan); });
    EXPECT_EQ(r.status, 0) << (scan ? "scan\n" : "search\n") << r.out;
    EXPECT_NE(r.out.find("bad entries 0, gave up 0\n"), std::string::npos) << r.out;
    EXPECT_FALSE(r.ipc_left);
  }
}

TEST(Mailbox, WithoutSubtasksThereIsNoSharedBlock)
{
  lead_result r = run_as_lead(0, [] {
    printf("%d %d\n", alloc_scan_block(), alloc_search_block());
    free_scan_block();
    free_search_block();
    return 0;
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("0 0\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.ipc[0], 0);
}

}  // namespace
