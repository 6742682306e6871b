// The disc cache of coefficient tables: where its directory is, and whether it is in use.
#ifndef QOV_CACHE_H
#define QOV_CACHE_H

void qov_cache_probe(void);
void qov_cache_mode(int mode);
int qov_cache_type(void);
const char *qov_cache_path(void);

#endif
