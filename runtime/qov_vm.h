// Guarded heap: every block carries a guard word on each side, and all allocations are accounted.
#ifndef QOV_VM_H
#define QOV_VM_H

void *qov_vm_get(int n);
void *qov_vm_get_0(int n);
// A block in an anonymous shared mapping: subtasks forked while it lives write into the same
// memory the lead reads.  Freed with qov_vm_free and counted like any other block.
void *qov_vm_get_shared(int n);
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
char *qov_vm_strdup(const char *text);
int qov_vm_check(void *p, const char *tag);
int qov_vm_size(void *p);
int qov_vm_total(void);
int qov_vm_max(void);
void qov_vm_debug(int level);

#endif
