// Guarded heap: every block carries a guard word on each side, and all allocations are accounted.
#ifndef QOV_VM_H
#define QOV_VM_H

#include <cstddef>

// Holds the C library's own bounds for the rest of the run (called once at start-up): each request
// above 3 MB is a mapping of its own, handed back when freed, so that a job needs no more memory
// than the same job did first.
void qov_vm_start(void);
void *qov_vm_get(int n);
void *qov_vm_get_0(int n);
// As qov_vm_get, for memory that is only welcome: a failure gives null without a message.
void *qov_vm_try_get(int n);
// A block in an anonymous shared mapping: subtasks forked while it lives write into the same
// memory the lead reads.  Freed with qov_vm_free and counted like any other block.
void *qov_vm_get_shared(int n);
void *qov_vm_try_get_shared(int n);  // as qov_vm_try_get: a failure gives null without a message
void *qov_vm_mod(void *p, int n);
// Like qov_vm_mod, but a failure gives null (p kept, and reported once).
void *qov_vm_resize(void *p, int n);
void qov_vm_free(void *p);
// Maps the pages of block p at once, for a block about to be written whole: one call instead of a
// page fault for each page.  Only advice: without the kernel's support the pages map on first touch.
void qov_vm_populate(void *p);
// Splits a mapped block (one of 32 MB or more): p keeps its first n bytes and the 2 MB boundary
// after them, and the rest of its mapping becomes a new block, returned with the contents it held.
// Each part is freed on its own.  Null (p unchanged) when p is no mapping or the rest would be less
// than 2 MB.
void *qov_vm_split(void *p, int n);
// As qov_vm_split, with the cut at the page boundary after the first n bytes (the rest at least a
// page): a mapping that asks for huge pages can then serve many small blocks from a few huge pages.
void *qov_vm_split_pages(void *p, int n);
// Turns the whole 2 MB stretches of [from, from + bytes) into huge pages, keeping their contents:
// one page of each is mapped and the kernel builds the huge page around it, zeros where nothing was
// written, so a stretch made huge before it is filled costs no copy page by page.  Meant for big
// blocks that many subtasks read: one huge page costs each of them one mapping instead of 512.  A
// shared block (qov_vm_get_shared) of 2 MB or more starts on a 2 MB boundary, so all of it but its
// tail qualifies.  A stretch being written meanwhile by another process stays sound (the kernel
// locks its pages) but costs the copy.  Only advice: gives the count of huge pages made, or -1 when
// the kernel cannot make them (asked once per process).
int qov_vm_make_huge(void *from, size_t bytes);
// The whole 2 MB stretches of block p's mapping, counted from its start (a shared block of 2 MB or
// more, or a private mapped one that starts on a 2 MB boundary); 0 for any other block.
int qov_vm_huge_stretches(void *p);
// qov_vm_make_huge over stretches first..first + count - 1 of block p (as counted above); 0 for a
// range outside them.
int qov_vm_make_huge_stretches(void *p, int first, int count);
char *qov_vm_strdup(const char *text);
int qov_vm_check(void *p, const char *tag);
int qov_vm_size(void *p);
int qov_vm_total(void);
int qov_vm_max(void);
void qov_vm_debug(int level);

#endif
